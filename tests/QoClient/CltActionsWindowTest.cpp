// The list, name and help commands of the actions in the whole window on the sample profile: the
// program makes its catalog at the first start and fills it from the sample store; each command
// runs as the menu runs it, and the store and the catalog are checked after it.

#include "CltActions.h"
#include "CltMapiEvents.h"
#include "CltCatalogSummaryReader.h"
#include "CltListSummary.h"
#include "CltTableSummary.h"
#include "CltTreeUtils.h"
#include "CltViewFolder.h"
#include "DlgFolderTarget.h"
#include "DlgMain.h"
#include "DlgMoveAddress.h"
#include "DlgSync.h"
#include "DlgSyncStatus.h"
#include "MainWindowStart.h"
#include "SampleProfile.h"

#include "AppFolderTypes.h"
#include "JubGlobal.h"
#include "JubHeader.h"
#include "JubMessageDialog.h"
#include "JubTreeView.h"
#include "JubVirtualListBox.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "TxnAddress.h"
#include "TxnFolderRead.h"
#include "TxnMessage.h"

#include "MapiNotify.h"
#include "RtlFiles.h"
#include "RtlText.h"
#include "WinHelp.h"
#include "WinNotifier.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace AppFolderTypes;

class CltActionsWindowTest : public TNewSampleUserTest {
protected:
    void SetUp() override {
        TNewSampleUserTest::SetUp();
        Window = std::make_unique<TPelmaraOL>();
        Window->resize(900, 600);
        ASSERT_TRUE(StartMainWindow(*Window));
        ASSERT_TRUE(Window->CatalogConfigured());
        Actions = Window->Actions();
        ASSERT_NE(Actions, nullptr);
        Actions->OnError = [this](const std::exception& e) { Errors.push_back(e.what()); };
    }
    void TearDown() override {
        if (Window) Window->close();
        Window.reset();
        ExecuteMessageForm = [](TMessageForm& form) { return form.exec(); };
        TNewSampleUserTest::TearDown();
    }

    // The view of that kind, made when missing.
    TCltViewFolder& View(TCltViewKind kind) { return *Window->FindView(kind); }

    // Makes the view the active one, as a click into its tree does, and selects the folder.
    TTxnDataFolder Select(TCltViewKind kind, const std::string& name) {
        TCltViewFolder& view = View(kind);
        view.Show();
        view.Activate();
        TJubTreeViewNode* node = nullptr;
        std::string names;
        for (TJubTreeViewNode* candidate : view.Tree()->Items().AllNodes())
            if (const TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(candidate)) {
                names += Name(*folder) + "; ";
                if (Name(*folder) == name) node = candidate;
            }
        EXPECT_NE(node, nullptr) << name << " not in " << names;
        if (!node) return {};
        view.Tree()->SetSelected(node);
        Settle(view);
        Settle(*view.List());
        return *view.SelectedFolder();
    }
    static std::string Name(const TTxnDataFolder& folder) { return Rtl::Utf16ToUtf8(folder.DisplayName); }
    static void Settle(TCltContent& content) {
        while (content.DisplayPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Focuses and selects the list's row of that subject; its summary.
    TTxnDataSummary* SelectRow(TCltViewKind kind, const std::string& subject) {
        TCltListSummary& list = *View(kind).List();
        for (int row = 0; row < list.ListBox()->ItemCount(); ++row) {
            TTxnDataSummary* summary = list.Table()->GetItem(row);
            if (summary && Rtl::Utf16ToUtf8(summary->Subject()) == subject) {
                list.ListBox()->setFocus();
                list.ListBox()->SetItemIndex(row);
                list.Table()->SetSelected(-1, false);
                list.Table()->SetSelected(row, true);
                EXPECT_EQ(list.SelectedCount(), 1);
                return summary;
            }
        }
        std::string subjects;
        for (int row = 0; row < list.ListBox()->ItemCount(); ++row)
            if (TTxnDataSummary* summary = list.Table()->GetItem(row))
                subjects += Rtl::Utf16ToUtf8(summary->Subject()) + "; ";
        ADD_FAILURE() << "no row " << subject << " in " << subjects;
        return nullptr;
    }

    // The catalog's copy of the folder now.
    TTxnDataFolder Catalog(const TTxnDataFolder& folder) {
        TTxnFolderRead read;
        read.FolderEid = folder.FolderEid;
        read.Run(Window->SessionMain());
        return read.Folder ? *read.Folder : TTxnDataFolder();
    }
    std::unique_ptr<TTxnDataMessage> Message(const TrQoEid& summary) {
        TTxnMessageRead read;
        read.MessageEid = summary;
        read.Run(Window->SessionMain());
        return std::move(read.Message);
    }
    std::vector<std::string> Addresses(const TrQoEid& folder) {
        TTxnAddressRead read;
        read.FolderEid = folder;
        read.Run(Window->SessionMain());
        std::vector<std::string> addresses;
        for (const auto& address : read.Addresses) addresses.push_back(address->EmailAddress);
        return addresses;
    }

    // Whether the catalog lists a message of that subject in the folder.
    bool Listed(const TTxnDataFolder& folder, const std::string& subject) {
        TCltCatalogSummaryReader reader;
        std::unique_ptr<TCltReadPosition> position;
        TCltShortcutPage page = reader.ReadShortcuts(Window->SessionMain(), folder, false, 0, 1000, position);
        for (const auto& summary : reader.ReadSummaries(Window->SessionMain(), page.Keys))
            if (summary && Rtl::Utf16ToUtf8(summary->Subject()) == subject) return true;
        return false;
    }

    // Runs the loop until the store's change reached the catalog.
    static bool WaitUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 20000) return false;
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }

