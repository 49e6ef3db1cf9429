#include "SrvTimer.h"
#include "Txn.h"

#include "QoExceptions.h"
#include "RtlDateTime.h"
#include "WinSync.h"

#include <gtest/gtest.h>

namespace {

Rtl::TDateTime InMs(int ms) { return Rtl::Now() + ms / Rtl::kMSecsPerDay; }

TEST(SrvTimerTest, TheEarliestDueTimeFiresOnce) {
    Win::TWinNamedEvent due("SrvTimerTest-Due", false, false);
    TSrvTimer timer("SrvTimerTest-Due");
    timer.SetDue(InMs(60000));
    Rtl::TDateTime earlier = InMs(50);
    timer.SetDue(earlier);
    // A later time than the one pending changes nothing.
    timer.SetDue(InMs(30000));
    EXPECT_EQ(timer.DueTime(), earlier);
    EXPECT_EQ(due.Wait(5000), Win::TWaitResult::Signaled);
    EXPECT_EQ(timer.DueTime(), 0);
    EXPECT_EQ(due.Wait(200), Win::TWaitResult::Timeout);
}

TEST(SrvTimerTest, ZeroClearsAPendingTime) {
    Win::TWinNamedEvent due("SrvTimerTest-Clear", false, false);
    TSrvTimer timer("SrvTimerTest-Clear");
    timer.SetDue(InMs(100));
    timer.SetDue(0);
    EXPECT_EQ(timer.DueTime(), 0);
    EXPECT_EQ(due.Wait(400), Win::TWaitResult::Timeout);
}

TEST(TxnTest, RecordVersionsCountOnAndRefuseStaleCopies) {
    int16_t stored = 5;
    TTxn::CheckRecordVersion("folder", 5, stored);
    EXPECT_EQ(stored, 6);
    try {
        TTxn::CheckRecordVersion("folder \"Inbox\"", 5, stored);
        FAIL();
    } catch (const EQoErrorRecordHasBeenChanged& e) {
        EXPECT_EQ(e.Message().rfind("Could not update folder \"Inbox\". The record has been changed by another user.", 0),
                  0u);
    }
    EXPECT_EQ(stored, 6);
    stored = -1;
    TTxn::CheckRecordVersion("x", -1, stored);
    EXPECT_EQ(stored, 1);
}

}  // namespace
