// The catalog fixture names a variable as Qt names a keyword, so it comes before any Qt header.
#include "../DaZovedu/TxnTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "AppAddress.h"
#include "AppFolderTypes.h"
#include "CltCatalogSummaryReader.h"
#include "CltListSummary.h"
#include "CltTableSummary.h"
#include "CltTreeUtils.h"
#include "CltViewFolder.h"
#include "DlgAbout.h"
#include "DlgOptions.h"
#include "DlgSendAnEmail.h"
#include "JubGlobal.h"
#include "JubTreeView.h"
#include "MdoFixtureDriver.h"
#include "QoConfiguration.h"
#include "QoEventQueue.h"
#include "QoGlobal.h"
#include "QoUtils.h"
#include "QoRouter.h"
#include "SrvConfiguration.h"
#include "StoreSyncFixture.h"
#include "TxnAddress.h"
#include "TestSupport.h"
#include "WinRegistry.h"

namespace {

TEST(DlgOptionsRulesTest, NameFormatSamplesAndTheirCodes) {
    struct TCase {
        const char* Code;
        const char* Sample;
    } cases[] = {
        {"-2, 0 1 - 3 4", "LastName, FirstName"},  // "-" drops the organization beside a person's name
        {"+2, 0 1 - 3 4", "LastName, FirstName - Organization"},
        {"+3 - 0 1 2 4", "Organization - FirstName LastName"},
        {"*N", "OriginalName"},
        {"*NA", "OriginalName <Address>"},
    };
    // Each pair is checked in both directions, so a code must lead to its sample and the sample
    // back to the same code.
    for (const TCase& c : cases) {
        EXPECT_EQ(NameFormatSample(c.Code), c.Sample) << c.Code;
        EXPECT_EQ(NameFormatOfText(c.Sample, FolderNameFormatCount), c.Code) << c.Code;
    }
    // The summary box has no "*N"; unknown texts give the first code.
    EXPECT_EQ(NameFormatOfText("Something else", FolderNameFormatCount), "-2, 0 1 - 3 4");
    // The second argument limits the search to the first codes of the table. The sample belongs to
    // a code beyond the first 5, so it counts as unknown and gives the first code.
    EXPECT_EQ(NameFormatOfText(NameFormatSample("+3 - 0 1 2 4"), 5), "-2, 0 1 - 3 4");
}

TEST(DlgOptionsRulesTest, CacheSizeKeysAndValues) {
    EXPECT_TRUE(AcceptCacheSizeKey("2000", '\b'));
    // The key is judged by the number it would make: "1638" and '4' give 16384, the largest size
    // accepted, while '5' would give 16385.
    EXPECT_TRUE(AcceptCacheSizeKey("1638", '4'));
    EXPECT_FALSE(AcceptCacheSizeKey("1638", '5'));
    EXPECT_FALSE(AcceptCacheSizeKey("2000", '0'));  // "20000" stops at the fifth digit
    EXPECT_FALSE(AcceptCacheSizeKey("20", 'k'));
    // The text is in kilobytes and the result in bytes. 100 lies below the minimum of 256, so the
    // result is 256 * 1024 = 262144, and text that is no number gives the same.
    EXPECT_EQ(CacheSizeOfText("100"), 262144);
    EXPECT_EQ(CacheSizeOfText("lots"), 262144);
    EXPECT_EQ(CacheSizeOfText("4096"), 4096 * 1024);
    EXPECT_EQ(CacheSizeOfText("99999"), 16384 * 1024);  // clamped when saved as when typed
}

// Runs the options against a configuration of its own, kept in two registry objects that belong to
// the fixture, and against an empty catalog in a temporary folder. Tests change FProgram, load the
// dialog from it and save the dialog's values back.
class DlgOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        std::string dir = TestSupport::MakeTempDir("options");
        {
            // The catalog's own configuration is closed at the end of this scope, before the
            // router connects to the catalog; only its GUID is kept.
            TSrvConfiguration configuration(dir);
            configuration.Register(nullptr, nullptr);
            FCatalog = configuration.CatalogGuid->GetAsGUID();
        }
        FProgram.RegisterCatalog(FCatalog, 1, "store", dir, "Test");
        FProgram.ActiveCatalog->SetAsGUID(FCatalog);
        // The global pointer is kept so that TearDown can put it back; until then code that reads
        // Configuration gets the fixture's object.
        FSavedConfiguration = Configuration;
        Configuration = &FProgram;
        FRouter = std::make_unique<TQoRouter>(FProgram);
        TQoRouter::SetGlobal(FRouter.get());
        FSession = FRouter->Connect(FCatalog, "ClientMain", 0, true, 0);
    }
    // The session is disconnected while its router still exists, and the global pointer is cleared
    // before the router is destroyed.
    void TearDown() override {
        FRouter->Disconnect(FSession);
        TQoRouter::SetGlobal(nullptr);
        FRouter.reset();
        Configuration = FSavedConfiguration;
        JubGlobalFinalize();
    }
    // The order of these members matters: FProgram is built on the two registries and the router
    // on FProgram, so each must be declared after what it uses and is destroyed before it.
    Win::TWinRegistry FMachine, FUser;
    TQoConfiguration FProgram{FMachine, FUser};
    TQoConfiguration* FSavedConfiguration = nullptr;
    Rtl::TGUID FCatalog;
    std::unique_ptr<TQoRouter> FRouter;
    std::unique_ptr<TQoSession> FSession;
};

