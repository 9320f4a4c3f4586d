// CAudioRendererFilter: the layer's audio renderer. Takes integer or float
// PCM (WAVEFORMATEX), plays nothing, and keeps IBasicAudio's volume
// (-10000..0, hundredths of a decibel) and balance (-10000..10000); IDispatch
// answers E_NOTIMPL.
#pragma once

#include "DiscardRenderer.h"

class CAudioRendererFilter : public CDiscardRenderer, public IBasicAudio {
  public:
    static HRESULT Create(IBaseFilter** ppFilter);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseRenderer
    HRESULT CheckMediaType(const CMediaType* pmt) override;

    // IDispatch: not implemented.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IBasicAudio. E_INVALIDARG outside the ranges.
    STDMETHODIMP put_Volume(LONG lVolume) override;
    STDMETHODIMP get_Volume(LONG* plVolume) override;
    STDMETHODIMP put_Balance(LONG lBalance) override;
    STDMETHODIMP get_Balance(LONG* plBalance) override;

  private:
    explicit CAudioRendererFilter(HRESULT* phr);

    std::atomic<LONG> m_lVolume{0};
    std::atomic<LONG> m_lBalance{0};
};
