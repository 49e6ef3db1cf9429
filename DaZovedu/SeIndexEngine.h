#pragma once
// The background word indexer of a catalog server. Message writes queue their word changes and
// call Start; a thread of the lowest priority waits until the requests have been quiet for a
// while, takes the index mutex (which synchronisation runs and searches take too) and drains the
// queue into the posting bitmaps. Its first pass also runs the catalog's cleanup.

#include "AppWordDrainControl.h"
#include "DbTables.h"
#include "TxnSystem.h"
#include "WinSync.h"

#include "RtlDateTime.h"
#include "RtlException.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TDbSession;

// The cleanup of the first pass: the message rules' deletion of messages marked for purging. It
// runs on the engine's session, holding the index mutex, and makes its own transactions.
using TSeIndexCleanup = std::function<void(TDbSession& Session, TDbTables& Tables)>;

// Ends a pass quietly when the engine is asked to stop.
class ESeIndexStopped : public Rtl::Exception {
public:
    ESeIndexStopped() : Rtl::Exception("The word index pass was stopped.") {}
    const char* ClassName() const noexcept override { return "ESeIndexStopped"; }
};

// Thread protocol (guarded by FLock unless said otherwise):
// 1. Every Start counts a request (FRequests) and stamps FLastRequest. A thread runs exactly while
//    FRunning is true; Start makes one only when none runs and no stop was asked for.
// 2. A thread ends only when, in one hold of FLock, it sees no request since the pass it took
//    (or a stop request) and clears FRunning. So a request either comes before that hold and
//    makes the thread loop, or after it and makes a new thread: none is lost.
// 3. FStopRequested (atomic) is set by Stop, by Abandon and by the progress callback; it is never
//    cleared. Every wait of a pass checks it.
// 4. A thread that ended is joined by the next Start or by Stop; one that Stop could not wait for
//    is either waited for later or, after Abandon, owns the engine and frees it when it ends.
// 5. The thread runs at the lowest priority except while it holds the index mutex: a pass runs at
//    the ordinary one, so that those who wait for its locks do not wait on the scheduler too.
class TSeIndexEngine final : public TAppWordDrainControl {
public:
    static constexpr const char* MutexName = "DaZovedu-IndexEngineMutex";
    static constexpr std::chrono::milliseconds StopTimeout{30000};

    // Session and Tables are the index session's; they must outlive the engine's thread.
    TSeIndexEngine(TDbSession& Session, const TDbTables& Tables);
    // Stops the thread (see Stop); when it does not end in StopTimeout, still waits for it, since
    // it may be working on the session. Owners that must go on use Stop and Abandon instead.
    ~TSeIndexEngine();
    TSeIndexEngine(const TSeIndexEngine&) = delete;
    TSeIndexEngine& operator=(const TSeIndexEngine&) = delete;

    // A request: the next pass starts once requests have been quiet for the delay time.
    void Start();
    // Drains the queue now on the caller's session, waiting for the index mutex without limit.
    // Entries that other sessions hold are left to the thread, which is asked to run.
    void RunNow(TDbSession& Session, TDbTables& Tables);
    // Asks the thread to stop and waits up to Timeout for it. False, with a line in the error log,
    // when it is still running then (a pass stuck in a callback): it keeps the engine, its session
    // and tables in use until it ends.
    bool Stop(std::chrono::milliseconds Timeout = StopTimeout);
    // After a Stop that failed: hands the engine to its thread, which calls WhenEnded and frees the
    // engine once it ends (at once when it has ended already). WhenEnded may free what the thread
    // was still using, such as its session.
    static void Abandon(std::unique_ptr<TSeIndexEngine> Engine, std::function<void()> WhenEnded);

    void SetProgressCallback(TSeIndexNotify Callback);
    void SetCleanup(TSeIndexCleanup Cleanup);
    // Calls the progress callback, when there is one, with the stop flag it may set.
    void Progress(int Value) override;
    bool StopRequested() const { return FStopRequested.load(); }
    // ESeIndexStopped once a stop was requested.
    void CheckStop() const override;
    bool Running() const;

    // Free physical memory in bytes, or the test probe's reading.
    uint64_t FreePhysicalMemory() const override;
    // Tests: a memory reading of their own, and a shorter step for the quiet-time waits (the
    // waits measure time on the process clock, which tests may drive by hand).
    void SetFreeMemoryProbe(std::function<uint64_t()> Probe);
    void SetWaitStep(std::chrono::milliseconds Step);
    // Tests: called by the thread after it decided to end and no longer counts as running.
    void SetThreadEndHook(std::function<void()> Hook);
    // Tests: called by the thread, under the engine's lock, each time a quiet-time wait reads the
    // clock, with the time it read and the time it waits for; it must not call the engine.
    void SetClockCheckHook(std::function<void(Rtl::TDateTime Now, Rtl::TDateTime Until)> Hook);

private:
    struct TRequestMark {
        Rtl::TDateTime Time;
        uint64_t Count;
    };
    void Execute();
    // Ends the thread when no request came since Seen; false then.
    bool ContinueAfter(const TRequestMark& Seen);
    // True when the cleanup ran.
    bool RunCycle(TRequestMark& Seen, bool Cleanup);
    // Waits until the process clock reaches Until; ESeIndexStopped on a stop request.
    void WaitUntil(Rtl::TDateTime Until);
    // A request of the engine itself, for entries that others held during its pass.
    void RequestLater();

    TDbSession& FSession;
    TDbTables FTables;
    Win::TWinNamedMutex FMutex;
    std::atomic<bool> FStopRequested{false};

    mutable std::mutex FLock;
    std::condition_variable FWake;
    // Guarded by FLock:
    bool FCleanupPending = true;
    Rtl::TDateTime FLastRequest = 0;
    uint64_t FRequests = 0;
    bool FRunning = false;
    bool FAbandoned = false;
    std::function<void()> FWhenEnded;
    std::thread FThread;
    TSeIndexNotify FProgress;
    TSeIndexCleanup FCleanup;
    std::function<uint64_t()> FFreeMemory;
    std::chrono::milliseconds FWaitStep{1000};
    std::function<void()> FThreadEndHook;
    std::function<void(Rtl::TDateTime, Rtl::TDateTime)> FClockCheckHook;
};
