// CAMEvent: a Win32 event owned by the object (auto-reset unless asked otherwise).
#pragma once

#include <windows.h>

class CAMEvent {
  public:
    explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = NULL)
        : m_hEvent(CreateEventW(NULL, fManualReset, FALSE, NULL)) {
        if (m_hEvent == NULL && phr != NULL) *phr = E_OUTOFMEMORY;
    }
    ~CAMEvent() {
        if (m_hEvent != NULL) CloseHandle(m_hEvent);
    }
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return m_hEvent; }
    void Set() { SetEvent(m_hEvent); }
    void Reset() { ResetEvent(m_hEvent); }
    // TRUE when the event was signalled within dwTimeout milliseconds.
    BOOL Wait(DWORD dwTimeout = INFINITE) {
        return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0;
    }
    // Non-blocking test; an auto-reset event is consumed by it.
    BOOL Check() { return Wait(0); }

  private:
    HANDLE m_hEvent;
};
