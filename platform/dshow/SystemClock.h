// CSystemClock: the system reference clock (CLSID_SystemClock).
//
// GetTime is the monotonic system time in 100 ns units. Advise requests are
// kept in one list served by one worker thread, started at the first request
// and ended when the clock is destroyed.
#pragma once

#include <dshow.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace pomrel {

class CSystemClock final : public IReferenceClock {
  public:
    // One reference in *ppv. Aggregation is not supported.
    static HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IReferenceClock
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTime) override;
    // E_POINTER without a cookie; E_INVALIDARG for a NULL event or when
    // rtBaseTime + rtStreamTime <= 0. A time already reached signals at once.
    HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME rtBaseTime, REFERENCE_TIME rtStreamTime,
                                         HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) override;
    // E_POINTER without a cookie; E_INVALIDARG for a NULL semaphore, a start
    // <= 0 or a period <= 0. Signalled at the start and once per period; the
    // layer has no semaphores, so the handle is an event (see SignalAdvise).
    HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME rtStartTime, REFERENCE_TIME rtPeriodTime,
                                             HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override;
    // S_OK when the request was pending, S_FALSE for an unknown or fired
    // one-shot cookie.
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR dwAdviseCookie) override;

    // The clock's time without a COM call (monotonic, 100 ns).
    static REFERENCE_TIME Now();

  private:
    CSystemClock();
    ~CSystemClock();

    struct Advise {
        DWORD_PTR dwCookie;
        REFERENCE_TIME rtDue;
        REFERENCE_TIME rtPeriod;  // 0: one-shot event
        DWORD_PTR hHandle;
    };

    DWORD_PTR AddAdvise(REFERENCE_TIME rtDue, REFERENCE_TIME rtPeriod, DWORD_PTR hHandle);
    void WorkerLoop();

    volatile LONG m_cRef = 1;
    std::mutex m_mutex;
    std::condition_variable m_cvWork;
    std::vector<Advise> m_advises;
    DWORD_PTR m_dwNextCookie = 1;
    bool m_bQuit = false;
    std::thread m_worker;
};

}  // namespace pomrel
