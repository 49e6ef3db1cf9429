#pragma once
// The due-time timer of the catalog server: when the earliest due time passes, it signals the
// named event that the client's shortcut thread waits for.

#include "RtlDateTime.h"
#include "WinSync.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class TSrvTimer {
public:
    explicit TSrvTimer(const std::string& eventName);
    // Stops the thread (waits up to 10 s for it).
    ~TSrvTimer();
    TSrvTimer(const TSrvTimer&) = delete;
    TSrvTimer& operator=(const TSrvTimer&) = delete;

    // Takes the time when none is pending or it is earlier than the pending one; 0 clears it.
    void SetDue(Rtl::TDateTime localTime);
    Rtl::TDateTime DueTime() const;

private:
    void Execute();
    void CheckDue();

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    Rtl::TDateTime FDueTime = 0;
    bool FTerminated = false;
    bool FFinished = false;
    std::condition_variable FFinishedSignal;
    Win::TWinNamedEvent FEvent;
    std::thread FThread;
};
