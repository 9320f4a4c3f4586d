/*
 * Accepts or refuses audio formats at connection and holds two playback settings, while the base
 * class counts and drops the sound itself. Create builds the object and leaves reference handling
 * to HandOutFilter. The volume and balance are only stored and read back, so changing them has no
 * effect on how a sample is treated.
 */
#include "AudioRendererFilter.h"

#include "FilterCreation.h"

#include <pomrel_system_filters.h>

#include <mmreg.h>

HRESULT CAudioRendererFilter::Create(IBaseFilter** ppFilter) {
    HRESULT hr = S_OK;
    CAudioRendererFilter* pFilter = new (std::nothrow) CAudioRendererFilter(&hr);
    return HandOutFilter(pFilter, hr, ppFilter);
}

CAudioRendererFilter::CAudioRendererFilter(HRESULT* phr)
    : CDiscardRenderer(CLSID_PomrelAudioRenderer, WTEXT("CAudioRendererFilter"), phr) {}

STDMETHODIMP CAudioRendererFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // Only this interface is answered here; IRenderedData and the rest go down the chain of base
    // classes.
    if (IsEqualGUID(riid, IID_IBasicAudio)) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    return CDiscardRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAudioRendererFilter::CheckMediaType(const CMediaType* pmt) {
    // The length is checked before the cast below, so that the fields read from the format block
    // lie inside it.
    if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio) ||
        !IsEqualGUID(*pmt->FormatType(), FORMAT_WaveFormatEx) || pmt->FormatLength() < sizeof(WAVEFORMATEX))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* wfx = reinterpret_cast<const WAVEFORMATEX*>(pmt->Format());
    // Subtype and format tag must agree: a PCM subtype over a block with another tag,
    // WAVE_FORMAT_EXTENSIBLE included, is refused.
    bool bPcm = IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_PCM) && wfx->wFormatTag == WAVE_FORMAT_PCM;
    bool bFloat = IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_IEEE_FLOAT) && wfx->wFormatTag == 3;
    if ((!bPcm && !bFloat) || wfx->nChannels == 0 || wfx->nSamplesPerSec == 0 || wfx->nBlockAlign == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

STDMETHODIMP CAudioRendererFilter::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP CAudioRendererFilter::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CAudioRendererFilter::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP CAudioRendererFilter::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                          UINT*) {
    return E_NOTIMPL;
}

STDMETHODIMP CAudioRendererFilter::put_Volume(LONG lVolume) {
    // A refused value leaves the stored one alone: after -500, a put of 1 fails and get_Volume
    // still gives -500.
    if (lVolume < -10000 || lVolume > 0) return E_INVALIDARG;
    m_lVolume = lVolume;
    return S_OK;
}

STDMETHODIMP CAudioRendererFilter::get_Volume(LONG* plVolume) {
    if (!plVolume) return E_POINTER;
    *plVolume = m_lVolume;
    return S_OK;
}

STDMETHODIMP CAudioRendererFilter::put_Balance(LONG lBalance) {
    if (lBalance < -10000 || lBalance > 10000) return E_INVALIDARG;
    m_lBalance = lBalance;
    return S_OK;
}

STDMETHODIMP CAudioRendererFilter::get_Balance(LONG* plBalance) {
    if (!plBalance) return E_POINTER;
    *plBalance = m_lBalance;
    return S_OK;
}
