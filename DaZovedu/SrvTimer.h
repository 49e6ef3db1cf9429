#pragma once
// The due-time timer of the catalog server: when the earliest due time passes, it signals the
// named event that the client's shortcut thread waits for.

#include "RtlDateTime.h"
#include "WinSync.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class TSrvTimer {
public:
    static constexpr std::chrono::milliseconds StopTimeout{10000};

    explicit TSrvTimer(const std::string& eventName, std::chrono::milliseconds stopTimeout = StopTimeout);
    // Stops the thread, waiting up to the stop timeout for it. A thread that takes longer is
    // reported and left to end by itself: what it uses lives on with it.
    ~TSrvTimer();
    TSrvTimer(const TSrvTimer&) = delete;
    TSrvTimer& operator=(const TSrvTimer&) = delete;

    // Takes the time when none is pending or it is earlier than the pending one; 0 clears it.
    void SetDue(Rtl::TDateTime localTime);
    Rtl::TDateTime DueTime() const;
    // Tests: called by the thread, outside the timer's lock, after it signalled a due time.
    void SetDueHook(std::function<void()> hook);

private:
    // Shared by the object and its thread, so that a thread that outlives the object still has it.
    struct TState;
    static void Execute(const std::shared_ptr<TState>& state);

    std::shared_ptr<TState> FState;
    std::chrono::milliseconds FStopTimeout;
    std::thread FThread;
};