    // Runs the loop until the store has reported every change made so far and the program has
    // applied them all and shown their change events.
    static void WaitForStore() {
        ASSERT_TRUE(Mapi::TMapiNotifications::WaitForDelivery());
        ASSERT_TRUE(WaitUntil([] { return MapiEventsQueued() == 0; }));
        QApplication::processEvents();
    }

    // Runs an address command of the Bulk Mail view on the first message that Unsorted lists,
    // its address dialog answered with OK; offered is the address the dialog chose.
    void RunAddressCommandOnUnsorted(const char* action, std::string& offered) {
        TCltListSummary& list = *View(vkBulkMail).List();
        ASSERT_GT(list.ListBox()->ItemCount(), 0);
        ASSERT_NE(SelectRow(vkBulkMail, Rtl::Utf16ToUtf8(list.Table()->GetItem(0)->Subject())), nullptr);
        Actions->UpdateActions();
        ASSERT_TRUE(Actions->State(action).Enabled);
        AnswerNextDialog([&](QWidget& dialog) {
            auto& form = dynamic_cast<TFormMoveAddress&>(dialog);
            offered = form.Combo()->currentText().toStdString();
            form.ButtonOK()->click();
        });
        EXPECT_TRUE(Actions->Execute(action));
    }

    // Answers the next modal dialog that opens.
    static void AnswerNextDialog(std::function<void(QWidget& dialog)> answer) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            poll->stop();
            poll->deleteLater();
            answer(*dialog);
        });
        poll->start(10);
    }

    // The target dialog answered by picking the node of that name and OK.
    void ChooseTarget(const std::string& name, std::string* caption = nullptr) {
        Actions->ExecuteTargetDialog = [name, caption](TFormFolderTarget& dialog) {
            if (caption) *caption = dialog.windowTitle().toStdString();
            for (TJubTreeViewNode* node : dialog.Tree->Items().AllNodes())
                if (node->Text() == name) dialog.Tree->SetSelected(node);
            dialog.OKClick();
            return dialog.result();
        };
    }

    std::unique_ptr<TPelmaraOL> Window;
    TActions* Actions = nullptr;
    std::vector<std::string> Errors;
};

