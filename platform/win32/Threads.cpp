// CreateThread over POSIX threads. The thread handle is signalled when the
// start routine returns.
#include "KernelObject.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

POMREL_LAYER_NAMESPACE_BEGIN

namespace {

class ThreadObject : public KernelObject {
public:
    bool IsWaitable() const override { return true; }
    bool IsSignalled() const override { return m_bEnded; }

    // Guarded by WaitLock().
    bool m_bStarted = false;
    bool m_bEnded = false;
    DWORD m_dwThreadId = 0;
    DWORD m_dwExitCode = STILL_ACTIVE;
    std::condition_variable m_cvStarted;
};

struct StartBlock {
    std::shared_ptr<ThreadObject> pThread;
    LPTHREAD_START_ROUTINE pfnStart;
    LPVOID pParameter;
};

void* ThreadMain(void* pArg) {
    std::unique_ptr<StartBlock> pStart(static_cast<StartBlock*>(pArg));
    std::shared_ptr<ThreadObject> pThread = pStart->pThread;
    {
        std::lock_guard<std::mutex> lock(WaitLock());
        pThread->m_dwThreadId = GetCurrentThreadId();
        pThread->m_bStarted = true;
        pThread->m_cvStarted.notify_all();
    }
    DWORD dwExitCode = pStart->pfnStart(pStart->pParameter);
    std::lock_guard<std::mutex> lock(WaitLock());
    pThread->m_dwExitCode = dwExitCode;
    pThread->m_bEnded = true;
    pThread->WakeWaiters();
    return nullptr;
}

}  // namespace

POMREL_LAYER_NAMESPACE_END

using namespace pomrel_win32;

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
    // A suspended start needs ResumeThread, which the layer does not have.
    if (lpStartAddress == nullptr || (dwCreationFlags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    std::shared_ptr<ThreadObject> pThread(new (std::nothrow) ThreadObject);
    StartBlock* pStart = pThread ? new (std::nothrow) StartBlock{pThread, lpStartAddress, lpParameter} : nullptr;
    if (pStart == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    HANDLE hThread = InsertHandle(pThread);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A request below the system's default stack is not honoured: Windows
    // reserves at least its default too, and callers size for that.
    size_t cbDefault = 0;
    if (pthread_attr_getstacksize(&attr, &cbDefault) == 0 && dwStackSize > cbDefault)
        pthread_attr_setstacksize(&attr, dwStackSize);
    pthread_t thread;
    int nError = pthread_create(&thread, &attr, ThreadMain, pStart);
    pthread_attr_destroy(&attr);
    if (nError != 0) {
        delete pStart;
        RemoveHandle(hThread);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }

    // The id is the kernel's thread id, known only once the thread runs.
    std::unique_lock<std::mutex> lock(WaitLock());
    pThread->m_cvStarted.wait(lock, [&] { return pThread->m_bStarted; });
    if (lpThreadId != nullptr) *lpThreadId = pThread->m_dwThreadId;
    return hThread;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    std::shared_ptr<ThreadObject> pThread = LookupHandleAs<ThreadObject>(hThread);
    if (!pThread || lpExitCode == nullptr) {
        if (pThread) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitLock());
    *lpExitCode = pThread->m_dwExitCode;
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) {
    thread_local DWORD t_dwId = static_cast<DWORD>(syscall(SYS_gettid));
    return t_dwId;
}

}  // extern "C"
