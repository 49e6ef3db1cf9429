// The main window's start-up and shut-down over a fresh catalog, with the in-memory store driver
// standing in for the MAPI profile.

#include "DlgMain.h"

#include "CltActions.h"
#include "CltListSummary.h"
#include "CltSources.h"
#include "CltViewFolder.h"
#include "DlgSync.h"
#include "DlgSyncStatus.h"

#include "DbBase.h"
#include "DbStartup.h"
#include "JubGlobal.h"
#include "MdoDriverFactory.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "SrvConfiguration.h"
#include "SrvServer.h"
#include "Txn.h"
#include "TxnSource.h"
#include "TxnSystem.h"

#include "MainWindowStart.h"
#include "MdoFixtureDriver.h"
#include "RtlFiles.h"
#include "TestSupport.h"
#include "WinNotifier.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Carries the store's name and identity from GetDriverStoreIdentity, which writes straight into
// the two public fields, to Register, which asks for them through the two overrides.
class TDriverInfo : public TSrvCatalogDriverInfo {
public:
    std::string Name, Identity;
    std::string CatalogName() override { return Name; }
    std::string MessageStoreIdentity() override { return Identity; }
};

// Gives each test a fresh set of globals and a driver opener of its own. A test that needs a
// registered catalog calls MakeCatalog before it constructs the window, and everything the window
// then opens comes from the opener set here.
class DlgMainStartupTest : public testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        QoGlobalInitialize();
        // The tests index the notifier's messages from 0 and count them, so what an earlier test
        // left there has to go first.
        Win::HeadlessNotifier().Clear();
        // The catalog setup wizard takes its defaults: nobody is there to click through it.
        setenv("PEL_CATALOG_SETUP", "defaults", 1);
        // Each call builds a new driver that holds one Inbox message and is already logged on when
        // it is handed over. The lambda captures the fixture to count its calls, so it must not
        // stay installed after the fixture is gone; TearDown replaces it with an empty one.
        TCltSources::SetDriverOpener([this](uint8_t, const std::string&, uint8_t) {
            ++Logons;
            auto driver = std::make_unique<MdoFixture::TFixtureDriver>("Sample");
            driver->AddMessage("Inbox").Subject = "Welcome";
            driver->Logon("Sample", false, false);
            return std::unique_ptr<TMdoDriver>(std::move(driver));
        });
        // A new catalog's first synchronisation ends with a summary that the user closes.
        TFormSync::OnProgressDialog = [](TFormSyncStatus& progress) {
            // The dialog is both sender and receiver, so the connection ends with it and nothing
            // has to be disconnected.
            QObject::connect(&progress, &TFormSyncStatus::RunEnded, &progress, &QDialog::accept);
        };
    }
    // The hooks are emptied while the fixture they refer to still exists, and the globals end in
    // the reverse of the order in which SetUp began them.
    void TearDown() override {
        TFormSync::OnProgressDialog = {};
        TCltSources::SetDriverOpener({});
        unsetenv("PEL_CATALOG_SETUP");
        QoGlobalFinalize();
        JubGlobalFinalize();
    }

    // A catalog registered for the fixture profile, with its store as the only source.
    std::string MakeCatalog() {
        // This driver is made directly and not through the opener, so its logon does not count in
        // Logons.
        MdoFixture::TFixtureDriver driver("Sample");
        driver.Logon("Sample", false, false);
        TDriverInfo info;
        GetDriverStoreIdentity(driver, info.Name, info.Identity);
        std::string dir = TestSupport::MakeTempDir("catalog");
        TSrvConfiguration file(dir);
        file.Register(&info, Configuration);
        Rtl::TGUID catalog = file.CatalogGuid->GetAsGUID();
        // The router lives only in this function. It is made global for the set-up transaction,
        // and the global pointer is cleared before the return, since it would otherwise point at a
        // destroyed object when the window starts.
        TQoRouter router(*Configuration);
        TQoRouter::SetGlobal(&router);
        auto session = router.Connect(catalog, "Setup", 0, false, 0);
        TTxnSourceAdd insert;
        insert.Source = std::make_unique<TTxnDataSource>();
        insert.Source->DriverType = 1;
        insert.Source->OpenFlag = 1;
        insert.Source->Name = "Sample";
        insert.Source->StoreIdentity = "Sample";
        // The store's entry id is read from the first folder below the driver's root, which is why
        // the driver has to exist and be logged on before the source is described.
        insert.Source->StoreEntryId = driver.Folders->FirstChild(driver.Folders->Root.get())->StoreEntryId;
        router.Execute(session.get(), insert, false);
        router.Disconnect(session);
        TQoRouter::SetGlobal(nullptr);
        // The path ends with a delimiter: callers append a bare file name to it, as in dir +
        // "Tsm.dat".
        return dir;
    }

    static bool Start(TPelmaraOL& window) { return StartMainWindow(window); }

    // Counts the opener's calls since the fixture was made; gtest makes a new fixture for each
    // test, so it starts at 0 every time.
    int Logons = 0;
};

}  // namespace

