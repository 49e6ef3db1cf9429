/*
 * Runs the word-index engine on its own thread against a manual clock and checks when it makes a
 * pass, how it stops and what it has indexed. The test thread queues words through a second
 * session, requests a pass and moves the clock; the engine waits until requests have been quiet
 * long enough, takes a named mutex, indexes the queued words and reports progress. Its callbacks
 * run on the engine's thread, so what they share with the test is kept behind locks or in atomics.
 * Real time only bounds how long the tests poll.
 */
#include "SeIndexEngine.h"

#include "AppWordQueue.h"
#include "BtrTableWordQueue.h"
#include "SeWordList.h"
#include "WordIndexSupport.h"

#include "RtlDateTime.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double kSecond = 1.0 / 86400;

// Polls real time until the condition holds or the time is up.
template <typename F>
bool Eventually(F condition, std::chrono::milliseconds limit = 10s) {
    // Uses steady real time, since the manual clock stands still while a test polls.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class SeIndexEngineTest : public WordIndexTest::TWordIndexFixture {
protected:
    void SetUp() override {
        TWordIndexFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only, so this one has
        // to leave by itself before it uses Session.
        if (HasFatalFailure()) return;
        Tables.Bind(Session.get());
        // The test thread works on a session of its own while the engine works on the first.
        Other = std::make_unique<TBtrSession>(Database.get(), 2, 0, "Other");
        Other->Services = &Services;
        OtherTables.Bind(Other.get());
        Rtl::SetManualClock(Rtl::EncodeDate(2026, 3, 2) + 0.5);
        Engine = std::make_unique<TSeIndexEngine>(*Session, Tables);
        Engine->SetWaitStep(2ms);
        // A value of 0 comes after the words of a pass have been written, so one entry in Passes
        // is one finished pass with its clock time.
        Engine->SetProgressCallback([this](int value, std::atomic<bool>&) {
            if (value != 0) return;
            std::lock_guard<std::mutex> lock(PassLock);
            Passes.push_back(Rtl::Now());
        });
        Engine->SetClockCheckHook([this](Rtl::TDateTime now, Rtl::TDateTime until) {
            std::lock_guard<std::mutex> lock(CheckLock);
            LastCheck = {now, until};
        });
    }
    void TearDown() override {
        // The engine goes first: its thread uses the sessions and the manual clock, and its
        // callbacks use locks that are declared after Engine and would otherwise be destroyed
        // before it.
        Engine.reset();
        Rtl::UseSystemClock();
        Other.reset();
        TWordIndexFixture::TearDown();
    }

    // Works through OtherTables, away from the engine's session. Queueing also requests a pass if
    // Services.IndexEngine is set; without it the test has to call Start.
    void Queue(int32_t indexId, const char* text) {
        TSeWordList words(97, 100);
        words.AddText(text, "", TSeWordList::MarkAdd);
        TAppWordQueue::Enqueue(OtherTables, indexId, &words, 0);
    }
    bool Indexed(std::u16string_view word) { return WordIndexTest::Indexed(OtherTables, word); }
    size_t PassCount() {
        std::lock_guard<std::mutex> lock(PassLock);
        return Passes.size();
    }
    Rtl::TDateTime LastPass() {
        std::lock_guard<std::mutex> lock(PassLock);
        return Passes.back();
    }
    // Ten requests one second apart; the time of the last.
    Rtl::TDateTime TenRequests() {
        Rtl::TDateTime last = 0;
        for (int i = 0; i < 10; ++i) {
            // The last request comes 9 seconds after the first, which lets a test tell a wait
            // counted from the last request from one counted from the first.
            if (i) Rtl::AdvanceClock(1000);
            last = Rtl::Now();
            Engine->Start();
        }
        return last;
    }
    // Moves the clock and waits until a quiet-time wait of the engine has read it; whether that
    // wait goes on.
    bool Advance(uint64_t ms) {
        // A later PassCount of 0 only means something once the engine has seen the new time;
        // without this wait it might simply not have noticed the move yet.
        Rtl::AdvanceClock(ms);
        const Rtl::TDateTime now = Rtl::Now();
        TClockCheck check;
        EXPECT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> lock(CheckLock);
            check = LastCheck;
            return check.Now >= now;
        })) << "the engine never read the clock";
        return check.Until > check.Now;
    }

    TDbServices Services;
    TDbTables Tables;
    std::unique_ptr<TBtrSession> Other;
    TDbTables OtherTables;
    std::unique_ptr<TSeIndexEngine> Engine;
    std::mutex PassLock;
    std::vector<Rtl::TDateTime> Passes;
    struct TClockCheck {
        Rtl::TDateTime Now = 0;
        Rtl::TDateTime Until = 0;
    };
    std::mutex CheckLock;
    TClockCheck LastCheck;
};

