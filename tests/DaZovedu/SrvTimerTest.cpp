#include "SrvTimer.h"
#include "Txn.h"

#include "QoExceptions.h"
#include "RtlDateTime.h"
#include "WinSync.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

Rtl::TDateTime InMs(int ms) { return Rtl::Now() + ms / Rtl::kMSecsPerDay; }

// The timer on a manual clock: a due time passes only when the test moves the clock.
class SrvTimerTest : public ::testing::Test {
protected:
    void SetUp() override { Rtl::SetManualClock(Rtl::EncodeDate(2026, 3, 2) + 0.5); }
    void TearDown() override { Rtl::UseSystemClock(); }
};

TEST_F(SrvTimerTest, TheEarliestDueTimeFiresOnce) {
    Win::TWinNamedEvent due("SrvTimerTest-Due", false, false);
    TSrvTimer timer("SrvTimerTest-Due");
    timer.SetDue(InMs(60000));
    Rtl::TDateTime earlier = InMs(50);
    timer.SetDue(earlier);
    // A later time than the one pending changes nothing.
    timer.SetDue(InMs(30000));
    EXPECT_EQ(timer.DueTime(), earlier);
    Rtl::AdvanceClock(50);
    EXPECT_EQ(due.Wait(5000), Win::TWaitResult::Signaled);
    EXPECT_EQ(timer.DueTime(), 0);
    EXPECT_EQ(due.Wait(0), Win::TWaitResult::Timeout);
}

TEST_F(SrvTimerTest, ZeroClearsAPendingTime) {
    Win::TWinNamedEvent due("SrvTimerTest-Clear", false, false);
    TSrvTimer timer("SrvTimerTest-Clear");
    timer.SetDue(InMs(100));
    timer.SetDue(0);
    EXPECT_EQ(timer.DueTime(), 0);
    // The cleared time passes unsignalled, and a time after it is taken: none was left pending.
    Rtl::AdvanceClock(200);
    EXPECT_EQ(due.Wait(0), Win::TWaitResult::Timeout);
    Rtl::TDateTime later = InMs(50);
    timer.SetDue(later);
    EXPECT_EQ(timer.DueTime(), later);
    Rtl::AdvanceClock(50);
    EXPECT_EQ(due.Wait(5000), Win::TWaitResult::Signaled);
}

TEST_F(SrvTimerTest, AThreadThatDoesNotStopInTimeKeepsWhatItUses) {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, released = false, stateFreed = false;
    auto signal = [&](bool& flag) {
        std::lock_guard<std::mutex> guard(lock);
        flag = true;
        changed.notify_all();
    };
    auto waitFor = [&](const bool& flag) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return flag; });
    };
    {
        // The hook goes with the timer's state: its token says when that is freed.
        std::shared_ptr<int> token(new int(0), [&](int* p) {
            delete p;
            signal(stateFreed);
        });
        auto timer = std::make_unique<TSrvTimer>("SrvTimerTest-Hung", std::chrono::milliseconds(20));
        timer->SetDueHook([&, token] {
            signal(entered);
            waitFor(released);
        });
        token.reset();
        timer->SetDue(Rtl::Now());
        ASSERT_TRUE(waitFor(entered));
        // The thread is busy in the hook: the timer gives up waiting for it and goes.
        timer.reset();
        EXPECT_FALSE(stateFreed);
    }
    signal(released);
    EXPECT_TRUE(waitFor(stateFreed));
}

TEST(TxnTest, RecordVersionsCountOnAndRefuseStaleCopies) {
    int16_t stored = 5;
    TTxn::CheckRecordVersion("folder", 5, stored);
    EXPECT_EQ(stored, 6);
    try {
        TTxn::CheckRecordVersion("folder \"Inbox\"", 5, stored);
        FAIL();
    } catch (const EQoErrorRecordHasBeenChanged& e) {
        EXPECT_EQ(
            e.Message().rfind("Could not update folder \"Inbox\". The record has been changed by another user.", 0),
            0u);
    }
    EXPECT_EQ(stored, 6);
    stored = -1;
    TTxn::CheckRecordVersion("x", -1, stored);
    EXPECT_EQ(stored, 1);
}

}  // namespace
