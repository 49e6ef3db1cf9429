#pragma once
// What the window's thread feels of a synchronisation: while a run goes on, on a session of its
// own, the calls a window makes as the run's events come in (the top folders read, the first
// page of the Inbox's list read with its summaries) are made again and again, and each is timed.
// Busy threads at the program's own priority stand for a loaded machine.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class TQoSession;

struct TWindowCallTimes {
    int Calls = 0;
    // Calls over 50 ms, the longest, and the longest wait between the starts of two calls.
    int Over50ms = 0;
    double LongestMs = 0;
    double LongestGapMs = 0;
};

// Threads that spin until the object goes.
class TBusyThreads {
public:
    explicit TBusyThreads(int count);
    ~TBusyThreads();
    TBusyThreads(const TBusyThreads&) = delete;
    TBusyThreads& operator=(const TBusyThreads&) = delete;

private:
    std::atomic<bool> FStop{false};
    std::vector<std::thread> FThreads;
};

// Makes the window's calls on the session every IntervalMs until Done answers true.
TWindowCallTimes TimeWindowCalls(TQoSession& session, const std::function<bool()>& done, int intervalMs = 10);
