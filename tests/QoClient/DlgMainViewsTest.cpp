// The main window on the sample profile with a fresh catalog: the program makes the catalog at
// its first start, its first synchronisation fills it, and the window's views and lists show it.

#include "DlgMain.h"
#include "DlgSync.h"
#include "DlgSyncStatus.h"

#include "CltListSummary.h"
#include "CltPanel.h"
#include "CltSplitter.h"
#include "CltStatusBarView.h"
#include "CltSources.h"
#include "CltSummaryLayout.h"
#include "CltTableSummary.h"
#include "CltViewFolder.h"
#include "CltViewTabs.h"
#include "MainWindowStart.h"
#include "SampleProfile.h"
#include "Screenshots.h"

#include "DbStartup.h"
#include "MdoDriver.h"
#include "JubGlobal.h"
#include "JubHeader.h"
#include "JubTreeView.h"
#include "JubVirtualListBox.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "TxnSystem.h"

#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "RtlCollation.h"
#include "RtlText.h"
#include "TestSupport.h"
#include "WinNotifier.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QEventLoop>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

std::vector<std::string> NodeTexts(TCltViewFolder& view) {
    std::vector<std::string> texts;
    for (TJubTreeViewNode* node : view.Tree()->Items().AllNodes()) texts.push_back(node->Text());
    return texts;
}

// Every test starts as a new user would: no catalog registered, the profile made anew.
class DlgMainViewsTest : public TNewSampleUserTest {
protected:
    // Shows the window and runs the loop until its start-up completed or it closed.
    static bool Start(TPelmaraOL& window) {
        window.resize(900, 600);
        return StartMainWindow(window);
    }

    // Started on the fresh profile, the window makes its catalog and fills it by its first
    // synchronisation.
    static void StartAndSynchronise(TPelmaraOL& window) {
        ASSERT_TRUE(Start(window));
        ASSERT_TRUE(window.CatalogConfigured());
        ASSERT_EQ(window.Sources()->Count(), 1);
    }

