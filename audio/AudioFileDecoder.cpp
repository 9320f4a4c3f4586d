#include "AudioFileDecoder.h"

#include <mmreg.h>
#include <string.h>

#include <new>

#include "DSGraph.h"
#include "FileExists.h"
#include "GrabberSeeking.h"
#include "Trace.h"
#include "WideText.h"
#include "dyLog.h"

namespace {

// The duration reported for a stream whose graph gives none: 99:59:59.
constexpr double kUnknownDuration = 359999.0;
// Open lets the graph settle this long after starting it.
constexpr DWORD kRunSettleMs = 10;

// Whole seconds of a duration, truncated towards zero; the count is a signed
// 32-bit value, so a duration beyond its range is held at the limit.
double WholeSeconds(REFERENCE_TIME rtDuration) {
    const double dSeconds = PositionToSeconds(rtDuration);
    if (dSeconds >= 2147483647.0) return 2147483647.0;
    if (dSeconds <= -2147483648.0) return -2147483648.0;
    return static_cast<double>(static_cast<int32_t>(dSeconds));
}

size_t WideLength(LPCWSTR psz, size_t cchMax) {
    size_t n = 0;
    while (n < cchMax && psz[n] != 0) ++n;
    return n;
}

template <typename T>
void ReleaseAndClear(T*& p) {
    if (p) {
        p->Release();
        p = NULL;
    }
}

}  // namespace

CAudioFileDecoder::CAudioFileDecoder() {
    memset(&m_AudioFormat, 0, sizeof(m_AudioFormat));
    memset(&m_Info, 0, sizeof(m_Info));
    memset(m_szFilePath, 0, sizeof(m_szFilePath));
}

CAudioFileDecoder::~CAudioFileDecoder() { Close(); }

void* POMREL_THISCALL CAudioFileDecoder::ScalarDeletingDestructor(unsigned int nFlags) {
    this->~CAudioFileDecoder();
    if (nFlags & POMREL_DELETE_FLAG_FREE) ::operator delete(this);
    return this;
}

void CAudioFileDecoder::Destroy(CAudioFileDecoder* pDecoder) {
    if (pDecoder) pDecoder->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE);
}

void CAudioFileDecoder::ReportFailedStep(LPCWSTR pszStep) {
    TracePrint(WTEXT("DOZ ERROR::%s Error!\r\n"), pszStep);
    LogPrint(WTEXT("DOZ ERROR::%s Error!"), pszStep);
    DumpGraphFilters(m_pGraphBuilder);
}

void POMREL_THISCALL CAudioFileDecoder::Close() {
    m_dCurrentTime = 0.0;
    // Stop's result does not matter: everything is released next.
    if (m_pMediaControl) m_pMediaControl->Stop();
    ReleaseAndClear(m_pGetFrame);
    ReleaseAndClear(m_pGrabberFilter);
    ReleaseAndClear(m_pNullRenderer);
    ReleaseAndClear(m_pMediaControl);
    ReleaseAndClear(m_pMediaSeeking);
    ReleaseAndClear(m_pGraphBuilder);
}

void CAudioFileDecoder::AdoptGraph(IGraphBuilder* pGraph) {
    Close();
    m_pGraphBuilder = pGraph;
    if (m_pGraphBuilder) m_pGraphBuilder->AddRef();
}

