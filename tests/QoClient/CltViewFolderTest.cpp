// The catalog fixture names a variable as Qt names a keyword, so it comes before any Qt header.
#include "../DaZovedu/TxnTestSupport.h"

#include "CltViewFolder.h"
#include "CltCatalogSummaryReader.h"
#include "CltListSummary.h"
#include "CltMessageForms.h"
#include "CltTableSummary.h"
#include "JubMessageDialog.h"
#include "JubHeader.h"
#include "JubTreeView.h"
#include "JubVirtualListBox.h"
#include "QoExceptions.h"
#include "RtlException.h"
#include "TxnFolderFilter.h"
#include "TxnFolderUpdate.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QKeyEvent>
#include <QWidget>

namespace {

// A view over a fresh catalog, the list behind it, and store folders with messages filed in them.
class CltViewFolderTest : public TxnTest::TTxnFixture {
protected:
    // The base fixture goes first, because the catalog and session handed to the view and list are
    // its members. Nothing is bound here, so a test can still fill the catalog before Bind builds
    // the tree from it.
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        Window.resize(700, 500);
        View.Catalog = Catalog;
        View.Session = Session.get();
        View.ViewName = " &My Folders ";
        View.ViewKind = vkMyFolders;
        View.ParentControl = &Window;
        View.SummaryReader = &Reader;
        List.ParentControl = &Window;
        List.Session = Session.get();
        List.Reader = &Reader;
        View.LinkedContent = &List;
    }
    // The view holds raw pointers to the fixture's session and catalog, so it goes before the base
    // class takes those down.
    void TearDown() override {
        Destroy();
        TxnTest::TTxnFixture::TearDown();
    }
    // The link to the list is cut before the view is destroyed. Afterwards the View reference
    // refers to a dead object, so nothing may use it once this has run.
    void Destroy() {
        View.LinkedContent = nullptr;
        ViewOwner.reset();
    }

    // The spec is set before the controls are bound, and the list is bound before the view is
    // shown and activated, so a selection made on opening finds a list that has its controls.
    // Tests that check the initial load add their folders before calling this; tests of events add
    // them after.
    void Bind(TAppFolderType root = ftIpmSubtree, bool rootShown = true) {
        TCltViewFolderSpec spec;
        spec.RootKind = root;
        spec.RootShown = rootShown;
        View.SetSpec(spec);
        List.BindControls();
        View.BindControls();
        Window.show();
        View.Show();
        View.Activate();
    }

    // Sync folders under My Folders: a store root with an Inbox holding the given messages.
    uint32_t AddStore(int messages, int unread) {
        // The root folder kinds double as folder ids here, so a kind can be passed as the parent.
        uint32_t root = AddFolder(ftMyFoldersRoot, u"Personal Folders", ftSyncRoot);
        uint32_t inbox = AddFolder(root, u"Inbox", ftSyncInbox);
        for (int i = 0; i < messages; ++i) {
            // The step of 7 modulo 11 scatters the dates, so filing order never passes for date
            // order: messages 0 to 4 get offsets 0, 7, 3, 10, 6. Offsets are distinct up to
            // message 10; message 11 gives 77 % 11 = 0 and shares the date 40000 with message 0.
            // The first "unread" messages are the unread ones.
            auto summary =
                PutMessage(u"Message " + Rtl::Utf8ToUtf16(std::to_string(i)), 40000 + (i * 7) % 11, i < unread ? 1 : 0);
            File(inbox, summary);
        }
        return inbox;
    }

    // The texts are taken as displayed, so a folder with unread messages carries its count, as in
    // "Inbox  (3)" with two spaces.
    static std::vector<std::string> Texts(TCltViewFolder& view) {
        std::vector<std::string> texts;
        for (TJubTreeViewNode* node : view.Tree()->Items().AllNodes()) texts.push_back(node->Text());
        return texts;
    }
    std::vector<std::string> Texts() { return Texts(View); }

