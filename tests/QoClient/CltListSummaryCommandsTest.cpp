// The list's commands on a small store synchronised into a fresh catalog: what each does to the
// store (through the source's driver), to Outlook and to the catalog, and the questions.

// The catalog fixture names a variable as Qt names a keyword, so it comes before any Qt header.
#include "../DaZovedu/TxnTestSupport.h"

#include "AppAddress.h"
#include "AppMessage.h"
#include "AppShortcut.h"
#include "CltCatalogSummaryReader.h"
#include "CltListSummary.h"
#include "CltMessageForms.h"
#include "CltSources.h"
#include "FixtureSync.h"
#include "JubHeader.h"
#include "JubMessageDialog.h"
#include "JubVirtualListBox.h"
#include "MdoFixtureDriver.h"
#include "QoGlobal.h"
#include "RtlException.h"
#include "TxnAddress.h"
#include "TxnDataMessage.h"
#include "TxnFolderFilter.h"
#include "TxnFolderRead.h"
#include "TxnSource.h"
#include "TxnSync.h"

#include <QWidget>

namespace {

using MdoFixture::TFixtureDriver;

int ListAnswer = mrYes;
// The window title of each form shown. The tests use its size to count how often the user was
// asked.
std::vector<std::string> Questions;
int ListAnswerForm(TMessageForm& form) {
    Questions.push_back(form.windowTitle().toStdString());
    return ListAnswer;
}

class CltListSummaryCommandsTest : public TxnTest::TTxnFixture {
protected:
    // The order matters. The driver is filled and logged on before its source is registered, the
    // user's own address is added before the first Resync files the senders, and the driver goes
    // to Sources only after that. The list is connected to all of these before its controls are
    // bound.
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        QoGlobalInitialize();
        PreviousForm = ExecuteMessageForm;
        ExecuteMessageForm = ListAnswerForm;
        Questions.clear();
        ListAnswer = mrYes;

        auto owned = std::make_unique<TFixtureDriver>();
        Driver = owned.get();
        Driver->SourceName = "Personal Folders";
        // Ann's mail in the Inbox and in Deleted Items, Bob's in the Inbox.
        Add("Inbox", "Lunch", "Ann Able", "ann@work.example", 9);
        Add("Inbox", "Budget", "Ann Able", "ann@work.example", 10);
        // Marked as submitted, so the commands treat it as waiting to be sent and have to close it
        // in Outlook before moving it.
        Add("Inbox", "Outgoing", "Ann Able", "ann@work.example", 11).Submitted = true;
        Add("Deleted Items", "Old news", "Ann Able", "ann@work.example", 8);
        Add("Inbox", "Hello", "Bob Baker", "bob@home.example", 12);
        // Asking for the folder is enough to create it. It is empty, but it must exist before the
        // synchronisation so that StoreFolder can find it in the catalog.
        Driver->Folder("Archive");
        Driver->Logon("Fixture", false, false);

        TTxnSourceAdd add;
        add.Source = std::make_unique<TTxnDataSource>();
        add.Source->StoreIdentity = Driver->SourceName;
        add.Source->StoreEntryId = Driver->StoreEntryId;
        add.Source->Name = "Fixture";
        Run(add);
        // The user's own address, so that senders become correspondents.
        TTxnAddressAdd mine;
        MakeFolderEid(ftMyAddresses, Catalog, mine.FolderEid);
        mine.AddressClass = acOwn;
        mine.AddrType = "SMTP";
        mine.EmailAddress = "me@work.example";
        mine.DisplayName = u"Me";
        Run(mine);
        SourceEid = add.Source->SourceEid;
        Resync();

        Sources = std::make_unique<TCltSources>(Session.get());
        // AttachDriver takes a pointer to the base class by reference, hence the separate
        // variable. The raw Driver pointer kept by the fixture does not own the object and stays
        // usable while Sources holds it.
        std::unique_ptr<TMdoDriver> driver = std::move(owned);
        ASSERT_TRUE(Sources->AttachDriver(Session.get(), Driver->StoreEntryId, driver));

