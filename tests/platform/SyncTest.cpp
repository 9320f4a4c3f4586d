// Events, waits, critical sections and threads, on real threads.
#include <windows.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Longer than the layer's shortest watched wait (two seconds).
constexpr DWORD kLongWaitMs = 2100;

double ElapsedMs(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
}

struct EventPair {
    HANDLE hGo;
    HANDLE hWoke;
    std::atomic<int> nWoken{0};
};

DWORD WINAPI WaitThenReport(LPVOID pArg) {
    EventPair* pPair = static_cast<EventPair*>(pArg);
    if (WaitForSingleObject(pPair->hGo, INFINITE) != WAIT_OBJECT_0) return 1;
    ++pPair->nWoken;
    SetEvent(pPair->hWoke);
    return 0;
}

TEST(Events, WaitTimesOutOnUnsignalledEventAfterTheGivenTime) {
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    ASSERT_NE(hEvent, (HANDLE)NULL);
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_TIMEOUT);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    EXPECT_EQ(WaitForSingleObject(hEvent, 60), WAIT_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 59.0);  // it waited, rather than returning at once
    EXPECT_TRUE(CloseHandle(hEvent));
}

// Waits of some seconds are timed by the layer's deadline watch rather than by
// their own sleeps: each ends on time, whether alone or beside others, on one
// object or several, the first after the watch has sat idle, and a signal
// before the time is up still ends its wait.
struct LongWait {
    const char* pszWhat;
    DWORD nObjects;
    BOOL bWaitAll;
    DWORD dwSignalAfterMs;  // 0: never signalled
    DWORD dwResult = 0;
    double dElapsedMs = 0;
    HANDLE hEvents[2] = {};
};

DWORD WINAPI RunLongWait(LPVOID pArg) {
    LongWait& wait = *static_cast<LongWait*>(pArg);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    wait.dwResult = WaitForMultipleObjects(wait.nObjects, wait.hEvents, wait.bWaitAll, kLongWaitMs);
    wait.dElapsedMs = ElapsedMs(start);
    return 0;
}

TEST(Waits, LongWaitsEndOnTimeTogetherAndAfterTheWatchWasIdle) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first round" : "after the waits of the first round ended");
        LongWait waits[] = {
            {"one event", 1, FALSE, 0},
            {"any of two", 2, FALSE, 0},
            {"all of two", 2, TRUE, 0},
            {"one event, signalled early", 1, FALSE, 300},
        };
        std::vector<HANDLE> threads;
        for (LongWait& wait : waits) {
            for (DWORD i = 0; i < wait.nObjects; ++i)
                wait.hEvents[i] = CreateEventW(NULL, FALSE, FALSE, NULL);
            threads.push_back(CreateThread(NULL, 0, RunLongWait, &wait, 0, NULL));
            ASSERT_NE(threads.back(), (HANDLE)NULL);
        }
        Sleep(waits[3].dwSignalAfterMs);
        SetEvent(waits[3].hEvents[0]);
        // Far beyond the bound: a wait the watch missed would hang here.
        ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 20000),
                  WAIT_OBJECT_0);
        for (LongWait& wait : waits) {
            SCOPED_TRACE(wait.pszWhat);
            if (wait.dwSignalAfterMs != 0) {
                EXPECT_EQ(wait.dwResult, WAIT_OBJECT_0);
                EXPECT_LT(wait.dElapsedMs, kLongWaitMs - 500.0);
            } else {
                EXPECT_EQ(wait.dwResult, WAIT_TIMEOUT);
                EXPECT_GE(wait.dElapsedMs, kLongWaitMs - 1.0);
                EXPECT_LT(wait.dElapsedMs, kLongWaitMs + 1500.0);  // not a whole watch period late, and more
            }
            for (DWORD i = 0; i < wait.nObjects; ++i) CloseHandle(wait.hEvents[i]);
        }
        for (HANDLE hThread : threads) CloseHandle(hThread);
    }
}