BOOL POMREL_THISCALL CAudioFileDecoder::Open(LPCWSTR pszPath, int32_t /*nArg1*/, int32_t /*nArg2*/) {
    if (pszPath == NULL || FileExists(pszPath) == 0) return 0;
    // A path that does not fit the path buffer could not be opened again by a
    // rewind, nor read back by the host; it is refused like a missing file.
    const size_t cchPath = WideLength(pszPath, kMaxPath + 1);
    if (cchPath > static_cast<size_t>(kMaxPath)) return 0;
    // The rewind in SeekTime passes m_szFilePath itself, so work on a copy.
    WCHAR szPath[POMREL_PATH_UNITS];
    memcpy(szPath, pszPath, cchPath * sizeof(WCHAR));
    szPath[cchPath] = 0;

    TracePrint(WTEXT("DSAD Opening... [%s]\r\n"), szPath);
    Close();

    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_pGraphBuilder));
    if (FAILED(hr) || m_pGraphBuilder == NULL) {
        if (SUCCEEDED(hr)) hr = E_NOINTERFACE;
        m_pGraphBuilder = NULL;
        ReportFailedStep(WTEXT("CoCreateInstance: CLSID_FilterGraph"));
    } else if (FAILED(hr = m_pGraphBuilder->QueryInterface(IID_IMediaControl,
                                                           reinterpret_cast<void**>(&m_pMediaControl)))) {
        m_pMediaControl = NULL;
        ReportFailedStep(WTEXT("QueryInterface: IID_IMediaControl"));
    } else {
        if (FAILED(m_pGraphBuilder->QueryInterface(IID_IMediaSeeking,
                                                   reinterpret_cast<void**>(&m_pMediaSeeking))))
            m_pMediaSeeking = NULL;  // optional: every use checks it

        bool bRendered = false;
        try {
            hr = m_pGraphBuilder->RenderFile(szPath, NULL);
            bRendered = true;
        } catch (...) {
            hr = E_FAIL;
            ReportFailedStep(WTEXT("Catch exception"));
        }
        if (bRendered) {
            if (FAILED(hr)) {
                ReportFailedStep(WTEXT("RenderFile"));
            } else if (FAILED(hr = AddGetFrameFilter(this))) {
                ReportFailedStep(WTEXT("AddGetFrameFilter"));
            } else if (FAILED(hr = m_pGrabberFilter->QueryInterface(
                                  IID_IGetFrame, reinterpret_cast<void**>(&m_pGetFrame)))) {
                m_pGetFrame = NULL;
            } else {
                // Priming: one sample through, so that the format is known.
                // The results do not matter; the last Run below decides.
                m_pMediaControl->Run();
                m_pGetFrame->NextFrame(TRUE);
                m_pMediaControl->Stop();

                REFERENCE_TIME rtDuration = 0;
                if (m_pMediaSeeking) {
                    // Results ignored: a graph that cannot answer leaves 0.
                    m_pMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
                    m_pMediaSeeking->GetDuration(&rtDuration);
                    REFERENCE_TIME rtPosition = 0;
                    m_pMediaSeeking->GetCurrentPosition(&rtPosition);
                    m_pGetFrame->SetStartTime(rtPosition);
                }
                FillFormat(rtDuration);

                m_Info.dDuration = m_AudioFormat.dDuration;
                m_Info.nKind = POMREL_STREAM_KIND_AUDIO;
                m_Info.nStreamCode = POMREL_STREAM_CODE_AUDIO;
                static_assert(sizeof(m_Info.AudioFormat) == sizeof(m_AudioFormat), "the info block's copy");
                memcpy(m_Info.AudioFormat, &m_AudioFormat, sizeof(m_AudioFormat));
                hr = m_pMediaControl->Run();
                Sleep(kRunSettleMs);
            }
        }
    }

    if (SUCCEEDED(hr)) {
        memcpy(m_szFilePath, szPath, (cchPath + 1) * sizeof(WCHAR));
        TracePrint(WTEXT("DSAD Success to Load File [%s]\r\n"), szPath);
        LogPrint(WTEXT("DSAD Success to Load File [%s]"), szPath);
        DumpGraphFilters(m_pGraphBuilder);
        return 1;
    }
    TracePrint(WTEXT("DSAD Failed to Load File [%s]\r\n"), szPath);
    LogPrint(WTEXT("DSAD Failed to Load File [%s]"), szPath);
    DumpGraphFilters(m_pGraphBuilder);
    return 0;
}

void CAudioFileDecoder::FillFormat(REFERENCE_TIME rtDuration) {
    const AM_MEDIA_TYPE* pmt = m_pGetFrame->GetMediaType();
    if (pmt) {
        // A format block shorter than the fields read is treated as another
        // format type: the fields keep their values.
        if (IsEqualGUID(pmt->formattype, FORMAT_WaveFormatEx) && pmt->pbFormat != NULL &&
            pmt->cbFormat >= sizeof(PCMWAVEFORMAT)) {
            WAVEFORMATEX wfx;
            memset(&wfx, 0, sizeof(wfx));
            memcpy(&wfx, pmt->pbFormat, sizeof(PCMWAVEFORMAT));
            m_AudioFormat.nSampleRate = wfx.nSamplesPerSec;
            m_AudioFormat.nChannels = wfx.nChannels;
            m_AudioFormat.nBitsPerSample = wfx.wBitsPerSample;
            m_AudioFormat.nAvgBytesPerSec = static_cast<int32_t>(wfx.nAvgBytesPerSec);
        }
        m_AudioFormat.dDuration = WholeSeconds(rtDuration);
    }
    if (rtDuration == 0) {
        m_AudioFormat.dDuration = kUnknownDuration;
        m_AudioFormat.dwFlags |= POMREL_MEDIA_FLAG_PLAY_ONLY | POMREL_MEDIA_FLAG_NO_DURATION;
    }
    if (m_pMediaSeeking == NULL) {
        m_AudioFormat.dwFlags |= POMREL_MEDIA_FLAG_PLAY_ONLY;
    } else {
        DWORD dwCaps = 0;
        if (SUCCEEDED(m_pMediaSeeking->GetCapabilities(&dwCaps)) &&
            (dwCaps & AM_SEEKING_CanSeekAbsolute) == 0)
            m_AudioFormat.dwFlags |= POMREL_MEDIA_FLAG_PLAY_ONLY;
    }
}

CapturedFrame* POMREL_THISCALL CAudioFileDecoder::GetFrame() {
    if (m_pGetFrame == NULL) return NULL;
    CAutoLock lock(&m_csDecoder);
    if (FAILED(m_pGetFrame->NextFrame(TRUE))) {
        // A stream that cannot seek is stopped at its end; SeekTime starts it
        // again (Stop's result does not matter here).
        if ((m_AudioFormat.dwFlags & POMREL_MEDIA_FLAG_PLAY_ONLY) && m_pMediaControl) m_pMediaControl->Stop();
        return NULL;
    }
    CapturedFrame* pFrame = m_pGetFrame->GetFrameData();
    if (pFrame) {
        const int32_t nDivisor = m_AudioFormat.nAvgBytesPerSec >= 1 ? m_AudioFormat.nAvgBytesPerSec : 1;
        m_dCurrentTime += static_cast<double>(static_cast<int32_t>(pFrame->nDataLength)) / nDivisor;
    }
    return pFrame;
}

MediaStreamInfo* POMREL_THISCALL CAudioFileDecoder::GetAudioInfo() { return &m_Info; }

AudioMediaFormat* POMREL_THISCALL CAudioFileDecoder::GetMediaFormat() { return &m_AudioFormat; }