TEST_F(DlgOptionsTest, OkWithoutChangesStillSwitchesDiagnosticsOff) {
    FProgram.SyncLogDetails->SetAsBoolean(true);
    FProgram.DebugLogErrors->SetAsBoolean(true);
    FProgram.SaveModified();
    TFormDlgOptions dialog;
    dialog.Load(FSession.get(), 0);
    SaveOptionsValues(FProgram, dialog.Values(), FSession.get());
    EXPECT_FALSE(FProgram.SyncLogDetails->GetAsBoolean());
    EXPECT_FALSE(FProgram.DebugLogErrors->GetAsBoolean());
    // The default passed is true, so a value missing from the registry would fail the check: false
    // must really have been written.
    EXPECT_FALSE(FUser.ReadBoolean(TQoConfiguration::BasePath + std::string("\\Sync"), "LogDetails", true));
}

TEST_F(DlgOptionsTest, ChangedValuesAreStoredAndAnnounced) {
    FProgram.FormatFolderNames->SetAsString("+0");
    FProgram.SaveModified();
    TFormDlgOptions dialog;
    dialog.Load(FSession.get(), 2);
    // The page passed to Load counts from 1 and the tab index from 0, so 2 opens the tab at index
    // 1.
    EXPECT_EQ(dialog.Pages()->currentIndex(), 1);
    TOptionsValues values = dialog.Values();
    EXPECT_EQ(values.FolderNameText, "");     // a code that is not offered shows no selection
    values.SummaryNameText = "OriginalName";  // not offered by the summary box
    values.WeekStartIndex = 0;                // Monday to Sunday
    values.CacheSizeText = "100";
    values.WarnBeforeDelete = !values.WarnBeforeDelete;
    std::vector<uint8_t> events;
    // The handler writes into a local vector by reference, so it is unregistered before the test
    // ends. It is registered just before the save and sees only what is announced from there on.
    TQoEventRegistration* seen = FRouter->Register([&](TQoEvent& e) { events.push_back(e.EventType); });
    SaveOptionsValues(FProgram, values, FSession.get());
    EXPECT_EQ(FProgram.FormatFolderNames->GetAsString(), "-2, 0 1 - 3 4");
    // The box's index is stored one higher: index 0 becomes 1.
    EXPECT_EQ(FProgram.FormatStartOfWeek->GetAsInteger(), 1);
    EXPECT_EQ(GetQoUtilsSettings().StartOfWeek, 1) << "the week folders' refill takes the new week start";
    // These settings are shared by the whole process, so the week start is reset for the tests
    // that follow.
    SetQoUtilsSettings({});
    EXPECT_EQ(FProgram.EngineCacheSize->GetAsInteger(), 262144);
    EXPECT_EQ(FProgram.ConfirmMessageDelete->GetAsBoolean(), values.WarnBeforeDelete);
    EXPECT_NE(std::find(events.begin(), events.end(), 18), events.end());
    FRouter->Unregister(seen);
}

TEST_F(DlgOptionsTest, SmallDialogsShowTheProgramAndTheAddresses) {
    TFormDlgAbout about;
    EXPECT_EQ(about.windowTitle().toStdString(), "About Tavrin Organizer");
    TFormSplash splash;
    // rfind with position 0 tests only the start of the text, so the check does not depend on the
    // version number.
    EXPECT_EQ(splash.VersionLabel()->text().toStdString().rfind("Version: ", 0), 0u);
    TFormSendAnEmail email;
    EXPECT_EQ(email.windowTitle().toStdString(), "Send an Email to Brumel");
    EXPECT_FALSE(email.CommentButton()->text().isEmpty());
}