// A child of fork has no watch thread until it needs one.
TEST(Waits, LongWaitEndsOnTimeInAChildOfFork) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a threaded process";
#endif
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    ASSERT_EQ(WaitForSingleObject(hEvent, kLongWaitMs), WAIT_TIMEOUT);  // the watch runs in this process
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20);  // a wait that never ends kills the child
        _exit(WaitForSingleObject(hEvent, kLongWaitMs) == WAIT_TIMEOUT ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "status " << nStatus;
    CloseHandle(hEvent);
}

TEST(Events, ManualResetStaysSetUntilReset) {
    HANDLE hEvent = CreateEventW(NULL, TRUE, TRUE, NULL);
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(hEvent));
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(hEvent));
    EXPECT_EQ(WaitForSingleObject(hEvent, 10), WAIT_OBJECT_0);
    CloseHandle(hEvent);
}

TEST(Events, AutoResetReleasesExactlyOneWaiterPerSet) {
    EventPair pair;
    pair.hGo = CreateEventW(NULL, FALSE, FALSE, NULL);
    pair.hWoke = CreateEventW(NULL, FALSE, FALSE, NULL);
    HANDLE hThreads[3];
    for (HANDLE& hThread : hThreads) {
        hThread = CreateThread(NULL, 0, WaitThenReport, &pair, 0, NULL);
        ASSERT_NE(hThread, (HANDLE)NULL);
    }
    for (int nRound = 1; nRound <= 3; ++nRound) {
        ASSERT_TRUE(SetEvent(pair.hGo));
        ASSERT_EQ(WaitForSingleObject(pair.hWoke, 10000), WAIT_OBJECT_0);
        Sleep(50);  // time for a wrongly released second waiter to show itself
        EXPECT_EQ(pair.nWoken.load(), nRound);
        EXPECT_EQ(WaitForSingleObject(pair.hGo, 0), WAIT_TIMEOUT) << "the signal was consumed";
    }
    EXPECT_EQ(WaitForMultipleObjects(3, hThreads, TRUE, 10000), WAIT_OBJECT_0);
    for (HANDLE hThread : hThreads) CloseHandle(hThread);
    CloseHandle(pair.hGo);
    CloseHandle(pair.hWoke);
}

// How the looping thread waits for hGo: on it alone, on it among others
// (wait-any), or on it together with a manual-reset event that is set
// (wait-all), so the hand-off is tested on the paths of one and of several
// objects.
enum class WaitKind { Single, AnyOfTwo, AllOfTwo };

struct WaitLoop {
    HANDLE hGo;
    HANDLE hWoke;
    HANDLE hOther;  // never set for wait-any, always set for wait-all
    WaitKind kind;
    int nRounds;
    std::atomic<int> nWaiting{0};  // rounds in which the thread has reached its wait
    std::atomic<DWORD> nThreadId{0};
};