TEST_F(CltActionsWindowTest, MessagesMoveToTheChosenFolderAndAreDeletedByTheFoldersKind) {
    TTxnDataFolder inbox = Catalog(Select(vkMyFolders, "Inbox"));
    TTxnDataFolder projects = Catalog(Select(vkMyFolders, "Projects"));
    TTxnDataFolder deleted = Catalog(Select(vkMyFolders, "Deleted Items"));
    const int32_t inboxCount = inbox.MessageCount, projectsCount = projects.MessageCount;
    Select(vkMyFolders, "Inbox");
    ASSERT_NE(SelectRow(vkMyFolders, "Team dinner"), nullptr);
    std::string caption;
    ChooseTarget("Projects", &caption);
    EXPECT_TRUE(Actions->Execute("ASummaryMove"));
    EXPECT_EQ(caption, "Move Message(s)");
    ASSERT_TRUE(WaitUntil([&] { return Listed(projects, "Team dinner"); }));
    EXPECT_EQ(Catalog(projects).MessageCount, projectsCount + 1);
    EXPECT_EQ(Catalog(inbox).MessageCount, inboxCount - 1);

    // Cancelling the dialog moves nothing.
    Actions->ExecuteTargetDialog = [](TFormFolderTarget&) { return int(QDialog::Rejected); };
    Select(vkMyFolders, "Projects");
    ASSERT_NE(SelectRow(vkMyFolders, "Team dinner"), nullptr);
    EXPECT_TRUE(Actions->Execute("ASummaryMove"));
    ASSERT_NO_FATAL_FAILURE(WaitForStore());
    EXPECT_TRUE(Listed(projects, "Team dinner"));

    // Outside Deleted Items Delete recycles, without a question.
    static int questions = 0, answer = mrNo;
    ExecuteMessageForm = [](TMessageForm&) {
        ++questions;
        return answer;
    };
    EXPECT_TRUE(Actions->Execute("ASummaryDelete"));
    ASSERT_TRUE(WaitUntil([&] { return Catalog(deleted).MessageCount == deleted.MessageCount + 1; }));
    EXPECT_EQ(Catalog(projects).MessageCount, projectsCount);
    EXPECT_TRUE(Listed(deleted, "Team dinner"));
    EXPECT_EQ(questions, 0);

    // In Deleted Items it deletes for good, once the question is answered Yes.
    Select(vkMyFolders, "Deleted Items");
    ASSERT_NE(SelectRow(vkMyFolders, "Team dinner"), nullptr);
    EXPECT_TRUE(Actions->Execute("ASummaryDelete_Del"));
    EXPECT_EQ(questions, 1);
    QApplication::processEvents();
    EXPECT_EQ(Catalog(deleted).MessageCount, deleted.MessageCount + 1) << "No keeps the message";
    answer = mrYes;
    EXPECT_TRUE(Actions->Execute("ASummaryDelete_Del"));
    EXPECT_EQ(questions, 2);
    ASSERT_TRUE(WaitUntil([&] { return Catalog(deleted).MessageCount == deleted.MessageCount; }));
    EXPECT_FALSE(Listed(deleted, "Team dinner"));
}

