// CDecoderCore: Open, Close and the priming.
#include "DecoderCore.h"

#include <string.h>

#include "DSGraph.h"
#include "FileExists.h"
#include "Report.h"
#include "Trace.h"
#include "WideText.h"

using pomrel::QueryInto;

namespace {

// Copies a path that passes the file test and fits the path buffer.
bool CopyOpenablePath(LPCWSTR pszPath, WCHAR (&szPath)[POMREL_PATH_UNITS]) {
    if (pszPath == NULL || FileExists(pszPath) == 0) return false;
    size_t cch = 0;
    while (cch <= CDecoderCore::kMaxPath && pszPath[cch] != 0) ++cch;
    // A longer path could not be opened again by a rewind, nor read back by
    // the host: it is refused like a missing file.
    if (cch > CDecoderCore::kMaxPath) return false;
    memcpy(szPath, pszPath, cch * sizeof(WCHAR));
    szPath[cch] = 0;
    return true;
}

}  // namespace

BOOL CDecoderCore::Open(LPCWSTR pszPath, CDecoderKind& kind, WCHAR (&szFilePath)[POMREL_PATH_UNITS]) {
    // A rewind passes szFilePath itself: the work is done on a copy.
    WCHAR szPath[POMREL_PATH_UNITS] = {};
    if (!CopyOpenablePath(pszPath, szPath)) return 0;
    const DecoderTexts& texts = kind.Texts();
    TracePrint(texts.pszOpening, szPath);
    kind.CloseDecoder();

    REFERENCE_TIME rtDuration = 0;
    HRESULT hr = BuildGraph(szPath, kind, &rtDuration);
    if (SUCCEEDED(hr)) {
        m_dwFlags |= StreamFlags(rtDuration);
        kind.FillBlocks(m_pGetFrame->GetMediaType(), rtDuration);
        // The graph runs on from the priming: Run only confirms it, and there
        // is nothing starting that needs time to settle.
        hr = m_pMediaControl->Run();
    }

    if (SUCCEEDED(hr)) memcpy(szFilePath, szPath, sizeof(szPath));
    TraceAndLog(SUCCEEDED(hr) ? texts.pszSuccess : texts.pszFailure, szPath);
    DumpGraphFilters(m_pGraphBuilder.Get());
    return SUCCEEDED(hr) ? 1 : 0;
}

HRESULT CDecoderCore::BuildGraph(LPCWSTR pszPath, CDecoderKind& kind, REFERENCE_TIME* prtDuration) {
    void* pvGraph = NULL;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &pvGraph);
    if (SUCCEEDED(hr) && pvGraph == NULL) hr = E_NOINTERFACE;
    if (FAILED(hr)) return FailStep(WTEXT("CoCreateInstance: CLSID_FilterGraph"), hr);
    m_pGraphBuilder.Attach(static_cast<IGraphBuilder*>(pvGraph));

    hr = QueryInto(m_pGraphBuilder.Get(), IID_IMediaControl, m_pMediaControl);
    if (FAILED(hr)) return FailStep(WTEXT("QueryInterface: IID_IMediaControl"), hr);
    QueryInto(m_pGraphBuilder.Get(), IID_IMediaSeeking, m_pMediaSeeking);  // optional

    bool bThrew = false;
    try {
        hr = m_pGraphBuilder->RenderFile(pszPath, NULL);
    } catch (...) {
        bThrew = true;
    }
    if (bThrew) return FailStep(WTEXT("Catch exception"), E_FAIL);
    if (FAILED(hr)) return FailStep(WTEXT("RenderFile"), hr);

    hr = AddGetFrameFilter(kind);
    if (FAILED(hr)) return FailStep(WTEXT("AddGetFrameFilter"), hr);
    hr = QueryInto(m_pGrabberFilter.Get(), IID_IGetFrame, m_pGetFrame);
    if (FAILED(hr)) return hr;  // no step name of its own: the failure lines say enough

    *prtDuration = Prime();
    return S_OK;
}

REFERENCE_TIME CDecoderCore::Prime() {
    // The start offset is the stopped graph's position, where the stream
    // starts: taken before the first sample, which then keeps its own time in
    // the record.
    TakeStartOffset();
    // One sample through, so that the grabber knows the format. The graph
    // runs on, and that sample is the first the host gets: a graph stopped
    // and started again would decode it twice, and would lose it on a source
    // that cannot rewind. The results do not matter: the last Run of Open
    // decides.
    m_pMediaControl->Run();
    m_pGetFrame->NextFrame(TRUE);

    REFERENCE_TIME rtDuration = 0;
    // A graph that cannot answer leaves the zero.
    if (m_pMediaSeeking) m_pMediaSeeking->GetDuration(&rtDuration);
    return rtDuration;
}

void CDecoderCore::TakeStartOffset() {
    if (!m_pMediaSeeking) return;
    // Results ignored: a graph that cannot answer leaves the offset at 0.
    m_pMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    REFERENCE_TIME rtPosition = 0;
    m_pMediaSeeking->GetCurrentPosition(&rtPosition);
    m_pGetFrame->SetStartTime(rtPosition);
}

DWORD CDecoderCore::StreamFlags(REFERENCE_TIME rtDuration) const {
    DWORD dwFlags = 0;
    if (rtDuration == 0) dwFlags |= POMREL_MEDIA_FLAG_PLAY_ONLY | POMREL_MEDIA_FLAG_NO_DURATION;
    if (!m_pMediaSeeking) return dwFlags | POMREL_MEDIA_FLAG_PLAY_ONLY;
    DWORD dwCaps = 0;
    // A failed question sets nothing.
    if (SUCCEEDED(m_pMediaSeeking->GetCapabilities(&dwCaps)) && (dwCaps & AM_SEEKING_CanSeekAbsolute) == 0)
        dwFlags |= POMREL_MEDIA_FLAG_PLAY_ONLY;
    return dwFlags;
}

HRESULT CDecoderCore::FailStep(LPCWSTR pszStep, HRESULT hr) const {
    ReportFailedStep(pszStep);
    DumpGraphFilters(m_pGraphBuilder.Get());
    return hr;
}

void CDecoderCore::Close() {
    // Stop's result does not matter: everything is released next.
    if (m_pMediaControl) m_pMediaControl->Stop();
    m_pGetFrame.Reset();
    m_pGrabberFilter.Reset();
    m_pNullRenderer.Reset();
    m_pMediaControl.Reset();
    m_pMediaSeeking.Reset();
    m_pGraphBuilder.Reset();
}

void CDecoderCore::AdoptGraph(IGraphBuilder* pGraph) {
    Close();
    m_pGraphBuilder = pGraph;
}

HRESULT CDecoderCore::NextFrame() {
    if (!m_pGetFrame) return E_POINTER;
    const HRESULT hr = m_pGetFrame->NextFrame(TRUE);
    // A stream that cannot seek is stopped at its end; a SeekTime starts it
    // again (Stop's result does not matter here).
    if (FAILED(hr) && IsPlayOnly() && m_pMediaControl) m_pMediaControl->Stop();
    return hr;
}

CDecoderCore::SeekStart CDecoderCore::StartSeek(double dTime) {
    if (IsPlayOnly()) {
        if (dTime < kStartTime) return kRewind;
        if (m_pMediaControl) m_pMediaControl->Run();
        return kPlayedOn;
    }
    if (!CanSeek()) return kCannotSeek;
    TracePrint(WTEXT("SeekTime dTime:%.2f\r\n"), dTime);
    return kSeek;
}