// A catalog filled from a store, with My Folders and the Inbox's list open as the main window shows them.
class DlgOptionsInUseTest : public TxnTest::TTxnFixture {
protected:
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        QoGlobalInitialize();
        Driver.SourceName = "Personal Folders";
        auto& m = Driver.AddMessage("Inbox");
        m.Subject = "Budget";
        m.SetSender("Ann Able", "ann@work.example").AddTo("Bob Baker", "bob@work.example");
        // Mail to the user's own address files its sender under a name, whose parts the formats arrange.
        TTxnAddressAdd own;
        own.FolderEid = FolderEid(ftMyAddresses);
        own.AddressClass = acOwn;
        own.AddrType = "SMTP";
        own.EmailAddress = "bob@work.example";
        own.DisplayName = u"Bob Baker";
        Run(own);
        // The messages and the own address are in place before the logon and the synchronisation,
        // which files the mail by what the catalog holds at that moment.
        Driver.Logon("Fixture", false, false);
        SyncFixtureStore(Driver, Session.get());

        Window.resize(800, 600);
        View.Catalog = Catalog;
        View.Session = List.Session = Session.get();
        View.ViewKind = vkMyFolders;
        View.ParentControl = List.ParentControl = &Window;
        View.SummaryReader = List.Reader = &Reader;
        // The link lets the folder selected in the view fill the list; both are joined to the same
        // session, reader and parent window before their controls are bound.
        View.LinkedContent = &List;
        TCltViewFolderSpec spec;
        spec.RootKind = ftMyFoldersRoot;
        View.SetSpec(spec);
        List.BindControls();
        View.BindControls();
        Window.show();
        View.Show();
        View.Activate();
        // The Inbox is found by its entry id and not by its text, which can carry an unread count
        // after the name.
        for (TJubTreeViewNode* node : View.Tree()->Items().AllNodes())
            if (TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
                folder && folder->FolderEntryId == Driver.Folder("Inbox").EntryId)
                View.Tree()->SetSelected(node);
        // No event loop runs between here and the first reading of the list, so the display is
        // forced now instead of being left to a later turn.
        View.Reload(TCltDisplayMode::Forced);
    }
    void TearDown() override {
        // The link is cut while both objects still exist and before the globals and the session
        // end.
        View.LinkedContent = nullptr;
        QoGlobalFinalize();
        TxnTest::TTxnFixture::TearDown();
    }
    // Returns the name in the only row, or a text such as "(0 rows)" for any other count, so that
    // a failed comparison shows the count and no missing row is read.
    std::string ListedName() {
        if (List.Table()->LoadedCount() != 1) return "(" + std::to_string(List.Table()->LoadedCount()) + " rows)";
        return Rtl::Utf16ToUtf8(DbWideFromSlot(List.Table()->GetItem(0)->Texts[dtNameText]));
    }

    // The view is declared last and so destroyed first, ahead of the list, the reader and the
    // window it points to.
    MdoFixture::TFixtureDriver Driver;
    QWidget Window;
    TCltCatalogSummaryReader Reader;
    TCltListSummary List;
    TCltViewFolder View;
};

TEST_F(DlgOptionsInUseTest, ANewSummaryNameFormatIsShownByTheOpenList) {
    ASSERT_EQ(ListedName(), "Able, Ann");
    TFormDlgOptions dialog;
    dialog.Load(Session.get(), 2);
    QComboBox* summaryNames = nullptr;
    // The box has no name to search by, so it is recognised by its number of entries, which must
    // therefore differ from that of the other boxes in the dialog.
    for (QComboBox* box : dialog.findChildren<QComboBox*>())
        if (box->count() == SummaryNameFormatCount) summaryNames = box;
    ASSERT_NE(summaryNames, nullptr);
    EXPECT_EQ(summaryNames->currentText().toStdString(), "LastName, FirstName");
    summaryNames->setCurrentIndex(summaryNames->findText("FirstName LastName"));
    // Clicking the real button takes the dialog's own way of saving, where the tests above call
    // SaveOptionsValues themselves.
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Configuration->FormatSummaryNames->GetAsString(), "-0 1 2 - 3 4");
    // The list is read straight after the click, with no reload by the test, so the save itself
    // must have brought the new format to the open list.
    EXPECT_EQ(ListedName(), "Ann Able") << "the list reads its rows again in the new format";
}

}  // namespace