TEST_F(SeIndexEngineTest, RunsOnePassAfterRequestsHaveBeenQuiet) {
    std::atomic<int> cleanups{0};
    Engine->SetCleanup([&](TDbSession& session, TDbTables&) {
        EXPECT_EQ(&session, Session.get());
        ++cleanups;
    });
    Queue(1, "alpha");

    // The first pass waits the cleanup time (30 s) after the last request, and cleans up.
    Rtl::TDateTime last = TenRequests();
    // This is 38.5 seconds after the first request but 29.5 after the last, so a wait counted from
    // the first would be over by now.
    EXPECT_TRUE(Advance(29500)) << "the engine waits on";
    EXPECT_EQ(PassCount(), 0u);
    Rtl::AdvanceClock(1000);
    ASSERT_TRUE(Eventually([&] { return PassCount() == 1; }));
    EXPECT_GE(LastPass(), last + 30 * kSecond);
    // The pass is already counted while the thread may still be at work, so the thread's end is
    // awaited before cleanups is read.
    EXPECT_TRUE(Eventually([&] { return !Engine->Running(); }));
    EXPECT_EQ(cleanups, 1);
    EXPECT_TRUE(Indexed(u"alpha"));

    // Later passes wait the delay time (10 s) and do not clean up.
    Queue(2, "beta");
    last = TenRequests();
    EXPECT_TRUE(Advance(9500)) << "the engine waits on";
    EXPECT_EQ(PassCount(), 1u);
    Rtl::AdvanceClock(1000);
    ASSERT_TRUE(Eventually([&] { return PassCount() == 2; }));
    EXPECT_GE(LastPass(), last + 10 * kSecond);
    EXPECT_TRUE(Eventually([&] { return !Engine->Running(); }));
    EXPECT_EQ(cleanups, 1);
    EXPECT_TRUE(Indexed(u"beta"));
}

