#include "SeIndexEngine.h"

#include "AppWordIndex.h"
#include "DbBase.h"
#include "JubGlobal.h"
#include "SrvConfiguration.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kDefaultCleanupSeconds = 30;
constexpr int32_t kDefaultDelaySeconds = 10;
constexpr uint32_t kMutexSliceMs = 1000;
constexpr double kMSecsPerDay = 86400000.0;

int32_t QuietSeconds(const TDbTables& tables, bool cleanup) {
    TSrvConfiguration* configuration = tables.Configuration();
    if (!configuration) return cleanup ? kDefaultCleanupSeconds : kDefaultDelaySeconds;
    return (cleanup ? configuration->IndexCleanupTimer : configuration->IndexDelayTimer)->GetAsInteger();
}

void HandleInThread(const void* sender, const std::exception& e) {
    if (ExceptionHandler) ExceptionHandler->HandleException(sender, e);
}

void SetPolicy(int policy) {
    sched_param param{};
    param.sched_priority = 0;
    if (pthread_setschedparam(pthread_self(), policy, &param) != 0) Rtl::RaiseAssertion("Software error.");
}

// The thread gives way to everything else in the process and the system while it waits.
void SetLowestPriority() { SetPolicy(SCHED_IDLE); }

// While a pass holds the index mutex, and in each engine call the process-wide engine lock, the
// thread runs at the ordinary policy with the nice value it was started with: the window's
// thread, searches and synchronisation wait for those locks, and a holder that a busy machine
// starves at the lowest priority would hold them for as long as it waits to be run. The waits
// between passes stay at the lowest.
class TWorkingPriority {
public:
    TWorkingPriority() { SetPolicy(SCHED_OTHER); }
    ~TWorkingPriority() {
        try {
            SetPolicy(SCHED_IDLE);
        } catch (const std::exception& e) {
            HandleInThread(nullptr, e);
        }
    }
    TWorkingPriority(const TWorkingPriority&) = delete;
    TWorkingPriority& operator=(const TWorkingPriority&) = delete;
};

// Releases the index mutex on every path out of a pass.
class TMutexHold {
public:
    explicit TMutexHold(Win::TWinNamedMutex& mutex) : FMutex(mutex) {}
    ~TMutexHold() { FMutex.Release(); }
    TMutexHold(const TMutexHold&) = delete;
    TMutexHold& operator=(const TMutexHold&) = delete;

private:
    Win::TWinNamedMutex& FMutex;
};

}  // namespace

TSeIndexEngine::TSeIndexEngine(TDbSession& Session, const TDbTables& Tables)
    : FSession(Session), FTables(Tables), FMutex(MutexName) {}

TSeIndexEngine::~TSeIndexEngine() {
    if (Stop()) return;
    // Nothing the thread may still use is freed under it.
    std::unique_lock<std::mutex> lock(FLock);
    FWake.wait(lock, [this] { return !FRunning; });
    std::thread thread = std::move(FThread);
    lock.unlock();
    if (thread.joinable()) thread.join();
}

bool TSeIndexEngine::Stop(std::chrono::milliseconds Timeout) {
    std::unique_lock<std::mutex> lock(FLock);
    FStopRequested = true;
    FWake.notify_all();
    if (!FWake.wait_for(lock, Timeout, [this] { return !FRunning; })) {
        lock.unlock();
        if (ExceptionHandler) ExceptionHandler->LogText("The word index thread did not end in time.");
        return false;
    }
    std::thread thread = std::move(FThread);
    lock.unlock();
    if (thread.joinable()) thread.join();
    return true;
}

void TSeIndexEngine::Abandon(std::unique_ptr<TSeIndexEngine> Engine, std::function<void()> WhenEnded) {
    if (!Engine) return;
    {
        std::lock_guard<std::mutex> lock(Engine->FLock);
        Engine->FStopRequested = true;
        Engine->FWake.notify_all();
        if (Engine->FRunning) {
            Engine->FAbandoned = true;
            Engine->FWhenEnded = std::move(WhenEnded);
            Engine->FThread.detach();
            Engine.release();
            return;
        }
    }
    Engine.reset();
    if (WhenEnded) WhenEnded();
}

void TSeIndexEngine::Start() {
    std::thread ended;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FLastRequest = Rtl::Now();
        ++FRequests;
        if (FRunning || FStopRequested) return;
        // The previous thread has left its loop; it only has to return.
        ended = std::move(FThread);
        FRunning = true;
        FThread = std::thread(&TSeIndexEngine::Execute, this);
    }
    if (ended.joinable()) ended.join();
}

void TSeIndexEngine::RequestLater() {
    std::lock_guard<std::mutex> lock(FLock);
    FLastRequest = Rtl::Now();
    ++FRequests;
}

void TSeIndexEngine::RunNow(TDbSession& Session, TDbTables& Tables) {
    bool left;
    {
        // A handle of its own: the engine's is the engine thread's.
        Win::TWinNamedMutex mutex(MutexName);
        if (mutex.Wait(Win::INFINITE) == Win::TWaitResult::Failed) Rtl::RaiseAssertion("Software error.");
        TMutexHold hold(mutex);
        left = TAppWordIndex::ProcessQueue(Session, Tables, *this);
    }
    if (left) Start();
}

void TSeIndexEngine::SetProgressCallback(TSeIndexNotify Callback) {
    std::lock_guard<std::mutex> lock(FLock);
    FProgress = std::move(Callback);
}

