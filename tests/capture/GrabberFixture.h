// A frame grabber outside any graph, fed by the test: its media types are
// offered through CheckInputType and its samples, from a real kit allocator,
// go straight to Transform, as the kit's input pin would hand them over.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include "GetFrameFilter.h"
#include "MediaType.h"
#include "MemAllocator.h"
#include "TestMediaTypes.h"

// One grabber (one reference held) and an allocator of samples for it.
class Grabber {
  public:
    explicit Grabber(LONG cbSample = 1 << 16, LONG cSamples = 4) {
        HRESULT hr = S_OK;
        CUnknown* pUnknown = CGetFrameFilter::CreateInstance(NULL, &hr);
        EXPECT_EQ(hr, S_OK);
        m_pFilter = static_cast<CGetFrameFilter*>(pUnknown);
        m_pFilter->NonDelegatingAddRef();

        CMemAllocator* pAllocator = new CMemAllocator(NULL, NULL, &hr);
        pAllocator->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&m_pAllocator));
        ALLOCATOR_PROPERTIES request = {cSamples, cbSample, 1, 0}, actual;
        EXPECT_EQ(m_pAllocator->SetProperties(&request, &actual), S_OK);
        EXPECT_EQ(m_pAllocator->Commit(), S_OK);
    }
    ~Grabber() {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pFilter->NonDelegatingRelease();
    }
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    CGetFrameFilter* operator->() const { return m_pFilter; }
    CGetFrameFilter* Filter() const { return m_pFilter; }
    const CapturedFrame& Frame() const { return *m_pFilter->GetFrameData(); }

    // Hands one sample to Transform: cbData bytes of fill (or of pData), the
    // given times (none when rtStart < 0), an optional type change.
    HRESULT Deliver(LONG cbData, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, BYTE bFill = 0,
                    const BYTE* pData = NULL, const AM_MEDIA_TYPE* pmtChange = NULL) {
        IMediaSample* pSample = NULL;
        if (m_pAllocator->GetBuffer(&pSample, NULL, NULL, 0) != S_OK) return E_FAIL;
        BYTE* pBuffer = NULL;
        pSample->GetPointer(&pBuffer);
        if (pData != NULL)
            memcpy(pBuffer, pData, static_cast<size_t>(cbData));
        else
            memset(pBuffer, bFill, static_cast<size_t>(cbData));
        pSample->SetActualDataLength(cbData);
        if (rtStart >= 0) pSample->SetTime(&rtStart, &rtStop);
        if (pmtChange != NULL) pSample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(pmtChange));
        HRESULT hr = m_pFilter->Transform(pSample);
        pSample->Release();
        return hr;
    }

  private:
    CGetFrameFilter* m_pFilter = NULL;
    IMemAllocator* m_pAllocator = NULL;
};

// Pins the calling thread, and the threads it starts, to its first CPU for
// the object's life: both sides then park on every wait instead of spinning.
class OnOneCpu {
  public:
    OnOneCpu() {
        pthread_getaffinity_np(pthread_self(), sizeof(m_saved), &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &m_saved)) {
                CPU_SET(i, &one);
                break;
            }
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
    }
    ~OnOneCpu() { pthread_setaffinity_np(pthread_self(), sizeof(m_saved), &m_saved); }

  private:
    cpu_set_t m_saved;
};
