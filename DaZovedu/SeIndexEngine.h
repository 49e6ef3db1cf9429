#pragma once
// The background word indexer of a catalog server. Message writes queue their word changes and
// call Start; a thread of the lowest priority waits until the requests have been quiet for a
// while, takes the index mutex (which synchronisation runs and searches take too) and drains the
// queue into the posting bitmaps. Its first pass also runs the catalog's cleanup.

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

class TSeIndexEngine {
public:
    static constexpr const char* MutexName = "DaZovedu-IndexEngineMutex";
    static constexpr std::chrono::milliseconds StopTimeout{30000};

    // Session and Tables are the index session's; they must outlive the engine.
    TSeIndexEngine(TDbSession& Session, const TDbTables& Tables);
    // Stops a running pass at its next check and waits for the thread (see Stop).
    ~TSeIndexEngine();
    TSeIndexEngine(const TSeIndexEngine&) = delete;
    TSeIndexEngine& operator=(const TSeIndexEngine&) = delete;

    // A request: the next pass starts once requests have been quiet for the delay time.
    void Start();
    // Drains the queue now on the caller's session, waiting for the index mutex without limit.
    void RunNow(TDbSession& Session, TDbTables& Tables);
    // Stops the thread and waits for it; after Timeout it is reported and still waited for, since
    // the session it works on must not go away under it. False when it took longer than Timeout.
    bool Stop(std::chrono::milliseconds Timeout = StopTimeout);

    void SetProgressCallback(TSeIndexNotify Callback);
    void SetCleanup(TSeIndexCleanup Cleanup);
    // Calls the progress callback, when there is one.
    void Progress(int Value);
    bool StopRequested() const { return FStopRequested.load(); }
    // ESeIndexStopped once a stop was requested.
    void CheckStop() const;
    bool Running() const;

    // Free physical memory in bytes: a batch grows past its size only while there is enough.
    uint64_t FreePhysicalMemory() const;
    // Tests: a memory reading of their own, and a shorter step for the quiet-time waits (the
    // waits measure time on the process clock, which tests may drive by hand).
    void SetFreeMemoryProbe(std::function<uint64_t()> Probe);
    void SetWaitStep(std::chrono::milliseconds Step);

private:
    void Execute();
    void RunCycle(Rtl::TDateTime& Seen, bool Cleanup);
    // Waits until the process clock reaches Until; ESeIndexStopped on a stop request.
    void WaitUntil(Rtl::TDateTime Until);

    TDbSession& FSession;
    TDbTables FTables;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    Win::TWinNamedMutex FMutex;
    bool FCleanupPending = true;
    Rtl::TDateTime FLastRequest = 0;
    std::atomic<bool> FStopRequested{false};
    bool FRunning = false;
    std::thread FThread;
    TSeIndexNotify FProgress;
    TSeIndexCleanup FCleanup;
    std::function<uint64_t()> FFreeMemory;
    std::chrono::milliseconds FWaitStep{1000};
};
