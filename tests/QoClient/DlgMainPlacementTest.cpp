// Where and how large the main window opens, started as a new user of the sample profile and
// started again after the user left it maximised.

#include "DlgMain.h"

#include "CltViewFolder.h"
#include "JubTreeView.h"

#include "MainWindowStart.h"

#include <QApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using DlgMainPlacementTest = TNewSampleUserTest;

QRect ScreenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The widest text of the tree's folders, from the left of the tree's rows.
int WidestNodeEnd(TJubTreeView& tree) {
    int widest = 0;
    auto& model = *static_cast<TJubTreeViewModel*>(tree.model());
    for (TJubTreeViewNode* node : tree.Items().AllNodes()) {
        QRect row = tree.visualRect(model.IndexOf(node));
        int text = tree.fontMetrics().horizontalAdvance(QString::fromStdString(node->Text()));
        widest = std::max(widest, row.left() + tree.iconSize().width() + text);
    }
    return widest;
}

}  // namespace

TEST_F(DlgMainPlacementTest, TheFirstWindowTakesAShareOfTheScreenWithTheFolderNamesInFull) {
    TPelmaraOL window;
    ASSERT_TRUE(StartMainWindow(window));
    QRect area = ScreenArea();
    EXPECT_GE(window.width(), area.width() * 2 / 3) << "on a screen of " << area.width();
    EXPECT_GE(window.height(), area.height() * 2 / 3) << "on a screen of " << area.height();
    EXPECT_TRUE(area.contains(window.frameGeometry().topLeft()));
    // Every view of folders, each tab chosen and its folders unfolded.
    for (int tab = 0; tab < window.TabView->count(); ++tab) {
        window.TabView->setCurrentIndex(tab);
        TCltViewFolder* view = window.TabViewContent();
        if (!view || !view->Tree()) continue;
        TJubTreeView& tree = *view->Tree();
        tree.expandAll();
        QApplication::processEvents();
        EXPECT_LE(WidestNodeEnd(tree), tree.viewport()->width())
            << "a folder name is cut in the tab " << window.TabView->tabText(tab).toStdString();
    }
    window.close();
}

TEST_F(DlgMainPlacementTest, AWindowLeftMaximisedComesBackMaximisedAndCanBeMadeNarrower) {
    {
        TPelmaraOL window;
        ASSERT_TRUE(StartMainWindow(window));
        window.showMaximized();
        QApplication::processEvents();
        ASSERT_TRUE(window.isMaximized());
        window.close();
    }
    TPelmaraOL window;
    ASSERT_TRUE(StartMainWindow(window));
    EXPECT_TRUE(window.isMaximized());
    // Restored, it returns to the bounds it had, on the screen, and the user may make it smaller.
    window.showNormal();
    QApplication::processEvents();
    QRect area = ScreenArea();
    EXPECT_TRUE(area.contains(window.geometry())) << "off the screen";
    EXPECT_LT(window.minimumSizeHint().width(), area.width() / 2);
    EXPECT_LT(window.minimumWidth(), area.width() / 2);
    window.close();
}
