/*
 * Sending end of a memory-based pin connection: it settles an allocator with the downstream pin,
 * then passes samples and stream events to it. CheckConnect stores the peer's IMemInputPin,
 * CompleteConnect needs that pointer to run DecideAllocator, and BreakConnect gives up both
 * pointers. Samples come from GetDeliveryBuffer and leave through m_pInputPin; end of stream,
 * flushes and segments go through m_Connected. Active has to commit the allocator before buffers
 * can be had.
 */
#include "BaseOutputPin.h"

#include <cstring>

#include "MemAllocator.h"

CBaseOutputPin::CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    if (m_pAllocator != NULL) m_pAllocator->Release();
    if (m_pInputPin != NULL) m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    IMemInputPin* pInput = NULL;
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInput));
    if (FAILED(hr) || pInput == NULL) return E_NOINTERFACE;
    if (m_pInputPin != NULL) m_pInputPin->Release();
    // The reference from QueryInterface moves into the member; BreakConnect or the destructor
    // releases it.
    m_pInputPin = pInput;
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* /*pReceivePin*/) {
    if (m_pInputPin == NULL) return E_UNEXPECTED;
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator != NULL) {
        // The input pin can hold a reference of its own, so Release alone need not end the use of
        // the buffers.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = NULL;
    }
    if (m_pInputPin != NULL) {
        m_pInputPin->Release();
        m_pInputPin = NULL;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    HRESULT hr = S_OK;
    CMemAllocator* pAlloc = new CMemAllocator(NULL, NULL, &hr);
    if (FAILED(hr)) {
        delete pAlloc;
        *ppAlloc = NULL;
        return hr;
    }
    // The query adds the reference that the caller receives. None was taken before it, which is
    // why the failure path deletes the object directly.
    return pAlloc->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAlloc));
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    auto releaseAllocator = [ppAlloc] {
        if (*ppAlloc != NULL) {
            (*ppAlloc)->Release();
            *ppAlloc = NULL;
        }
    };
    // CompleteConnect passes the address of m_pAllocator, so an allocator held from before is
    // released first.
    releaseAllocator();
    ALLOCATOR_PROPERTIES prop;
    std::memset(&prop, 0, sizeof(prop));
    pPin->GetAllocatorRequirements(&prop);  // optional; the zero request stands otherwise
    if (prop.cbAlign == 0) prop.cbAlign = 1;

    // The input pin's allocator first, then our own; each must take the
    // buffer sizes and be accepted by the input pin.
    HRESULT hr = S_OK;
    for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
        hr = nAttempt == 0 ? pPin->GetAllocator(ppAlloc) : InitAllocator(ppAlloc);
        if (SUCCEEDED(hr) && *ppAlloc != NULL) {
            // Both attempts share prop: what DecideBufferSize writes into it for the first
            // allocator is still there for the second.
            hr = DecideBufferSize(*ppAlloc, &prop);
            if (SUCCEEDED(hr)) {
                // The input pin is told last, once the sizes are settled, because it may keep the
                // allocator. FALSE means that the buffers are not read-only.
                hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
                if (SUCCEEDED(hr)) return S_OK;
            }
        }
        releaseAllocator();
    }
    return hr;
}

HRESULT CBaseOutputPin::Active() {
    if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    if (m_pInputPin == NULL) return VFW_E_NOT_CONNECTED;
    // Receive runs on the calling thread and may block, so the caller should hold no lock that a
    // stop or flush needs.
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}
