/*
 * Checks that a TDbTransactionScope moves its session and its event queue together. Construction
 * begins both, Commit keeps the posted events, and leaving the scope without a commit aborts and
 * drops them. The fake session counts the calls and can refuse an abort.
 */
#include "DbTransactionScope.h"

#include "JubGlobal.h"
#include "RtlException.h"
#include "RtlFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TFakeSession {
    int Begun = 0, Committed = 0, Aborted = 0;
    bool RefuseAbort = false;
    void BeginTransaction() { ++Begun; }
    void CommitTransaction() { ++Committed; }
    void AbortTransaction() {
        // Counted before the throw, so refused aborts show up as well.
        ++Aborted;
        if (RefuseAbort) throw Rtl::Exception("The engine refused the abort.");
    }
};

TEST(DbTransactionScopeTest, TheEventQueueCommitsAndAbortsWithTheTransaction) {
    TFakeSession session;
    TQoEventQueue events(Rtl::TGUID{}, true);
    {
        TDbTransactionScope scope(session, &events);
        events.PostEvent(1);
        scope.Commit();
    }
    {
        TDbTransactionScope scope(session, &events);
        events.PostEvent(2);
    }
    EXPECT_EQ(events.Count(), 1u);
    EXPECT_EQ(session.Aborted, 1);
    {
        TDbTransactionScope scope(session, &events);
        events.PostEvent(3);
        scope.CommitAndBegin();
        events.PostEvent(4);
    }
    // Event 1 was committed, 2 aborted, 3 kept by CommitAndBegin and 4 dropped with the
    // transaction that call began. Begun is 4: three scopes and that one call.
    EXPECT_EQ(events.Count(), 2u);
    EXPECT_EQ(session.Begun, 4);
    EXPECT_EQ(session.Committed, 2);
    EXPECT_EQ(session.Aborted, 2);
}

TEST(DbTransactionScopeTest, ARefusedAbortIsLoggedOnTheWayOutAndRaisedWhenAskedFor) {
    JubGlobalInitialize();
    const std::string log = ExceptionHandler->EffectiveLogName();
    // The log may hold the same message from an earlier run, so the search starts at its old end.
    const size_t logBefore = Rtl::FileExists(log) ? Rtl::ReadFileText(log).size() : 0;
    TFakeSession session;
    session.RefuseAbort = true;
    TQoEventQueue events(Rtl::TGUID{}, true);
    {
        TDbTransactionScope scope(session, &events);
        events.PostEvent(1);
    }
    // The events go even though the engine keeps its transaction.
    EXPECT_TRUE(events.Empty());
    EXPECT_NE(Rtl::ReadFileText(log).substr(logBefore).find("The engine refused the abort."), std::string::npos);
    {
        TDbTransactionScope scope(session, &events);
        events.PostEvent(2);
        EXPECT_THROW(scope.Abort(), Rtl::Exception);
        EXPECT_TRUE(events.Empty());
    }
    // One abort for each scope: after the failed Abort the destructor does not try again.
    EXPECT_EQ(session.Aborted, 2);
    JubGlobalFinalize();
}

}  // namespace