TEST_F(DlgMainStartupTest, StartsOnTheRegisteredCatalogAndLeavesItClean) {
    std::string dir = MakeCatalog();
    {
        // The inner scope destroys the window before the catalog's state is read from disk, so the
        // checks below see what the shut-down left and not a catalog in use.
        TPelmaraOL window;
        ASSERT_TRUE(Start(window)) << "start-up did not complete";
        EXPECT_TRUE(window.CatalogConfigured());
        EXPECT_EQ(window.TabView->count(), 6);
        EXPECT_EQ(window.GetActiveViewId(), vkHot);
        ASSERT_NE(window.Sources(), nullptr);
        ASSERT_EQ(window.Sources()->Count(), 1);
        // The main driver serves the source: one logon only.
        EXPECT_EQ(window.Sources()->Items(0)->Driver.get(), window.MainDriver());
        EXPECT_EQ(Logons, 1);
        window.close();
    }
    // ReadCatalogState fills both variables; the GUID it finds is the one the router connects to
    // below.
    uint8_t state = 0;
    Rtl::TGUID catalog{};
    ReadCatalogState(dir, state, catalog, nullptr);
    EXPECT_EQ(state, DbCatalogComplete);
    // It opens again at once: no session or lock was left behind.
    TQoRouter router(*Configuration);
    TQoRouter::SetGlobal(&router);
    auto session = router.Connect(catalog, "Check", 0, false, 0);
    TTxnSystemCatalogInfo info;
    router.Execute(session.get(), info, false);
    EXPECT_EQ(info.State, DbCatalogComplete);
    router.Disconnect(session);
    TQoRouter::SetGlobal(nullptr);
}

TEST_F(DlgMainStartupTest, ADamagedCatalogIsSetAsideWhenTheUserAgrees) {
    std::string dir = MakeCatalog();
    Rtl::DeleteFile(dir + "Tsm.dat");
    // The question comes up inside Start, so its answer has to be queued before the call.
    Win::HeadlessNotifier().QueueAnswer(Win::IDYES);
    TPelmaraOL window;
    Start(window);
    auto messages = Win::HeadlessNotifier().Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].Text.find("missing or corrupted files"), std::string::npos);
    // The delimiter is cut off first so that the suffix joins the folder's own name: "catalog/"
    // becomes "catalog.damaged", a sibling folder, and not "catalog/.damaged" inside it.
    std::string aside = Rtl::ExcludeTrailingPathDelimiter(dir) + ".damaged";
    EXPECT_TRUE(Rtl::FileExists(aside + "/Catalog.CFG"));
    window.close();
}

TEST_F(DlgMainStartupTest, ADamagedCatalogRefusedEndsTheStart) {
    std::string dir = MakeCatalog();
    Rtl::DeleteFile(dir + "Tsm.dat");
    Win::HeadlessNotifier().QueueAnswer(Win::IDNO);
    TPelmaraOL window;
    EXPECT_FALSE(Start(window));
    auto messages = Win::HeadlessNotifier().Messages();
    // The first message is the question that IDNO answers, the second tells why the start ends.
    // The exact count also shows that nothing more was asked after the refusal.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].Text, "Required files are missing from the Catalog at \"" + dir + "\".");
    // After a refusal the configuration file is still at its old path, so the folder was not moved
    // aside.
    EXPECT_TRUE(Rtl::FileExists(dir + "Catalog.CFG"));
}

