// The catalog fixture names a variable as Qt names a keyword, so it comes before any Qt header.
#include "../DaZovedu/TxnTestSupport.h"

#include "CltActions.h"
#include "CltCatalogSummaryReader.h"
#include "CltListSummary.h"
#include "CltViewFolder.h"
#include "CltTreeUtils.h"
#include "DlgFolderTarget.h"
#include "JubHeader.h"
#include "JubTreeView.h"
#include "JubVirtualListBox.h"
#include "MdoFixtureDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The main window as the actions see it: one My Folders view with its list.
class TTestHost : public TActionsHost {
public:
    QWidget* Window() override { return WindowWidget; }
    TQoSession* Session() override { return SessionMain; }
    TCltViewKind ActiveViewId() override { return vkMyFolders; }
    uint8_t ActivePanelId() override { return Panel; }
    // Other view kinds get null, since the fixture builds a single view; a command that asks for
    // another view has to cope with that.
    TCltView* FindView(TCltViewKind kind) override { return kind == vkMyFolders ? View : nullptr; }
    void SelectViewTab(int tabNumber) override { SelectedTab = tabNumber; }
    bool IsMyFoldersPaneShown() override { return MyFoldersShown; }
    void ShowMyFoldersPane(bool flag) override { MyFoldersShown = flag; }
    bool IsPreviewPaneShown() override { return false; }
    void ShowPreviewPane(bool) override {}
    QAbstractButton* ButtonCorrespondentsOnly() override { return Correspondents; }
    QAbstractButton* ButtonFilterUnread() override { return nullptr; }
    QAbstractButton* ButtonNameProperties() override { return nullptr; }
    void SetToolBarMode(bool, bool) override {}
    bool ToolBarCaptions() override { return true; }
    bool ToolBarImages() override { return true; }

    // Plain pointers that own nothing: SetUp points them at the fixture's objects, and a test sets
    // Correspondents itself when it needs the button.
    QWidget* WindowWidget = nullptr;
    TQoSession* SessionMain = nullptr;
    TCltView* View = nullptr;
    QAbstractButton* Correspondents = nullptr;
    // Which pane counts as focused for the Edit menu. The tests use 1 for the folder tree, 3 for
    // the message list and 0 for neither.
    uint8_t Panel = 1;
    int SelectedTab = 0;
    bool MyFoldersShown = true;
};

// Records the folder moves asked of the store.
class TMoveRecorder : public MdoFixture::TFixtureDriver {
public:
    void MoveFolder(const TMdoEntryId&, const TMdoEntryId& folderId, const TMdoEntryId& targetFolderId) override {
        // Both ids go into one string so that a test compares the moved folder and its target
        // together, as in "E-work under E-old". The unnamed first id is not recorded.
        Moves.push_back(folderId + " under " + targetFolderId);
    }
    std::vector<std::string> Moves;
};

// Joins a real catalog, folder view and list to TActions through the small host above. Tests send
// keys or trigger menu items, then look for the effect in the catalog, the list, the host's fields
// or the driver's record. Errors and Questions collect what the commands report and ask, so a test
// can also prove that nothing was asked.
class CltActionsTest : public TxnTest::TTxnFixture {
protected:
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        // Builds the folder tree before any control is bound: Inbox, Work and Old lie under the
        // store folder, while Projects and Archive are local folders beside it.
        Store = AddFolder(ftMyFoldersRoot, u"Personal Folders", ftSyncRoot);
        Inbox = AddFolder(Store, u"Inbox", ftSyncInbox);
        Local = AddFolder(ftMyFoldersRoot, u"Projects", ftLocalUser);
        Other = AddFolder(ftMyFoldersRoot, u"Archive", ftLocalUser);
        Work = AddStoreFolder(u"Work", "E-work");
        Old = AddStoreFolder(u"Old", "E-old");
        // Three messages, so selecting every row in the Inbox list gives a count of 3.
        for (int i = 0; i < 3; ++i)
            File(Inbox, PutMessage(u"Message " + Rtl::Utf8ToUtf16(std::to_string(i)), 40000 + i));

