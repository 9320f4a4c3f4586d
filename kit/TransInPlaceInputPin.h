// CTransInPlaceInputPin: the input pin of a CTransInPlaceFilter. Offers the
// downstream pin's types and allocator, and passes an allocator that it is
// given on downstream so that one allocator serves both connections.
#pragma once

#include "TransformInputPin.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
  public:
    CTransInPlaceInputPin(LPCWSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

    // IPin: the downstream peer's types; VFW_E_NOT_CONNECTED while the output is unconnected.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;

    // IMemInputPin
    // With the output connected: the downstream pin's allocator, else the base's.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    // Accepts the allocator; with the output connected it is passed downstream
    // too, unless it is read-only and the filter modifies data (then upstream's
    // sizes are given to the output's own allocator).
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // Downstream's requirements when the output is connected.
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

    // CBasePin: CheckInputType, and downstream must accept the type when the output is connected.
    HRESULT CheckMediaType(const CMediaType* pmt) override;

  protected:
    CTransInPlaceFilter* m_pTIPFilter;
};
