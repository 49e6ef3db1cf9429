// The catalog setup wizard and the Locate Missing Catalog dialog over real catalog folders, with
// the in-memory store driver standing in for the user's store.

#include "DlgCatalogs.h"
#include "WizNewCatalog.h"

#include "CltSources.h"

#include "DbStartup.h"
#include "JubGlobal.h"
#include "JubMessageDialog.h"
#include "MdoDriverFactory.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "SrvConfiguration.h"
#include "TxnSystem.h"

#include "MdoFixtureDriver.h"
#include "RtlFiles.h"
#include "TestSupport.h"
#include "WinFolders.h"
#include "WinNotifier.h"
#include "WinTrash.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <stdexcept>

namespace {

// The permission bits of a file or folder.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    // A path that cannot be examined gives 0, which no expected mode in these tests equals, so a
    // missing folder fails the comparison. The mask drops the file type bits: a private folder's
    // 040700 becomes 0700.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs each test against a driver logged on afresh. CatalogName and StoreIdentity are read from
// that driver in SetUp, and the tests use the pair to look up or register catalogs in the shared
// Configuration.
class WizNewCatalogTest : public testing::Test {
protected:
    // The identity is taken from the driver after its logon. Clearing the notifier here lets a
    // test count messages from zero even when an earlier test left some behind.
    void SetUp() override {
        JubGlobalInitialize();
        QoGlobalInitialize();
        Win::HeadlessNotifier().Clear();
        Driver.AddMessage("Inbox").Subject = "Welcome";
        Driver.Logon("Sample", false, false);
        GetDriverStoreIdentity(Driver, CatalogName, StoreIdentity);
    }
    void TearDown() override {
        // The hook is static, so it outlives a test. A failed ASSERT in the half-way failure test
        // returns before that test clears the hook, and the next wizard would then throw too.
        TDbStartup::SetAfterDefaultFolders({});
        QoGlobalFinalize();
        JubGlobalFinalize();
    }

    // A wizard over the directory, driven through its buttons from Welcome to Finish.
    int RunWizard(const std::string& directory, int* syncs = nullptr) {
        TFormNewCatalog wizard;
        wizard.CatalogDirectory = directory;
        wizard.Driver = &Driver;
        wizard.OnFirstSync = [syncs](QWidget*) {
            if (syncs) ++*syncs;
        };
        wizard.show();
        // The checks here are EXPECT because the fatal ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_EQ(wizard.CurrentState(), TFormNewCatalog::wsWelcome);
        wizard.ButtonNext()->click();
        EXPECT_EQ(wizard.CurrentState(), TFormNewCatalog::wsIntro);
        wizard.ButtonNext()->click();
        // This Next does the work. If the wizard does not reach its last page, the result is
        // mrNone, so a caller comparing with mrOk fails without a click on a page that never came.
        if (wizard.CurrentState() != TFormNewCatalog::wsLast) return mrNone;
        EXPECT_FALSE(wizard.ButtonCancel()->isVisible());
        wizard.ButtonNext()->click();
        return wizard.result();
    }

    // The state comes back through the reference and the catalog id as the result. Both are read
    // from the folder rather than from Configuration, so a test can compare the two.
    Rtl::TGUID StateOf(const std::string& directory, uint8_t& state) {
        Rtl::TGUID catalog{};
        ReadCatalogState(directory, state, catalog, nullptr);
        return catalog;
    }

    int SourceCount(const Rtl::TGUID& catalog) {
        // The session needs a router, so a local one is made global for the count. The session is
        // disconnected and the global pointer cleared before the router goes out of scope;
        // otherwise the pointer would dangle.
        TQoRouter router(*Configuration);
        TQoRouter::SetGlobal(&router);
        auto session = router.Connect(catalog, "Check", 0, false, 0);
        int count = TCltSources(session.get()).Count();
        router.Disconnect(session);
        TQoRouter::SetGlobal(nullptr);
        return count;
    }

    static size_t TrashCount() {
        std::string files = Win::HomeTrashFolder() + "files";
        // Iterating a folder that does not exist would throw, so a trash without a files folder
        // counts as 0. A caller compares two counts, as earlier wizard runs may have put files
        // there already.
        if (!Rtl::DirectoryExists(files)) return 0;
        return static_cast<size_t>(
            std::distance(std::filesystem::directory_iterator(files), std::filesystem::directory_iterator()));
    }

