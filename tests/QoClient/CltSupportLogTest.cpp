/*
 * Checks the log viewer and the support log that it can display. The viewer tests feed files or
 * lines to TFormQoLogViewer and compare its tree: a line without indentation opens an entry and an
 * indented one becomes a child of the entry before it. The report tests fill registry keys and an
 * error log, let TCltSupportLog write its report and look for whole lines in the file. The last
 * test joins both halves, taking 20000 logged exceptions through the error log, the viewer and the
 * support log.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "CltSupportLog.h"
#include "JubExceptions.h"
#include "JubGlobal.h"
#include "JubTreeView.h"
#include "QoLogViewer.h"
#include "RtlFiles.h"
#include "TestSupport.h"
#include "WinRegistry.h"

#include <filesystem>

namespace {

// Top-level texts of the tree, each followed by its children's texts.
std::vector<std::string> Shape(TJubTreeViewNodes& nodes) {
    // Child texts keep their own leading blanks after the "  > " mark, so a line "  folder Inbox"
    // shows up as "  >   folder Inbox". Bold is noted for top-level entries only.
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
    // The first line is indented but has no entry before it to belong to, so it must be missing
    // from the tree.
    Rtl::WriteFileAtomic(dir + "Synchronize.OLD", " stray line\nRun 1 started\n  folder Inbox\nRun 1 ended\n");
    // An empty line does not end an entry: it becomes an empty child, and the indented line after
    // it still joins "Run 2 started".
    Rtl::WriteFileAtomic(dir + "Synchronize.log", "Run 2 started\n  folder Projects\n\n  after an empty line\n");
    TFormQoLogViewer viewer;
    viewer.LoadLog(dir + "Synchronize.log", dir + "Synchronize.OLD", true, true);
    // The backup is read as the older part. Newest first turns round the order of the entries but
    // not of the children within an entry, which stay in file order.
    EXPECT_EQ(
        Shape(viewer.Tree().Items()),
        (std::vector<std::string>{"Run 2 started [b]", "  >   folder Projects", "  > ", "  >   after an empty line",
                                  "Run 1 ended [b]", "Run 1 started [b]", "  >   folder Inbox"}));

    TFormQoLogViewer inOrder;
    inOrder.LoadLog(dir + "Synchronize.log", dir + "Synchronize.OLD", false, false);
    EXPECT_EQ(inOrder.Tree().Items().Item(0)->Text(), "Run 1 started");
    TFormQoLogViewer missing;
    // Files that do not exist give an empty tree and no exception.
    missing.LoadLog(dir + "none.log", dir + "none.OLD", true, true);
    EXPECT_EQ(missing.Tree().Items().Count(), 0);
}

TEST(QoLogViewerTest, LinesAddedInTwoGoesContinueTheLastEntry) {
    struct TCase {
        bool NewestFirst;
        std::vector<std::string> Shape;
    } cases[] = {
        {true, {"D", "C", "  >  c1", "B", "  >  b1", "A", "  >  a1"}},
        {false, {"A", "  >  a1", "B", "  >  b1", "C", "  >  c1", "D"}},
    };
    for (const TCase& c : cases) {
        TFormQoLogViewer viewer;
        // The first call ends with the entry B and the second starts with its child " b1". When
        // the newest comes first, B is then the top row, so the continued entry has to be found
        // there and not at the bottom. " dropped" has no entry to join.
        viewer.AddLines({" dropped", "A", " a1", "B"}, "", c.NewestFirst, false, "");
        viewer.AddLines({" b1", "C", " c1", "D"}, "", c.NewestFirst, false, "");
        EXPECT_EQ(Shape(viewer.Tree().Items()), c.Shape) << c.NewestFirst;
    }
}

TEST(QoLogViewerTest, TheCurrentRunIsOneEntryAndThePopupFollowsTheSelection) {
    TFormQoLogViewer viewer;
    // With " " as the last argument, the two lines without indentation become children of the
    // first. With an empty string, as in the test above, they would open entries of their own.
    viewer.AddLines({"Synchronize started", "Inbox: 3 added", "Projects: 1 changed"}, "", true, true, " ");
    ASSERT_EQ(viewer.Tree().Items().Count(), 1);
    TJubTreeViewNode* entry = viewer.Tree().Items().Item(0);
    EXPECT_EQ(entry->Count(), 2);
    viewer.Tree().SetSelected(entry);
    EXPECT_TRUE(viewer.CanExpandSelected());
    EXPECT_FALSE(viewer.CanCollapseSelected());
    viewer.ExpandSelected();
    EXPECT_TRUE(entry->Expanded());
    // A child has nothing to expand, but collapsing from it closes its parent and moves the
    // selection there, since the child is no longer visible.
    viewer.Tree().SetSelected(entry->Item(1));
    EXPECT_FALSE(viewer.CanExpandSelected());
    EXPECT_TRUE(viewer.CanCollapseSelected());
    viewer.CollapseSelected();
    EXPECT_FALSE(entry->Expanded());
    EXPECT_EQ(viewer.Tree().Selected(), entry);
}

// Gives each test new registry roots and points the global ExceptionHandler's log and backup at a
// temporary directory, where the tests also write the support log.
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
        // Undoes SetUp in reverse: the registries go first, the globals last.
        for (Win::TRegRoot root : {Win::HKEY_CLASSES_ROOT, Win::HKEY_CURRENT_USER, Win::HKEY_LOCAL_MACHINE})
            Win::SetRegistry(root, nullptr);
        JubGlobalFinalize();
    }
    // The inner block destroys the log object before the file is read, so nothing can still be
    // waiting in an open writer.
    std::vector<std::string> Report() {
        {
            TCltSupportLog log(FDir + "Support.log");
            log.WriteReport({});
        }
        return Rtl::SplitLines(Rtl::ReadFileText(FDir + "Support.log"));
    }
    // Compares whole lines, so the expected indentation is tested along with the text.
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
    // rfind with position 0 can match only at the start, which makes it a prefix test; what
    // follows the bracket is left open.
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
    // Each registry level is indented by 8 more blanks: Sync at 8, Details at 16 and its value
    // Level at 24.
    EXPECT_TRUE(Has(lines, "                        Level=2"));  // two levels below the section's key
    // The product's machine keys are missing; the later sections are still there.
    EXPECT_TRUE(Has(lines, " HKEY_LOCAL_MACHINE\\" + key));
    EXPECT_TRUE(Has(lines, "Registry - MKDE"));
    EXPECT_TRUE(Has(lines, "Registry - Outlook Object Library"));
    // A key's default value has no name, so its line begins with the equals sign.
    EXPECT_TRUE(Has(lines, "        =Outlook"));
}

TEST_F(CltSupportLogTest, ALargeErrorLogShowsEveryEntryNewestFirstOrInFileOrder) {
    // The backup cannot be written, so the log is never moved aside and keeps growing.
    ExceptionHandler->ErrorLogBackupName = FDir + "missing/Error.OLD";
    const int count = 20000;
    for (int i = 1; i <= count; ++i)
        ExceptionHandler->LogException(EJubError("Cannot read folder " + std::to_string(i)), true);
    const std::string log = FDir + "Error.log";
    // 1500000 bytes over 20000 entries is 75 each, so a log that had been moved aside or cut short
    // on the way would fall below this.
    ASSERT_GT(std::filesystem::file_size(log), 1'500'000u);
    // The logged text is indented by 3 and carries a full stop that the exception's own message
    // lacks.
    auto message = [](int i) { return "   Cannot read folder " + std::to_string(i) + "."; };

    // An entry is the date line; its message lines and the blank line before the next entry are its children.
    TFormQoLogViewer newest;
    newest.LoadLog(log, ExceptionHandler->ErrorLogBackupName, true, true);
    TJubTreeViewNodes& nodes = newest.Tree().Items();
    ASSERT_EQ(nodes.Count(), count);
    // Row r holds entry count - r: row 0 shows 20000, row 10000 shows 10000 and row 19999 shows 1.
    // The newest entry has one child fewer because no later entry has added its blank line yet.
    struct TCase {
        int Row, Number, Children;
    } cases[] = {{0, count, 2}, {1, count - 1, 3}, {count / 2, count / 2, 3}, {count - 1, 1, 3}};
    for (const TCase& c : cases) {
        TJubTreeViewNode* entry = nodes.Item(c.Row);
        EXPECT_TRUE(entry->Bold()) << c.Row;
        EXPECT_EQ(entry->Count(), c.Children) << c.Row;
        EXPECT_EQ(entry->Item(0)->Text(), message(c.Number)) << c.Row;
        EXPECT_EQ(entry->Item(1)->Text().rfind("   EJubError in ", 0), 0u) << c.Row;
    }
    // The view shows the same rows, and every entry expanded.
    newest.ExpandAll();
    newest.show();
    // The view has to handle its show and layout events before indexAt can answer by position.
    QApplication::processEvents();
    QAbstractItemModel& model = *newest.Tree().model();
    ASSERT_EQ(model.rowCount(), count);
    for (int row : {0, count - 1}) {
        QModelIndex entry = model.index(row, 0);
        EXPECT_TRUE(newest.Tree().isExpanded(entry)) << row;
        EXPECT_EQ(model.index(0, 0, entry).data().toString().toStdString(), nodes.Item(row)->Item(0)->Text());
    }
    EXPECT_EQ(newest.Tree().indexAt(QPoint(2, 2)), model.index(0, 0)) << "the newest entry is on top";

    TFormQoLogViewer inOrder;
    inOrder.LoadLog(log, "", false, false);
    ASSERT_EQ(inOrder.Tree().Items().Count(), count);
    EXPECT_EQ(inOrder.Tree().Items().Item(0)->Item(0)->Text(), message(1));
    EXPECT_EQ(inOrder.Tree().Items().Item(count - 1)->Item(0)->Text(), message(count));
    EXPECT_FALSE(inOrder.Tree().Items().Item(0)->Bold());

    // The support log holds the whole error log as children of its "Error Log" entry.
    Report();
    TFormQoLogViewer support;
    support.LoadLog(FDir + "Support.log", "", false, true);
    TJubTreeViewNode* errors = nullptr;
    for (int i = 0; i < support.Tree().Items().Count(); ++i)
        if (support.Tree().Items().Item(i)->Text() == "Error Log") errors = support.Tree().Items().Item(i);
    ASSERT_NE(errors, nullptr);
    int messages = 0;
    // Of the 6 blanks, 3 come from the error log itself and 3 are added by the report, as "
    // Error one" shows in the test above.
    for (int k = 0; k < errors->Count(); ++k)
        if (errors->Item(k)->Text().rfind("      Cannot read folder ", 0) == 0) ++messages;
    EXPECT_EQ(messages, count);
}

}  // namespace