    // Another view of the catalog, its root hidden, the names filtered as the Correspondent view's.
    void BindView(TCltViewFolder& view, TAppFolderType root, TCltLoadMode mode) {
        // The filter is a fixture member because the views only point to it and it has to outlive
        // them. The pointer is set for every mode, but the spec turns filtering on only for modes
        // other than Tree.
        Names.FilterTypes = Names.FilterStates = true;
        Names.Types.set(ftMyAddresses).set(ftCorrespondent);
        Names.States.set(0).set(1).set(2);
        view.Catalog = Catalog;
        view.Session = Session.get();
        view.ParentControl = &Window;
        view.Filter = &Names;
        TCltViewFolderSpec spec;
        spec.RootKind = root;
        spec.RootShown = false;
        spec.LoadMode = mode;
        spec.Filtered = mode != TCltLoadMode::Tree;
        view.SetSpec(spec);
        view.BindControls();
    }

    // Members are destroyed in reverse order, so the parent window, declared first, outlasts the
    // list and the view placed in it.
    QWidget Window;
    TTxnFilterFolder Names;
    TCltCatalogSummaryReader Reader;
    TCltListSummary List;
    // The owner has to be declared before the View reference, which is bound to its object during
    // construction.
    std::unique_ptr<TCltViewFolder> ViewOwner = std::make_unique<TCltViewFolder>();
    TCltViewFolder& View = *ViewOwner;
};

TEST_F(CltViewFolderTest, ShowsTheDefaultFoldersAndTheStoreFoldersWithTheirCounts) {
    // Total and unread differ on purpose: with 5 messages and 3 unread, the checks on the node
    // text and ItemCount show that unread messages are counted, not all of them.
    AddStore(5, 3);
    Bind();
    std::vector<std::string> texts = Texts();
    for (const char* name : {"Organizer", "To Do", "Do Now", "Do Later", "Dates", "My Folders", "Names", "Attachments",
                             "Personal Folders", "Inbox  (3)"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), name), texts.end()) << name;
    TJubTreeViewNode* inbox = nullptr;
    // The node is looked up by its full text, count included, so a wrong count leaves the pointer
    // null and the assertion below stops the test before it is used.
    for (TJubTreeViewNode* node : View.Tree()->Items().AllNodes())
        if (node->Text() == "Inbox  (3)") inbox = node;
    ASSERT_NE(inbox, nullptr);
    EXPECT_TRUE(inbox->Bold());
    EXPECT_EQ(inbox->ImageIndex(), 4);
    EXPECT_EQ(inbox->SelectedIndex(), 5);
    EXPECT_EQ(View.ItemCount, 3);
    EXPECT_EQ(View.Tree()->Items().Item(0)->Text(), "Organizer") << "the shown root is the one top node";
    EXPECT_NE(View.Tree()->Selected(), nullptr) << "without a stored state the first node is selected";
}

