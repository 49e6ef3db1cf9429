/*
 * Runs one background thread that sleeps until the pending due time, then signals the named event
 * and calls the hook. The object and its thread meet in a shared state, whose lock guards the due
 * time, the hook and both end flags, and whose condition variable wakes either side. The
 * destructor sets Terminated and waits for Finished, so it joins only a thread that has reached
 * its end.
 */
#include "SrvTimer.h"

#include "JubGlobal.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {
constexpr int64_t kOneDayMs = 86400000;
}

struct TSrvTimer::TState {
    explicit TState(const std::string& eventName) : Event(eventName, false, false) {}

    std::mutex Lock;
    std::condition_variable Changed;
    // Guarded by Lock:
    Rtl::TDateTime DueTime = 0;
    bool Terminated = false;
    bool Finished = false;
    std::function<void()> DueHook;

    Win::TWinNamedEvent Event;

    // Under Lock: whether the due time has passed; it is cleared then.
    bool TakeDue() {
        // Zero means that nothing is pending. Clearing a passed time makes it fire once and leaves
        // room for the next SetDue.
        if (DueTime == 0 || DueTime > Rtl::Now()) return false;
        DueTime = 0;
        return true;
    }
    // Under Lock: the wait until the due time, at least 1 ms and at most a day.
    int64_t Timeout() const {
        if (DueTime == 0) return kOneDayMs;
        double left = (DueTime - Rtl::Now()) * Rtl::kMSecsPerDay;
        // A time further off than a day is capped: 36 hours ahead waits 86400000 ms, finds nothing
        // due and waits again. 0.2 ms would round to 0 and becomes 1.
        return left <= 0 ? 1 : left >= kOneDayMs ? kOneDayMs : std::max<int64_t>(1, std::llround(left));
    }
};

TSrvTimer::TSrvTimer(const std::string& eventName, std::chrono::milliseconds stopTimeout)
    : FState(std::make_shared<TState>(eventName)), FStopTimeout(stopTimeout) {
    FThread = std::thread(&TSrvTimer::Execute, FState);
}

TSrvTimer::~TSrvTimer() {
    std::unique_lock<std::mutex> lock(FState->Lock);
    FState->Terminated = true;
    FState->Changed.notify_all();
    bool ended = FState->Changed.wait_for(lock, FStopTimeout, [&] { return FState->Finished; });
    lock.unlock();
    if (ended) {
        FThread.join();
        return;
    }
    if (ExceptionHandler) ExceptionHandler->LogText("The timer thread did not end in time.");
    FThread.detach();
}

Rtl::TDateTime TSrvTimer::DueTime() const {
    std::lock_guard<std::mutex> guard(FState->Lock);
    return FState->DueTime;
}

void TSrvTimer::SetDue(Rtl::TDateTime localTime) {
    std::lock_guard<std::mutex> guard(FState->Lock);
    Rtl::TDateTime& due = FState->DueTime;
    // With 50 pending, 40 replaces it, 60 is ignored and 0 clears it.
    bool take = due == 0 || (localTime == 0 ? due > 0 : localTime < due);
    if (!take) return;
    due = localTime;
    FState->Changed.notify_all();
}

void TSrvTimer::SetDueHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(FState->Lock);
    FState->DueHook = std::move(hook);
}

void TSrvTimer::Execute(const std::shared_ptr<TState>& state) {
    // The thread holds its own reference: the object may be gone before the thread ends.
    std::shared_ptr<TState> self = state;
    try {
        std::unique_lock<std::mutex> lock(self->Lock);
        while (!self->Terminated) {
            self->Changed.wait_for(lock, std::chrono::milliseconds(self->Timeout()));
            if (self->Terminated) break;
            if (!self->TakeDue()) continue;
            // The hook is copied and called without the lock, so it may call SetDue or DueTime
            // without a deadlock.
            std::function<void()> hook = self->DueHook;
            lock.unlock();
            self->Event.Set();
            if (hook) hook();
            lock.lock();
        }
    } catch (const std::exception& e) {
        if (ExceptionHandler) ExceptionHandler->HandleException(nullptr, e);
    }
    // The lock held inside the try block is released by here, also after an exception, so it can
    // be taken again.
    std::lock_guard<std::mutex> guard(self->Lock);
    self->Finished = true;
    self->Changed.notify_all();
}