        auto* layout = new QVBoxLayout(&Window);
        Edit = new QLineEdit(&Window);
        layout->addWidget(Edit);
        Window.resize(700, 500);
        View.Catalog = Catalog;
        View.Session = Session.get();
        View.ViewKind = vkMyFolders;
        View.ParentControl = &Window;
        View.SummaryReader = &Reader;
        View.CurrentReference = &CurrentView;
        // Answers yes to each question and counts it, so a delete goes through without a dialog
        // while the test can still see whether the user was asked.
        View.Confirm = [this](const std::string&) {
            ++Questions;
            return true;
        };
        List.ParentControl = &Window;
        List.Session = Session.get();
        List.Reader = &Reader;
        List.CurrentReference = &CurrentList;
        View.LinkedContent = &List;
        // Only "S1", the store id that AddStoreFolder writes, leads to the recording driver. Any
        // other store id gets null.
        View.DriverByStore = [this](const std::string& store) -> TMdoDriver* {
            return store == "S1" ? &Driver : nullptr;
        };
        TCltViewFolderSpec spec;
        spec.RootKind = ftMyFoldersRoot;
        spec.RootShown = false;
        spec.Expanded = true;
        View.SetSpec(spec);
        List.BindControls();
        View.BindControls();
        Window.show();
        // Qt reports a focus widget only for the active window, and Press asserts on the focus
        // widget, so the window is shown and activated before a test sends keys.
        QApplication::setActiveWindow(&Window);
        View.Show();
        View.Activate();

        Host.WindowWidget = &Window;
        Host.SessionMain = Session.get();
        Host.View = &View;
        Actions = std::make_unique<TActions>(Host);
        Actions->InstallKeyRouting(Window);
        // Errors raised by commands are collected here rather than ending the test at once;
        // TearDown turns the ones left over into failures.
        Actions->OnError = [this](const std::exception& e) { Errors.push_back(e.what()); };
    }
    void TearDown() override {
        // A test that expects command errors must clear Errors after checking them, or each one is
        // reported here as a failure.
        for (const std::string& error : Errors) ADD_FAILURE() << "a command failed: " << error;
        // The actions go first because they work on the view through the host. The view then lets
        // go of the list, which is a plain member and outlives it, and is destroyed before the
        // base fixture takes down the session and catalog. The View reference must not be used
        // after this.
        Actions.reset();
        View.LinkedContent = nullptr;
        ViewOwner.reset();
        TxnTest::TTxnFixture::TearDown();
    }

    // Adds a folder under the store folder and gives it a store id and entry id, which a move
    // needs to name it to the driver. The entry id is the text that shows up in the recorder's
    // Moves.
    uint32_t AddStoreFolder(const std::u16string& name, const std::string& entryId) {
        uint32_t folder = AddFolder(Store, name, ftSyncUser);
        Update(folder, [&](TDbDataFolder& f) {
            f.StoreId = "S1";
            f.FolderEntryId = entryId;
        });
        return folder;
    }
    void Select(uint32_t folder) {
        TJubTreeViewNode* node = View.FindNode(FolderEid(folder));
        // A missing node ends only this helper, not the calling test; the folder number in the
        // message tells which one was not found.
        ASSERT_NE(node, nullptr) << folder;
        View.Tree()->SetSelected(node);
    }
    // A key pressed with the focus in that control.
    void Press(QWidget* control, QKeyCombination key) {
        control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), control);
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
        // sendEvent delivers the key before it returns, so the caller can check the effect on its
        // next line, and the event may live on the stack.
        QApplication::sendEvent(control, &press);
    }
    QAction* MenuItem(QMenu* menu, const std::string& text) {
        for (QAction* item : menu->actions())
            if (item->text().section('\t', 0, 0).toStdString() == text) return item;
        return nullptr;
    }

    QWidget Window;
    QLineEdit* Edit = nullptr;
    TCltCatalogSummaryReader Reader;
    TCltListSummary List;
    // Held by pointer so that TearDown can destroy the view early. It must stay declared before
    // View, which is bound to the object it owns.
    std::unique_ptr<TCltViewFolder> ViewOwner = std::make_unique<TCltViewFolder>();
    TCltViewFolder& View = *ViewOwner;
    TTestHost Host;
    std::unique_ptr<TActions> Actions;
    uint32_t Store = 0, Inbox = 0, Local = 0, Other = 0, Work = 0, Old = 0;
    TMoveRecorder Driver;
    int Questions = 0;
    std::vector<std::string> Errors;
};