// Whether the thread sleeps in the kernel (state S), as a thread parked in a
// wait does; the thread ids of this layer are the kernel's.
bool IsAsleep(DWORD nThreadId) {
    std::ifstream stat("/proc/self/task/" + std::to_string(nThreadId) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t nClose = text.rfind(')');
    return nClose != std::string::npos && nClose + 2 < text.size() && text[nClose + 2] == 'S';
}

DWORD WINAPI WaitInALoop(LPVOID pArg) {
    WaitLoop* pLoop = static_cast<WaitLoop*>(pArg);
    pLoop->nThreadId = GetCurrentThreadId();
    for (int i = 0; i < pLoop->nRounds; ++i) {
        ++pLoop->nWaiting;
        HANDLE handles[2] = {pLoop->hOther, pLoop->hGo};
        DWORD dwWanted = WAIT_OBJECT_0, dwGot;
        if (pLoop->kind == WaitKind::Single) {
            dwGot = WaitForSingleObject(pLoop->hGo, 5000);
        } else {
            const BOOL bAll = pLoop->kind == WaitKind::AllOfTwo;
            if (!bAll) dwWanted = WAIT_OBJECT_0 + 1;
            dwGot = WaitForMultipleObjects(2, handles, bAll, 5000);
        }
        if (dwGot != dwWanted) return 1;
        SetEvent(pLoop->hWoke);
    }
    return 0;
}

class SetThenReset : public ::testing::TestWithParam<WaitKind> {};

TEST_P(SetThenReset, StillReleasesAThreadAlreadyWaiting) {
    // SetEvent hands an auto-reset signal to a thread that is waiting; a
    // ResetEvent right after it must not take the signal back (the frame
    // grabber's handshake relies on it). The race needs many rounds to show.
    WaitLoop loop;
    loop.hGo = CreateEventW(NULL, FALSE, FALSE, NULL);
    loop.hWoke = CreateEventW(NULL, FALSE, FALSE, NULL);
    loop.kind = GetParam();
    loop.hOther = CreateEventW(NULL, TRUE, loop.kind == WaitKind::AllOfTwo, NULL);
    loop.nRounds = 200;
    HANDLE hThread = CreateThread(NULL, 0, WaitInALoop, &loop, 0, NULL);
    ASSERT_NE(hThread, (HANDLE)NULL);
    for (int i = 1; i <= loop.nRounds; ++i) {
        while (loop.nWaiting.load() < i) Sleep(0);
        while (!IsAsleep(loop.nThreadId.load())) Sleep(0);  // parked inside the wait
        SetEvent(loop.hGo);
        ResetEvent(loop.hGo);
        ASSERT_EQ(WaitForSingleObject(loop.hWoke, 5000), WAIT_OBJECT_0) << "round " << i;
    }
    EXPECT_EQ(WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);
    DWORD dwCode = 1;
    GetExitCodeThread(hThread, &dwCode);
    EXPECT_EQ(dwCode, 0u) << "every wait ended with the object it was given";
    EXPECT_EQ(WaitForSingleObject(loop.hOther, 0),
              loop.kind == WaitKind::AllOfTwo ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
        << "a manual-reset event stays as it was";
    CloseHandle(hThread);
    CloseHandle(loop.hGo);
    CloseHandle(loop.hWoke);
    CloseHandle(loop.hOther);
}

INSTANTIATE_TEST_SUITE_P(Events, SetThenReset,
                         ::testing::Values(WaitKind::Single, WaitKind::AnyOfTwo, WaitKind::AllOfTwo));

DWORD WINAPI SetAfterDelay(LPVOID pArg) {
    Sleep(30);
    SetEvent(static_cast<HANDLE>(pArg));
    return 0;
}

TEST(Events, SignalFromAnotherThreadEndsAnInfiniteWait) {
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    HANDLE hThread = CreateThread(NULL, 0, SetAfterDelay, hEvent, 0, NULL);
    EXPECT_EQ(WaitForSingleObject(hEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hThread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(hThread);
    CloseHandle(hEvent);
}

TEST(Waits, WaitAnyGivesTheLowestSignalledIndexAndTakesOnlyThatOne) {
    HANDLE h[3] = {CreateEventW(NULL, FALSE, FALSE, NULL), CreateEventW(NULL, FALSE, TRUE, NULL),
                   CreateEventW(NULL, FALSE, TRUE, NULL)};
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 20), WAIT_TIMEOUT);
    for (HANDLE x : h) CloseHandle(x);
}

TEST(Waits, WaitAllTakesNothingUntilEveryObjectIsSignalled) {
    HANDLE h[2] = {CreateEventW(NULL, FALSE, TRUE, NULL), CreateEventW(NULL, FALSE, FALSE, NULL)};
    EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_OBJECT_0) << "the first event kept its signal";
    SetEvent(h[0]);
    HANDLE hThread = CreateThread(NULL, 0, SetAfterDelay, h[1], 0, NULL);
    EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 0), WAIT_TIMEOUT) << "both were taken";
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    for (HANDLE x : h) CloseHandle(x);
}