        Window.resize(600, 400);
        List.ParentControl = &Window;
        List.Session = Session.get();
        List.Reader = &Reader;
        List.Sources = Sources.get();
        // The three Outlook hooks write a line such as "open 1 Lunch" instead of starting
        // anything, so tests can compare both the calls and their order.
        List.Outlook.Open = [this](const std::string& store, const std::string& item, int action) {
            Outlook.push_back("open " + std::to_string(action) + " " + SubjectOf(store, item));
        };
        List.Outlook.Close = [this](const std::string& store, const std::string& item) {
            Outlook.push_back("close " + SubjectOf(store, item));
        };
        List.Outlook.Print = [this](const std::string& store, const std::string& item) {
            Outlook.push_back("print " + SubjectOf(store, item));
        };
        List.BindControls();
        List.Panel()->setGeometry(0, 0, 600, 400);
    }
    void TearDown() override {
        ExecuteMessageForm = PreviousForm;
        QoGlobalFinalize();
        TxnTest::TTxnFixture::TearDown();
    }

    // All messages share one day and differ by hour, which gives them a definite order by date.
    // The reference is returned so the caller can adjust the message further, as for Outgoing.
    MdoFixture::TFixtureMessage& Add(const char* path, const char* subject, const char* name, const char* address,
                                     int hour) {
        auto& m = Driver->AddMessage(path);
        m.Subject = subject;
        m.SetSender(name, address).AddTo("Me", "me@work.example");
        m.PlainBody = "text";
        m.SetTime(2024, 5, 15, hour);
        return m;
    }

    std::string SubjectOf(const std::string& store, const std::string& item) {
        // Also verifies that the command passed the right store. An entry id the driver does not
        // know is recorded as "?", which then fails the comparison.
        EXPECT_EQ(store, Driver->StoreEntryId);
        MdoFixture::TFixtureMessage* m = Driver->FindMessage(item);
        return m ? m->Subject : "?";
    }

    // The catalog folder of a store folder.
    TTxnDataFolder StoreFolder(const std::string& path) {
        TTxnSyncFindFolder find;
        find.StoreId = Driver->StoreEntryId;
        find.FolderEntryId = Driver->Folder(path).EntryId;
        find.EntryIdKind = Driver->GetFolder(Driver->StoreEntryId, find.FolderEntryId)->StoreType;
        find.CompareEntryIds = [this](const std::string& s, const std::string& a, const std::string& b) {
            return Driver->CompareEntryIds(s, a, b);
        };
        Run(find);
        EXPECT_NE(find.Folder, nullptr) << path;
        TTxnDataFolder folder;
        if (find.Folder) folder.Assign(*find.Folder);
        return folder;
    }
    // Reads all name folders of the class and picks one by its shown form, last name first: "Able,
    // Ann" for the sender "Ann Able". Without a match the Kind stays 0 and the expectation fails.
    TTxnDataFolder NameFolder(const std::u16string& name, TAppNameClass nameClass = ncCorrespondent) {
        TTxnFilterFolder every;
        every.States.set();
        TTxnFolderReadName read;
        read.NameClass = nameClass;
        read.Filter = &every;
        Run(read);

        TTxnDataFolder folder;
        for (auto& f : read.Folders)
            if (f->DisplayName == name) folder.Assign(*f);
        EXPECT_NE(folder.FolderEid.Kind, 0) << Rtl::Utf16ToUtf8(name);
        return folder;
    }
    // For these fixed folders the type constant also serves as the folder number, so no search is
    // needed.
    TTxnDataFolder CatalogFolder(uint8_t kind) {
        TTxnFolderRead read;
        MakeFolderEid(kind, Catalog, read.FolderEid);
        Run(read);
        TTxnDataFolder folder;
        folder.Assign(*read.Folder);
        return folder;
    }