    // Runs the loop until the content's deferred display ran.
    static void WaitForDisplay(TCltContent& content) {
        while (content.DisplayPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Makes the view the active one as a click into its tree does, and selects the node.
    static void SelectFolder(TCltViewFolder& view, const std::string& text) {
        view.Show();
        view.Activate();
        TJubTreeViewNode* node = FindNode(view, text);
        ASSERT_NE(node, nullptr) << text;
        view.Tree()->SetSelected(node);
        WaitForDisplay(view);
    }

    static TJubTreeViewNode* FindNode(TCltViewFolder& view, const std::string& text) {
        for (TJubTreeViewNode* node : view.Tree()->Items().AllNodes())
            if (node->Text() == text) return node;
        return nullptr;
    }

    static void Key(TCltListSummary& list, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(list.ListBox(), &press);
    }

    // The list the user sees: the one on top in the list pane.
    static QWidget* ShownList(TPelmaraOL& window) {
        QWidget* top = window.PanelList->childAt(window.PanelList->rect().center());
        while (top && top->parentWidget() != window.PanelList) top = top->parentWidget();
        return top;
    }
};

std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

// A tab chosen before the first start makes a view there and then; the start frees it with the
// other contents and shows the first tab's view in its place.
TEST_F(DlgMainViewsTest, AViewMadeBeforeTheStartIsForgottenWithTheContentsItFrees) {
    TPelmaraOL window;
    window.BuildViewTabs();
    window.SelectViewTab(4);
    ASSERT_NE(window.TabViewContent(), nullptr);
    ASSERT_TRUE(Start(window));
    EXPECT_EQ(window.TabView->currentIndex(), 0);
    ASSERT_NE(window.TabViewContent(), nullptr);
    EXPECT_EQ(window.TabViewContent()->ViewKind, vkHot);
    window.close();
}

TEST_F(DlgMainViewsTest, FolderTreesShowTheDefaultAndTheStoreFoldersWithTheirCounts) {
    TPelmaraOL window;
    StartAndSynchronise(window);
    TCltViewFolder* hot = window.ViewOfKind(vkHot);
    TCltViewFolder* myFolders = window.ViewOfKind(vkMyFolders);
    ASSERT_NE(hot, nullptr);
    ASSERT_NE(myFolders, nullptr);
    EXPECT_EQ(window.ActiveView(), hot);
    std::vector<std::string> hotTexts = NodeTexts(*hot);
    ASSERT_EQ(hotTexts.size(), 5u);
    // In the folder order, as the Date view shows them.
    EXPECT_EQ(hotTexts[0].rfind("New Since ", 0), 0u) << hotTexts[0];
    EXPECT_EQ(std::vector<std::string>(hotTexts.begin() + 1, hotTexts.end()),
              (std::vector<std::string>{"Today", "Yesterday", "This Week", "Last Week"}));
    EXPECT_EQ(hot->Tree()->parentWidget(), window.PanelView);

    // The store's folders arrived while the window ran, with their unread counts.
    std::vector<std::string> texts = NodeTexts(*myFolders);
    for (const char* text :
         {"Sample Folders", "Deleted Items", "Drafts", "Inbox  (7)", "Outbox", "Projects  (2)", "Sent Items"})
        EXPECT_TRUE(Contains(texts, text)) << text << " in " << Joined(texts);
    EXPECT_EQ(myFolders->Tree()->parentWidget(), window.PanelMyFolders);
    window.close();
}

TEST_F(DlgMainViewsTest, SelectingAFolderShowsItsListInTheCatalogsOrderSortedAndDrivenByKeys) {
    TPelmaraOL window;
    StartAndSynchronise(window);
    TCltViewFolder* myFolders = window.ViewOfKind(vkMyFolders);
    SelectFolder(*myFolders, "Inbox  (7)");
    ASSERT_EQ(window.ActiveView(), myFolders);
    EXPECT_EQ(window.GetActiveViewId(), vkMyFolders);
    EXPECT_EQ(window.LabelFolderName->text().toStdString(), "Inbox");
    EXPECT_EQ(window.StatusBar->PanelText(0), "24 messages");

    TCltListSummary* list = myFolders->List();
    WaitForDisplay(*list);
    EXPECT_EQ(ShownList(window), list->Panel()) << "the active view's list is the one on top";
    ASSERT_EQ(list->ListBox()->ItemCount(), 24);
    std::vector<double> dates;
    for (int row = 0; row < 24; ++row) dates.push_back(list->Table()->GetItem(row)->Date);
    EXPECT_TRUE(std::is_sorted(dates.rbegin(), dates.rend())) << "newest first";
    EXPECT_EQ(list->ListBox()->ItemIndex(), 0);

    TJubHeaderModel& header = list->Header()->Model();
    int subject = 0;
    while (header.GetSection(subject)->Tag() != soSubject) ++subject;
    header.SetSelectedSection(subject);
    std::vector<std::string> subjects;
    for (int row = 0; row < 24; ++row) {
        TTxnDataSummary* summary = list->Table()->GetItem(row);
        subjects.push_back(Rtl::UserCollationKey(summary->Subject().substr(size_t(summary->SubjectPrefixLength))));
    }
    EXPECT_TRUE(std::is_sorted(subjects.begin(), subjects.end())) << "in the user's collation";

    Key(*list, Qt::Key_Home);
    EXPECT_EQ(list->ListBox()->ItemIndex(), 0);
    Key(*list, Qt::Key_Down);
    EXPECT_EQ(list->ListBox()->ItemIndex(), 1);
    Key(*list, Qt::Key_End);
    EXPECT_EQ(list->ListBox()->ItemIndex(), 23);
    EXPECT_EQ(list->SelectedCount(), 1);
    SaveScreenshot(window, "MainWindowSampleInbox");
    window.close();
}

TEST_F(DlgMainViewsTest, TabsSwitchViewsAndTheirButtonsAndTheFiltersReachTheViews) {
    TPelmaraOL window;
    StartAndSynchronise(window);
    window.SplitterMain->SetPosition(320);
    struct Case {
        int Tab;
        TCltViewKind Kind;
        const char* Label;
        bool CorrespondentsOnly, NameProperties, FilterUnread, Search;
    } cases[] = {
        {2, vkBulkMail, "Bulk Mail", false, true, true, false},
        {3, vkDate, "Date", false, false, false, false},
        {4, vkAttachment, "Attachment", false, false, false, false},
        {5, vkNewSearch, "Search", false, false, false, true},
        {1, vkCorrespondent, "Correspondent", false, true, true, false},
        {0, vkHot, "Hot", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        window.TabView->setCurrentIndex(c.Tab);
        TCltViewFolder* view = window.TabViewContent();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->ViewKind, c.Kind);
        EXPECT_EQ(window.ActiveView(), view);
        EXPECT_EQ(window.ViewOfKind(c.Kind), view);
        EXPECT_EQ(window.LabelView->text().toStdString(), c.Label);
        EXPECT_EQ(window.ButtonCorrespondentsOnly->isVisibleTo(&window), c.CorrespondentsOnly);
        EXPECT_EQ(window.ButtonNameProperties->isVisibleTo(&window), c.NameProperties);
        EXPECT_EQ(window.ButtonFilterUnread->isVisibleTo(&window), c.FilterUnread);
        EXPECT_EQ(window.PanelSearch->isVisibleTo(&window), c.Search);
        EXPECT_EQ(ShownList(window), view->List()->Panel());
        EXPECT_EQ(window.LabelFolderName->text().toStdString(), view->GetCaption());
    }
    // A narrow pane cuts a name view's label to the room before its buttons, and shows it whole again
    // when widened.
    window.TabView->setCurrentIndex(1);
    window.SplitterMain->SetPosition(TPelmaraOL::MainSplitterMinimum);
    QApplication::processEvents();
    QString cut = window.LabelView->text();
    EXPECT_NE(cut, "Correspondent");
    EXPECT_LE(window.LabelView->fontMetrics().horizontalAdvance(cut),
              window.ButtonNameProperties->x() - 3 - window.LabelView->x());
    window.SplitterMain->SetPosition(320);
    QApplication::processEvents();
    EXPECT_EQ(window.LabelView->text().toStdString(), "Correspondent");
    window.TabView->setCurrentIndex(0);

    // Back on a tab, its view is the one made before.
    int views = 0;
    for (const auto& content : window.Contents()) views += dynamic_cast<TCltViewFolder*>(content.get()) ? 1 : 0;
    EXPECT_EQ(views, 8) << "six tabs, the saved searches and My Folders, each made once";

    TCltViewFolder* bulk = window.ViewOfKind(vkBulkMail);
    TCltViewFolder* names = window.ViewOfKind(vkCorrespondent);
    ASSERT_TRUE(Contains(NodeTexts(*names), "Papadaki, Eleni  (2)")) << Joined(NodeTexts(*names));
    ASSERT_TRUE(Contains(NodeTexts(*bulk), "Unsorted")) << Joined(NodeTexts(*bulk));
    window.ButtonFilterUnread->click();
    EXPECT_TRUE(window.UnreadFilter());
    EXPECT_TRUE(window.ButtonHotUnread->isChecked());
    // Only folders with unread messages stay, in the Hot view and in the name views alike.
    for (TCltViewFolder* view : {window.ViewOfKind(vkHot), names, bulk})
        for (TJubTreeViewNode* node : view->Tree()->Items().AllNodes())
            EXPECT_GT(TCltTreeUtils::NodeFolder(node)->UnreadCount, 0) << node->Text();
    EXPECT_TRUE(Contains(NodeTexts(*names), "Papadaki, Eleni  (2)"));
    EXPECT_FALSE(Contains(NodeTexts(*bulk), "Unsorted")) << "its one message is read";
    window.ButtonCorrespondentsOnly->click();
    EXPECT_TRUE(window.ViewOfKind(vkHot)->CorrespondentsOnly());
    EXPECT_FALSE(bulk->CorrespondentsOnly());
    window.close();
}

TEST_F(DlgMainViewsTest, ShutDownLeavesACatalogThatReopensWithItsLayout) {
    std::string catalogDir;
    int subjectWidth = 0;
    int32_t messages = 0;
    {
        TPelmaraOL window;
        StartAndSynchronise(window);
        SelectFolder(*window.ViewOfKind(vkMyFolders), "Projects  (2)");
        messages = window.ViewOfKind(vkMyFolders)->SelectedFolder()->MessageCount;
        TJubHeaderModel& header = window.ViewOfKind(vkMyFolders)->List()->Header()->Model();
        int subject = 0;
        while (header.GetSection(subject)->Tag() != soSubject) ++subject;
        // As a drag of the subject's right edge does: the date column gives up what it takes.
        subjectWidth = header.GetSection(subject)->Width() + 37;
        header.GetSection(subject + 1)->SetWidth(header.GetSection(subject + 1)->Width() - 37);
        header.GetSection(subject)->SetWidth(subjectWidth);
        catalogDir = Configuration->GetCatalogPath(window.CatalogGuid());
        window.close();
    }
    uint8_t state = 0;
    Rtl::TGUID catalog{};
    ReadCatalogState(catalogDir, state, catalog, nullptr);
    EXPECT_EQ(state, DbCatalogComplete);

    TPelmaraOL window;
    ASSERT_TRUE(Start(window));
    EXPECT_EQ(window.CatalogGuid(), catalog) << "the registered catalog, not a new one";
    TCltViewFolder* myFolders = window.ViewOfKind(vkMyFolders);
    ASSERT_NE(myFolders->SelectedFolder(), nullptr);
    EXPECT_EQ(Rtl::Utf16ToUtf8(myFolders->SelectedFolder()->DisplayName), "Projects") << "the saved selection";
    EXPECT_EQ(myFolders->SelectedFolder()->MessageCount, messages);
    // Every list takes the saved layout of the ordinary views when its view becomes active.
    TJubHeaderModel& header = window.ViewOfKind(vkHot)->List()->Header()->Model();
    int subject = 0;
    while (header.GetSection(subject)->Tag() != soSubject) ++subject;
    EXPECT_EQ(header.GetSection(subject)->Width(), subjectWidth);
    window.close();
}