    MdoFixture::TFixtureDriver Driver{"Sample"};
    std::string CatalogName, StoreIdentity;
};

TEST_F(WizNewCatalogTest, MakesARegisteredCatalogWithItsStoreInANewFolder) {
    // Neither Organizer nor Catalog exists yet, so the wizard has to make two levels.
    std::string directory = TestSupport::MakeTempDir("new") + "Organizer/Catalog/";
    // The value -1 is the state before any choice; the check further down expects the wizard to
    // turn it into 1, while the next test shows that a 0 is kept.
    Configuration->OptionsOnOutlookStartup->SetAsInteger(-1);
    int syncs = 0;
    EXPECT_EQ(RunWizard(directory, &syncs), mrOk);
    EXPECT_EQ(syncs, 1);

    uint8_t state = 0;
    Rtl::TGUID catalog = StateOf(directory, state);
    EXPECT_EQ(state, DbCatalogComplete);
    EXPECT_EQ(ModeOf(directory), 0700u);
    // The path ends in "Catalog/..", which is the Organizer folder.
    EXPECT_EQ(ModeOf(directory + ".."), 0700u) << "a parent made for it as well";
    EXPECT_EQ(Configuration->ActiveCatalog->GetAsString(), Rtl::GuidToString(catalog));
    EXPECT_EQ(Configuration->GetCatalogPath(catalog), directory);
    EXPECT_TRUE(Configuration->SelectCatalog(CatalogName, StoreIdentity));
    EXPECT_EQ(SourceCount(catalog), 1);
    // Never chosen before: the program starts with Outlook from now on.
    EXPECT_EQ(Configuration->OptionsOnOutlookStartup->GetAsInteger(), 1);
    EXPECT_TRUE(Win::HeadlessNotifier().Messages().empty());
}

TEST_F(WizNewCatalogTest, ReplacesTheCatalogOfAnExistingCatalogFolderAndTrashesItsFiles) {
    std::string directory = TestSupport::MakeTempDir("existing");
    // The first run supplies the catalog to be replaced; without it the rest of the test would
    // prove nothing, hence ASSERT.
    ASSERT_EQ(RunWizard(directory), mrOk);
    uint8_t state = 0;
    Rtl::TGUID first = StateOf(directory, state);
    // A leftover log of an old table must not meet the new table of the same name.
    Rtl::WriteFileAtomic(directory + "Tsm.dat-wal", "old log");
    // So must the old catalog's marker of a finished contact import.
    Rtl::WriteFileAtomic(directory + "SContact.dat", "");
    // A choice the user made stays.
    Configuration->OptionsOnOutlookStartup->SetAsInteger(0);

    EXPECT_EQ(RunWizard(directory), mrOk);
    Rtl::TGUID second = StateOf(directory, state);
    EXPECT_EQ(state, DbCatalogComplete);
    EXPECT_NE(second, first);
    EXPECT_FALSE(Rtl::FileExists(directory + "Tsm.dat-wal"));
    EXPECT_FALSE(Rtl::FileExists(directory + "SContact.dat"));
    // An empty path means the replaced catalog is no longer registered, so the folder does not
    // belong to two catalogs at once.
    EXPECT_EQ(Configuration->GetCatalogPath(first), "");
    EXPECT_EQ(Configuration->GetCatalogPath(second), directory);
    EXPECT_EQ(SourceCount(second), 1);
    EXPECT_EQ(Configuration->OptionsOnOutlookStartup->GetAsInteger(), 0);

    // The old files are in the trash with where they came from; nothing is left aside.
    std::string trash = Win::HomeTrashFolder();
    EXPECT_TRUE(Rtl::FileExists(trash + "files/Catalog.CFG"));
    EXPECT_EQ(Rtl::ReadFileText(trash + "files/Tsm.dat-wal"), "old log");
    // The newline at the end of the pattern makes the whole path match, not just the start of a
    // longer one.
    EXPECT_NE(Rtl::ReadFileText(trash + "info/Catalog.CFG.trashinfo").find("Path=" + directory + "Catalog.CFG\n"),
              std::string::npos);
    // A search with rfind from position 0 can match at the start of the name alone, so this tests
    // for a prefix.
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        EXPECT_EQ(entry.path().filename().string().rfind(".old-catalog-", 0), std::string::npos) << entry.path();
}

TEST_F(WizNewCatalogTest, AFailureHalfWayPutsTheOldCatalogBack) {
    std::string directory = TestSupport::MakeTempDir("failing");
    ASSERT_EQ(RunWizard(directory), mrOk);
    uint8_t state = 0;
    Rtl::TGUID old = StateOf(directory, state);
    std::string oldSettings = Rtl::ReadFileText(directory + "Catalog.CFG");
    // With the active catalog emptied beforehand, the later check can tell that a failed run
    // restores the setting it found, rather than leaving the new catalog or the old one active.
    Configuration->ActiveCatalog->SetAsString("");
    Configuration->ActiveCatalog->Save();

    // Counted after the first run, so any difference later comes from the failed attempt.
    size_t trashed = TrashCount();
    TDbStartup::SetAfterDefaultFolders([] { throw std::runtime_error("disk full"); });
    // Driven by hand instead of through RunWizard, which would destroy the wizard on return; the
    // retry at the end needs this same object, still on Intro.
    TFormNewCatalog wizard;
    wizard.CatalogDirectory = directory;
    wizard.Driver = &Driver;
    int syncs = 0;
    wizard.OnFirstSync = [&syncs](QWidget*) { ++syncs; };
    wizard.show();
    wizard.ButtonNext()->click();
    wizard.ButtonNext()->click();
    // The error is shown and the wizard stays on Intro without synchronising.
    EXPECT_EQ(wizard.CurrentState(), TFormNewCatalog::wsIntro);
    EXPECT_EQ(syncs, 0);
    auto messages = Win::HeadlessNotifier().Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].Text.find("disk full"), std::string::npos);

    EXPECT_EQ(StateOf(directory, state), old);
    EXPECT_EQ(state, DbCatalogComplete);
    EXPECT_EQ(Rtl::ReadFileText(directory + "Catalog.CFG"), oldSettings);
    EXPECT_TRUE(Rtl::FileExists(directory + "Tfl.dat"));
    EXPECT_EQ(Configuration->ActiveCatalog->GetAsString(), "");
    EXPECT_EQ(Configuration->GetCatalogPath(old), directory);
    // SelectCatalog makes the catalog it finds the active one, so it has to come after the check
    // that the setting is still empty.
    EXPECT_TRUE(Configuration->SelectCatalog(CatalogName, StoreIdentity));
    EXPECT_EQ(Configuration->ActiveCatalog->GetAsString(), Rtl::GuidToString(old));
    EXPECT_EQ(TrashCount(), trashed);

    // Next again, once the cause is gone, makes the catalog.
    TDbStartup::SetAfterDefaultFolders({});
    // One click is enough, as the wizard never left Intro. The new id shows that the retry made a
    // catalog instead of taking up the old one.
    wizard.ButtonNext()->click();
    EXPECT_EQ(wizard.CurrentState(), TFormNewCatalog::wsLast);
    EXPECT_NE(StateOf(directory, state), old);
    EXPECT_EQ(state, DbCatalogComplete);
}

