#pragma once
// The lock around every call into the record-manager engine, shared by the whole process.
//
// A thread that lets the lock go and asks for it again at once (the synchronisation's calls follow
// one another) may take it back before a waiting thread wakes. A plain mutex lets such a caller
// keep it for call after call while the window's thread waits; handing it over at every release
// instead would make each of the window's calls wait for one of the background's. So the lock is
// handed over at its release, to a waiting thread of higher priority (a lower nice value) than the
// one that lets it go, or else to the longest waiting thread once it has waited kHandOverAfter.
// The window's thread then waits for one of the background's calls at most, and its next calls
// follow at once, as no thread of lower priority is handed the lock before kHandOverAfter.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class TBtrEngineLock {
public:
    static constexpr std::chrono::milliseconds kHandOverAfter{10};

    void lock();
    void unlock();
    // The threads waiting for the lock.
    size_t Waiting();

private:
    using TClock = std::chrono::steady_clock;
    struct TWaiter {
        uint64_t Ticket;
        TClock::time_point Since;
        int Nice;
    };
    std::mutex FMutex;
    std::condition_variable FFree;
    bool FHeld = false;
    uint64_t FLastTicket = 0;
    uint64_t FHandedTo = 0;         // the waiter the lock is kept for, 0 for none
    std::deque<TWaiter> FWaiting;  // in the order they came
};
