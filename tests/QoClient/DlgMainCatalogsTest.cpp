// Catalogs of several profiles: the sample profile's, then a profile of one's own mail made as a
// user makes it, each started in the whole window as a new user would.

#include "DlgMain.h"

#include "CltActions.h"
#include "CltCatalogPlace.h"
#include "DlgCatalogs.h"
#include "DbStartup.h"
#include "JubGlobal.h"
#include "QoGlobal.h"
#include "TxnSystem.h"

#include "MainWindowStart.h"
#include "RtlFiles.h"
#include "SampleProfile.h"
#include "TestSupport.h"
#include "WinNotifier.h"
#include "WinRegistry.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Outlook's setup values tell the mail setup; without them the program takes Internet-only mail,
// whose catalogs all share one name.
void ForgetOutlookSetup() {
    Win::Registry(Win::HKEY_LOCAL_MACHINE).DeleteKey("SOFTWARE\\Classes\\Outlook.Application");
}

class DlgMainCatalogsTest : public TNewSampleUserTest {
protected:
    // The sample profile's first start makes its catalog; answers its GUID.
    static Rtl::TGUID StartOnTheSample() {
        TPelmaraOL window;
        EXPECT_TRUE(StartMainWindow(window));
        EXPECT_TRUE(window.CatalogConfigured());
        Rtl::TGUID catalog = window.CatalogGuid();
        window.close();
        return catalog;
    }

    static void MakeMine() { SampleProfile::MakeOwn("Mine", TestSupport::DataPath("mail/sample/Projects")); }

    static std::string PathOf(const Rtl::TGUID& catalog) {
        return Rtl::IncludeTrailingPathDelimiter(Configuration->GetCatalogPath(catalog));
    }

    static size_t TakeOverQuestions() {
        size_t asked = 0;
        for (const Win::TRecordedMessage& message : Win::HeadlessNotifier().Messages())
            asked += message.Text.find("made for another message store") != std::string::npos ||
                     message.Text.find("is not the store that the catalog was made for") != std::string::npos;
        return asked;
    }
};

}  // namespace

TEST_F(DlgMainCatalogsTest, AProfileOfOnesOwnGetsACatalogInAFolderOfItsName) {
    Rtl::TGUID sample = StartOnTheSample();
    MakeMine();
    TPelmaraOL window;
    ASSERT_TRUE(StartMainWindow(window));
    ASSERT_TRUE(window.CatalogConfigured());
    EXPECT_NE(window.CatalogGuid(), sample);
    EXPECT_EQ(PathOf(window.CatalogGuid()), DefaultCatalogDirectory("Mine"));
    EXPECT_EQ(PathOf(sample), DefaultCatalogDirectory("Sample")) << "the sample's catalog stays its own";
    EXPECT_EQ(TakeOverQuestions(), 0u);
    window.close();
}

// Internet-only mail names every store's catalog alike, so the second store finds the first one's
// catalog at its default place: the user decides whether it is taken over.
TEST_F(DlgMainCatalogsTest, AnotherStoresCatalogRefusedGivesANewCatalogBesideIt) {
    ForgetOutlookSetup();
    Rtl::TGUID sample = StartOnTheSample();
    std::string shared = PathOf(sample);
    MakeMine();
    ForgetOutlookSetup();
    Win::HeadlessNotifier().Clear();
    Win::HeadlessNotifier().QueueAnswer(Win::IDNO);
    TPelmaraOL window;
    ASSERT_TRUE(StartMainWindow(window));
    ASSERT_TRUE(window.CatalogConfigured());
    EXPECT_EQ(TakeOverQuestions(), 1u);
    EXPECT_NE(window.CatalogGuid(), sample);
    EXPECT_EQ(PathOf(window.CatalogGuid()), Rtl::ExcludeTrailingPathDelimiter(shared) + " 2/");
    EXPECT_EQ(PathOf(sample), shared) << "the sample's catalog stays its own";
    window.close();
}

TEST_F(DlgMainCatalogsTest, AnotherStoresCatalogIsTakenOverWhenTheUserSaysSo) {
    ForgetOutlookSetup();
    Rtl::TGUID sample = StartOnTheSample();
    MakeMine();
    ForgetOutlookSetup();
    Win::HeadlessNotifier().Clear();
    Win::HeadlessNotifier().QueueAnswer(Win::IDYES);
    TPelmaraOL window;
    ASSERT_TRUE(StartMainWindow(window));
    ASSERT_TRUE(window.CatalogConfigured());
    EXPECT_EQ(TakeOverQuestions(), 1u) << "asked once";
    EXPECT_EQ(window.CatalogGuid(), sample);
    window.close();
}

// ---- The File menu's catalog commands

namespace {

std::vector<std::string> MenuTexts(QMenu& menu) {
    std::vector<std::string> texts;
    for (QAction* item : menu.actions())
        if (!item->isSeparator()) texts.push_back(item->text().toStdString());
    return texts;
}

}  // namespace

TEST_F(DlgMainCatalogsTest, CatalogsFindsTheOpenCatalogAndNewCatalogMakesAnotherForTheStore) {
    TPelmaraOL window;
    ASSERT_TRUE(StartMainWindow(window));
    Rtl::TGUID first = window.CatalogGuid();
    TActions* actions = TActions::Global();
    ASSERT_NE(actions, nullptr);
    std::vector<std::string> file = MenuTexts(*actions->MTFile);
    for (const char* text : {"&Catalogs...", "&New Organizer Catalog"})
        EXPECT_NE(std::find(file.begin(), file.end(), text), file.end()) << text;

    // OK on the open catalog's folder, as the dialog proposes it; the dialog does not call the open
    // catalog missing.
    Win::HeadlessNotifier().Clear();
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<TFormCatalogs*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Catalogs");
        auto* text = dialog->findChild<QLabel*>("LabelText");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text().indexOf("cannot find"), -1) << text->text().toStdString();
        dialog->OkClick();
        if (dialog->isVisible()) dialog->reject();
    });
    actions->Action("AFileCatalogs")->trigger();
    EXPECT_TRUE(Win::HeadlessNotifier().Messages().empty()) << Win::HeadlessNotifier().Messages().front().Text;
    EXPECT_EQ(window.CatalogGuid(), first);

    // The wizard (unattended here, as its defaults make it) makes a new catalog beside the open one.
    std::string firstPath = PathOf(first);
    actions->Action("AFileNewCatalog")->trigger();
    EXPECT_TRUE(Win::HeadlessNotifier().Messages().empty()) << Win::HeadlessNotifier().Messages().front().Text;
    ASSERT_TRUE(window.CatalogConfigured());
    EXPECT_NE(window.CatalogGuid(), first);
    EXPECT_EQ(PathOf(window.CatalogGuid()), Rtl::ExcludeTrailingPathDelimiter(firstPath) + " 2/");
    uint8_t state = 0;
    Rtl::TGUID found{};
    ReadCatalogState(firstPath, state, found, nullptr);
    EXPECT_EQ(state, DbCatalogComplete) << "the first catalog is left as it was";
    window.close();
}