TEST_F(WizNewCatalogTest, CancelAsksAndRecreateStartsOnIntroAndClosesAfterIt) {
    TFormNewCatalog wizard;
    wizard.CatalogDirectory = TestSupport::MakeTempDir("recreate");
    wizard.Driver = &Driver;
    wizard.RecreateCatalog = 1;
    wizard.show();
    EXPECT_EQ(wizard.CurrentState(), TFormNewCatalog::wsIntro);
    // The question is asked and answered within the click, so the answer has to be queued before
    // it.
    Win::HeadlessNotifier().QueueAnswer(Win::IDNO);
    wizard.ButtonCancel()->click();
    EXPECT_TRUE(wizard.isVisible());
    // When recreating, this single Next makes the catalog and closes the wizard with mrOk; there
    // is no last page to confirm.
    wizard.ButtonNext()->click();
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), mrOk);

    TFormNewCatalog other;
    other.show();
    Win::HeadlessNotifier().QueueAnswer(Win::IDYES);
    other.ButtonCancel()->click();
    EXPECT_EQ(other.result(), mrCancel);
    auto messages = Win::HeadlessNotifier().Messages();
    // One question for each of the two Cancel clicks; making the catalog in between showed
    // nothing.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].Text, "If you Cancel now, Tavrin Organizer will be closed. Continue with Cancel?");
}

