// CreateThread over POSIX threads. The thread handle is signalled when the
// start routine returns.
#include "KernelObject.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

POMREL_LAYER_NAMESPACE_BEGIN

namespace {

class ThreadObject : public KernelObject {
  public:
    // Guarded by the slot's lock.
    DWORD m_dwExitCode = STILL_ACTIVE;

    // The start handshake: the id is the kernel's, known once the thread runs.
    std::mutex m_mxStarted;
    std::condition_variable m_cvStarted;
    bool m_bStarted = false;  // guarded by m_mxStarted
    DWORD m_dwThreadId = 0;   // guarded by m_mxStarted
};

struct StartBlock {
    ObjectRef pin;  // keeps the thread's object until the thread has ended
    LPTHREAD_START_ROUTINE pfnStart;
    LPVOID pParameter;
};

struct ExitUpdate {
    ThreadObject* pThread;
    DWORD dwExitCode;
};

void* ThreadMain(void* pArg) {
    std::unique_ptr<StartBlock> pStart(static_cast<StartBlock*>(pArg));
    ThreadObject& thread = pStart->pin.Object<ThreadObject>();
    {
        std::lock_guard<std::mutex> lock(thread.m_mxStarted);
        thread.m_dwThreadId = GetCurrentThreadId();
        thread.m_bStarted = true;
        thread.m_cvStarted.notify_all();
    }
    ExitUpdate update{&thread, pStart->pfnStart(pStart->pParameter)};
    // The exit code is set in the same step as the signal.
    SignalObject(
        *pStart->pin,
        [](void* p) {
            ExitUpdate* pUpdate = static_cast<ExitUpdate*>(p);
            pUpdate->pThread->m_dwExitCode = pUpdate->dwExitCode;
        },
        &update);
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
    std::unique_ptr<StartBlock> pStart(new (std::nothrow)
                                           StartBlock{ObjectRef(), lpStartAddress, lpParameter});
    ThreadObject* pThread = pStart ? new (std::nothrow) ThreadObject : nullptr;
    HANDLE hThread =
        pThread ? InsertHandle(pThread, ObjectKind::Thread, true, false, false, &pStart->pin) : NULL;
    if (hThread == NULL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A request below the system's default stack is not honoured: Windows
    // reserves at least its default too, and callers size for that.
    size_t cbDefault = 0;
    if (pthread_attr_getstacksize(&attr, &cbDefault) == 0 && dwStackSize > cbDefault)
        pthread_attr_setstacksize(&attr, dwStackSize);
    pthread_t thread;
    int nError = pthread_create(&thread, &attr, ThreadMain, pStart.get());
    pthread_attr_destroy(&attr);
    if (nError != 0) {
        pStart.reset();
        RemoveHandle(hThread);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    pStart.release();  // the thread's now

    std::unique_lock<std::mutex> lock(pThread->m_mxStarted);
    pThread->m_cvStarted.wait(lock, [&] { return pThread->m_bStarted; });
    if (lpThreadId != nullptr) *lpThreadId = pThread->m_dwThreadId;
    return hThread;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    ObjectRef ref = ObjectRef::FromHandle(hThread, ObjectKind::Thread);
    if (!ref || lpExitCode == nullptr) {
        if (ref) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<ObjectLock> lock(ref->lock);
    *lpExitCode = ref.Object<ThreadObject>().m_dwExitCode;
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) {
    thread_local DWORD t_dwId = static_cast<DWORD>(syscall(SYS_gettid));
    return t_dwId;
}

DWORD WINAPI GetCurrentProcessorNumber(void) {
    const int nCpu = sched_getcpu();
    return nCpu < 0 ? 0 : static_cast<DWORD>(nCpu);
}

}  // extern "C"
