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

// The thread gives way to everything else in the process and the system.
void SetLowestPriority() {
    sched_param param{};
    param.sched_priority = 0;
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0) Rtl::RaiseAssertion("Software error.");
}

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

TSeIndexEngine::~TSeIndexEngine() { Stop(); }

bool TSeIndexEngine::Stop(std::chrono::milliseconds Timeout) {
    std::unique_lock<std::mutex> lock(FLock);
    FStopRequested = true;
    FWake.notify_all();
    bool inTime = FWake.wait_for(lock, Timeout, [this] { return !FRunning; });
    if (!inTime && ExceptionHandler)
        ExceptionHandler->LogText("The word index thread did not end in time; shut-down waits for it.");
    FWake.wait(lock, [this] { return !FRunning; });
    lock.unlock();
    if (FThread.joinable()) FThread.join();
    return inTime;
}

void TSeIndexEngine::Start() {
    std::lock_guard<std::mutex> lock(FLock);
    FLastRequest = Rtl::Now();
    if (FRunning || FStopRequested) return;
    // The previous thread has left its loop; it only has to return.
    if (FThread.joinable()) FThread.join();
    FRunning = true;
    FThread = std::thread(&TSeIndexEngine::Execute, this);
}

void TSeIndexEngine::RunNow(TDbSession& Session, TDbTables& Tables) {
    // A handle of its own: the engine's is the engine thread's.
    Win::TWinNamedMutex mutex(MutexName);
    if (mutex.Wait(Win::INFINITE) == Win::TWaitResult::Failed) Rtl::RaiseAssertion("Software error.");
    TMutexHold hold(mutex);
    TAppWordIndex::ProcessQueue(Session, Tables, *this);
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
    if (callback) callback(Value);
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

void TSeIndexEngine::Execute() {
    try {
        SetLowestPriority();
        for (;;) {
            Rtl::TDateTime seen;
            bool cleanup;
            {
                std::lock_guard<std::mutex> lock(FLock);
                seen = FLastRequest;
                cleanup = FCleanupPending;
                FCleanupPending = false;
            }
            try {
                RunCycle(seen, cleanup);
            } catch (const ESeIndexStopped&) {
            } catch (const std::exception& e) {
                HandleInThread(this, e);
            }
            std::lock_guard<std::mutex> lock(FLock);
            if (FStopRequested || FLastRequest == seen) break;
        }
    } catch (const std::exception& e) {
        HandleInThread(this, e);
    }
    std::lock_guard<std::mutex> lock(FLock);
    FRunning = false;
    FWake.notify_all();
}

void TSeIndexEngine::WaitUntil(Rtl::TDateTime Until) {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        if (FStopRequested) throw ESeIndexStopped();
        double left = (Until - Rtl::Now()) * kMSecsPerDay;
        if (left <= 0) return;
        auto step = std::min(FWaitStep, std::chrono::milliseconds(static_cast<int64_t>(std::ceil(left))));
        FWake.wait_for(lock, step);
    }
}

void TSeIndexEngine::RunCycle(Rtl::TDateTime& Seen, bool Cleanup) {
    const double quiet = QuietSeconds(FTables, Cleanup) / 86400.0;
    for (;;) {
        WaitUntil(Seen + quiet);
        std::lock_guard<std::mutex> lock(FLock);
        if (FLastRequest == Seen) break;
        Seen = FLastRequest;
    }

    for (;;) {
        CheckStop();
        Win::TWaitResult result = FMutex.Wait(kMutexSliceMs);
        if (result == Win::TWaitResult::Signaled || result == Win::TWaitResult::Abandoned) break;
        if (result == Win::TWaitResult::Failed) Rtl::RaiseAssertion("Software error.");
    }
    TMutexHold hold(FMutex);
    CheckStop();
    TAppWordIndex::ProcessQueue(FSession, FTables, *this);
    TSeIndexCleanup cleanup;
    {
        std::lock_guard<std::mutex> lock(FLock);
        cleanup = FCleanup;
    }
    if (Cleanup && cleanup) {
        CheckStop();
        cleanup(FSession, FTables);
    }
}