TEST_F(CltActionsTest, SharedShortcutsActOnTheFocusedTreeOrListAndNeverOnBoth) {
    Select(Local);
    Press(View.Tree(), Qt::CTRL | Qt::Key_H);
    EXPECT_EQ(Folder(Local).Hot, 1) << "Ctrl+H in the tree makes the folder hot";
    Press(View.Tree(), Qt::CTRL | Qt::Key_H);
    EXPECT_EQ(Folder(Local).Hot, 0) << "and again not hot";

    // Del and Ctrl+D delete the folder in the tree; in the list they stand for deleting messages.
    Select(Inbox);
    // The list must show the Inbox rows before keys are sent to it.
    View.Reload(TCltDisplayMode::Forced);
    Press(List.ListBox(), QKeyCombination(Qt::Key_Delete));
    Press(List.ListBox(), Qt::CTRL | Qt::Key_D);
    EXPECT_TRUE(Exists(Inbox));
    EXPECT_EQ(Questions, 0) << "the list's delete keys never reach the folder commands";
    // They reach the list's delete, which fails here for want of the stores' drivers.
    EXPECT_EQ(Errors.size(), 2u);
    Errors.clear();

    Select(Local);
    Press(View.Tree(), QKeyCombination(Qt::Key_Delete));
    // The list keys left the count at 0, so the 1 comes from this one delete in the tree.
    EXPECT_EQ(Questions, 1);
    EXPECT_FALSE(Exists(Local)) << "Del in the tree deletes the folder";
    Select(Other);
    Press(View.Tree(), Qt::CTRL | Qt::Key_D);
    EXPECT_FALSE(Exists(Other)) << "Ctrl+D in the tree deletes the folder";

    // Ctrl+A in the list selects every row; in the edit box it stays the box's own.
    Select(Inbox);
    View.Reload(TCltDisplayMode::Forced);
    Press(List.ListBox(), Qt::CTRL | Qt::Key_A);
    EXPECT_EQ(List.SelectedCount(), 3);
    Edit->setText("text");
    // Nothing is selected beforehand, so the selected text checked below can only come from
    // Ctrl+A.
    Edit->deselect();
    Press(Edit, Qt::CTRL | Qt::Key_A);
    EXPECT_EQ(Edit->selectedText(), "text");
}