TEST(Waits, BadHandlesAndArgumentsFail) {
    HANDLE hEvent = CreateEventW(NULL, TRUE, TRUE, NULL);
    HANDLE hTwice[2] = {hEvent, hEvent};
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, hTwice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(0, hTwice, FALSE, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(hEvent));
    EXPECT_FALSE(CloseHandle(hEvent));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(hEvent));
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
    EXPECT_EQ(CreateEventW(NULL, FALSE, FALSE, WTEXT("named")), (HANDLE)NULL);
}

TEST(Waits, ClosingTheHandleDuringAWaitDoesNotFreeTheObject) {
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    // The wait holds the object; closing the only handle leaves it to time out.
    HANDLE hThread = CreateThread(
        NULL, 0, [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), 100); }, hEvent,
        0, NULL);
    Sleep(20);
    CloseHandle(hEvent);
    ASSERT_EQ(WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);
    DWORD dwResult = 0;
    GetExitCodeThread(hThread, &dwResult);
    EXPECT_TRUE(dwResult == WAIT_TIMEOUT || dwResult == WAIT_FAILED);
    CloseHandle(hThread);
}

TEST(Waits, ClosingOneHandleOfAWaitLeavesTheWaitOnItsObjects) {
    HANDLE h[2] = {CreateEventW(NULL, FALSE, FALSE, NULL), CreateEventW(NULL, FALSE, FALSE, NULL)};
    struct Args {
        HANDLE h[2];
        std::atomic<bool> bWaiting{false};
    } args{{h[0], h[1]}};
    HANDLE hThread = CreateThread(
        NULL, 0,
        [](LPVOID p) -> DWORD {
            Args* pArgs = static_cast<Args*>(p);
            pArgs->bWaiting = true;
            return WaitForMultipleObjects(2, pArgs->h, FALSE, 10000);
        },
        &args, 0, NULL);
    while (!args.bWaiting) Sleep(0);
    Sleep(20);
    EXPECT_TRUE(CloseHandle(h[0]));  // the waiting thread still has the object
    EXPECT_TRUE(SetEvent(h[1]));
    ASSERT_EQ(WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);
    DWORD dwResult = 0;
    GetExitCodeThread(hThread, &dwResult);
    EXPECT_EQ(dwResult, WAIT_OBJECT_0 + 1);
    CloseHandle(hThread);
    CloseHandle(h[1]);
}

TEST(Handles, AreNeverReusedAndStayRefusedOnceClosed) {
    // Closing and creating over and over reuses the table's room; the keys
    // must still all differ, and every closed one must stay refused.
    std::vector<HANDLE> closed;
    HANDLE hKept = CreateEventW(NULL, TRUE, FALSE, NULL);
    for (int i = 0; i < 2000; ++i) {
        HANDLE h = CreateEventW(NULL, FALSE, FALSE, NULL);
        ASSERT_NE(h, (HANDLE)NULL);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(h) % 4, 0u);
        closed.push_back(h);
        ASSERT_TRUE(CloseHandle(h));
    }
    std::vector<HANDLE> sorted = closed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a key came back";
    for (HANDLE h : {closed.front(), closed[999], closed.back()}) {
        SetLastError(0);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
        EXPECT_FALSE(CloseHandle(h));
    }
    EXPECT_TRUE(SetEvent(hKept));  // the one left open is untouched
    EXPECT_EQ(WaitForSingleObject(hKept, 0), WAIT_OBJECT_0);
    // Handles of another kind are refused where an event is needed.
    HANDLE hThread = CreateThread(
        NULL, 0, [](LPVOID) -> DWORD { return 0; }, NULL, 0, NULL);
    EXPECT_FALSE(SetEvent(hThread));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    CloseHandle(hKept);
}

struct ManualGate {
    HANDLE hGate;   // manual reset
    HANDLE hNever;  // never set: half the waiters wait for either
    std::atomic<int> nWaiting{0};
    std::atomic<int> nReleased{0};
};

