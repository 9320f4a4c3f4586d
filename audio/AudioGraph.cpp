// AddGetFrameFilter for the audio decoder: the playback graph that RenderFile
// built becomes the capture graph source -> ... -> grabber -> null renderer.
#include "AudioFileDecoder.h"

#include <shellapi.h>
#include <string.h>

#include "DSGraph.h"
#include "GetFrameFilter.h"
#include "GetFrameRender.h"
#include "Trace.h"
#include "WideText.h"
#include "dyLog.h"

namespace {

// {187463A0-5BB7-11D3-ACBE-0080C75E246E}: the Windows Media reader.
const CLSID CLSID_WmaReaderFilter = {
    0x187463A0, 0x5BB7, 0x11D3, {0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E}};
// {6B6D0800-9ADA-11D0-A520-00A0D10129C0}: the older Windows Media source.
const CLSID CLSID_WmaSourceFilter = {
    0x6B6D0800, 0x9ADA, 0x11D0, {0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0}};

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

// Creates one of the module's own filters and takes its IBaseFilter, which
// then holds the only reference.
HRESULT CreateOwnFilter(CUnknown*(WINAPI* pfnCreate)(LPUNKNOWN, HRESULT*), IBaseFilter** ppFilter) {
    *ppFilter = NULL;
    HRESULT hr = S_OK;
    CUnknown* pObject = pfnCreate(NULL, &hr);
    if (pObject == NULL) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // A fresh kit object has no reference yet; hold one for the query, so
    // that a failed query destroys it instead of leaking it.
    pObject->NonDelegatingAddRef();
    hr = pObject->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    if (FAILED(hr)) *ppFilter = NULL;
    pObject->NonDelegatingRelease();
    return hr;
}

// Writes the "Remove filter" lines for a filter about to leave the graph.
void ReportRemovedFilter(IBaseFilter* pFilter) {
    FILTER_INFO info;
    memset(&info, 0, sizeof(info));
    if (FAILED(pFilter->QueryFilterInfo(&info))) return;
    if (info.pGraph) info.pGraph->Release();
    TracePrint(WTEXT("Remove filter: %s\r\n"), info.achName);
    LogPrint(WTEXT("Remove filter: %s"), info.achName);
}

}  // namespace

HRESULT AddGetFrameFilter(CAudioFileDecoder* pDecoder) {
    if (pDecoder == NULL || pDecoder->m_pGraphBuilder == NULL) return E_POINTER;
    IGraphBuilder* pGraph = pDecoder->m_pGraphBuilder;
    IBaseFilter* pRenderer = NULL;
    HRESULT hr = S_OK;

    auto Fail = [&](LPCWSTR pszStep) {
        pDecoder->ReportFailedStep(pszStep);
        if (pRenderer) pRenderer->Release();
        return hr;
    };

    IBaseFilter* pReader = NULL;
    if (SUCCEEDED(GetCLSIDFilter(pGraph, CLSID_WmaReaderFilter, &pReader))) {
        hr = GetSupportIIDFilter(pGraph, IID_IBasicAudio, &pRenderer);
        if (FAILED(hr)) {
            // The reader has sound but nothing decodes it: register the
            // system's Windows Media audio decoder and render the pin again.
            IPin* pAudioPin = NULL;
            if (SUCCEEDED(GetMediaTypePin(pReader, MEDIATYPE_Audio, GUID_NULL, &pAudioPin))) {
                RequestWmaDecoderRegistration();
                if (SUCCEEDED(pGraph->Render(pAudioPin)))
                    hr = GetSupportIIDFilter(pGraph, IID_IBasicAudio, &pRenderer);
                pAudioPin->Release();
            }
        }
        pReader->Release();
        if (FAILED(hr)) return Fail(WTEXT("GetSupportIIDFilter: IID_IBasicAudio"));
        pDecoder->m_Info.dwCodecFourCC = POMREL_FOURCC_WMA;
    } else {
        hr = GetSupportIIDFilter(pGraph, IID_IBasicAudio, &pRenderer);
        if (FAILED(hr)) return Fail(WTEXT("GetSupportIIDFilter: IID_IBasicAudio"));
        IBaseFilter* pSource = NULL;
        if (SUCCEEDED(GetCLSIDFilter(pGraph, CLSID_WmaSourceFilter, &pSource))) {
            pSource->Release();
            pDecoder->m_Info.dwCodecFourCC = POMREL_FOURCC_WMA;
        }
    }

    hr = CreateOwnFilter(CGetFrameFilter::CreateInstance, &pDecoder->m_pGrabberFilter);
    if (FAILED(hr)) return Fail(WTEXT("CGetFrameFilter::CreateInstance"));
    hr = CreateOwnFilter(CGetFrameRender::CreateInstance, &pDecoder->m_pNullRenderer);
    if (FAILED(hr)) return Fail(WTEXT("CGetFrameRender::CreateInstance"));
    IBaseFilter* pGrabber = pDecoder->m_pGrabberFilter;
    IBaseFilter* pNullRenderer = pDecoder->m_pNullRenderer;
    hr = pGraph->AddFilter(pGrabber, WTEXT("GetFrame Filter"));
    if (FAILED(hr)) return Fail(WTEXT("AddFilter::GetFrame Filter"));
    hr = pGraph->AddFilter(pNullRenderer, WTEXT("Null Renderer"));
    if (FAILED(hr)) return Fail(WTEXT("AddFilter::Null Renderer"));

    // The renderer leaves; the pin that fed it sound is where the grabber
    // goes. Removal's result is not needed: a renderer that stays unconnected
    // is cut away with the other unused branches.
    IPin* pUpPin = NULL;
    DisconnectRemoveFilter(pGraph, pRenderer, &MEDIATYPE_Audio, &pUpPin);
    hr = E_FAIL;

    while (pUpPin) {
        IPin* pGrabberIn = NULL;
        if (FAILED(GetDirectionPin(pGrabber, PINDIR_INPUT, &pGrabberIn))) {
            pUpPin->Release();
            break;
        }
        hr = pGraph->Connect(pUpPin, pGrabberIn);
        pGrabberIn->Release();

        if (FAILED(hr)) {
            // The grabber cannot take this output, even through a converter:
            // take its filter out and try the pin that fed it.
            PIN_INFO pinInfo;
            memset(&pinInfo, 0, sizeof(pinInfo));
            if (FAILED(pUpPin->QueryPinInfo(&pinInfo)) || pinInfo.pFilter == NULL) {
                pUpPin->Release();
                break;
            }
            IBaseFilter* pOwner = pinInfo.pFilter;
            ReportRemovedFilter(pOwner);
            pUpPin->Release();
            pUpPin = NULL;
            // Removal's result is not needed: the walk goes on with the peer
            // it hands back, or ends without one.
            DisconnectRemoveFilter(pGraph, pOwner, &MEDIATYPE_Audio, &pUpPin);
            pOwner->Release();
            continue;
        }

        IPin* pGrabberOut = NULL;
        IPin* pRendererIn = NULL;
        GetDirectionPin(pGrabber, PINDIR_OUTPUT, &pGrabberOut);
        GetDirectionPin(pNullRenderer, PINDIR_INPUT, &pRendererIn);
        if (pGrabberOut && pRendererIn) hr = pGraph->Connect(pGrabberOut, pRendererIn);
        if (pGrabberOut) pGrabberOut->Release();
        if (pRendererIn) pRendererIn->Release();
        if (SUCCEEDED(hr)) RemoveUnusedBranches(pGraph, pGrabber, NULL);  // always 0 for a valid graph
        pUpPin->Release();
        break;
    }

    pRenderer->Release();
    return hr;
}
