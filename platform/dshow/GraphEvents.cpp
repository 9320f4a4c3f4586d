/*
 * Queues the events that filters send and merges the renderers' end-of-stream reports into one
 * EC_COMPLETE for the graph. Notify either queues an event or, for EC_COMPLETE under default
 * handling, counts it; GetEvent and WaitForCompletion take events off the queue. The control side
 * calls ResetCompletion and SetRenderers around each run to set up the count. One mutex guards the
 * queue, flags and count, and a condition variable and an event handle wake waiting callers.
 */
#include "GraphEvents.h"

#include "FilterGraph.h"

#include <uuids.h>

#include <algorithm>
#include <chrono>

namespace pomrel {

CGraphEvents::CGraphEvents(CFilterGraph& graph) : m_graph(graph) {
    // Manual reset, because the handle shows a condition and not a single wake-up: it stays set
    // while events are queued. If creation fails, the handle is null and only the condition
    // variable wakes waiters.
    m_hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CGraphEvents::~CGraphEvents() {
    if (m_hEvent) CloseHandle(m_hEvent);
}

POMREL_GRAPH_PART_IUNKNOWN_IMPL(CGraphEvents)

// ---------------------------------------------------------------------------
// Queue

void CGraphEvents::PushLocked(const Event& ev) {
    if (m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY) return;
    m_queue.push_back(ev);
    if (m_hEvent) SetEvent(m_hEvent);
    m_cvQueued.notify_all();
}

bool CGraphEvents::WaitLocked(std::unique_lock<std::mutex>& lock, LONG msTimeout) {
    // The queue is tested before the first sleep and after each wake-up, so an event already
    // queued is returned at once, and a timeout of 0 just polls.
    auto ready = [&] { return !m_queue.empty(); };
    if (msTimeout < 0) {  // INFINITE
        m_cvQueued.wait(lock, ready);
        return true;
    }
    return m_cvQueued.wait_for(lock, std::chrono::milliseconds(msTimeout), ready);
}

HRESULT STDMETHODCALLTYPE CGraphEvents::GetEventHandle(OAEVENT* hEvent) {
    if (!hEvent) return E_POINTER;
    *hEvent = reinterpret_cast<OAEVENT>(m_hEvent);
    return m_hEvent ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CGraphEvents::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                                 LONG msTimeout) {
    if (!lEventCode || !lParam1 || !lParam2) return E_POINTER;
    *lEventCode = 0;
    *lParam1 = 0;
    *lParam2 = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!WaitLocked(lock, msTimeout)) return E_ABORT;
    Event ev = m_queue.front();
    m_queue.pop_front();
    if (m_queue.empty() && m_hEvent) ResetEvent(m_hEvent);
    *lEventCode = ev.lCode;
    *lParam1 = ev.lParam1;
    *lParam2 = ev.lParam2;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGraphEvents::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    if (!pEvCode) return E_POINTER;
    *pEvCode = 0;
    if (m_graph.Control().State() != State_Running) return VFW_E_WRONG_STATE;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout < 0 ? 0 : msTimeout);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY) {
            // With notification off no EC_COMPLETE is queued, so the flag stands in for it.
            // Reading it does not clear it: further calls succeed too, until ResetCompletion.
            if (m_bCompleted) {
                *pEvCode = EC_COMPLETE;
                return S_OK;
            }
        }
        // Events other than the three that end the wait are taken off the queue and dropped, so a
        // later GetEvent will not see them.
        while (!m_queue.empty()) {
            Event ev = m_queue.front();
            m_queue.pop_front();
            if (m_queue.empty() && m_hEvent) ResetEvent(m_hEvent);
            if (ev.lCode == EC_COMPLETE || ev.lCode == EC_ERRORABORT || ev.lCode == EC_USERABORT) {
                *pEvCode = ev.lCode;
                return S_OK;
            }
        }
        if (msTimeout < 0) {
            // A timeout alone does not end the wait. If an event or the completion arrived just at
            // the deadline, the loop goes round once more and returns it.
            m_cvQueued.wait(lock);
        } else if (m_cvQueued.wait_until(lock, deadline) == std::cv_status::timeout && m_queue.empty() &&
                   !((m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY) && m_bCompleted)) {
            return E_ABORT;
        }
    }
}

