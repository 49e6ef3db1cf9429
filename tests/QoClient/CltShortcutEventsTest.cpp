#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "CltShortcutEvents.h"
#include "JubGlobal.h"
#include "QoConfiguration.h"
#include "QoRouter.h"
#include "SrvConfiguration.h"
#include "TestSupport.h"
#include "WinRegistry.h"
#include "WinSync.h"

namespace {

int gRounds = 0;
bool gSignalDuringRound = false;
void CountRound() {
    ++gRounds;
    // The thread is busy with this round until it returns.
    if (gSignalDuringRound) {
        gSignalDuringRound = false;
        Win::TWinNamedEvent(ShortcutActionEventName, false, false).Set();
    }
}

class CltShortcutEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        std::string dir = TestSupport::MakeTempDir("shortcut-events");
        Rtl::TGUID catalog;
        {
            TSrvConfiguration configuration(dir);
            configuration.Register(nullptr, nullptr);
            catalog = configuration.CatalogGuid->GetAsGUID();
        }
        FProgram.RegisterCatalog(catalog, 1, "store", dir, "Test");
        FRouter = std::make_unique<TQoRouter>(FProgram);
        TQoRouter::SetGlobal(FRouter.get());
        FSession = FRouter->Connect(catalog, "ClientShortcut", 0, true, 0);
        gRounds = 0;
        SetShortcutRoundObserver(CountRound);
    }
    void TearDown() override {
        StopShortcutEventThread();
        SetShortcutRoundObserver(nullptr);
        FRouter->Disconnect(FSession);
        TQoRouter::SetGlobal(nullptr);
        FRouter.reset();
        JubGlobalFinalize();
    }
    // Runs the main thread's queued work until the rounds reach the count (false after 10 s).
    static bool RoundsReach(int count) {
        QElapsedTimer timer;
        timer.start();
        while (gRounds < count && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return gRounds >= count;
    }

    Win::TWinRegistry FMachine, FUser;
    TQoConfiguration FProgram{FMachine, FUser};
    std::unique_ptr<TQoRouter> FRouter;
    std::unique_ptr<TQoSession> FSession;
};

TEST_F(CltShortcutEventsTest, RoundsRunOnTheMainThreadAtStartAndOnEverySignal) {
    StartShortcutEventThread(FSession.get());
    ASSERT_TRUE(RoundsReach(1));  // the actions due while the program was not running
    Win::TWinNamedEvent due(ShortcutActionEventName, false, false);
    due.Set();
    ASSERT_TRUE(RoundsReach(2));
    // A signal given while the thread is busy with a round is kept for the next one.
    gSignalDuringRound = true;
    due.Set();
    ASSERT_TRUE(RoundsReach(4));
    EXPECT_EQ(gRounds, 4);
}

TEST_F(CltShortcutEventsTest, StoppingEndsTheThreadWithoutAnotherRound) {
    StartShortcutEventThread(FSession.get());
    ASSERT_TRUE(RoundsReach(1));
    StopShortcutEventThread();
    QCoreApplication::processEvents();
    EXPECT_EQ(gRounds, 1);
    // A round handed over but not yet run when the thread stops is dropped.
    gRounds = 0;
    StartShortcutEventThread(FSession.get());
    StopShortcutEventThread();
    QCoreApplication::processEvents();
    EXPECT_EQ(gRounds, 0);
}

}  // namespace
