#include <gtest/gtest.h>

#include "CltSupportLog.h"
#include "JubGlobal.h"
#include "JubTreeView.h"
#include "QoLogViewer.h"
#include "RtlFiles.h"
#include "TestSupport.h"
#include "WinRegistry.h"

namespace {

// Top-level texts of the tree, each followed by its children's texts.
std::vector<std::string> Shape(TJubTreeViewNodes& nodes) {
    std::vector<std::string> shape;
    for (int i = 0; i < nodes.Count(); ++i) {
        TJubTreeViewNode* entry = nodes.Item(i);
        shape.push_back(entry->Text() + (entry->Bold() ? " [b]" : ""));
        for (int k = 0; k < entry->Count(); ++k) shape.push_back("  > " + entry->Item(k)->Text());
    }
    return shape;
}

TEST(QoLogViewerTest, TwoRunsOfTheSyncLogShowTheNewerFirst) {
    std::string dir = TestSupport::MakeTempDir("logviewer");
    Rtl::WriteFileAtomic(dir + "Synchronize.OLD", " stray line\nRun 1 started\n  folder Inbox\nRun 1 ended\n");
    Rtl::WriteFileAtomic(dir + "Synchronize.log", "Run 2 started\n  folder Projects\n\n  after an empty line\n");
    TFormQoLogViewer viewer;
    viewer.LoadLog(dir + "Synchronize.log", dir + "Synchronize.OLD", true, true);
    EXPECT_EQ(Shape(viewer.Tree().Items()),
              (std::vector<std::string>{"Run 2 started [b]", "  >   folder Projects", "  > ", "  >   after an empty line",
                                        "Run 1 ended [b]", "Run 1 started [b]", "  >   folder Inbox"}));

    TFormQoLogViewer inOrder;
    inOrder.LoadLog(dir + "Synchronize.log", dir + "Synchronize.OLD", false, false);
    EXPECT_EQ(inOrder.Tree().Items().Item(0)->Text(), "Run 1 started");
    TFormQoLogViewer missing;
    missing.LoadLog(dir + "none.log", dir + "none.OLD", true, true);
    EXPECT_EQ(missing.Tree().Items().Count(), 0);
}

TEST(QoLogViewerTest, TheCurrentRunIsOneEntryAndThePopupFollowsTheSelection) {
    TFormQoLogViewer viewer;
    viewer.AddLines({"Synchronize started", "Inbox: 3 added", "Projects: 1 changed"}, "", true, true, " ");
    ASSERT_EQ(viewer.Tree().Items().Count(), 1);
    TJubTreeViewNode* entry = viewer.Tree().Items().Item(0);
    EXPECT_EQ(entry->Count(), 2);
    viewer.Tree().SetSelected(entry);
    EXPECT_TRUE(viewer.CanExpandSelected());
    EXPECT_FALSE(viewer.CanCollapseSelected());
    viewer.ExpandSelected();
    EXPECT_TRUE(entry->Expanded());
    viewer.Tree().SetSelected(entry->Item(1));
    EXPECT_FALSE(viewer.CanExpandSelected());
    EXPECT_TRUE(viewer.CanCollapseSelected());
    viewer.CollapseSelected();
    EXPECT_FALSE(entry->Expanded());
    EXPECT_EQ(viewer.Tree().Selected(), entry);
}

class CltSupportLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        for (Win::TRegRoot root : {Win::HKEY_CLASSES_ROOT, Win::HKEY_CURRENT_USER, Win::HKEY_LOCAL_MACHINE})
            Win::SetRegistry(root, std::make_unique<Win::TWinRegistry>());
        FDir = TestSupport::MakeTempDir("supportlog");
        ExceptionHandler->ErrorLogName = FDir + "Error.log";
        ExceptionHandler->ErrorLogBackupName = FDir + "Error.OLD";
    }
    void TearDown() override {
        for (Win::TRegRoot root : {Win::HKEY_CLASSES_ROOT, Win::HKEY_CURRENT_USER, Win::HKEY_LOCAL_MACHINE})
            Win::SetRegistry(root, nullptr);
        JubGlobalFinalize();
    }
    std::vector<std::string> Report() {
        {
            TCltSupportLog log(FDir + "Support.log");
            log.WriteReport({});
        }
        return Rtl::SplitLines(Rtl::ReadFileText(FDir + "Support.log"));
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string FDir;
};

TEST_F(CltSupportLogTest, ReportSectionsWithRegistryTreesAndTheErrorLog) {
    Win::TWinRegistry& user = Win::Registry(Win::HKEY_CURRENT_USER);
    const std::string key = "Software\\Brumel\\Tavrin Organizer\\1.0";
    user.WriteString(key, "LastCatalog", "{0A}");
    user.WriteInteger(key + "\\Sync\\Details", "Level", 2);
    Win::Registry(Win::HKEY_CLASSES_ROOT).WriteString("Outlook.Application", "", "Outlook");
    Rtl::WriteFileAtomic(FDir + "Error.log", "Error one\n");
    Rtl::WriteFileAtomic(FDir + "Support.log", "an old report that must go\n");

    std::vector<std::string> lines = Report();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Tavrin Organizer Support Log (", 0), 0u);
    EXPECT_FALSE(Has(lines, "an old report that must go"));
    EXPECT_EQ(lines[1], "Version Information");
    EXPECT_EQ(lines[2].rfind("     " + Rtl::ProgramFileName() + " - ", 0), 0u);
    EXPECT_TRUE(Has(lines, "Error Log"));
    EXPECT_TRUE(Has(lines, "   Error one"));
    EXPECT_TRUE(Has(lines, "Registry - Tavrin Organizer"));
    EXPECT_TRUE(Has(lines, " HKEY_CURRENT_USER\\" + key));
    EXPECT_TRUE(Has(lines, "        LastCatalog={0A}"));
    EXPECT_TRUE(Has(lines, "        Sync"));
    EXPECT_TRUE(Has(lines, "                Details"));
    EXPECT_TRUE(Has(lines, "                        Level=2"));  // two levels below the section's key
    // The product's machine keys are missing; the later sections are still there.
    EXPECT_TRUE(Has(lines, " HKEY_LOCAL_MACHINE\\" + key));
    EXPECT_TRUE(Has(lines, "Registry - MKDE"));
    EXPECT_TRUE(Has(lines, "Registry - Outlook Object Library"));
    EXPECT_TRUE(Has(lines, "        =Outlook"));
}

}  // namespace