TEST_F(CltActionsWindowTest, ReadStateAndKeepFollowTheCommandsAndKeepProtectsFromDelete) {
    const TTxnDataFolder inbox = Catalog(Select(vkMyFolders, "Inbox"));
    TCltListSummary& list = *View(vkMyFolders).List();
    std::string subject;
    for (int i = 0; i < list.ListBox()->ItemCount() && subject.empty(); ++i)
        if (list.Table()->GetItem(i)->Unread) subject = Rtl::Utf16ToUtf8(list.Table()->GetItem(i)->Subject());
    ASSERT_FALSE(subject.empty()) << "an unread message";
    const TrQoEid summary = SelectRow(vkMyFolders, subject)->SummaryEid;
    // The list's row as it shows now.
    auto row = [&]() -> const TTxnDataSummary* {
        for (int i = 0; i < list.ListBox()->ItemCount(); ++i)
            if (TTxnDataSummary* item = list.Table()->GetItem(i); item && SameEid(item->SummaryEid, summary))
                return item;
        return nullptr;
    };
    Actions->UpdateActions();
    EXPECT_TRUE(Actions->State("ASummaryMarkRead").Visible);
    EXPECT_FALSE(Actions->State("ASummaryMarkUnread").Visible);

    EXPECT_TRUE(Actions->Execute("ASummaryMarkRead"));
    ASSERT_TRUE(WaitUntil([&] { return Catalog(inbox).UnreadCount == inbox.UnreadCount - 1; }));
    EXPECT_EQ(Message(summary)->Unread, 0);
    ASSERT_TRUE(WaitUntil([&] { return row() && !row()->Unread; })) << "the list shows the message read";
    SelectRow(vkMyFolders, subject);
    Actions->UpdateActions();
    EXPECT_FALSE(Actions->State("ASummaryMarkRead").Visible);
    EXPECT_TRUE(Actions->Execute("ASummaryMarkUnread"));
    ASSERT_TRUE(WaitUntil([&] { return Catalog(inbox).UnreadCount == inbox.UnreadCount; }));
    // The read state's last store notifications arrive before Keep: delivered after it, an older
    // copy of the row would show the mark cleared.
    ASSERT_NO_FATAL_FAILURE(WaitForStore());

    SelectRow(vkMyFolders, subject);
    EXPECT_TRUE(Actions->Execute("ASummaryKeep"));
    EXPECT_EQ(Message(summary)->Keep, 1);
    ASSERT_TRUE(WaitUntil([&] { return row() && row()->Keep; })) << "the list shows the mark";
    // A kept message stays where it is when deleted.
    SelectRow(vkMyFolders, subject);
    EXPECT_TRUE(Actions->Execute("ASummaryDelete"));
    ASSERT_NO_FATAL_FAILURE(WaitForStore());
    EXPECT_EQ(Catalog(inbox).MessageCount, inbox.MessageCount);
    SelectRow(vkMyFolders, subject);
    Actions->UpdateActions();
    EXPECT_FALSE(Actions->State("ASummaryKeep").Visible);
    EXPECT_TRUE(Actions->Execute("ASummaryKeepOff"));
    EXPECT_EQ(Message(summary)->Keep, 0);
}

TEST_F(CltActionsWindowTest, CreateNewInTheTargetDialogMakesTheFolderUnderItsOwnSelectionAndMovesThere) {
    TTxnDataFolder projects = Select(vkMyFolders, "Projects");
    TTxnDataFolder inbox = Catalog(Select(vkMyFolders, "Inbox"));
    ASSERT_NE(SelectRow(vkMyFolders, "Status update"), nullptr);
    std::string chosenPath;
    Actions->ExecuteTargetDialog = [&](TFormFolderTarget& dialog) {
        for (TJubTreeViewNode* node : dialog.Tree->Items().AllNodes())
            if (node->Text() == "Projects") dialog.Tree->SetSelected(node);
        dialog.CreateNewClick();
        chosenPath = dialog.ChosenPath();
        return dialog.result();
    };
    EXPECT_TRUE(Actions->Execute("ASummaryMove"));
    EXPECT_EQ(chosenPath.substr(chosenPath.rfind('\\') + 1), "New Folder");
    // The folder stands under Projects, not under the view's selection, and got the message.
    TTxnDataFolder created;
    ASSERT_TRUE(WaitUntil([&] {
        TTxnFolderReadChildren children;
        children.FolderEid = projects.FolderEid;
        children.Run(Window->SessionMain());
        for (const auto& child : children.Folders)
            if (Name(*child) == "New Folder") created = *child;
        return created.MessageCount == 1;
    }));
    EXPECT_EQ(created.FolderType, ftSyncUser);
    ASSERT_TRUE(WaitUntil([&] { return Catalog(inbox).MessageCount == inbox.MessageCount - 1; }));
}