TEST_F(CltViewFolderTest, SelectingAFolderFillsTheListInTheCatalogsOrder) {
    // Twelve messages are enough to make two share a date, so the order check also meets a tie.
    uint32_t inbox = AddStore(12, 0);
    Bind();
    TJubTreeViewNode* node = View.FindNode(FolderEid(inbox));
    ASSERT_NE(node, nullptr);
    View.Tree()->SetSelected(node);
    EXPECT_EQ(View.SelectedFolder()->FolderEid.Key1, static_cast<int32_t>(inbox));
    // The list shows after its delay; a forced reload shows it now.
    View.Reload(TCltDisplayMode::Forced);
    ASSERT_EQ(List.ListBox()->ItemCount(), 12);
    // The dates are read back through the table row by row and tested with reverse iterators,
    // which accepts equal neighbours. That matters because messages 0 and 11 both have 40000.
    std::vector<double> dates;
    for (int i = 0; i < 12; ++i) dates.push_back(List.Table()->GetItem(i)->Date);
    // A new folder lists by date, newest first, and opens on its first row.
    EXPECT_TRUE(std::is_sorted(dates.rbegin(), dates.rend())) << "by date, newest first";
    EXPECT_EQ(List.ListBox()->ItemIndex(), 0);

    // A message filed later arrives through the router and takes its place.
    auto late = PutMessage(u"Late", 40005.5);
    File(inbox, late);
    EXPECT_EQ(List.ListBox()->ItemCount(), 13);
    int found = -1;
    for (int i = 0; i < 13; ++i)
        if (List.Table()->GetItem(i)->SummaryEid.Key2 == static_cast<int32_t>(late.MessageId)) found = i;
    ASSERT_GE(found, 0);
    // Row 0 would leave no row before it to compare with, so the test stops here rather than read
    // index -1.
    ASSERT_GT(found, 0);
    EXPECT_GE(List.Table()->GetItem(found - 1)->Date, 40005.5);
    EXPECT_LE(List.Table()->GetItem(found + 1)->Date, 40005.5);
}

TEST_F(CltViewFolderTest, AfterARunThatDeliveredNoEventsTheListShowsWhatTheCountSays) {
    uint32_t inbox = AddStore(2, 0);
    Bind();
    View.Tree()->SetSelected(View.FindNode(FolderEid(inbox)));
    View.Reload(TCltDisplayMode::Forced);
    ASSERT_EQ(List.ListBox()->ItemCount(), 2);
    // A synchronisation run files mail while the session takes no events, then has everything
    // redisplayed, on the folder selected before.
    View.SaveExpandState();
    // With the queue disabled, filing these messages changes the catalog without telling the view
    // or the list, which still shows 2 rows.
    Session->EventQueue->Enabled = false;
    for (int i = 0; i < 3; ++i) File(inbox, PutMessage(u"Filed in the run", 40010 + i));
    Session->EventQueue->Enabled = true;
    // The bulk pair names no message, so the list cannot catch up by adding single rows; it has to
    // read the folder again. The count and the rows must then agree on 2 + 3 = 5.
    Session->EventQueue->PostEvent(QoEventBulkBegin);
    Session->EventQueue->PostEvent(QoEventBulkEnd);
    Router->DispatchEvents(Session.get());
    ASSERT_EQ(View.SelectedFolder()->MessageCount, 5);
    EXPECT_EQ(List.ListBox()->ItemCount(), 5);
    EXPECT_EQ(List.Table()->Total(), 5);
}

TEST_F(CltViewFolderTest, SortingByAColumnIsStoredOnTheFolder) {
    uint32_t inbox = AddStore(12, 0);
    Bind();
    View.Tree()->SetSelected(View.FindNode(FolderEid(inbox)));
    View.Reload(TCltDisplayMode::Forced);
    // The section is found by its tag rather than its position, so the test does not depend on how
    // the columns are arranged.
    TJubHeaderModel& header = List.Header()->Model();
    int subject = 0;
    while (header.GetSection(subject)->Tag() != soSubject) ++subject;
    header.SetSelectedSection(subject);
    std::vector<std::u16string> subjects;
    for (int i = 0; i < 12; ++i) subjects.push_back(List.Table()->GetItem(i)->Subject());
    // The comparison goes by character code, so "Message 10" and "Message 11" belong between
    // "Message 1" and "Message 2". An order that read the digits as numbers would fail here.
    EXPECT_TRUE(std::is_sorted(subjects.begin(), subjects.end()));
    EXPECT_EQ(subjects[0], u"Message 0");
    // Another folder opens; the order goes to the folder that was listed.
    View.Tree()->SetSelected(View.Tree()->Items().Item(0));
    View.Reload(TCltDisplayMode::Forced);
    // The stored order is the same value as the section's tag, and direction 0 is the ascending
    // order checked above.
    EXPECT_EQ(Folder(inbox).ShortcutOrder, soSubject);
    EXPECT_EQ(Folder(inbox).SortDirection, 0);
}