TEST_F(CltActionsTest, KeysActOnlyThroughTheMenuItemThatCarriesThem) {
    struct TKey {
        QKeyCombination Key;
        const char* Action;
    };
    // Ctrl+Y belongs to the synchronisation dialog's menu item (the full sync carries it without an
    // item); Ctrl+R in a list to Reply (Remove from View has no item).
    for (const TKey& k :
         {TKey{Qt::CTRL | Qt::Key_Y, "AToolsSyncDialog"}, TKey{Qt::CTRL | Qt::Key_R, "ASummaryReply"},
          TKey{Qt::CTRL | Qt::Key_D, "ASummaryDelete"}, TKey{QKeyCombination(Qt::Key_Delete), "ASummaryDelete_Del"}}) {
        // An item counts only if it ends in a tab plus the key's native text and its caption
        // equals the action's own. This ties the key to that command, not merely to some item in
        // the three menus.
        bool found = false;
        for (QMenu* menu : {Actions->PopupMain, Actions->MTTools, Actions->PopupSummaryList})
            for (QAction* item : menu->actions())
                if (item->text().endsWith("\t" + QKeySequence(k.Key).toString(QKeySequence::NativeText)) &&
                    item->text().section('\t', 0, 0) == Actions->Action(k.Action)->text())
                    found = true;
        EXPECT_TRUE(found) << k.Action;
    }
    // These two commands have the same keys assigned as the ones above but no menu item, so the
    // assigned shortcut alone does not decide what a key runs.
    EXPECT_EQ(Actions->Shortcut("AToolsFullSync"), QKeySequence(Qt::CTRL | Qt::Key_Y));
    EXPECT_EQ(Actions->Shortcut("ASummaryRemove"), QKeySequence(Qt::CTRL | Qt::Key_R));
    // Routing them consumes the key without running the commands that no item carries (Reply
    // needs a selection).
    EXPECT_TRUE(Actions->RouteKey(QKeySequence(Qt::CTRL | Qt::Key_R), List.ListBox()));
    EXPECT_FALSE(Actions->RouteKey(QKeySequence(Qt::CTRL | Qt::Key_R), View.Tree())) << "no tree item carries Ctrl+R";
    // A label edit in the tree keeps Del.
    QLineEdit editor(View.Tree()->viewport());
    EXPECT_FALSE(Actions->RouteKey(QKeySequence(Qt::Key_Delete), &editor));
    // Paste is an edit action: the key goes on to the focused control.
    EXPECT_FALSE(Actions->RouteKey(QKeySequence(Qt::CTRL | Qt::Key_V), Edit));
    EXPECT_FALSE(Actions->RouteKey(QKeySequence(Qt::CTRL | Qt::Key_J), View.Tree()));
}

TEST_F(CltActionsTest, TheEditMenuGetsTheFocusedPanesCommandsOnceEachTimeItOpens) {
    Select(Local);
    auto count = [this] { return Actions->MTEdit->actions().size(); };
    // The item count before anything is copied in, which the menu must return to when neither pane
    // has the focus.
    const auto plain = count();
    Host.Panel = 1;
    Actions->MTEditClick();
    const auto withTree = count();
    EXPECT_NE(MenuItem(Actions->MTEdit, "&Delete Folder"), nullptr);
    EXPECT_EQ(MenuItem(Actions->MTEdit, "Delete Folder (Hidden)"), nullptr) << "only visible items are copied";
    Actions->MTEditClick();
    EXPECT_EQ(count(), withTree) << "opening it again does not add them twice";
    Host.Panel = 3;
    Actions->MTEditClick();
    EXPECT_NE(MenuItem(Actions->MTEdit, "Select &All"), nullptr);
    EXPECT_EQ(MenuItem(Actions->MTEdit, "&Delete Folder"), nullptr);
    Host.Panel = 0;
    Actions->MTEditClick();
    EXPECT_EQ(count(), plain);

    // A copied item runs its action.
    Host.Panel = 1;
    Actions->MTEditClick();
    MenuItem(Actions->MTEdit, "&Hot")->trigger();
    EXPECT_EQ(Folder(Local).Hot, 1);
}

