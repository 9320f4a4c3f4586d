// CTransformOutputPin: the output pin of a CTransformFilter; connects only
// after the input, asks the filter for types and buffer sizes, and offers
// IMediaSeeking passed upstream.
#pragma once

#include "BaseOutputPin.h"

class CTransformFilter;
class CPosPassThru;

class CTransformOutputPin : public CBaseOutputPin {
  public:
    CTransformOutputPin(LPCWSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);
    ~CTransformOutputPin() override;

    DECLARE_IUNKNOWN
    // IMediaSeeking through a CPosPassThru over the filter's input pin.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBasePin
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

    // CBaseOutputPin
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;

  protected:
    CTransformFilter* m_pTransformFilter;
    CPosPassThru* m_pPosition = NULL;
};
