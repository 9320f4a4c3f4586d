/*
 * Provides a reference clock on the monotonic system time and signals events when requested times
 * are reached. AdviseTime and AdvisePeriodic check their arguments and queue a request through
 * AddAdvise, which starts the single worker thread on first use. The worker signals what is due,
 * then sleeps until the next due time or a notification. m_mutex guards the request list, the
 * cookie counter and the quit flag.
 */
#include "SystemClock.h"

#include <pomrel_layer.h>
#include <uuids.h>

#include <time.h>

#include <algorithm>
#include <chrono>

namespace pomrel {

namespace {

// The layer's Win32 has events but no semaphores: a periodic advise signals
// its handle as an event (one pending tick at most).
void SignalAdvise(DWORD_PTR hHandle) { SetEvent(reinterpret_cast<HANDLE>(hHandle)); }

}  // namespace

HRESULT CSystemClock::CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pOuter) return CLASS_E_NOAGGREGATION;
    CSystemClock* pClock = new CSystemClock;
    // On success the reference taken by this query keeps the clock alive through the Release
    // below.
    HRESULT hr = pClock->QueryInterface(riid, ppv);
    pClock->Release();
    return hr;
}

CSystemClock::CSystemClock() { PomrelTrackComObject(1); }

CSystemClock::~CSystemClock() {
    {
        // The flag is set under the lock so that the worker cannot miss the wake-up between
        // testing it and starting to wait. The join must finish before the members the thread uses
        // are destroyed; a clock that never had an advise has no thread to join.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bQuit = true;
    }
    m_cvWork.notify_all();
    if (m_worker.joinable()) m_worker.join();
    PomrelTrackComObject(-1);
}

REFERENCE_TIME CSystemClock::Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Converts to units of 100 ns: 5 s and 250 ns give 50000002. The cast comes first so that the
    // multiplication is done in 64 bits.
    return static_cast<REFERENCE_TIME>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

HRESULT STDMETHODCALLTYPE CSystemClock::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IReferenceClock)) {
        *ppv = static_cast<IReferenceClock*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CSystemClock::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG STDMETHODCALLTYPE CSystemClock::Release() {
    LONG c = InterlockedDecrement(&m_cRef);
    if (c == 0) delete this;
    // The count comes from the local copy, as the object may be gone by now.
    return static_cast<ULONG>(c);
}

HRESULT STDMETHODCALLTYPE CSystemClock::GetTime(REFERENCE_TIME* pTime) {
    if (!pTime) return E_POINTER;
    *pTime = Now();
    return S_OK;
}

DWORD_PTR CSystemClock::AddAdvise(REFERENCE_TIME rtDue, REFERENCE_TIME rtPeriod, DWORD_PTR hHandle) {
    DWORD_PTR dwCookie;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dwCookie = m_dwNextCookie++;
        m_advises.push_back(Advise{dwCookie, rtDue, rtPeriod, hHandle});
        // Starting the thread under the lock keeps two simultaneous first requests from each
        // creating one.
        if (!m_worker.joinable()) m_worker = std::thread(&CSystemClock::WorkerLoop, this);
    }
    // The new request may be due before the one the worker is sleeping for, so it has to work out
    // its wait again.
    m_cvWork.notify_all();
    return dwCookie;
}

// The request is due at base plus stream time: 70000000 and 5000000 give 75000000. A positive sum
// that already lies in the past is accepted and signalled on the worker's next pass.
HRESULT STDMETHODCALLTYPE CSystemClock::AdviseTime(REFERENCE_TIME rtBaseTime, REFERENCE_TIME rtStreamTime,
                                                   HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) {
    if (!pdwAdviseCookie) return E_POINTER;
    *pdwAdviseCookie = 0;
    if (!hEvent) return E_INVALIDARG;
    // The sum must be a time the clock can reach; also refuse an overflowing one.
    REFERENCE_TIME rtDue;
    if (__builtin_add_overflow(rtBaseTime, rtStreamTime, &rtDue) || rtDue <= 0) return E_INVALIDARG;
    *pdwAdviseCookie = AddAdvise(rtDue, 0, hEvent);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSystemClock::AdvisePeriodic(REFERENCE_TIME rtStartTime,
                                                       REFERENCE_TIME rtPeriodTime, HSEMAPHORE hSemaphore,
                                                       DWORD_PTR* pdwAdviseCookie) {
    if (!pdwAdviseCookie) return E_POINTER;
    *pdwAdviseCookie = 0;
    if (!hSemaphore || rtStartTime <= 0 || rtPeriodTime <= 0) return E_INVALIDARG;
    *pdwAdviseCookie = AddAdvise(rtStartTime, rtPeriodTime, hSemaphore);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSystemClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_advises.begin(), m_advises.end(),
                           [&](const Advise& a) { return a.dwCookie == dwAdviseCookie; });
    // A one-shot request is removed when it fires, so cancelling it afterwards ends here with
    // S_FALSE.
    if (it == m_advises.end()) return S_FALSE;
    m_advises.erase(it);
    return S_OK;
}

// The lock is held for the whole pass and given up only while waiting, which is when requests can
// be added or cancelled. Each wake-up, even a spurious one, simply recomputes everything from the
// current time.
void CSystemClock::WorkerLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bQuit) {
        REFERENCE_TIME rtNow = Now();
        REFERENCE_TIME rtNext = INT64_MAX;
        // Signal under the lock: once Unadvise has returned, the handle is
        // never touched again, so the caller may close it.
        for (size_t i = 0; i < m_advises.size();) {
            Advise& a = m_advises[i];
            if (a.rtDue <= rtNow) {
                SignalAdvise(a.hHandle);
                if (a.rtPeriod == 0) {
                    m_advises.erase(m_advises.begin() + static_cast<std::ptrdiff_t>(i));
                    // The erase moved the next request into slot i, so the index stays where it
                    // is.
                    continue;
                }
                // A late worker catches up by one signal, not by a burst.
                a.rtDue += a.rtPeriod;
                // With a due time of 100, a period of 10 and the clock at 135, the next tick would
                // be 110, already past, so it is set to 145.
                if (a.rtDue <= rtNow) a.rtDue = rtNow + a.rtPeriod;
            }
            rtNext = std::min(rtNext, a.rtDue);
            ++i;
        }
        // No request is left, so only a new advise or the destructor needs to wake the thread.
        if (rtNext == INT64_MAX) {
            m_cvWork.wait(lock);
        } else {
            // Capped so that a far-off request cannot overflow the wait.
            REFERENCE_TIME rtWait = std::min<REFERENCE_TIME>(rtNext - rtNow, 600000000);
            // The cap of 600000000 units is 60 s; a later request just takes several rounds of
            // waiting.
            auto wait = std::chrono::nanoseconds(rtWait * 100);
            m_cvWork.wait_for(lock, wait);
        }
    }
}

}  // namespace pomrel