TEST_F(CltActionsWindowTest, AnAddressMovesFromUnsortedToMeAndANameToBulkMail) {
    TrQoEid me;
    MakeFolderEid(ftMyAddresses, Window->CatalogGuid(), me);
    Select(vkBulkMail, "Unsorted");
    std::string offered;
    ASSERT_NO_FATAL_FAILURE(RunAddressCommandOnUnsorted("ASummaryMoveToMe", offered));
    ASSERT_TRUE(Errors.empty()) << Errors.front();
    // The first run found the user's own address; the newsletter's list address joins it.
    EXPECT_EQ(offered, "customers@springshop.example");
    const std::vector<std::string> mine = Addresses(me);
    for (const char* address : {"sam@reader.example", "customers@springshop.example"})
        EXPECT_NE(std::find(mine.begin(), mine.end(), address), mine.end()) << address;

    // A correspondent moves to bulk mail with its messages.
    TTxnDataFolder anna = Select(vkCorrespondent, "Lindqvist, Anna");
    EXPECT_EQ(anna.FolderType, ftCorrespondent);
    EXPECT_TRUE(Actions->Execute("AFolderMoveToBulkMail"));
    ASSERT_TRUE(WaitUntil([&] { return Catalog(anna).FolderType == ftBulkMail; }));
    EXPECT_EQ(Catalog(anna).MessageCount, anna.MessageCount);
}

TEST_F(CltActionsWindowTest, CreateBulkMailFolderMovesTheChosenAddressIntoTheFolderItMakes) {
    TTxnDataFolder unsorted = Select(vkBulkMail, "Unsorted");
    ASSERT_EQ(unsorted.FolderType, ftMiscBulkMail);
    std::string chosen;
    ASSERT_NO_FATAL_FAILURE(RunAddressCommandOnUnsorted("ASummaryCreateBulkFolder", chosen));
    ASSERT_TRUE(Errors.empty()) << Errors.front();
    ASSERT_FALSE(chosen.empty());
    const std::vector<std::string> left = Addresses(unsorted.FolderEid);
    EXPECT_EQ(std::find(left.begin(), left.end(), chosen), left.end());
    // The address lives in a bulk mail folder of its own now, which the view shows.
    bool moved = WaitUntil([&] {
        QApplication::processEvents();
        for (TJubTreeViewNode* node : View(vkBulkMail).Tree()->Items().AllNodes())
            if (const TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
                folder && folder->FolderType == ftBulkMail) {
                const std::vector<std::string> held = Addresses(folder->FolderEid);
                if (std::find(held.begin(), held.end(), chosen) != held.end()) return true;
            }
        return false;
    });
    EXPECT_TRUE(moved) << chosen << " is in no bulk mail folder of the view";
}

TEST_F(CltActionsWindowTest, HelpOpensThePageOfTheViewAndTheGettingStartedPage) {
    Select(vkMyFolders, "Inbox");
    EXPECT_TRUE(Actions->Execute("AHelpHelp"));
    ASSERT_NE(Win::HelpBrowser(), nullptr);
    EXPECT_EQ(Rtl::ExtractFileName(Win::HelpBrowser()->source().toLocalFile().toStdString()), "12.html");
    EXPECT_EQ(Win::HelpBrowser()->window()->windowTitle(), "The views");
    Window->TabView->setCurrentIndex(5);
    EXPECT_TRUE(Actions->Execute("AHelpHelp"));
    EXPECT_EQ(Rtl::ExtractFileName(Win::HelpBrowser()->source().toLocalFile().toStdString()), "58.html");
    EXPECT_TRUE(Actions->Execute("AHelpGettingStarted"));
    EXPECT_EQ(Win::HelpBrowser()->window()->windowTitle(), "Getting started");
    // What's This: the focused control carries no help context of its own, so the contents.
    EXPECT_TRUE(Actions->Execute("AHelpWhatsThis"));
    EXPECT_EQ(Rtl::ExtractFileName(Win::HelpBrowser()->source().toLocalFile().toStdString()), "index.html");
    delete Win::HelpBrowser()->window();
}

}  // namespace