// ---- Locate Missing Catalog

TEST(DlgCatalogsRulesTest, ValidCatalogFolderPaths) {
    // Without its trailing '/', the root can be tested bare, and root + "//x" holds exactly two
    // delimiters.
    std::string root = Rtl::ExcludeTrailingPathDelimiter(TestSupport::MakeTempDir("paths"));
    // A plain file in the middle of a path makes "/file/x" impossible as a folder, although its
    // spelling is fine.
    Rtl::WriteFileAtomic(root + "/file", "x");
    struct TCase {
        std::string Path;
        bool Valid;
    } cases[] = {
        {root, true},
        {root + "/new/deeper", true},
        {root + "/../x", false},
        {root + "/./x", false},
        {root + "//x", false},
        {"relative/x", false},
        {"", false},
        {root + "/file/x", false},
    };
    for (const TCase& c : cases) EXPECT_EQ(IsValidCatalogFolderPath(c.Path), c.Valid) << c.Path;
    EXPECT_EQ(AbsoluteFolderPath("/a/b/"), "/a/b");
    // The full result depends on the current folder, so the check covers just the leading '/'.
    EXPECT_EQ(AbsoluteFolderPath("x").front(), '/');
}

TEST_F(WizNewCatalogTest, LocatingAMovedCatalogRegistersItsNewPathOnlyWhenItIsTheExpectedOne) {
    std::string directory = TestSupport::MakeTempDir("moved");
    ASSERT_EQ(RunWizard(directory), mrOk);
    uint8_t state = 0;
    Rtl::TGUID catalog = StateOf(directory, state);
    std::string other = TestSupport::MakeTempDir("other");
    ASSERT_EQ(RunWizard(other), mrOk);
    Rtl::TGUID otherCatalog = StateOf(other, state);
    // Two registrations: the expected catalog, and another store's.
    Configuration->RegisterCatalog(catalog, 1, StoreIdentity, directory, CatalogName);
    // Both wizard runs used the same driver and so the same store. Registering this one under
    // another identity makes it a genuine catalog that is still the wrong one to locate.
    Configuration->RegisterCatalog(otherCatalog, 1, "Another", other, "Another");
    // The second run made its own catalog active. Setting the first again matters because the
    // dialog opens with the active catalog's folder.
    Configuration->ActiveCatalog->SetAsString(Rtl::GuidToString(catalog));
    Configuration->ActiveCatalog->Save();
    std::string empty = TestSupport::MakeTempDir("empty");
    Win::HeadlessNotifier().Clear();

    TFormCatalogs dialog;
    dialog.ExpectedCatalog = catalog;
    dialog.show();
    EXPECT_EQ(dialog.Edit()->text().toStdString(), directory);  // the active catalog's folder
    dialog.Edit()->setText(QString::fromStdString(empty));
    // The same dialog takes three attempts: a folder without a catalog, a folder with the wrong
    // catalog, then the moved one. The first two each show one message and leave the dialog open
    // and both registrations as they were.
    dialog.OkClick();
    dialog.Edit()->setText(QString::fromStdString(other));
    dialog.OkClick();
    auto messages = Win::HeadlessNotifier().Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].Text, "Catalog not found: " + empty + "Catalog.cfg");
    EXPECT_NE(messages[1].Text.find("does not match your Outlook default message store"), std::string::npos);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Configuration->GetCatalogPath(catalog), directory);
    EXPECT_EQ(Configuration->GetCatalogPath(otherCatalog), other);

    // The suffix goes before the delimiter: ".../dir-moved-7/" becomes ".../dir-moved-7-moved/".
    std::string moved = Rtl::ExcludeTrailingPathDelimiter(directory) + "-moved/";
    ASSERT_TRUE(
        Rtl::RenameFile(Rtl::ExcludeTrailingPathDelimiter(directory), Rtl::ExcludeTrailingPathDelimiter(moved)));
    dialog.Edit()->setText(QString::fromStdString(moved));
    dialog.OkClick();
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(Configuration->GetCatalogPath(catalog), moved);
}

