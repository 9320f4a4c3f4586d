#include "AudioKind.h"

#include <mmreg.h>
#include <shellapi.h>
#include <string.h>

#include "ComPtr.h"
#include "DSGraph.h"
#include "MediaTime.h"
#include "WideText.h"

using pomrel::ComPtr;

namespace {

const DecoderTexts kTexts = {
    WTEXT("DSAD Opening... [%s]\r\n"),
    WTEXT("DSAD Success to Load File [%s]"),
    WTEXT("DSAD Failed to Load File [%s]"),
    WTEXT("GetSupportIIDFilter: IID_IBasicAudio"),
};

// {187463A0-5BB7-11D3-ACBE-0080C75E246E}: the Windows Media reader.
const CLSID CLSID_WmaReaderFilter = {
    0x187463A0, 0x5BB7, 0x11D3, {0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E}};
// {6B6D0800-9ADA-11D0-A520-00A0D10129C0}: the older Windows Media source.
const CLSID CLSID_WmaSourceFilter = {
    0x6B6D0800, 0x9ADA, 0x11D0, {0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0}};

// The duration reported for a stream whose graph gives none: 99:59:59.
constexpr double kUnknownDuration = 359999.0;
// Room for the system directory and what is appended to it.
constexpr UINT kCommandUnits = 260;

bool AppendWide(WCHAR* pszBuffer, UINT cchBuffer, UINT cchUsed, LPCWSTR pszTail) {
    UINT cchTail = 0;
    while (pszTail[cchTail] != 0) ++cchTail;
    if (cchUsed + cchTail >= cchBuffer) return false;
    memcpy(pszBuffer + cchUsed, pszTail, (cchTail + 1) * sizeof(WCHAR));
    return true;
}

// Has the system register its Windows Media audio decoder. The program is
// named by its full path in the system directory, so that no regsvr32 found
// along a search path (the current folder first) can stand in for it. A
// system directory too long for the buffers skips the repair. The request is
// started, not waited for, and its result does not matter: the caller simply
// tries to render the pin again.
void RequestWmaDecoderRegistration() {
    WCHAR szDirectory[kCommandUnits];
    const UINT cchDirectory = GetSystemDirectoryW(szDirectory, kCommandUnits);
    if (cchDirectory == 0 || cchDirectory >= kCommandUnits) return;
    WCHAR szProgram[kCommandUnits];
    WCHAR szParameters[kCommandUnits];
    memcpy(szProgram, szDirectory, cchDirectory * sizeof(WCHAR));
    memcpy(szParameters, szDirectory, cchDirectory * sizeof(WCHAR));
    if (!AppendWide(szProgram, kCommandUnits, cchDirectory, WTEXT("\\regsvr32.exe")) ||
        !AppendWide(szParameters, kCommandUnits, cchDirectory, WTEXT("\\wmadmod.dll -s")))
        return;
    ShellExecuteW(NULL, WTEXT("open"), szProgram, szParameters, WTEXT(""), SW_HIDE);
}

// Whole seconds of a duration, truncated towards zero; the count is a signed
// 32-bit value, so a duration beyond its range is held at the limit.
double WholeSeconds(REFERENCE_TIME rtDuration) {
    const double dSeconds = PositionToSeconds(rtDuration);
    if (dSeconds >= 2147483647.0) return 2147483647.0;
    if (dSeconds <= -2147483648.0) return -2147483648.0;
    return static_cast<double>(static_cast<int32_t>(dSeconds));
}

}  // namespace

CAudioKind::CAudioKind(AudioDecoder& decoder, AudioMediaFormat& format, MediaStreamInfo& info)
    : CDecoderKindOf(kTexts, MEDIATYPE_Audio, decoder, format, info) {}

HRESULT CAudioKind::FindRenderer(IGraphBuilder* pGraph, IBaseFilter** ppRenderer) {
    ComPtr<IBaseFilter> pReader;
    if (FAILED(GetCLSIDFilter(pGraph, CLSID_WmaReaderFilter, pReader.Out()))) {
        const HRESULT hr = GetSupportIIDFilter(pGraph, IID_IBasicAudio, ppRenderer);
        if (FAILED(hr)) return hr;
        ComPtr<IBaseFilter> pSource;
        if (SUCCEEDED(GetCLSIDFilter(pGraph, CLSID_WmaSourceFilter, pSource.Out())))
            m_info.dwCodecFourCC = POMREL_FOURCC_WMA;
        return hr;
    }

    HRESULT hr = GetSupportIIDFilter(pGraph, IID_IBasicAudio, ppRenderer);
    if (FAILED(hr)) {
        // The reader has sound but nothing decodes it: register the system's
        // Windows Media audio decoder and render the pin again.
        ComPtr<IPin> pAudioPin;
        if (SUCCEEDED(GetMediaTypePin(pReader.Get(), MEDIATYPE_Audio, GUID_NULL, pAudioPin.Out()))) {
            RequestWmaDecoderRegistration();
            if (SUCCEEDED(pGraph->Render(pAudioPin.Get())))
                hr = GetSupportIIDFilter(pGraph, IID_IBasicAudio, ppRenderer);
        }
    }
    if (SUCCEEDED(hr)) m_info.dwCodecFourCC = POMREL_FOURCC_WMA;
    return hr;
}

void CAudioKind::FillBlocks(const AM_MEDIA_TYPE* pmt, REFERENCE_TIME rtDuration) {
    if (pmt != NULL) {
        // A format block shorter than the fields read is treated as another
        // format type: the fields keep their values.
        if (IsEqualGUID(pmt->formattype, FORMAT_WaveFormatEx) && pmt->pbFormat != NULL &&
            pmt->cbFormat >= sizeof(PCMWAVEFORMAT)) {
            WAVEFORMATEX wfx;
            memset(&wfx, 0, sizeof(wfx));
            memcpy(&wfx, pmt->pbFormat, sizeof(PCMWAVEFORMAT));
            m_format.nSampleRate = wfx.nSamplesPerSec;
            m_format.nChannels = wfx.nChannels;
            m_format.nBitsPerSample = wfx.wBitsPerSample;
            m_format.nAvgBytesPerSec = static_cast<int32_t>(wfx.nAvgBytesPerSec);
        }
        m_format.dDuration = WholeSeconds(rtDuration);
    }
    if (rtDuration == 0) m_format.dDuration = kUnknownDuration;

    m_info.dDuration = m_format.dDuration;
    m_info.nKind = POMREL_STREAM_KIND_AUDIO;
    m_info.nStreamCode = POMREL_STREAM_CODE_AUDIO;
    static_assert(sizeof(m_info.AudioFormat) == sizeof(m_format), "the info block's copy");
    memcpy(m_info.AudioFormat, &m_format, sizeof(m_format));
}