    void Open(const TTxnDataFolder& folder) {
        // Display takes a pointer that is not const, hence the cast. Forced makes the list read
        // the folder even if it is the one already shown.
        List.Display(nullptr, const_cast<TTxnDataFolder*>(&folder), 1, TCltDisplayMode::Forced);
    }
    // The store's changes reach the catalog; the list reads the folder again, as after a run.
    void Resync(const char* path = nullptr) {
        SyncFixtureStore(*Driver, SourceEid, Session.get());
        if (path) Open(StoreFolder(path));
    }
    // Files a listed message into another catalog folder as well.
    void FileInto(const TTxnDataFolder& folder, const char* subject) {
        TDbDataSummary summary;
        // The message must be listed in the folder that is open now, because its id is taken from
        // the row. Callers therefore open the source folder first.
        summary.MessageId = static_cast<uint32_t>(List.Table()->GetItem(Row(subject))->SummaryEid.Key2);
        Server([&](TDbTables& tables) {
            TAppMessage::ReadSummary(tables, summary, MissingRaises, BtrLockNone);
            TAppShortcut::AddShortcut(tables, static_cast<uint32_t>(folder.FolderEid.Key1), 0, nullptr, summary);
        });
    }
    // Gives the row by subject. A missing subject is recorded as a failure and gives -1.
    int Row(const std::string& subject) {
        for (int i = 0; i < List.Table()->Total(); ++i)
            if (Rtl::Utf16ToUtf8(List.Table()->GetItem(i)->Subject()) == subject) return i;
        ADD_FAILURE() << subject << " is not listed";
        return -1;
    }
    void Select(std::initializer_list<const char*> subjects) {
        // An index of -1 addresses all rows, so this clears the old selection before the named
        // rows are added.
        List.Table()->SetSelected(-1, false);
        for (const char* subject : subjects) List.Table()->SetSelected(Row(subject), true);
    }
    // The subjects of a store folder, in table order.
    std::vector<std::string> In(const std::string& path) {
        std::vector<std::string> subjects;
        for (auto& m : Driver->Folder(path).Messages) subjects.push_back(m->Subject);
        // Sorted by subject, so expectations do not depend on the order in which the driver added
        // or moved the messages.
        std::sort(subjects.begin(), subjects.end());
        return subjects;
    }
    using TList = std::vector<std::string>;

    int (*PreviousForm)(TMessageForm&) = nullptr;
    TFixtureDriver* Driver = nullptr;
    TrQoEid SourceEid;
    std::unique_ptr<TCltSources> Sources;
    TCltCatalogSummaryReader Reader;
    QWidget Window;
    // Declared after Reader, Window and Sources, all of which it points to, so it is destroyed
    // before them.
    TCltListSummary List;
    std::vector<std::string> Outlook;
};

TEST_F(CltListSummaryCommandsTest, DeletingAMixedSelectionAsksOnceRecyclesFirstAndSparesKeep) {
    TTxnDataFolder ann = NameFolder(u"Able, Ann");
    Open(StoreFolder("Deleted Items"));
    FileInto(ann, "Old news");
    Open(ann);
    // Lunch, Budget and Outgoing were filed here by the synchronisation; Old news is the fourth,
    // added by FileInto. Only that one lies in Deleted Items, which makes the selection mixed.
    ASSERT_EQ(List.Table()->Total(), 4);
    Select({"Budget"});
    List.SetKeep(true);
    ASSERT_TRUE(List.Table()->GetItem(Row("Budget"))->Keep) << "the catalog's event marks the row";

    std::vector<std::string> order;
    // The callbacks raise nothing. They only note when the driver is called, so the order of
    // recycling and deleting can be compared.
    Driver->FailOn("RecycleMessage", [&] { order.push_back("recycle"); });
    Driver->FailOn("DeleteMessage", [&] { order.push_back("delete"); });
    List.SelectAll();
    ListAnswer = mrNo;
    EXPECT_THROW(List.DeleteSelected(), Rtl::EAbort);
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_TRUE(order.empty()) << "a refusal changes nothing";

    ListAnswer = mrYes;
    // The selection survived the refusal, so the same four rows are tried again without selecting
    // them anew.
    List.DeleteSelected();
    EXPECT_EQ(Questions.size(), 2u) << "one question for both kinds";
    EXPECT_EQ(order, (TList{"recycle", "delete"}));
    EXPECT_EQ(In("Inbox"), (TList{"Budget", "Hello"})) << "Keep stays";
    // Old news was already in Deleted Items, so it is deleted for good. Had the delete run after
    // looking at the folder's new contents, Lunch and Outgoing would be gone as well.
    EXPECT_EQ(In("Deleted Items"), (TList{"Lunch", "Outgoing"})) << "the old deleted item is gone";
    EXPECT_EQ(Outlook, (TList{"close Outgoing"})) << "a message waiting to be sent is closed first";
}

