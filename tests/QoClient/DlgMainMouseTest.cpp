// The whole window under the mouse, started as a new user of the sample profile: the folder
// trees' context menu.

#include "DlgMain.h"

#include "CltFolderTree.h"
#include "CltTreeUtils.h"
#include "CltViewFolder.h"
#include "JubTreeView.h"
#include "TxnData.h"

#include "MainWindowStart.h"
#include "RtlText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

// Starts the main window on the sample profile and right-clicks a folder with synthetic mouse
// events, then checks the selection and the popup menu. The events are sent synchronously, so both
// can be checked as soon as RightClick returns.
class DlgMainMouseTest : public TNewSampleUserTest {
protected:
    static TJubTreeViewNode* FindNode(TCltViewFolder& view, const std::string& text) {
        // The text must match whole, including the count the view appends after two spaces, as in
        // "Projects  (2)".
        for (TJubTreeViewNode* node : view.Tree()->Items().AllNodes())
            if (node->Text() == text) return node;
        return nullptr;
    }

    // A right click on the node as the mouse makes it: press, release, then the menu request.
    static void RightClick(TJubTreeView& tree, TJubTreeViewNode& node) {
        // visualRect answers in viewport coordinates, so the events go to the viewport. The node
        // must be visible, as a hidden one has no rectangle to click in.
        QPoint at = tree.visualRect(static_cast<TJubTreeViewModel*>(tree.model())->IndexOf(&node)).center();
        QPoint global = tree.viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &press);
        // No button is left down at the release, hence NoButton for the state.
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &release);
        // Sent separately, because synthetic mouse events do not make the window system ask for a
        // menu.
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, global);
        QApplication::sendEvent(tree.viewport(), &request);
    }
};

}  // namespace

TEST_F(DlgMainMouseTest, ARightClickOnAFolderSelectsItAndShowsTheFolderMenu) {
    TPelmaraOL window;
    window.resize(900, 600);
    ASSERT_TRUE(StartMainWindow(window));
    TCltViewFolder* myFolders = window.ViewOfKind(vkMyFolders);
    ASSERT_NE(myFolders, nullptr);
    TJubTreeViewNode* projects = FindNode(*myFolders, "Projects  (2)");
    ASSERT_NE(projects, nullptr);
    ASSERT_NE(window.PopupFolderTree, nullptr);
    RightClick(*myFolders->Tree(), *projects);
    EXPECT_EQ(myFolders->Tree()->Selected(), projects) << "the menu acts on the folder clicked";
    EXPECT_TRUE(window.PopupFolderTree->isVisible());
    // The popup is closed before the window it belongs to.
    window.PopupFolderTree->close();
    window.close();
}
