#include "SrvTimer.h"

#include "JubGlobal.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
constexpr int64_t kOneDayMs = 86400000;
}

TSrvTimer::TSrvTimer(const std::string& eventName) : FEvent(eventName, false, false) {
    FThread = std::thread([this] { Execute(); });
}

TSrvTimer::~TSrvTimer() {
    std::unique_lock<std::mutex> lock(FLock);
    FTerminated = true;
    FChanged.notify_all();
    bool ended = FFinishedSignal.wait_for(lock, std::chrono::seconds(10), [&] { return FFinished; });
    lock.unlock();
    if (ended) {
        FThread.join();
    } else {
        // The thread still uses this object: report it and leave it running rather than free it under it.
        if (ExceptionHandler) ExceptionHandler->LogText("The timer thread did not end in time.");
        FThread.detach();
    }
}

Rtl::TDateTime TSrvTimer::DueTime() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FDueTime;
}

void TSrvTimer::SetDue(Rtl::TDateTime localTime) {
    std::lock_guard<std::mutex> guard(FLock);
    bool take = FDueTime == 0 || (localTime == 0 ? FDueTime > 0 : localTime < FDueTime);
    if (!take) return;
    FDueTime = localTime;
    FChanged.notify_all();
}

// Under the lock.
void TSrvTimer::CheckDue() {
    if (FDueTime == 0 || FDueTime > Rtl::Now()) return;
    FEvent.Set();
    FDueTime = 0;
}

void TSrvTimer::Execute() {
    try {
        std::unique_lock<std::mutex> lock(FLock);
        while (!FTerminated) {
            int64_t timeout = kOneDayMs;
            if (FDueTime != 0) {
                double left = (FDueTime - Rtl::Now()) * Rtl::kMSecsPerDay;
                timeout = left <= 0 ? 1 : left >= kOneDayMs ? kOneDayMs : std::max<int64_t>(1, std::llround(left));
            }
            FChanged.wait_for(lock, std::chrono::milliseconds(timeout));
            if (FTerminated) break;
            CheckDue();
        }
    } catch (const std::exception& e) {
        if (ExceptionHandler) ExceptionHandler->HandleException(nullptr, e);
    }
    std::lock_guard<std::mutex> guard(FLock);
    FFinished = true;
    FFinishedSignal.notify_all();
}