TEST_F(WizNewCatalogTest, ALocatedCatalogTypedAsARelativePathIsRegisteredByItsAbsolutePath) {
    std::string directory = TestSupport::MakeTempDir("relative");
    ASSERT_EQ(RunWizard(directory), mrOk);
    uint8_t state = 0;
    Rtl::TGUID catalog = StateOf(directory, state);
    // Registered under a path that is not its folder, so the correct path found at the end can
    // come from nowhere but the dialog.
    Configuration->RegisterCatalog(catalog, 1, StoreIdentity, "/nowhere/", CatalogName);
    std::string parent = Rtl::ExtractFilePath(Rtl::ExcludeTrailingPathDelimiter(directory));
    std::string name = Rtl::ExtractFileName(Rtl::ExcludeTrailingPathDelimiter(directory));
    char* here = ::getcwd(nullptr, 0);
    // The current folder belongs to the whole process. No ASSERT stands between this call and the
    // one that goes back, so a failed check cannot leave later tests in the wrong folder.
    ASSERT_EQ(::chdir(parent.c_str()), 0);
    TFormCatalogs dialog;
    dialog.ExpectedCatalog = catalog;
    dialog.show();
    dialog.Edit()->setText(QString::fromStdString(name));
    dialog.OkClick();
    EXPECT_EQ(::chdir(here), 0);
    std::free(here);
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(Configuration->GetCatalogPath(catalog), directory);
    EXPECT_EQ(dialog.Directory, directory);
}

// From the menu, the program goes on after a cancelled wizard: it neither asks nor says it closes.
TEST_F(WizNewCatalogTest, CancelFromTheMenuClosesOnlyTheWizard) {
    TFormNewCatalog wizard;
    wizard.CatalogDirectory = TestSupport::MakeTempDir("menu");
    wizard.Driver = &Driver;
    // No answer is queued, because no question is expected; the empty message list at the end
    // confirms it.
    wizard.CancelEndsProgram = false;
    Win::HeadlessNotifier().Clear();
    wizard.show();
    wizard.ButtonCancel()->click();
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), mrCancel);
    EXPECT_TRUE(Win::HeadlessNotifier().Messages().empty());
}

TEST_F(WizNewCatalogTest, CreateMakesAMissingFolderWithItsParentsWhenTheUserAgrees) {
    std::string missing = TestSupport::MakeTempDir("create") + "a/b/c";
    TFormCatalogs dialog;
    dialog.show();
    dialog.Edit()->setText(QString::fromStdString(missing));
    Win::HeadlessNotifier().QueueAnswer(Win::IDNO);
    dialog.CreateClick();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(Rtl::DirectoryExists(missing));

    Win::HeadlessNotifier().QueueAnswer(Win::IDYES);
    dialog.CreateClick();
    EXPECT_TRUE(Rtl::DirectoryExists(missing));
    EXPECT_EQ(ModeOf(missing), 0700u);
    // The result is mrCancel even though the folder was made, just as after giving up. A caller
    // has to look at CreateCatalog: 1 asks for a new catalog in Directory, 0 means the user
    // cancelled.
    EXPECT_EQ(dialog.result(), mrCancel);
    EXPECT_EQ(dialog.CreateCatalog, 1);
    EXPECT_EQ(dialog.Directory, missing + "/");

    TFormCatalogs invalid;
    invalid.show();
    invalid.Edit()->setText(QString::fromStdString(missing + "/../d"));
    Win::HeadlessNotifier().QueueAnswer(Win::IDYES);
    invalid.CreateClick();
    auto messages = Win::HeadlessNotifier().Messages();
    // Two questions from the first dialog, then a question and an error from this one. The path is
    // therefore refused after the user has agreed, and the error is at index 3.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[3].Text, "Cannot create folder: " + missing + "/../d. Not a valid folder path.");
    EXPECT_TRUE(invalid.isVisible());

    // Cancel gives up: no new catalog is asked for.
    invalid.reject();
    EXPECT_EQ(invalid.result(), mrCancel);
    EXPECT_EQ(invalid.CreateCatalog, 0);
}

}  // namespace