TEST_F(CltViewFolderTest, FolderEventsInsertUpdateAndRemoveNodes) {
    uint32_t inbox = AddStore(0, 0);
    Bind();
    // The folder is created after the view was bound, so its node can only come from the catalog's
    // event.
    uint32_t added = AddFolder(ftMyFoldersRoot, u"Archive", ftLocalUser);
    TJubTreeViewNode* node = View.FindNode(FolderEid(added));
    ASSERT_NE(node, nullptr) << "an added folder is inserted";
    TJubTreeViewNode* parent = node->Parent();
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->Text(), "My Folders");

    auto summary = PutMessage(u"Unread", 40001, 1);
    File(inbox, summary);
    // The node is looked up again instead of kept from before, so the check does not rely on an
    // update leaving the same node object in place.
    EXPECT_EQ(View.FindNode(FolderEid(inbox))->Text(), "Inbox  (1)");
    EXPECT_EQ(View.ItemCount, 1);

    // The folder is deleted in the tables, not through a command of the view, so the node
    // disappears only if the view follows the event.
    Server([&](TDbTables& tables) { TAppFolder::DeleteFolder(tables, added, MissingRaises); });
    EXPECT_EQ(View.FindNode(FolderEid(added)), nullptr);
}

TEST_F(CltViewFolderTest, ExpandStateIsWrittenAndRestored) {
    uint32_t inbox = AddStore(0, 0);
    Bind();
    TJubTreeViewNode* store = View.FindNode(FolderEid(inbox))->Parent();
    store->Expand();
    View.Tree()->SetSelected(View.FindNode(FolderEid(inbox)));
    std::string text = View.GetExpandStateText();
    // The saved text holds the selected folder's id between a minus and a comma; an id of 57 would
    // be searched for as "-57,". The delimiters keep 57 from matching inside 157 or 571.
    EXPECT_NE(text.find("-" + std::to_string(inbox) + ","), std::string::npos) << text;

    // Unreadable text also moves the selection off the Inbox. The restore below therefore has to
    // bring it back from the saved text and cannot pass on a leftover selection.
    View.SetExpandStateText("garbage");
    EXPECT_EQ(View.Tree()->Selected(), View.Tree()->Items().Item(0)) << "unreadable: the first node";
    View.SetExpandStateText(text);
    EXPECT_EQ(View.SelectedFolder()->FolderEid.Key1, static_cast<int32_t>(inbox));
}

TEST_F(CltViewFolderTest, MovingAFolderOntoItselfOrBelowItIsRefusedBeforeTheStore) {
    uint32_t inbox = AddStore(0, 0);
    uint32_t user = AddFolder(inbox, u"Projects", ftSyncUser);
    uint32_t below = AddFolder(user, u"Old", ftSyncUser);
    Bind();
    bool storeAsked = false;
    // The hook records whether the view ever asks for a store driver. The recursion check has to
    // come first, so the flag must stay false through both attempts.
    View.DriverByStore = [&](const std::string&) -> TMdoDriver* {
        storeAsked = true;
        return nullptr;
    };
    View.Tree()->SetSelected(View.FindNode(FolderEid(user)));
    // Both targets are copied out of the tree, so they stay fixed whatever the move attempts do to
    // the nodes or the selection.
    TTxnDataFolder self = *View.SelectedFolder();
    TTxnDataFolder child = *TCltTreeUtils::NodeFolder(View.FindNode(FolderEid(below)));
    EXPECT_THROW(View.MoveSelected(self), EQoErrorFolderRecursiveMove);
    EXPECT_THROW(View.MoveSelected(child), EQoErrorFolderRecursiveMove);
    EXPECT_FALSE(storeAsked);
    // The same target gives two answers: the selected Projects folder cannot go into its own
    // child, while messages can be dropped there.
    EXPECT_FALSE(View.CanDrop(View.FindNode(FolderEid(below)), /*folderDrag=*/true));
    EXPECT_TRUE(View.CanDrop(View.FindNode(FolderEid(below)), /*folderDrag=*/false));
}