TEST_F(CltListSummaryCommandsTest, DeletingOnlyOneKindTakesItsOwnRoad) {
    // Outside Deleted Items: recycled without a question.
    Open(StoreFolder("Inbox"));
    Select({"Hello"});
    List.DeleteSelected();
    EXPECT_TRUE(Questions.empty());
    EXPECT_EQ(In("Deleted Items"), (TList{"Hello", "Old news"}));

    // Inside: permanent, asked while Confirm\MessageDelete is on.
    Open(StoreFolder("Deleted Items"));
    Select({"Old news"});
    ListAnswer = mrNo;
    EXPECT_THROW(List.DeleteSelected(), Rtl::EAbort);
    EXPECT_EQ(Questions.size(), 1u);
    EXPECT_EQ(In("Deleted Items"), (TList{"Hello", "Old news"}));
    // The setting is saved as well as set, since a change takes effect on saving. Old news is
    // still selected after the refusal, so DeletePermanently works on it.
    Configuration->ConfirmMessageDelete->SetAsBoolean(false);
    Configuration->ConfirmMessageDelete->Save();
    List.DeletePermanently();
    Configuration->ConfirmMessageDelete->SetAsBoolean(true);
    Configuration->ConfirmMessageDelete->Save();
    EXPECT_EQ(Questions.size(), 1u) << "no question with the setting off";
    EXPECT_EQ(In("Deleted Items"), (TList{"Hello"}));
}

TEST_F(CltListSummaryCommandsTest, MovesCopiesAndRecyclesGoToTheStoreFolders) {
    TTxnDataFolder archive = StoreFolder("Archive");
    TTxnDataFolder deleted = StoreFolder("Deleted Items");
    Open(StoreFolder("Inbox"));
    Select({"Budget"});
    // Budget is marked Keep for the whole test, to compare how copying, moving to Deleted Items
    // and moving elsewhere treat it.
    List.SetKeep(true);

    Select({"Budget", "Lunch"});
    List.CopyToFolder(archive);
    EXPECT_EQ(In("Archive"), (TList{"Budget", "Lunch"}));
    // Copying leaves the originals: Lunch, Budget, Outgoing and Hello.
    EXPECT_EQ(In("Inbox").size(), 4u);

    Select({"Budget", "Outgoing"});
    List.MoveToFolder(deleted);
    EXPECT_EQ(In("Deleted Items"), (TList{"Old news", "Outgoing"})) << "Keep is not moved to Deleted Items";
    EXPECT_EQ(Outlook, (TList{"close Outgoing"}));
    // Outgoing has left the store folder, so after the synchronisation the list shows Lunch,
    // Budget and Hello.
    Resync("Inbox");
    ASSERT_EQ(List.Table()->Total(), 3);

    Select({"Budget", "Hello"});
    List.MoveToFolder(archive);
    // Budget is there twice: once from the earlier copy and once from this move.
    EXPECT_EQ(In("Archive"), (TList{"Budget", "Budget", "Hello", "Lunch"})) << "elsewhere Keep moves too";
    EXPECT_EQ(In("Inbox"), (TList{"Lunch"}));

    Resync("Inbox");
    // Only Lunch is left in the Inbox and it is not marked Keep, so the folder becomes empty.
    List.RecycleAll();
    EXPECT_EQ(In("Inbox"), TList{}) << "every listed row that is not Keep";
}

