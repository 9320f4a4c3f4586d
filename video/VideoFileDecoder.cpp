#include "VideoFileDecoder.h"

#include <string.h>

#include <new>

#include "DSGraph.h"
#include "FileExists.h"
#include "GrabberSeeking.h"
#include "Trace.h"
#include "VideoFormatBlock.h"
#include "dyLog.h"
#include "WideText.h"

// windows.h maps GetCurrentTime() to GetTickCount(); here it is our operation.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

const CLSID CLSID_NoYV12Filter = {
    0xD12E285B, 0x3B29, 0x4416, {0xBA, 0x8E, 0x79, 0xBD, 0x81, 0xD1, 0x93, 0xCC}};

namespace {

size_t PathUnits(const PomrelWChar* pszPath) {
    size_t n = 0;
    while (pszPath[n] != 0 && n <= static_cast<size_t>(CVideoFileDecoder::kMaxPathUnits)) ++n;
    return n;
}

}  // namespace

CVideoFileDecoder::CVideoFileDecoder() {
    memset(&m_VideoFormat, 0, sizeof(m_VideoFormat));
    memset(&m_Info, 0, sizeof(m_Info));
    memset(m_szFilePath, 0, sizeof(m_szFilePath));
}

CVideoFileDecoder::~CVideoFileDecoder() { Close(); }

void* POMREL_THISCALL CVideoFileDecoder::ScalarDeletingDestructor(unsigned int nFlags) {
    if (nFlags & POMREL_DELETE_FLAG_FREE)
        delete this;
    else
        this->~CVideoFileDecoder();
    return this;
}

void POMREL_THISCALL CVideoFileDecoder::Close() {
    m_llCurrentFrame = 0;
    if (m_pMediaControl) m_pMediaControl->Stop();  // result ignored: the graph goes away anyway
    if (m_pGetFrame) {
        m_pGetFrame->Release();
        m_pGetFrame = NULL;
    }
    if (m_pGrabberFilter) {
        m_pGrabberFilter->Release();
        m_pGrabberFilter = NULL;
    }
    if (m_pNullRenderer) {
        m_pNullRenderer->Release();
        m_pNullRenderer = NULL;
    }
    if (m_pMediaControl) {
        m_pMediaControl->Release();
        m_pMediaControl = NULL;
    }
    if (m_pMediaSeeking) {
        m_pMediaSeeking->Release();
        m_pMediaSeeking = NULL;
    }
    if (m_pGraphBuilder) {
        m_pGraphBuilder->Release();
        m_pGraphBuilder = NULL;
    }
}

void CVideoFileDecoder::ReportStep(LPCWSTR pszStep) {
    TracePrint(WTEXT("DOZ ERROR::%s Error!\r\n"), pszStep);
    LogPrint(WTEXT("DOZ ERROR::%s Error!"), pszStep);
    DumpGraphFilters(m_pGraphBuilder);
}