TEST_F(SeIndexEngineTest, QueueingStartsTheEngineAndStoppingEndsItsWait) {
    // With the engine entered here, queueing a word is itself a request and needs no call of
    // Start.
    Services.IndexEngine = Engine.get();
    Queue(1, "alpha");
    EXPECT_TRUE(Engine->Running());
    auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(Engine->Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
    EXPECT_FALSE(Engine->Running());
    Engine->Start();  // refused once stopped
    EXPECT_FALSE(Engine->Running());
    EXPECT_EQ(PassCount(), 0u);
}

TEST_F(SeIndexEngineTest, StoppingWhileWaitingForTheMutexChangesNothing) {
    // The test thread holds the mutex from before the start until after the stop, so the engine
    // cannot get it in between and begin a pass.
    Win::TWinNamedMutex held(TSeIndexEngine::MutexName);
    ASSERT_EQ(held.Wait(), Win::TWaitResult::Signaled);
    Queue(1, "alpha");
    Engine->Start();
    // The quiet time is over: the engine goes on to wait for the mutex.
    EXPECT_FALSE(Advance(31000));
    auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(Engine->Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    held.Release();

    EXPECT_EQ(PassCount(), 0u);
    EXPECT_FALSE(Indexed(u"alpha"));
    TDbDataWordQueue entry;
    EXPECT_TRUE(TAppWordQueue::ReadEntry(OtherTables, entry, MissingAllowed, BtrLockNone, BtrGetFirst, KeyWordQueue));
}

TEST_F(SeIndexEngineTest, RequestsDuringAndAtTheEndOfAPassAreNotLost) {
    Services.IndexEngine = Engine.get();
    // During a pass: the clock stands still, so only the request itself can tell.
    std::atomic<bool> queued{false};
    // Replaces the fixture's callback and so has to record passes itself. The exchange lets only
    // the first report of 1 queue beta; otherwise every pass would ask for another.
    Engine->SetProgressCallback([&](int value, std::atomic<bool>&) {
        if (value == 1 && !queued.exchange(true)) Queue(2, "beta");
        if (value != 0) return;
        std::lock_guard<std::mutex> lock(PassLock);
        Passes.push_back(Rtl::Now());
    });
    Queue(1, "alpha");
    Advance(31000);
    ASSERT_TRUE(Eventually([&] { return PassCount() == 1; }));
    EXPECT_TRUE(Indexed(u"alpha"));
    EXPECT_TRUE(Engine->Running());
    Advance(11000);
    ASSERT_TRUE(Eventually([&] { return PassCount() == 2; }));
    EXPECT_TRUE(Indexed(u"beta"));
    ASSERT_TRUE(Eventually([&] { return !Engine->Running(); }));

    // At the end: a request that comes once the thread has decided to end makes a new thread.
    std::atomic<bool> ending{false};
    std::atomic<int> hooks{0};
    // Holds the first ending thread here until Running is true again, which takes the new thread
    // made for delta. Later threads pass straight through.
    Engine->SetThreadEndHook([&] {
        if (hooks++ != 0) return;
        ending = true;
        EXPECT_TRUE(Eventually([&] { return Engine->Running(); }));
    });
    Queue(3, "gamma");
    Advance(11000);
    ASSERT_TRUE(Eventually([&] { return ending.load(); }));
    Queue(4, "delta");  // joins the ending thread once the new one runs
    EXPECT_TRUE(Engine->Running());
    Advance(11000);
    ASSERT_TRUE(Eventually([&] { return Indexed(u"delta"); }));
    EXPECT_TRUE(Indexed(u"gamma"));
    EXPECT_TRUE(Eventually([&] { return !Engine->Running(); }));
}

TEST_F(SeIndexEngineTest, TheProgressCallbackCanStopTheEngine) {
    // A report of 1 comes before the words are written, so a stop set here leaves alpha in the
    // queue and out of the index.
    Engine->SetProgressCallback([&](int value, std::atomic<bool>& stop) {
        if (value == 1) stop = true;
    });
    Queue(1, "alpha");
    Engine->Start();
    Advance(31000);
    ASSERT_TRUE(Eventually([&] { return !Engine->Running(); }));
    EXPECT_TRUE(Engine->StopRequested());
    EXPECT_FALSE(Indexed(u"alpha"));
    TDbDataWordQueue entry;
    EXPECT_TRUE(TAppWordQueue::ReadEntry(OtherTables, entry, MissingAllowed, BtrLockNone, BtrGetFirst, KeyWordQueue));
    Engine->Start();
    EXPECT_FALSE(Engine->Running());
}

TEST_F(SeIndexEngineTest, APassRunsAtTheProgramsPriorityAndTheWaitsAtTheLowest) {
    // Read on the engine's thread: its waits read the clock, its pass reports progress. A request
    // during the pass keeps the same thread for a second wait.
    std::atomic<int> before{-1}, working{-1}, after{-1};
    std::atomic<bool> passed{false};
    // Takes the place of the fixture's hook and must go on filling LastCheck, because Advance
    // waits for it.
    Engine->SetClockCheckHook([&](Rtl::TDateTime now, Rtl::TDateTime until) {
        (passed ? after : before) = sched_getscheduler(0);
        std::lock_guard<std::mutex> lock(CheckLock);
        LastCheck = {now, until};
    });
    Engine->SetProgressCallback([&](int value, std::atomic<bool>&) {
        // The exchange returns -1 the first time only, so the pass makes one extra request.
        if (value == 1 && working.exchange(sched_getscheduler(0)) == -1) Engine->Start();
        if (value == 0) passed = true;
    });
    Queue(1, "alpha");
    Engine->Start();
    Advance(31000);
    ASSERT_TRUE(Eventually([&] { return after != -1; }));
    EXPECT_EQ(before, SCHED_IDLE);
    EXPECT_EQ(working, SCHED_OTHER);
    EXPECT_EQ(after, SCHED_IDLE);
}

// A pass stuck in the progress callback until the test lets it go.
class SeIndexEngineHungTest : public SeIndexEngineTest {
protected:
    void SetUp() override {
        SeIndexEngineTest::SetUp();
        if (HasFatalFailure()) return;
        Engine->SetProgressCallback([this](int value, std::atomic<bool>&) {
            // Only the first report of 1 blocks; the flag also tells SetUp that the pass is now
            // stuck.
            if (value != 1 || Inside.exchange(true)) return;
            std::unique_lock<std::mutex> lock(HangLock);
            Hang.wait(lock, [this] { return Released; });
        });
        Queue(1, "alpha");
        Engine->Start();
        Advance(31000);
        ASSERT_TRUE(Eventually([&] { return Inside.load(); }));
    }
    void Release() {
        std::lock_guard<std::mutex> lock(HangLock);
        Released = true;
        Hang.notify_all();
    }

    std::atomic<bool> Inside{false};
    std::mutex HangLock;
    std::condition_variable Hang;
    // A plain bool, because once the engine runs it is read and changed only with HangLock held.
    bool Released = false;
};

TEST_F(SeIndexEngineHungTest, StopGivesUpAfterItsTimeAndTheThreadEndsLater) {
    auto begun = std::chrono::steady_clock::now();
    EXPECT_FALSE(Engine->Stop(50ms));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    EXPECT_TRUE(Engine->Running());
    // The request of the first Stop still stands, so the freed pass ends early and the second Stop
    // can see the thread finish.
    Release();
    EXPECT_TRUE(Engine->Stop());
    // The stop ended the pass before its words were written.
    EXPECT_FALSE(Indexed(u"alpha"));
}

TEST_F(SeIndexEngineHungTest, AnAbandonedEngineIsFreedByItsThread) {
    EXPECT_FALSE(Engine->Stop(50ms));
    std::mutex endLock;
    std::condition_variable endSignal;
    bool ended = false;
    // Engine is empty after the move, so TearDown has nothing left to stop.
    TSeIndexEngine::Abandon(std::move(Engine), [&] {
        std::lock_guard<std::mutex> lock(endLock);
        ended = true;
        // Signalled with endLock held, so the test cannot get past its wait and destroy endSignal
        // while notify_all still uses it.
        endSignal.notify_all();
    });
    {
        // The block gives endLock back before Release, because the callback needs it to set ended.
        std::lock_guard<std::mutex> lock(endLock);
        EXPECT_FALSE(ended);
    }
    Release();
    std::unique_lock<std::mutex> lock(endLock);
    EXPECT_TRUE(endSignal.wait_for(lock, 10s, [&] { return ended; }));
    EXPECT_FALSE(Indexed(u"alpha"));
}

}  // namespace