HRESULT STDMETHODCALLTYPE CGraphEvents::CancelDefaultHandling(LONG lEvCode) {
    if (lEvCode != EC_COMPLETE) return E_INVALIDARG;  // EC_COMPLETE is the only event handled by default here
    std::lock_guard<std::mutex> lock(m_mutex);
    // From here on Notify queues every renderer's EC_COMPLETE as it comes, so WaitForCompletion
    // returns at the first one and not at the last.
    m_bDefaultComplete = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGraphEvents::RestoreDefaultHandling(LONG lEvCode) {
    if (lEvCode != EC_COMPLETE) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bDefaultComplete = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGraphEvents::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    return S_OK;  // no event queued here carries allocated parameters
}

HRESULT STDMETHODCALLTYPE CGraphEvents::SetNotifyWindow(OAHWND hwnd, LONG, LONG_PTR) {
    return hwnd ? E_NOTIMPL : S_OK;  // no window messages on this platform
}

HRESULT STDMETHODCALLTYPE CGraphEvents::SetNotifyFlags(LONG lNoNotifyFlags) {
    if (lNoNotifyFlags & ~static_cast<LONG>(AM_MEDIAEVENT_NONOTIFY)) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lNotifyFlags = lNoNotifyFlags;
    if (lNoNotifyFlags & AM_MEDIAEVENT_NONOTIFY) {
        // With notification off the handle changes meaning: it no longer follows the queue but is
        // set when the graph completes.
        m_queue.clear();
        if (m_hEvent) ResetEvent(m_hEvent);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGraphEvents::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    if (!lplNoNotifyFlags) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *lplNoNotifyFlags = m_lNotifyFlags;
    return S_OK;
}

// ---------------------------------------------------------------------------
// IMediaEventSink (any thread)

void CGraphEvents::CountCompleteLocked(HRESULT hr, LONG_PTR lSender) {
    IBaseFilter* pSender = reinterpret_cast<IBaseFilter*>(lSender);
    // The sender is only compared as a pointer value, never called.
    bool bCounted = std::find(m_renderers.begin(), m_renderers.end(), pSender) != m_renderers.end();
    if (bCounted) {
        if (std::find(m_reported.begin(), m_reported.end(), pSender) != m_reported.end())
            return;  // one per renderer
        m_reported.push_back(pSender);
    } else {
        // A report whose sender is not a listed renderer still counts towards the total. With
        // three renderers, reports from two of them and one with a null sender make 2 + 1 = 3 and
        // complete the graph.
        ++m_cOtherReports;
    }
    if (FAILED(hr) && SUCCEEDED(m_hrComplete)) m_hrComplete = hr;
    // m_bCompleted allows one completion per count, and a graph without renderers never completes
    // this way.
    if (m_bCompleted || m_renderers.empty() || m_reported.size() + m_cOtherReports < m_renderers.size())
        return;
    m_bCompleted = true;
    if (m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY) {
        if (m_hEvent) SetEvent(m_hEvent);
        m_cvQueued.notify_all();
        return;
    }
    PushLocked(Event{EC_COMPLETE, static_cast<LONG_PTR>(m_hrComplete), 0});
}

HRESULT STDMETHODCALLTYPE CGraphEvents::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    // Filters may call this from streaming threads while a state change holds the graph lock and
    // waits for those threads. So it takes only this mutex and reads the state as an atomic.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (EventCode == EC_COMPLETE && m_bDefaultComplete) {
        // A stopped graph has reset its count; a late report belongs to no run.
        if (m_graph.Control().State() != State_Stopped)
            CountCompleteLocked(static_cast<HRESULT>(EventParam1), EventParam2);
        return S_OK;
    }
    PushLocked(Event{EventCode, EventParam1, EventParam2});
    return S_OK;
}

void CGraphEvents::SetRenderers(const std::vector<IBaseFilter*>& renderers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the list but not the reports already counted, so a Run after a pause carries on
    // with the same count.
    m_renderers = renderers;
}

void CGraphEvents::ResetCompletion() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reported.clear();
    m_cOtherReports = 0;
    m_hrComplete = S_OK;
    m_bCompleted = false;
    // With notification on, the handle follows the queue, which is not emptied here, so it is left
    // alone: events from the last run can still be read.
    if ((m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY) && m_hEvent) ResetEvent(m_hEvent);
}

}  // namespace pomrel
