/*
 * Checks the main window's layout and its index icon without running the start-up, so no catalog
 * or message store is involved. The tests construct the window between the set-up and the end of
 * the globals, move its splitters or call its pane methods, and read back percentages, positions
 * and visibility. The layout test needs two windows one after the other, since the second shows
 * what the first stored. The last test calls the window from a second thread and uses the event
 * loop to separate the call from its effect.
 */
#include "DlgMain.h"

#include "CltPanel.h"
#include "CltSplitter.h"
#include "CltStatusBarView.h"

#include "JubGlobal.h"
#include "QoGlobal.h"
#include "Screenshots.h"

#include "TestSupport.h"
#include "WinNotifier.h"

#include <QApplication>
#include <QImage>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <thread>

namespace {

class DlgMainTest : public testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        QoGlobalInitialize();
        Win::HeadlessNotifier().Clear();
    }
    void TearDown() override {
        QoGlobalFinalize();
        JubGlobalFinalize();
    }
};

}  // namespace

TEST_F(DlgMainTest, LayoutIsRestoredAndSavedOnlyAfterAViewWasActive) {
    {
        TPelmaraOL window;
        window.resize(800, 500);
        window.BuildViewTabs();
        ASSERT_EQ(window.TabView->count(), 6);
        EXPECT_EQ(window.TabView->tabText(0).toStdString(), " &Hot ");
        EXPECT_EQ(window.TabView->tabText(5).toStdString(), " &Search ");
        window.SplitterList->SetPercent(40);
        window.SplitterMain->SetPosition(200);
        window.SelectViewTab(4);
        window.show();
        QApplication::processEvents();
        SaveScreenshot(window, "MainWindowEmpty");
        window.hide();
    }
    {
        // Nothing is set on this window, so both values have to come from what the first one
        // stored before it was destroyed.
        TPelmaraOL window;
        EXPECT_EQ(window.SplitterList->Percent(), 40);
        EXPECT_EQ(window.SplitterMain->Position(), 200);
    }
}

TEST_F(DlgMainTest, PanesHideAtNinetyEightPercentAndComeBack) {
    TPelmaraOL window;
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();
    struct Case {
        int Percent;
        bool Shown;
    };
    // 97 and 98 lie on either side of the limit, and the closing 30 shows that panes hidden at 100
    // return when the splitter moves back.
    for (const Case& c : {Case{97, true}, Case{98, false}, Case{100, false}, Case{30, true}}) {
        window.SplitterView->SetPercent(c.Percent);
        window.SplitterList->SetPercent(c.Percent);
        EXPECT_EQ(window.IsMyFoldersPaneShown(), c.Shown) << c.Percent;
        EXPECT_EQ(window.IsPreviewPaneShown(), c.Shown) << c.Percent;
        EXPECT_EQ(window.PanelMyFolders->isVisible(), c.Shown) << c.Percent;
        EXPECT_EQ(window.PanelContent->isVisible(), c.Shown) << c.Percent;
    }
    window.ShowPreviewPane(false);
    EXPECT_EQ(window.SplitterList->Percent(), 100);
    window.ShowPreviewPane(true);
    // A pane shown again takes a fixed share, 50 here and 60 for My Folders, and not the 30 it had
    // before it was hidden.
    EXPECT_EQ(window.SplitterList->Percent(), 50);
    window.ShowMyFoldersPane(false);
    window.ShowMyFoldersPane(true);
    EXPECT_EQ(window.SplitterView->Percent(), 60);
    window.ShowMyFoldersPane(true);  // already shown: stays
    EXPECT_EQ(window.SplitterView->Percent(), 60);
    window.hide();
}

TEST_F(DlgMainTest, ActivityFromAnotherThreadReachesTheBarThroughTheGuiThread) {
    TPelmaraOL window;
    std::thread worker([&] { window.AnimateIndexIcon(true); });
    // The worker has finished before the check, so a step still at 0 means its call was queued and
    // not merely late; processEvents then delivers it.
    worker.join();
    // Nothing has been drawn or counted on the worker's behalf yet.
    EXPECT_EQ(window.StatusBar->IndexIcon().Step(), 0);
    QApplication::processEvents();
    EXPECT_EQ(window.StatusBar->IndexIcon().Step(), 1);
    // Called on the GUI thread, the change is there at once, without a run of the event loop.
    window.AnimateIndexIcon(false);
    EXPECT_EQ(window.StatusBar->IndexIcon().Step(), 0);
}