int32_t POMREL_THISCALL CVideoFileDecoder::Open(const PomrelWChar* pszPath, int32_t, int32_t) {
    if (pszPath == NULL || FileExists(pszPath) == 0) return 0;
    // The host reads the open file's path from the buffer after the info
    // block, and a rewind reopens from it: a path it cannot hold is refused
    // like one that fails the file test.
    const size_t cchPath = PathUnits(pszPath);
    if (cchPath > static_cast<size_t>(kMaxPathUnits)) return 0;

    TracePrint(WTEXT("DSVD Opening... [%s]\r\n"), pszPath);
    Close();

    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_pGraphBuilder));
    if (FAILED(hr) || m_pGraphBuilder == NULL) {
        if (SUCCEEDED(hr)) hr = E_NOINTERFACE;
        ReportStep(WTEXT("CoCreateInstance: CLSID_FilterGraph"));
        goto outcome;
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
    if (FAILED(hr) || m_pMediaControl == NULL) {
        if (SUCCEEDED(hr)) hr = E_NOINTERFACE;
        ReportStep(WTEXT("QueryInterface: IID_IMediaControl"));
        goto outcome;
    }
    if (FAILED(
            m_pGraphBuilder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pMediaSeeking))))
        m_pMediaSeeking = NULL;  // seeking is optional; every use checks it

    try {
        hr = m_pGraphBuilder->RenderFile(pszPath, NULL);
    } catch (...) {
        hr = E_FAIL;
        ReportStep(WTEXT("Catch exception"));
        goto outcome;
    }
    if (FAILED(hr)) {
        ReportStep(WTEXT("RenderFile"));
        goto outcome;
    }

    hr = AddGetFrameFilter();
    if (FAILED(hr)) {
        ReportStep(WTEXT("AddGetFrameFilter"));
        goto outcome;
    }
    hr = m_pGrabberFilter->QueryInterface(IID_IGetFrame, reinterpret_cast<void**>(&m_pGetFrame));
    if (FAILED(hr) || m_pGetFrame == NULL) {
        if (SUCCEEDED(hr)) hr = E_NOINTERFACE;
        goto outcome;
    }

    {
        // Prime the graph with one picture; the results are not needed: the
        // last Run below decides.
        m_pMediaControl->Run();
        m_pGetFrame->NextFrame(TRUE);
        m_pMediaControl->Stop();

        LONGLONG llDuration = 0;
        if (m_pMediaSeeking) {
            // Results ignored: a graph without these leaves the zeros.
            m_pMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
            m_pMediaSeeking->GetDuration(&llDuration);
            LONGLONG llPosition = 0;
            m_pMediaSeeking->GetCurrentPosition(&llPosition);
            m_pGetFrame->SetStartTime(llPosition);
        }

        const AM_MEDIA_TYPE* pmt = m_pGetFrame->GetMediaType();
        if (pmt != NULL) {
            // A format block too short for the fields is read as no format.
            VideoFormatBlock block;
            if (ReadVideoFormatBlock(*pmt, &block)) {
                m_VideoFormat.dFrameRate = kUnitsPerSecond / static_cast<double>(FrameTime(block));
                m_VideoFormat.nWidth = block.bmiHeader.biWidth;
                m_VideoFormat.nHeight = block.bmiHeader.biHeight;
            }
            m_VideoFormat.dwFourCC = POMREL_FOURCC_YV12;
            m_VideoFormat.nBitCount = 12;
            m_VideoFormat.dDuration = PositionToSeconds(llDuration);
        }
        if (llDuration == 0) {
            m_VideoFormat.dDuration = -1.0;
            m_VideoFormat.dwFlags |= POMREL_MEDIA_FLAG_PLAY_ONLY | POMREL_MEDIA_FLAG_NO_DURATION;
        }
        if (m_pMediaSeeking == NULL) {
            m_VideoFormat.dwFlags |= POMREL_MEDIA_FLAG_PLAY_ONLY;
        } else {
            DWORD dwCaps = 0;
            if (SUCCEEDED(m_pMediaSeeking->GetCapabilities(&dwCaps)) &&
                (dwCaps & AM_SEEKING_CanSeekAbsolute) == 0)
                m_VideoFormat.dwFlags |= POMREL_MEDIA_FLAG_PLAY_ONLY;
        }

        m_Info.nKind = POMREL_STREAM_KIND_VIDEO;
        m_Info.nStreamCode = POMREL_STREAM_CODE_VIDEO;
        m_Info.dDuration = PositionToSeconds(llDuration);
        memcpy(&m_Info.VideoFormat, &m_VideoFormat, sizeof(m_VideoFormat));

        hr = m_pMediaControl->Run();
        Sleep(10);
        // The run from stopped starts the stream again: the record takes its
        // first picture, so that the next step gives the one after it rather
        // than the primed picture again. The result is not needed: an empty
        // stream just ends.
        if (SUCCEEDED(hr)) m_pGetFrame->NextFrame(TRUE);
    }

outcome:
    if (SUCCEEDED(hr)) {
        // A rewind reopens from m_szFilePath itself; the copy is then a no-op.
        if (pszPath != m_szFilePath) {
            memcpy(m_szFilePath, pszPath, cchPath * sizeof(WCHAR));
            m_szFilePath[cchPath] = 0;
        }
        TracePrint(WTEXT("DSVD Success to Load File [%s]\r\n"), pszPath);
        LogPrint(WTEXT("DSVD Success to Load File [%s]"), pszPath);
        DumpGraphFilters(m_pGraphBuilder);
        return 1;
    }
    TracePrint(WTEXT("DSVD Failed to Load File [%s]\r\n"), pszPath);
    LogPrint(WTEXT("DSVD Failed to Load File [%s]"), pszPath);
    DumpGraphFilters(m_pGraphBuilder);
    return 0;
}

int32_t POMREL_THISCALL CVideoFileDecoder::SetParam(int32_t nCode, int32_t nValue, int32_t) {
    if (nCode == POMREL_VIDEO_PARAM_FIELD_MODE && m_pGetFrame) m_pGetFrame->SetFieldMode(nValue);
    return 0;
}

void CVideoFileDecoder::AdoptGraph(IGraphBuilder* pGraph) {
    Close();
    m_pGraphBuilder = pGraph;
    if (m_pGraphBuilder) m_pGraphBuilder->AddRef();
}

MediaStreamInfo* POMREL_THISCALL CVideoFileDecoder::GetVideoInfo() { return &m_Info; }

CapturedFrame* POMREL_THISCALL CVideoFileDecoder::GetFrame() {
    return m_pGetFrame ? m_pGetFrame->GetFrameData() : NULL;
}

VideoMediaFormat* POMREL_THISCALL CVideoFileDecoder::GetMediaFormat() { return &m_VideoFormat; }
