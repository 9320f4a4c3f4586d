// CTransInPlaceOutputPin: the output pin of a CTransInPlaceFilter. Offers the
// upstream pin's types and hands the input's allocator downstream.
#pragma once

#include "TransformOutputPin.h"

class CTransInPlaceFilter;

class CTransInPlaceOutputPin : public CTransformOutputPin {
  public:
    CTransInPlaceOutputPin(LPCWSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

    // IPin: the upstream peer's types; VFW_E_NOT_CONNECTED while the input is unconnected.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;

    // CBasePin
    // May connect before the input (the input then follows this type).
    HRESULT CheckConnect(IPin* pPin) override;
    // CheckInputType; with the input connected, a different type must be
    // acceptable to upstream (the input is then reconnected with it).
    HRESULT CheckMediaType(const CMediaType* pmt) override;

    // CBaseOutputPin: the input's allocator when downstream takes it; else the base's choice.
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;

    // Replaces the allocator used for delivery (the input passed a new one on).
    void SetAllocator(IMemAllocator* pAllocator);

  protected:
    CTransInPlaceFilter* m_pTIPFilter;
};
