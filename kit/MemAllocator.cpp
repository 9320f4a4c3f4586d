/*
 * Serves samples from one zeroed memory block cut into equal slots, each a prefix followed by its
 * data. SetProperties rounds the sizes so the slots keep their alignment, Alloc builds the block
 * and one sample per slot, and FreeAll removes both.
 */
#include "MemAllocator.h"

#include <cstdint>
#include <cstdlib>

#include "MediaSample.h"

CMemAllocator::CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr) {}

CMemAllocator::~CMemAllocator() {
    // This has to happen here, because during the base destructor virtual calls no longer reach
    // this class's Free.
    Decommit();
    CAutoLock lock(&m_csAllocator);
    FreeAll();
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == NULL || pActual == NULL) return E_POINTER;
    LONG lAlign = pRequest->cbAlign;
    // A power of two shares no bits with itself minus one: 16 & 15 is 0, but 12 & 11 is 8.
    if (lAlign <= 0 || (lAlign & (lAlign - 1)) != 0) return VFW_E_BADALIGN;
    if (pRequest->cbBuffer < 0 || pRequest->cBuffers < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
    ALLOCATOR_PROPERTIES adjusted = *pRequest;
    // Prefix plus buffer must be a whole number of alignment units.
    LONG lTotal = adjusted.cbBuffer + adjusted.cbPrefix;
    LONG lRem = lTotal % lAlign;
    // With a buffer of 100, a prefix of 4 and alignment 16, the total 104 leaves 8 over, so the
    // buffer grows to 108 and a slot takes 112.
    if (lRem != 0) adjusted.cbBuffer += lAlign - lRem;
    return CBaseAllocator::SetProperties(&adjusted, pActual);
}

HRESULT CMemAllocator::Alloc() {
    // Called under the allocator lock with every sample free.
    if (m_pMemory != NULL && !m_bChanged) return S_OK;
    FreeAll();
    size_t cbEach = static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix);
    // The extra alignment unit leaves room for moving the first slot forward.
    size_t cbTotal = cbEach * static_cast<size_t>(m_lCount) + static_cast<size_t>(m_lAlignment);
    m_pMemory = static_cast<BYTE*>(std::calloc(cbTotal, 1));
    if (m_pMemory == NULL) return E_OUTOFMEMORY;
    uintptr_t base = reinterpret_cast<uintptr_t>(m_pMemory);
    uintptr_t align = static_cast<uintptr_t>(m_lAlignment);
    // The data (after the prefix) starts aligned.
    uintptr_t first = ((base + static_cast<uintptr_t>(m_lPrefix) + align - 1) & ~(align - 1));
    for (LONG i = 0; i < m_lCount; i++) {
        BYTE* pData = reinterpret_cast<BYTE*>(first + cbEach * static_cast<size_t>(i));
        HRESULT hr = S_OK;
        CMediaSample* pSample = new CMediaSample(NULL, this, &hr, pData, m_lSize);
        m_lFree.push_back(pSample);
        m_lAllocated++;
    }
    m_bChanged = FALSE;
    return S_OK;
}

void CMemAllocator::Free() { FreeAll(); }

// Deletes only samples on the free list, so every sample must be back before this runs; one still
// out would point into freed memory.
void CMemAllocator::FreeAll() {
    for (CMediaSample* pSample : m_lFree) delete pSample;
    m_lFree.clear();
    m_lAllocated = 0;
    std::free(m_pMemory);
    m_pMemory = NULL;
}
