/*
 * Supplies the video steps of opening a graph: finding the renderer, connecting the grabber, and
 * filling the decoder's two blocks from a media type. Connecting first looks upstream for the
 * excluded filter class, which decides whether YV12 is requested at all. The blocks belong to the
 * caller; the info block is filled last because it carries a copy of the finished format.
 */
#include "VideoKind.h"

#include <string.h>

#include "ComPtr.h"
#include "DSGraph.h"
#include "IGetFrame.h"
#include "MediaTime.h"
#include "VideoFormatBlock.h"
#include "WideText.h"

using pomrel::ComPtr;

const CLSID CLSID_NoYV12Filter = {
    0xD12E285B, 0x3B29, 0x4416, {0xBA, 0x8E, 0x79, 0xBD, 0x81, 0xD1, 0x93, 0xCC}};

namespace {

const DecoderTexts kTexts = {
    WTEXT("DSVD Opening... [%s]\r\n"),
    WTEXT("DSVD Success to Load File [%s]"),
    WTEXT("DSVD Failed to Load File [%s]"),
    WTEXT("GetSupportIIDFilter: IID_IBasicVideo"),
};

// Bits per pixel of the YV12 pictures delivered.
constexpr int32_t kYV12BitCount = 12;

// True when pPin's filter, or one upstream of it, is of class CLSID_NoYV12Filter.
bool IsBelowNoYV12Filter(IPin* pPin) {
    PIN_INFO info;
    memset(&info, 0, sizeof(info));
    if (FAILED(pPin->QueryPinInfo(&info))) return false;
    ComPtr<IBaseFilter> pOwner;
    // QueryPinInfo returns a counted reference to the filter; Attach takes it over, so it is
    // released on return.
    pOwner.Attach(info.pFilter);
    if (!pOwner) return false;
    ComPtr<IBaseFilter> pFound;
    return SUCCEEDED(GetUpstreamCLSIDFilter(pOwner.Get(), CLSID_NoYV12Filter, pFound.Out())) && pFound;
}

}  // namespace

CVideoKind::CVideoKind(VideoDecoder& decoder, VideoMediaFormat& format, MediaStreamInfo& info)
    : CDecoderKindOf(kTexts, MEDIATYPE_Video, decoder, format, info) {}

HRESULT CVideoKind::FindRenderer(IGraphBuilder* pGraph, IBaseFilter** ppRenderer) {
    return GetSupportIIDFilter(pGraph, IID_IBasicVideo, ppRenderer);
}

HRESULT CVideoKind::ConnectGrabber(IGraphBuilder* pGraph, IPin* pUpPin, IPin* pGrabberIn,
                                   IBaseFilter* pGrabber) {
    const bool bSkipYV12 = IsBelowNoYV12Filter(pUpPin);
    ComPtr<IGetFrame> pGetFrame;
    // Without IGetFrame no subtype can be set, so one plain connection decides.
    if (FAILED(pomrel::QueryInto(pGrabber, IID_IGetFrame, pGetFrame)))
        return pGraph->Connect(pUpPin, pGrabberIn);
    HRESULT hr = E_FAIL;
    if (!bSkipYV12) {
        pGetFrame->SetSubtype(MEDIASUBTYPE_YV12);
        hr = pGraph->Connect(pUpPin, pGrabberIn);
    }
    // Reached without a YV12 attempt or after a failed one; the subtype is cleared first, or the
    // retry would ask for YV12 again.
    if (bSkipYV12 || FAILED(hr)) {
        pGetFrame->SetSubtype(GUID_NULL);
        hr = pGraph->Connect(pUpPin, pGrabberIn);
    }
    return hr;
}

void CVideoKind::FillBlocks(const AM_MEDIA_TYPE* pmt, REFERENCE_TIME rtDuration) {
    if (pmt != NULL) {
        // A format block too short for the fields is read as no format.
        VideoFormatBlock block;
        if (ReadVideoFormatBlock(*pmt, &block)) {
            // 400000 units a frame give 10000000 / 400000 = 25 frames a second.
            m_format.dFrameRate = kUnitsPerSecond / static_cast<double>(FrameTime(block));
            m_format.nWidth = block.bmiHeader.biWidth;
            m_format.nHeight = block.bmiHeader.biHeight;
        }
        // Set even when the block was unreadable; size and rate then keep their former values.
        m_format.dwFourCC = POMREL_FOURCC_YV12;
        m_format.nBitCount = kYV12BitCount;
        m_format.dDuration = PositionToSeconds(rtDuration);
    }
    // Replaces the 0.0 set above and applies without a media type too; m_info.dDuration still
    // becomes 0.0.
    if (rtDuration == 0) m_format.dDuration = -1.0;

    m_info.nKind = POMREL_STREAM_KIND_VIDEO;
    m_info.nStreamCode = POMREL_STREAM_CODE_VIDEO;
    m_info.dDuration = PositionToSeconds(rtDuration);
    static_assert(sizeof(m_info.VideoFormat) == sizeof(m_format), "the info block's copy");
    memcpy(&m_info.VideoFormat, &m_format, sizeof(m_format));
}