TEST_F(CltViewFolderTest, DeleteChecksKeepAcrossTheSelectedFoldersSubtree) {
    uint32_t inbox = AddStore(0, 0);
    uint32_t user = AddFolder(inbox, u"Projects", ftSyncUser);
    uint32_t below = AddFolder(user, u"Kept", ftSyncUser);
    // The callback sets Keep before the message is stored. The message sits in the subfolder, not
    // in Projects itself, so the refusal only comes if the check goes down the subtree.
    auto kept = PutMessage(u"Keep me", 40001, 0, [](TDbDataSummary& s, TDbDataDetail&) { s.Keep = 1; });
    File(below, kept);
    Bind();
    std::vector<std::string> asked;
    // Answering no while recording the question lets the test check the wording without deleting
    // anything.
    View.Confirm = [&](const std::string& question) {
        asked.push_back(question);
        return false;
    };
    View.Tree()->SetSelected(View.FindNode(FolderEid(user)));
    EXPECT_EQ(TxnTest::MessageOf<EQoError>([&] { View.DeleteSelected(); }),
              "Folder cannot be deleted - it contains messages that are marked \"Keep\".");
    EXPECT_TRUE(asked.empty()) << "refused before any question";

    // A folder without Keep messages below it gets the question.
    View.Tree()->SetSelected(View.FindNode(FolderEid(inbox)));
    // The Inbox also has the Keep message below it, yet the answer is about the folder itself: the
    // check on its kind comes before the search for Keep messages.
    EXPECT_EQ(TxnTest::MessageOf<EQoError>([&] { View.DeleteSelected(); }), "This folder cannot be deleted.");
    uint32_t free = AddFolder(inbox, u"Free", ftSyncUser);
    View.Tree()->SetSelected(View.FindNode(FolderEid(free)));
    // A declined question ends in the silent abort exception, not an EQoError. The single recorded
    // question also shows that the Inbox was refused without asking.
    EXPECT_THROW(View.DeleteSelected(), Rtl::EAbort);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Delete folder \"Free\" and move all of its contents to Deleted Items?");
}

TEST_F(CltViewFolderTest, KeyboardWalksTheTreeAndTheListFollows) {
    AddStore(3, 0);
    Bind();
    View.Tree()->setFocus();
    TJubTreeViewNode* first = View.Tree()->Selected();
    ASSERT_NE(first, nullptr);
    View.SelectNext();
    EXPECT_NE(View.Tree()->Selected(), first);
    View.SelectPrevious();
    EXPECT_EQ(View.Tree()->Selected(), first);
    // The top level is opened so that the first node has a visible row below it for the Down key
    // to move to.
    View.Tree()->ExpandTopLevel();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the new selection can be checked at once
    // without running an event loop.
    QApplication::sendEvent(View.Tree(), &down);
    EXPECT_NE(View.Tree()->Selected(), first);
    EXPECT_EQ(View.GetCaption(), Rtl::Utf16ToUtf8(View.SelectedFolder()->DisplayName));
}