DWORD WINAPI WaitAtTheGate(LPVOID pArg) {
    ManualGate* pGate = static_cast<ManualGate*>(pArg);
    const bool bMulti = pGate->nWaiting.fetch_add(1) % 2 == 1;
    HANDLE handles[2] = {pGate->hNever, pGate->hGate};
    const DWORD dwGot =
        bMulti ? WaitForMultipleObjects(2, handles, FALSE, 10000) : WaitForSingleObject(pGate->hGate, 10000);
    if (dwGot == (bMulti ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0)) ++pGate->nReleased;
    return 0;
}

// More waiters than a signaller wakes in one batch once it has let go of the
// objects' locks.
TEST(Events, ManualResetReleasesEveryWaiterWithOneSet) {
    constexpr int kWaiters = 20;
    ManualGate gate;
    gate.hGate = CreateEventW(NULL, TRUE, FALSE, NULL);
    gate.hNever = CreateEventW(NULL, FALSE, FALSE, NULL);
    HANDLE hThreads[kWaiters];
    for (HANDLE& hThread : hThreads) hThread = CreateThread(NULL, 0, WaitAtTheGate, &gate, 0, NULL);
    while (gate.nWaiting.load() < kWaiters) Sleep(1);
    Sleep(30);  // into their waits
    SetEvent(gate.hGate);
    EXPECT_EQ(WaitForMultipleObjects(kWaiters, hThreads, TRUE, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(gate.nReleased.load(), kWaiters);
    EXPECT_EQ(WaitForSingleObject(gate.hGate, 0), WAIT_OBJECT_0) << "still set";
    for (HANDLE hThread : hThreads) CloseHandle(hThread);
    CloseHandle(gate.hGate);
    CloseHandle(gate.hNever);
}

// Tokens: a setter signals its auto-reset event and waits for the consumer's
// acknowledgement before it signals again, so no signal is ever merged into
// another and every one must be taken exactly once. A lost wake-up or a
// signal taken twice (or, for wait-all, half taken) shows as a missing
// acknowledgement or a wrong count.
struct TokenRace {
    static constexpr int kSetters = 4;
    static constexpr int kRounds = 3000;
    HANDLE hToken[kSetters];
    HANDLE hAck[kSetters];
    std::atomic<int> nTaken[kSetters] = {};
    std::atomic<int> nTakenByAll{0};  // wait-all: one token of each of the first two
    std::atomic<int> nFailures{0};
    std::atomic<bool> bQuit{false};
};

struct SetterArg {
    TokenRace* pRace;
    int nIndex;
};

DWORD WINAPI SetTokens(LPVOID pArg) {
    SetterArg* p = static_cast<SetterArg*>(pArg);
    for (int i = 0; i < TokenRace::kRounds; ++i) {
        SetEvent(p->pRace->hToken[p->nIndex]);
        if (WaitForSingleObject(p->pRace->hAck[p->nIndex], 10000) != WAIT_OBJECT_0) {
            ++p->pRace->nFailures;
            return 1;
        }
    }
    return 0;
}

void TakeToken(TokenRace* pRace, int nIndex) {
    ++pRace->nTaken[nIndex];
    SetEvent(pRace->hAck[nIndex]);
}

DWORD WINAPI TakeAnyToken(LPVOID pArg) {
    TokenRace* pRace = static_cast<TokenRace*>(pArg);
    while (!pRace->bQuit) {
        const DWORD dwGot = WaitForMultipleObjects(TokenRace::kSetters, pRace->hToken, FALSE, 20);
        if (dwGot == WAIT_TIMEOUT) continue;
        if (dwGot >= WAIT_OBJECT_0 + TokenRace::kSetters) {
            ++pRace->nFailures;
            return 1;
        }
        TakeToken(pRace, static_cast<int>(dwGot - WAIT_OBJECT_0));
    }
    return 0;
}

DWORD WINAPI TakeFirstTwoTogether(LPVOID pArg) {
    TokenRace* pRace = static_cast<TokenRace*>(pArg);
    while (!pRace->bQuit) {
        const DWORD dwGot = WaitForMultipleObjects(2, pRace->hToken, TRUE, 20);
        if (dwGot == WAIT_TIMEOUT) continue;
        if (dwGot != WAIT_OBJECT_0) {
            ++pRace->nFailures;
            return 1;
        }
        ++pRace->nTakenByAll;
        SetEvent(pRace->hAck[0]);
        SetEvent(pRace->hAck[1]);
    }
    return 0;
}

DWORD WINAPI TakeOneToken(LPVOID pArg) {
    SetterArg* p = static_cast<SetterArg*>(pArg);
    while (!p->pRace->bQuit)
        if (WaitForSingleObject(p->pRace->hToken[p->nIndex], 20) == WAIT_OBJECT_0)
            TakeToken(p->pRace, p->nIndex);
    return 0;
}

TEST(Waits, EverySignalIsTakenOnceByRacingWaitsOnOneAndOnSeveralObjects) {
    // Consumers: two wait-any over all tokens, one wait-all over the first two
    // (which must take both or neither), and one single wait on each of the
    // first two (which compete with the wait-all for its halves).
    TokenRace race;
    for (int i = 0; i < TokenRace::kSetters; ++i) {
        race.hToken[i] = CreateEventW(NULL, FALSE, FALSE, NULL);
        race.hAck[i] = CreateEventW(NULL, FALSE, FALSE, NULL);
    }
    std::vector<HANDLE> consumers;
    SetterArg args[TokenRace::kSetters];
    for (int i = 0; i < 2; ++i) consumers.push_back(CreateThread(NULL, 0, TakeAnyToken, &race, 0, NULL));
    consumers.push_back(CreateThread(NULL, 0, TakeFirstTwoTogether, &race, 0, NULL));
    for (int i = 0; i < TokenRace::kSetters; ++i) args[i] = {&race, i};
    for (int i = 0; i < 2; ++i) consumers.push_back(CreateThread(NULL, 0, TakeOneToken, &args[i], 0, NULL));
    HANDLE hSetters[TokenRace::kSetters];
    for (int i = 0; i < TokenRace::kSetters; ++i)
        hSetters[i] = CreateThread(NULL, 0, SetTokens, &args[i], 0, NULL);

    EXPECT_EQ(WaitForMultipleObjects(TokenRace::kSetters, hSetters, TRUE, 120000), WAIT_OBJECT_0);
    race.bQuit = true;
    for (HANDLE hThread : consumers) EXPECT_EQ(WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);

    EXPECT_EQ(race.nFailures.load(), 0);
    // A wait-all that took one half would leave its setter without an answer.
    EXPECT_EQ(race.nTaken[0].load() + race.nTakenByAll.load(), TokenRace::kRounds);
    EXPECT_EQ(race.nTaken[1].load() + race.nTakenByAll.load(), TokenRace::kRounds);
    for (int i = 2; i < TokenRace::kSetters; ++i) EXPECT_EQ(race.nTaken[i].load(), TokenRace::kRounds);
    EXPECT_EQ(WaitForMultipleObjects(TokenRace::kSetters, race.hToken, FALSE, 0), WAIT_TIMEOUT)
        << "nothing left";
    for (HANDLE hThread : hSetters) CloseHandle(hThread);
    for (HANDLE hThread : consumers) CloseHandle(hThread);
    for (int i = 0; i < TokenRace::kSetters; ++i) {
        CloseHandle(race.hToken[i]);
        CloseHandle(race.hAck[i]);
    }
}

struct PingPong {
    HANDLE hPing;
    HANDLE hPong;
    int nRounds;
    int nAnswerCpu = -1;  // the answering thread's one CPU, or -1: any
    std::atomic<int> nFailures{0};
};

// Keeps the calling thread on one CPU (none: any it may use) until destroyed.
class PinnedToCpu {
  public:
    explicit PinnedToCpu(int nCpu) : m_bPinned(nCpu >= 0) {
        if (!m_bPinned) return;
        pthread_getaffinity_np(pthread_self(), sizeof(m_saved), &m_saved);
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(nCpu, &set);
        pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
    }
    ~PinnedToCpu() {
        if (m_bPinned) pthread_setaffinity_np(pthread_self(), sizeof(m_saved), &m_saved);
    }

  private:
    bool m_bPinned;
    cpu_set_t m_saved;
};

DWORD WINAPI AnswerPings(LPVOID pArg) {
    PingPong* p = static_cast<PingPong*>(pArg);
    PinnedToCpu pin(p->nAnswerCpu);
    for (int i = 0; i < p->nRounds; ++i) {
        if (WaitForSingleObject(p->hPing, 10000) != WAIT_OBJECT_0) ++p->nFailures;
        SetEvent(p->hPong);
    }
    return 0;
}

// Where the two threads of a rendezvous run: anywhere, both on one CPU (waits
// park at once) or each on a CPU of its own (waits spin first).
enum class Placement { Anywhere, OneCpu, TwoCpus };

class Rendezvous : public ::testing::TestWithParam<Placement> {};

// The rendezvous that the grabber's two auto-reset events make, many times
// over: a lost wake-up shows as a time-out.
TEST_P(Rendezvous, AutoResetEventsLoseNoWakeUp) {
    cpu_set_t allowed;
    pthread_getaffinity_np(pthread_self(), sizeof(allowed), &allowed);
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &allowed)) cpus.push_back(i);
    if (GetParam() == Placement::TwoCpus && cpus.size() < 2) GTEST_SKIP() << "one CPU only";
    const int nMainCpu = GetParam() == Placement::Anywhere ? -1 : cpus[0];
    PingPong p;
    p.nAnswerCpu = GetParam() == Placement::TwoCpus ? cpus[1] : nMainCpu;
    PinnedToCpu pin(nMainCpu);
    p.hPing = CreateEventW(NULL, FALSE, FALSE, NULL);
    p.hPong = CreateEventW(NULL, FALSE, FALSE, NULL);
    p.nRounds = 5000;
    HANDLE hThread = CreateThread(NULL, 0, AnswerPings, &p, 0, NULL);
    for (int i = 0; i < p.nRounds; ++i) {
        SetEvent(p.hPing);
        if (WaitForSingleObject(p.hPong, 10000) != WAIT_OBJECT_0) ++p.nFailures;
    }
    EXPECT_EQ(WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(p.nFailures.load(), 0);
    CloseHandle(hThread);
    CloseHandle(p.hPing);
    CloseHandle(p.hPong);
}
INSTANTIATE_TEST_SUITE_P(Events, Rendezvous,
                         ::testing::Values(Placement::Anywhere, Placement::OneCpu, Placement::TwoCpus));

DWORD WINAPI WaitForGoAndReturn(LPVOID pArg) {
    WaitForSingleObject(static_cast<HANDLE>(pArg), INFINITE);
    return 1234;
}

TEST(Threads, HandleIsSignalledWhenTheThreadEndsAndKeepsItsExitCode) {
    HANDLE hGo = CreateEventW(NULL, TRUE, FALSE, NULL);
    DWORD dwId = 0;
    HANDLE hThread = CreateThread(NULL, 0, WaitForGoAndReturn, hGo, 0, &dwId);
    ASSERT_NE(hThread, (HANDLE)NULL);
    EXPECT_NE(dwId, 0u);
    EXPECT_NE(dwId, GetCurrentThreadId());
    DWORD dwCode = 0;
    EXPECT_TRUE(GetExitCodeThread(hThread, &dwCode));
    EXPECT_EQ(dwCode, (DWORD)STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(hThread, 20), WAIT_TIMEOUT);
    SetEvent(hGo);
    EXPECT_EQ(WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hThread, 0), WAIT_OBJECT_0) << "stays signalled";
    EXPECT_TRUE(GetExitCodeThread(hThread, &dwCode));
    EXPECT_EQ(dwCode, 1234u);
    CloseHandle(hThread);
    CloseHandle(hGo);
}