void TSeIndexEngine::SetCleanup(TSeIndexCleanup Cleanup) {
    std::lock_guard<std::mutex> lock(FLock);
    FCleanup = std::move(Cleanup);
}

void TSeIndexEngine::Progress(int Value) {
    TSeIndexNotify callback;
    {
        std::lock_guard<std::mutex> lock(FLock);
        callback = FProgress;
    }
    // Called outside the lock, so that the callback may call back into the engine.
    if (callback) callback(Value, FStopRequested);
}

void TSeIndexEngine::CheckStop() const {
    if (FStopRequested) throw ESeIndexStopped();
}

bool TSeIndexEngine::Running() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FRunning;
}

uint64_t TSeIndexEngine::FreePhysicalMemory() const {
    std::function<uint64_t()> probe;
    {
        std::lock_guard<std::mutex> lock(FLock);
        probe = FFreeMemory;
    }
    if (probe) return probe();
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages < 0 || pageSize < 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

void TSeIndexEngine::SetFreeMemoryProbe(std::function<uint64_t()> Probe) {
    std::lock_guard<std::mutex> lock(FLock);
    FFreeMemory = std::move(Probe);
}

void TSeIndexEngine::SetWaitStep(std::chrono::milliseconds Step) {
    std::lock_guard<std::mutex> lock(FLock);
    FWaitStep = Step;
}

void TSeIndexEngine::SetThreadEndHook(std::function<void()> Hook) {
    std::lock_guard<std::mutex> lock(FLock);
    FThreadEndHook = std::move(Hook);
}

void TSeIndexEngine::SetClockCheckHook(std::function<void(Rtl::TDateTime Now, Rtl::TDateTime Until)> Hook) {
    std::lock_guard<std::mutex> lock(FLock);
    FClockCheckHook = std::move(Hook);
}

bool TSeIndexEngine::ContinueAfter(const TRequestMark& Seen) {
    std::function<void()> hook;
    std::function<void()> whenEnded;
    bool abandoned;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FStopRequested && FRequests != Seen.Count) return true;
        // The check and the end are one hold: a Start after it makes a new thread.
        FRunning = false;
        FWake.notify_all();
        abandoned = FAbandoned;
        hook = FThreadEndHook;
        whenEnded = std::move(FWhenEnded);
    }
    if (hook) hook();
    if (abandoned) {
        // The owner gave up waiting and handed the engine over.
        delete this;
        if (whenEnded) whenEnded();
    }
    return false;
}

void TSeIndexEngine::Execute() {
    TRequestMark seen{0, 0};
    try {
        SetLowestPriority();
    } catch (const std::exception& e) {
        HandleInThread(this, e);
        // Ends the thread at once.
        FStopRequested = true;
    }
    for (;;) {
        bool cleanup = false;
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (FStopRequested) {
                seen.Count = FRequests;
            } else {
                seen = {FLastRequest, FRequests};
                cleanup = FCleanupPending;
                FCleanupPending = false;
            }
        }
        bool cleaned = false;
        if (!FStopRequested) {
            try {
                cleaned = RunCycle(seen, cleanup);
            } catch (const ESeIndexStopped&) {
                // A requested stop ends the cycle quietly.
            } catch (const std::exception& e) {
                HandleInThread(this, e);
            }
        }
        if (cleanup && !cleaned && !FStopRequested) {
            // The cleanup stays due for the next pass.
            std::lock_guard<std::mutex> lock(FLock);
            FCleanupPending = true;
        }
        if (!ContinueAfter(seen)) return;
    }
}

void TSeIndexEngine::WaitUntil(Rtl::TDateTime Until) {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        if (FStopRequested) throw ESeIndexStopped();
        const Rtl::TDateTime now = Rtl::Now();
        if (FClockCheckHook) FClockCheckHook(now, Until);
        double left = (Until - now) * kMSecsPerDay;
        if (left <= 0) return;
        auto step = std::min(FWaitStep, std::chrono::milliseconds(static_cast<int64_t>(std::ceil(left))));
        FWake.wait_for(lock, step);
    }
}

bool TSeIndexEngine::RunCycle(TRequestMark& Seen, bool Cleanup) {
    const double quiet = QuietSeconds(FTables, Cleanup) / 86400.0;
    for (;;) {
        WaitUntil(Seen.Time + quiet);
        std::lock_guard<std::mutex> lock(FLock);
        if (FRequests == Seen.Count) break;
        Seen = {FLastRequest, FRequests};
    }

    for (;;) {
        CheckStop();
        Win::TWaitResult result = FMutex.Wait(kMutexSliceMs);
        if (result == Win::TWaitResult::Signaled || result == Win::TWaitResult::Abandoned) break;
        if (result == Win::TWaitResult::Failed) Rtl::RaiseAssertion("Software error.");
    }
    // Raised before the hold and lowered after its release.
    TWorkingPriority working;
    TMutexHold hold(FMutex);
    CheckStop();
    // Entries that others held come again in a later pass, after the delay time.
    if (TAppWordIndex::ProcessQueue(FSession, FTables, *this)) RequestLater();
    TSeIndexCleanup cleanup;
    {
        std::lock_guard<std::mutex> lock(FLock);
        cleanup = FCleanup;
    }
    if (!Cleanup || !cleanup) return Cleanup;
    CheckStop();
    cleanup(FSession, FTables);
    return true;
}