TEST_F(DlgMainStartupTest, TheActionsDriveTheMenuBarToolBarContextMenusAndKeys) {
    MakeCatalog();
    TPelmaraOL window;
    ASSERT_TRUE(Start(window)) << "start-up did not complete";
    TActions* actions = window.Actions();
    ASSERT_NE(actions, nullptr);
    QStringList menus;
    // The search goes through all descendants of the tool bar, so the object name's prefix picks
    // out the menu buttons. The list is compared in order, and the texts include the "&" that
    // marks each access key.
    for (QToolButton* button : window.ToolBarMenu->findChildren<QToolButton*>())
        if (button->objectName().startsWith("ButtonMT")) menus << button->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Tools", "Hel&p"}));
    EXPECT_TRUE(window.ToolBarButton->actions().contains(actions->Action("AToolsSendReceive_Toolbar")));
    auto* view = dynamic_cast<TCltViewFolder*>(CurrentView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->PopupMenu.data(), actions->PopupFolderTree);
    ASSERT_NE(view->List(), nullptr);
    EXPECT_EQ(view->List()->PopupMenu.data(), actions->PopupSummaryList);

    // Alt+F9 in the Hot view is the correspondents-only button.
    ASSERT_EQ(window.GetActiveViewId(), vkHot);
    // The state is compared with what it was before the key press, so the test holds whichever way
    // the button starts.
    const bool before = window.CorrespondentsOnly();
    view->Tree()->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F9, Qt::AltModifier);
    // The event goes to the widget with the focus, or to the tree when the application has none.
    // sendEvent delivers it before it returns, so the result can be checked on the next line.
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : view->Tree(), &press);
    EXPECT_NE(window.CorrespondentsOnly(), before);

    // The text size goes to the preview and into the settings.
    ASSERT_NE(CurrentBody, nullptr);
    EXPECT_TRUE(actions->Execute("AViewFontSize4"));
    EXPECT_EQ(Configuration->UIStateHtmlDefFont->GetAsInteger(), 4);
    // The checked states are refreshed here before they are read; size 4 has to be marked and size
    // 2 not, as the sizes exclude each other.
    actions->UpdateActions();
    EXPECT_TRUE(actions->State("AViewFontSize4").Checked);
    EXPECT_FALSE(actions->State("AViewFontSize2").Checked);
    window.close();
}

// Damage that an earlier run met keeps the catalog closed with its words, and the rebuild is
// offered at once; agreed to, the start completes on the rebuilt catalog.
TEST_F(DlgMainStartupTest, ACatalogFoundDamagedIsOfferedTheRebuild) {
    std::string dir = MakeCatalog();
    const std::string damage = "The catalog is damaged: a record of \"Tsm.dat\" cannot be read.";
    // The note stands in for the earlier run: its text has to come back word for word as the first
    // message.
    Rtl::WriteFileAtomic(dir + DbDamageNoteName, damage);
    // The answers are used in the order they are queued: IDOK closes the damage message, IDYES
    // agrees to the rebuild.
    Win::HeadlessNotifier().QueueAnswer(Win::IDOK);
    Win::HeadlessNotifier().QueueAnswer(Win::IDYES);
    TPelmaraOL window;
    EXPECT_TRUE(Start(window));
    auto messages = Win::HeadlessNotifier().Messages();
    // Only the first two messages are fixed; the rebuild and the start after it may add others.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].Text, damage);
    EXPECT_EQ(messages[1].Text, "You have requested that the Catalog be rebuilt. Proceed with rebuild?");
    EXPECT_FALSE(Rtl::FileExists(dir + DbDamageNoteName));
    window.close();
}