TEST_F(CltListSummaryCommandsTest, ReadStateFlagsAndOutlookCommands) {
    Open(StoreFolder("Inbox"));
    Select({"Lunch", "Hello"});
    List.SetTag(TMdoTag::Set, "Call back");
    List.SetUnread(false);
    for (const char* subject : {"Lunch", "Hello"}) {
        // Checks the driver's own message and not the list row, so the change must have reached
        // the store.
        MdoFixture::TFixtureMessage* m = Driver->FindMessage(List.Table()->GetItem(Row(subject))->GetEntryId());
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->Unread) << subject;
        EXPECT_EQ(m->Tag, TMdoTag::Set) << subject;
        EXPECT_EQ(m->TagText, "Call back") << subject;
    }
    List.OpenSelected(TCltOutlook::oiReply);
    List.PrintSelected();
    // Hello comes before Lunch although Lunch was selected first: the commands do not follow the
    // order of selection. The 1 is the action passed for oiReply.
    EXPECT_EQ(Outlook, (TList{"open 1 Hello", "open 1 Lunch", "print Hello", "print Lunch"}));

    // Opening an unread message selects it alone and marks it read.
    Outlook.clear();
    int budget = Row("Budget");
    List.ListBox()->Model().SetItemIndex(budget);
    // All rows are selected on purpose, so the count of 1 further down proves that OpenFocused
    // narrowed the selection to the focused row.
    List.Table()->SetSelected(-1, true);
    ASSERT_TRUE(List.Table()->GetItem(budget)->Unread);
    List.OpenFocused();
    EXPECT_EQ(Outlook, (TList{"open 0 Budget"}));
    EXPECT_EQ(List.SelectedCount(), 1);
    EXPECT_FALSE(Driver->FindMessage(List.Table()->GetItem(budget)->GetEntryId())->Unread);
    // Outgoing was selected too, but only the opened message may be marked read.
    EXPECT_TRUE(Driver->FindMessage(List.Table()->GetItem(Row("Outgoing"))->GetEntryId())->Unread);
}

TEST_F(CltListSummaryCommandsTest, AddressMovesFileTheChosenAddressAndItsMessages) {
    TTxnDataFolder ann = NameFolder(u"Able, Ann");
    TTxnAddressRead addresses;
    addresses.FolderEid = ann.FolderEid;
    Run(addresses);
    ASSERT_EQ(addresses.Addresses.size(), 1u);
    const TTxnDataAddress& address = *addresses.Addresses[0];
    TCltChosenAddress chosen{address.AddressEid, address.NameFolderEid, address.AddrType, address.EmailAddress, {}};
    int shown = 0;
    bool ok = false;
    // Stands in for the address dialogs. It captures by reference, so changing ok or chosen later
    // changes the reply of both hooks. The subject check shows that the focused message is the one
    // passed.
    auto choose = [&](const TTxnDataMessage& message, TCltChosenAddress& result) {
        ++shown;
        EXPECT_EQ(Rtl::Utf16ToUtf8(message.Subject), "Lunch");
        result = chosen;
        return ok;
    };
    List.ChooseAddress = choose;
    List.ChooseAddressToMe = choose;
    Open(ann);
    List.ListBox()->Model().SetItemIndex(Row("Lunch"));
    TTxnDataFolder bulk = CatalogFolder(ftMiscBulkMail);

    List.CreateBulkMailFolder(ann, bulk, false);
    EXPECT_EQ(shown, 1);
    // Lunch, Budget and Outgoing are still there. The dialog was shown once, but its result is
    // ignored when it returns false.
    EXPECT_EQ(List.Table()->Total(), 3) << "Cancel moves nothing";

    ok = true;
    List.CreateBulkMailFolder(ann, bulk, false);
    TTxnAddressRead moved;
    moved.FolderEid = bulk.FolderEid;
    Run(moved);
    ASSERT_EQ(moved.Addresses.size(), 1u);
    EXPECT_EQ(moved.Addresses[0]->EmailAddress, "ann@work.example");
    // The address takes its messages along, so the list drops from three rows to none without
    // being opened again.
    EXPECT_EQ(List.Table()->Total(), 0) << "Ann's messages left her folder";

    // From a list that is not the address's name folder: the address dialogs do not know the
    // name folder that holds the address now; the catalog does.
    Open(StoreFolder("Inbox"));
    List.ListBox()->Model().SetItemIndex(Row("Lunch"));
    // By now the address belongs to the bulk mail folder, while chosen still names Ann's. Clearing
    // it forces the command to find the current folder in the catalog.
    chosen.NameFolderEid = TrQoEid{};
    List.MoveAddressToMe();
    TTxnAddressRead me;
    me.FolderEid = CatalogFolder(ftMyAddresses).FolderEid;
    Run(me);
    std::vector<std::string> mine;
    for (auto& a : me.Addresses) mine.push_back(a->EmailAddress);
    std::sort(mine.begin(), mine.end());
    // Her address joins the one added in SetUp, so the move adds to the folder without replacing
    // what it holds.
    EXPECT_EQ(mine, (TList{"ann@work.example", "me@work.example"}));
}

}  // namespace