TEST_F(CltViewFolderTest, RemoveAndEmptyOfCatalogFoldersGoThroughTheFolderCommands) {
    uint32_t inbox = AddStore(1, 0);
    uint32_t todo = AddFolder(ftToDoRoot, u"Errands", ftToDoUser);
    File(todo, PutMessage(u"Buy milk", 40002));
    Bind();
    // The form hook is replaced so that no dialog waits for a user; every form is answered with
    // OK. The old hook is put back after the last command, and the checks in between are EXPECTs,
    // which do not leave the test before that line.
    auto previous = ExecuteMessageForm;
    ExecuteMessageForm = [](TMessageForm&) { return int(mrOk); };
    View.Tree()->SetSelected(View.FindNode(FolderEid(inbox)));
    EXPECT_EQ(TxnTest::MessageOf<EQoError>([&] { View.RemoveSelected(); }), "This folder cannot be removed.");
    // This test sets no DriverByStore, so the command gets as far as needing the store and reports
    // that it is not open.
    EXPECT_EQ(TxnTest::MessageOf<EQoError>([&] { View.EmptySelected(); }),
              "The message store of this folder is not open.")
        << "a store folder is emptied in the store";

    View.Tree()->SetSelected(View.FindNode(FolderEid(todo)));
    EXPECT_EQ(TxnTest::MessageOf<EQoError>([&] { View.EmptySelected(); }),
              "Empty operation is supported only in the Deleted Items folder.");
    View.RemoveSelected();
    ExecuteMessageForm = previous;
    EXPECT_FALSE(Exists(todo));
    EXPECT_EQ(View.FindNode(FolderEid(todo)), nullptr) << "the catalog's event takes the node away";
    // The Inbox holds the one message from AddStore, and removing Errands must not change that
    // count.
    EXPECT_EQ(Folder(inbox).MessageCount, 1u) << "the message itself stays";
}

TEST_F(CltViewFolderTest, RenamingANodeWithACountEditsTheBareNameAndHidesTheDeleteKey) {
    uint32_t inbox = AddStore(0, 0);
    uint32_t projects = AddFolder(inbox, u"Projects", ftSyncUser);
    File(projects, PutMessage(u"Unread", 40001, 1));
    Bind();
    std::vector<bool> editing;
    // The edit restarts only once events are processed, so the test runs a loop and lets the
    // editing callback end it.
    QEventLoop loop;
    View.OnEditingChanged = [&](bool value) {
        editing.push_back(value);
        loop.quit();
    };
    TJubTreeViewNode* node = View.FindNode(FolderEid(projects));
    ASSERT_EQ(node->Text(), "Projects  (1)");
    View.Tree()->SetSelected(node);
    // The node text changes to the bare name at once, while the editor is not open yet. Without
    // that step the count would be part of the text being edited.
    View.RenameSelected();
    EXPECT_EQ(node->Text(), "Projects");
    EXPECT_TRUE(editing.empty()) << "the first edit is refused and started again";
    // If editing never starts, the timer ends the loop after five seconds, and the next check
    // fails on an empty vector instead of hanging.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // a guard only
    loop.exec();
    EXPECT_EQ(editing, std::vector<bool>{true});
    auto* editor = View.Tree()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Projects");

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape cancels the edit, so the count that was taken off for editing has to return to the
    // node's text.
    QApplication::sendEvent(editor, &escape);
    EXPECT_EQ(editing, (std::vector<bool>{true, false})) << "the shortcut comes back";
    EXPECT_EQ(View.FindNode(FolderEid(projects))->Text(), "Projects  (1)");
    EXPECT_FALSE(View.Editing(View.FindNode(FolderEid(inbox)))) << "only renamable kinds are edited";
}