TEST(Threads, IdsAreThoseTheThreadsSeeThemselves) {
    static DWORD s_dwSeen;
    DWORD dwId = 0;
    HANDLE hThread = CreateThread(
        NULL, 0,
        [](LPVOID) -> DWORD {
            s_dwSeen = GetCurrentThreadId();
            return 0;
        },
        NULL, 0, &dwId);
    WaitForSingleObject(hThread, INFINITE);
    EXPECT_EQ(s_dwSeen, dwId);
    CloseHandle(hThread);
}

struct LockProbe {
    CRITICAL_SECTION cs;
    HANDLE hAsk;
    HANDLE hAnswered;
    std::atomic<int> nGot{-1};
};

// Answers each request with whether TryEnter succeeds from this thread.
DWORD WINAPI ProbeLock(LPVOID pArg) {
    LockProbe* pProbe = static_cast<LockProbe*>(pArg);
    for (int i = 0; i < 3; ++i) {
        WaitForSingleObject(pProbe->hAsk, INFINITE);
        BOOL bGot = TryEnterCriticalSection(&pProbe->cs);
        if (bGot) LeaveCriticalSection(&pProbe->cs);
        pProbe->nGot = bGot;
        SetEvent(pProbe->hAnswered);
    }
    return 0;
}

TEST(CriticalSections, AreRecursiveAndExcludeOtherThreadsUntilFullyLeft) {
    LockProbe probe;
    InitializeCriticalSection(&probe.cs);
    ASSERT_NE(probe.cs.pImpl, nullptr);
    probe.hAsk = CreateEventW(NULL, FALSE, FALSE, NULL);
    probe.hAnswered = CreateEventW(NULL, FALSE, FALSE, NULL);
    HANDLE hThread = CreateThread(NULL, 0, ProbeLock, &probe, 0, NULL);
    auto ask = [&] {
        SetEvent(probe.hAsk);
        WaitForSingleObject(probe.hAnswered, INFINITE);
        return probe.nGot.load();
    };

    EnterCriticalSection(&probe.cs);
    EXPECT_TRUE(TryEnterCriticalSection(&probe.cs));  // same thread: recursion
    EXPECT_EQ(ask(), FALSE);
    LeaveCriticalSection(&probe.cs);
    EXPECT_EQ(ask(), FALSE) << "still held once";
    LeaveCriticalSection(&probe.cs);
    EXPECT_EQ(ask(), TRUE);

    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    CloseHandle(probe.hAsk);
    CloseHandle(probe.hAnswered);
    DeleteCriticalSection(&probe.cs);
    EXPECT_EQ(probe.cs.pImpl, nullptr);
}

TEST(Interlocked, ReturnTheDocumentedValues) {
    LONG volatile n = 5;
    EXPECT_EQ(InterlockedIncrement(&n), 6);
    EXPECT_EQ(InterlockedDecrement(&n), 5);
    EXPECT_EQ(InterlockedExchange(&n, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&n, 1, 8), 9);  // no match: unchanged
    EXPECT_EQ(n, 9);
    EXPECT_EQ(InterlockedCompareExchange(&n, 1, 9), 9);
    EXPECT_EQ(n, 1);
}

TEST(LastError, IsPerThread) {
    SetLastError(77);
    HANDLE hThread = CreateThread(
        NULL, 0,
        [](LPVOID) -> DWORD {
            DWORD dwBefore = GetLastError();
            SetLastError(5);
            return dwBefore;
        },
        NULL, 0, NULL);
    WaitForSingleObject(hThread, INFINITE);
    DWORD dwThreadSaw = 1;
    GetExitCodeThread(hThread, &dwThreadSaw);
    EXPECT_EQ(dwThreadSaw, 0u);
    EXPECT_EQ(GetLastError(), 77u);
    CloseHandle(hThread);
}

}  // namespace