TEST_F(CltActionsTest, TheEditMenusCopiedItemsLeaveWithTheMenuSoTheirKeysStayWithTheFocusedBox) {
    Select(Inbox);
    View.Reload(TCltDisplayMode::Forced);
    Host.Panel = 3;
    QMenu& menu = *Actions->MTEdit;
    const auto plain = menu.actions().size();
    // popup returns at once instead of waiting for a choice, so the test can inspect the open
    // menu. MTEditClick is not called here: opening the menu must itself bring in the list's
    // items.
    menu.popup(Window.mapToGlobal(QPoint(10, 10)));
    ASSERT_NE(MenuItem(&menu, "Select &All"), nullptr);
    menu.hide();
    // The copied items are looked for only after pending events have run. They cannot go at the
    // very moment of hiding, because an item chosen in the menu still has to run then.
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.actions().size(), plain);
    // The popup may have taken the activation, and Press needs the edit box to get the focus.
    QApplication::setActiveWindow(&Window);

    // Ctrl+A and Del in the box select and delete its text, not the messages.
    const int selected = List.SelectedCount();
    Edit->setText("text");
    Press(Edit, Qt::CTRL | Qt::Key_A);
    Press(Edit, QKeyCombination(Qt::Key_Delete));
    EXPECT_EQ(List.SelectedCount(), selected);
    EXPECT_EQ(Edit->text(), "");

    // A copied item chosen in the open menu runs after the menu hides.
    menu.popup(Window.mapToGlobal(QPoint(10, 10)));
    menu.setActiveAction(MenuItem(&menu, "Select &All"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return on the active item chooses it as a user would from the keyboard, which takes the real
    // path of hiding first and running the action second.
    QApplication::sendEvent(&menu, &enter);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(List.SelectedCount(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.actions().size(), plain);
}

TEST_F(CltActionsTest, MoveFolderFromTheMenuAsksTheStoreToMoveItUnderTheChosenTarget) {
    Select(Work);
    std::string caption, description;
    // Replaces the running of the modal dialog: the handler picks the node "Old", presses OK and
    // hands back the dialog's result, so the command goes on as if a user had answered.
    Actions->ExecuteTargetDialog = [&](TFormFolderTarget& dialog) {
        caption = dialog.windowTitle().toStdString();
        description = dialog.LabelTargetDescription->text().toStdString();
        for (TJubTreeViewNode* node : dialog.Tree->Items().AllNodes())
            if (node->Text() == "Old") dialog.Tree->SetSelected(node);
        dialog.OKClick();
        return dialog.result();
    };
    MenuItem(Actions->PopupFolderTree, "&Move Folder...")->trigger();
    EXPECT_EQ(caption, "Move Folder");
    EXPECT_EQ(description, "Move 'Work' to:");
    EXPECT_EQ(Driver.Moves, std::vector<std::string>{"E-work under E-old"});

    // Cancelling the dialog asks nothing of the store.
    Actions->ExecuteTargetDialog = [](TFormFolderTarget&) { return int(QDialog::Rejected); };
    MenuItem(Actions->PopupFolderTree, "&Move Folder...")->trigger();
    // Still the single move from the first run; a second entry would mean the rejected dialog was
    // ignored.
    EXPECT_EQ(Driver.Moves.size(), 1u);
}

TEST_F(CltActionsTest, CommandsWithoutTheirCalleeStayDisabledAndViewCommandsReachTheWindow) {
    Actions->UpdateActions();
    for (const char* name : {"ASummaryReply", "ASummaryRemove", "ASummaryDoNow"})
        EXPECT_FALSE(Actions->Action(name)->isEnabled()) << name;
    // Execute reports false for a command that is disabled, so a caller can tell that nothing ran.
    EXPECT_FALSE(Actions->Execute("ASummaryRemove"));

    Host.MyFoldersShown = true;
    EXPECT_TRUE(Actions->Execute("AViewMyFoldersPane"));
    EXPECT_FALSE(Host.MyFoldersShown);
    QToolButton correspondents;
    // Qt ignores setChecked on a button that is not checkable, so without this the command could
    // not leave a checked state to test.
    correspondents.setCheckable(true);
    Host.Correspondents = &correspondents;
    correspondents.show();
    EXPECT_TRUE(Actions->Execute("AViewShowCorrespondent"));
    EXPECT_TRUE(correspondents.isChecked());
    // The action's check mark is compared after a refresh, which must bring it in line with the
    // button's state.
    Actions->UpdateActions();
    EXPECT_TRUE(Actions->Action("AViewShowCorrespondent")->isChecked());

    QMenu* goTo = nullptr;
    for (QAction* item : Actions->MTView->actions())
        if (item->menu() && item->text() == "&Go to View") goTo = item->menu();
    ASSERT_NE(goTo, nullptr);
    // Positions count from 0 and tab numbers from 1, so the item at position 3 must ask the host
    // for tab 4.
    goTo->actions().at(3)->trigger();
    EXPECT_EQ(Host.SelectedTab, 4) << "Date, the item with tag 3";
}

}  // namespace