TEST_F(CltViewFolderTest, ANamePanelThatCannotSaveKeepsTheSelection) {
    // The panel has no controls or data; it only counts the saves and fails them on demand.
    class TPanel : public TCltProperty {
    public:
        bool Fail = true;
        int Saves = 0;
        TTxnData* GetCurrentData() override { return nullptr; }
        void Display(TCltContent*, TTxnData*, int32_t, TCltDisplayMode) override {}
        void BindControls() override {}
        void Reload(TCltDisplayMode) override {}
        void Save() override {
            ++Saves;
            if (Fail) throw EQoError("Name is required.");
        }
    } panel;
    panel.Shown = true;
    AddStore(0, 0);
    Bind();
    View.NamePanel = &panel;
    std::vector<std::string> errors;
    // The failed save is reported through this callback; the exception must not leave the key
    // event's handler.
    View.OnError = [&](const std::exception& e) { errors.push_back(e.what()); };
    View.Tree()->ExpandTopLevel();
    View.Tree()->setFocus();
    TJubTreeViewNode* first = View.Tree()->Selected();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // The selection change first asks the panel to save. The throw cancels the change, so the
    // first node stays selected and one error is recorded.
    QApplication::sendEvent(View.Tree(), &down);
    EXPECT_EQ(View.Tree()->Selected(), first);
    EXPECT_EQ(errors, std::vector<std::string>{"Name is required."});
    panel.Fail = false;
    QApplication::sendEvent(View.Tree(), &down);
    EXPECT_NE(View.Tree()->Selected(), first) << "saved, the change goes ahead";
    // One save for the refused change and one for the accepted change; neither key press saves
    // twice.
    EXPECT_EQ(panel.Saves, 2);
    // The panel is a local of this test and the view lives on until TearDown, so the pointer is
    // cleared before the panel goes.
    View.NamePanel = nullptr;
}

