// CGraphEvents: the graph's event queue (IMediaEventEx for the application,
// IMediaEventSink for the filters).
//
// Notify is called on streaming threads and takes only the queue's own lock.
// EC_COMPLETE from the renderers is counted: the application gets one
// EC_COMPLETE (lParam1 the first failure reported, else S_OK; lParam2 0) when
// every renderer counted at Run has reported, unless CancelDefaultHandling
// passed them on as they come. Stop and seeks reset the count.
#pragma once

#include "GraphPart.h"

#include <dshow.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace pomrel {

class CGraphEvents final : public IMediaEventEx, public IMediaEventSink {
  public:
    explicit CGraphEvents(CFilterGraph& graph);
    ~CGraphEvents();

    POMREL_GRAPH_PART_IUNKNOWN
    POMREL_NO_DISPATCH

    // IMediaEvent
    // A manual-reset event, signalled while events are queued.
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* hEvent) override;
    // E_ABORT when no event came within the timeout.
    HRESULT STDMETHODCALLTYPE GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                       LONG msTimeout) override;
    // VFW_E_WRONG_STATE unless running. Takes events off the queue until
    // EC_COMPLETE, EC_ERRORABORT or EC_USERABORT, whose code it returns;
    // E_ABORT (code 0) on timeout.
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG lEvCode) override;
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG lEvCode) override;
    HRESULT STDMETHODCALLTYPE FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;

    // IMediaEventEx
    HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    // AM_MEDIAEVENT_NONOTIFY: the queue is emptied and kept empty; the event
    // handle is then signalled when the graph completes.
    HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG lNoNotifyFlags) override;
    HRESULT STDMETHODCALLTYPE GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // IMediaEventSink
    HRESULT STDMETHODCALLTYPE Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // From the state machine: the renderers whose EC_COMPLETE is awaited
    // (identities only, never called), and the reset at Stop and seeks.
    void SetRenderers(const std::vector<IBaseFilter*>& renderers);
    void ResetCompletion();

  private:
    struct Event {
        LONG lCode;
        LONG_PTR lParam1;
        LONG_PTR lParam2;
    };

    void PushLocked(const Event& ev);
    void CountCompleteLocked(HRESULT hr, LONG_PTR lSender);
    bool WaitLocked(std::unique_lock<std::mutex>& lock, LONG msTimeout);

    CFilterGraph& m_graph;
    std::mutex m_mutex;
    std::condition_variable m_cvQueued;
    std::deque<Event> m_queue;
    HANDLE m_hEvent = nullptr;
    LONG m_lNotifyFlags = 0;
    bool m_bDefaultComplete = true;

    std::vector<IBaseFilter*> m_renderers;
    std::vector<IBaseFilter*> m_reported;
    size_t m_cOtherReports = 0;  // from senders outside m_renderers
    HRESULT m_hrComplete = S_OK;
    bool m_bCompleted = false;
};

}  // namespace pomrel
