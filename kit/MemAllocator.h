// CMemAllocator: CBaseAllocator over one block of memory of its own, with
// power-of-two alignment and a prefix before every buffer.
#pragma once

#include "BaseAllocator.h"

class CMemAllocator : public CBaseAllocator {
  public:
    CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;

    // IMemAllocator
    // VFW_E_BADALIGN unless cbAlign is a power of two; cbBuffer is rounded up
    // so that every buffer starts aligned.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

  protected:
    HRESULT Alloc() override;
    void Free() override;

  private:
    void FreeAll();

    BYTE* m_pMemory = NULL;
};