// Siblings show by the kind's rank, then the order text (later months first), then the name in the
// user's language ignoring case, whatever order the catalog's name key holds them in.
TEST_F(CltViewFolderTest, SiblingsShowInTheClientsFolderOrder) {
    struct TAdded {
        uint8_t Parent;
        TAppFolderType Type;
        std::u16string Name;
        std::string OrderText;
    };
    // The rows are out of order within each root. The month texts count down: 7976 is 10000 - 2024
    // and 09 is 12 - 3 for March, while May gives 07. Ascending text therefore puts May before
    // March, and 2023, with 7977, after all of 2024.
    const TAdded added[] = {
        {ftDateRoot, ftMonth, u"2024/03", "040/7976/09"},
        {ftDateRoot, ftMonth, u"2024/05", "040/7976/07"},
        {ftDateRoot, ftMonth, u"2023/12", "040/7977/00"},
        {ftDateRoot, ftMonth, u"2024/04", "040/7976/08"},
        {ftAttachRoot, ftAttach, u"ZIP", ""},
        {ftAttachRoot, ftAttach, u"AVI", ""},
        {ftAttachRoot, ftAttach, u"pdf", ""},
        {ftNameRoot, ftCorrespondent, u"Zoe Adams", ""},
        {ftNameRoot, ftCorrespondent, u"\u00C9mile Zola", ""},
        {ftNameRoot, ftCorrespondent, u"Paul", ""},
        {ftNameRoot, ftCorrespondent, u"\u00D6sterreich", ""},
        {ftNameRoot, ftCorrespondent, u"anna", ""},
    };
    for (const TAdded& a : added) {
        TDbDataFolder folder;
        folder.ParentId = a.Parent;
        folder.FolderType = a.Type;
        folder.Name = a.Name;
        folder.OrderText = a.OrderText;
        // Folders for correspondents also carry a name class and the name in Other; the other
        // kinds leave both at their defaults.
        if (a.Type == ftCorrespondent) {
            folder.NameClass = ncCorrespondent;
            folder.Other = a.Name;
        }
        Server([&](TDbTables& tables) { TAppFolder::InsertFolder(tables, folder, false); });
    }
    struct TCase {
        TAppFolderType Root;
        TCltLoadMode Mode;
        // The top nodes; a name ending in "*" stands for every text that starts with it.
        std::vector<std::string> Shown;
    };
    // The built-in folders come first by rank, ahead of the added ones. The names tell language
    // order from code order: by character code "anna" would follow "Zoe Adams", and the accented
    // names would come last.
    const TCase cases[] = {
        {ftDateRoot,
         TCltLoadMode::Tree,
         {"New Since*", "Today", "Yesterday", "This Week", "Last Week", "2024 May", "2024 April", "2024 March",
          "2023 December"}},
        {ftAttachRoot, TCltLoadMode::Tree, {"All Attachments", "Attached Messages", "AVI", "pdf", "ZIP"}},
        {ftNameRoot,
         TCltLoadMode::Correspondents,
         {"Me", "anna", "\u00C9mile Zola", "\u00D6sterreich", "Paul", "Zoe Adams"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "root " << int(c.Root));
        // Each case gets a fresh view, since the root and load mode belong to the spec that is set
        // before binding.
        TCltViewFolder view;
        BindView(view, c.Root, c.Mode);
        std::vector<std::string> shown = Texts(view);
        // The sizes must match before the loop, which uses one index for both lists; a mismatch
        // ends the test and prints the texts found.
        ASSERT_EQ(shown.size(), c.Shown.size()) << testing::PrintToString(shown);
        for (size_t i = 0; i < shown.size(); ++i) {
            const std::string& want = c.Shown[i];
            // The star itself is cut off before comparing, so "New Since*" accepts any text that
            // begins with "New Since".
            if (want.ends_with('*')) EXPECT_TRUE(shown[i].starts_with(want.substr(0, want.size() - 1))) << shown[i];
            else EXPECT_EQ(shown[i], want);
        }
    }
}

// Folders added or renamed while the view shows take their place in the order.
TEST_F(CltViewFolderTest, AddedAndRenamedFoldersTakeTheirPlace) {
    auto addName = [&](const std::u16string& name) {
        TDbDataFolder folder;
        folder.ParentId = ftNameRoot;
        folder.FolderType = ftCorrespondent;
        folder.NameClass = ncCorrespondent;
        folder.Name = folder.Other = name;
        Server([&](TDbTables& tables) { TAppFolder::InsertFolder(tables, folder, false); });
    };
    for (const char16_t* name : {u"Anna", u"Paul", u"Zoe"}) addName(name);
    // The same three names exist under both roots, so the filtered list of correspondents and the
    // plain tree are tested side by side. This id is kept for the rename below.
    uint32_t anna = AddFolder(ftMyFoldersRoot, u"Anna", ftLocalUser);
    for (const char16_t* name : {u"Paul", u"Zoe"}) AddFolder(ftMyFoldersRoot, name, ftLocalUser);
    TCltViewFolder correspondents;
    BindView(correspondents, ftNameRoot, TCltLoadMode::Correspondents);
    TCltViewFolder myFolders;
    BindView(myFolders, ftMyFoldersRoot, TCltLoadMode::Tree);

    // Both views are already bound, so these names arrive as events and must be inserted between
    // existing nodes: the accented one after Anna, and lower-case "mark" before Paul.
    addName(u"\u00C9mile");
    addName(u"mark");
    EXPECT_EQ(Texts(correspondents), (std::vector<std::string>{"Me", "Anna", "\u00C9mile", "mark", "Paul", "Zoe"}));
    AddFolder(ftMyFoldersRoot, u"\u00C9mile", ftLocalUser);
    TTxnFolderUpdate rename;
    // The command is given the folder's current version along with its id, and SetName marks the
    // name as the field to change.
    rename.FolderEid = FolderEid(anna, Folder(anna).Version);
    rename.SetName = true;
    rename.Name = u"Walter";
    Run(rename);
    // The renamed node has to move, not just change its text: Anna was first, and Walter belongs
    // between Paul and Zoe.
    EXPECT_EQ(Texts(myFolders), (std::vector<std::string>{"\u00C9mile", "Paul", "Walter", "Zoe"}));
}

TEST_F(CltViewFolderTest, OnlyOneRootMayBeHidden) {
    TCltViewFolderSpec hidden;
    hidden.RootKind = ftMyFoldersRoot;
    hidden.RootShown = false;
    // The first hidden root is accepted; the same spec given again trips the assertion. No
    // controls are bound, so the rule is enforced in SetSpec itself.
    View.SetSpec(hidden);
    EXPECT_THROW(View.SetSpec(hidden), Rtl::EAssertionFailed);
}

}  // namespace
