/*
 * Drives TCltListSummary as a user would, by opening folders, clicking header columns and pressing
 * keys, over a reader filled with 100 numbered messages. The list passes its focused message to a
 * linked preview, here a TBodyProbe that records each call. Opening a folder reaches the preview
 * at once, whereas moving the focus reaches it only after a delay, so those tests must run the
 * event loop before looking at Shown.
 */
#include "CltListSummary.h"

#include "AppFolderTypes.h"

#include "CltSummaryLayout.h"
#include "JubHeader.h"
#include "JubVirtualListBox.h"
#include "SummaryFixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The preview's place in the chain: records what the list hands on.
class TBodyProbe : public TCltBody {
public:
    std::vector<std::pair<TTxnDataSummary*, TCltDisplayMode>> Shown;
    std::function<void()> AfterDisplay;
    TTxnData* GetCurrentData() override { return nullptr; }
    void Display(TCltContent*, TTxnData* data, int32_t, TCltDisplayMode mode) override {
        // The cast gives a null pointer both for no data and for data that is not a summary, so an
        // emptied preview is recorded as a null entry.
        Shown.emplace_back(dynamic_cast<TTxnDataSummary*>(data), mode);
        if (AfterDisplay) AfterDisplay();
    }
    void BindControls() override {}
    void Reload(TCltDisplayMode) override {}
};

class CltListSummaryTest : public testing::Test {
protected:
    // The reader, the preview and the parent window are connected before BindControls builds on
    // them. The delay is set to 1 to keep the wait for the preview short.
    void SetUp() override {
        Reader.Fill(100);
        Window.resize(600, 400);
        List.ParentControl = &Window;
        List.Reader = &Reader;
        List.LinkedContent = &Body;
        Body.DisplayDelay = 1;
        List.BindControls();
        List.Panel()->setGeometry(0, 0, 600, 400);
        Window.show();
        List.Activate();
        List.Show();
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        // sendEvent delivers the key before it returns, so the focus and the selection can be
        // checked on the next line.
        QApplication::sendEvent(List.ListBox(), &press);
    }

    // The message number, which runs from 1 to 100. In the opening order row 0 holds number 1.
    int32_t Number(int row) { return List.Table()->GetItem(row)->SummaryEid.Key2; }

    // Runs the event loop until the body displays.
    void WaitForBody() {
        QEventLoop loop;
        Body.AfterDisplay = [&loop] { loop.quit(); };
        // A limit of five seconds, so a preview that never comes fails the test instead of hanging
        // it. Using the loop as context drops the timer when the loop is destroyed.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        // The callback refers to the local loop, so it must not outlive this method.
        Body.AfterDisplay = nullptr;
    }

    TFixtureReader Reader;
    QWidget Window;
    TBodyProbe Body;
    TCltListSummary List;
};

TEST_F(CltListSummaryTest, OpeningAFolderFocusesItsNewestMessageAndShowsIt) {
    TTxnDataFolder folder = Reader.Folder();
    List.Display(nullptr, &folder, 1, TCltDisplayMode::Forced);
    auto* listBox = List.ListBox();
    EXPECT_EQ(listBox->ItemCount(), 100);
    EXPECT_EQ(listBox->ItemIndex(), 99);
    EXPECT_EQ(List.SelectedCount(), 1);
    EXPECT_EQ(List.FocusedSummary()->SummaryEid.Key2, 100);
    ASSERT_FALSE(Body.Shown.empty());
    EXPECT_EQ(Body.Shown.back().first->SummaryEid.Key2, 100);
    // The list has scrolled down far enough for the last row, 99, to be in view.
    EXPECT_GE(listBox->Model().TopIndex(), 99 - listBox->Model().VisibleRows());
    listBox->Viewport()->repaint();

    // Another order opens on its first row.
    folder.ShortcutOrder = soSubject;
    List.Display(nullptr, &folder, 1, TCltDisplayMode::Forced);
    EXPECT_EQ(listBox->ItemIndex(), 0);
    EXPECT_TRUE(List.Table()->IsSelected(0));
    // Section 6 is the subject column, so the header's arrow has to follow the order stored in the
    // folder.
    EXPECT_EQ(List.Header()->Model().GetSection(6)->SortDirection(), sdAscending);
}

TEST_F(CltListSummaryTest, HeaderClicksSortByTheirColumn) {
    TTxnDataFolder folder = Reader.Folder();
    List.Display(nullptr, &folder, 1, TCltDisplayMode::Forced);
    TJubHeaderModel& header = List.Header()->Model();
    int subject = 6;
    ASSERT_EQ(header.GetSection(subject)->Tag(), soSubject);
    header.SetSelectedSection(subject);
    EXPECT_EQ(List.Table()->CurrentOrder(), soSubject);
    EXPECT_EQ(List.Table()->CurrentDirection(), 0);
    // Text order: "Subject 1", "Subject 10", "Subject 100", "Subject 11", ...
    EXPECT_EQ(Number(0), 1);
    EXPECT_EQ(Number(1), 10);
    EXPECT_EQ(Number(2), 100);
    EXPECT_EQ(List.ListBox()->ItemIndex(), List.Table()->LastSelectedIndex()) << "the selection stays focused";
    // Message 100 was selected in row 99 and now stands in row 2. The focus follows the message,
    // not the row.
    EXPECT_EQ(List.FocusedSummary()->SummaryEid.Key2, 100);

    // The same column again reverses; the date column starts descending.
    header.Change();
    EXPECT_EQ(List.Table()->CurrentDirection(), 1);
    // "Subject 99" is the last in text order, so it comes first when reversed.
    EXPECT_EQ(Number(0), 99);
    header.SetSelectedSection(7);
    EXPECT_EQ(List.Table()->CurrentOrder(), soDate);
    EXPECT_EQ(List.Table()->CurrentDirection(), 1);
    EXPECT_EQ(Number(0), 100);
}

TEST_F(CltListSummaryTest, KeyboardMovesTheFocusAndTheDeferredPreviewFollows) {
    TTxnDataFolder folder = Reader.Folder();
    List.Display(nullptr, &folder, 1, TCltDisplayMode::Forced);
    List.ListBox()->setFocus();
    // Opening the folder has already recorded a display, which would hide whether the keys caused
    // one.
    Body.Shown.clear();

    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    EXPECT_EQ(List.ListBox()->ItemIndex(), 97);
    EXPECT_TRUE(Body.Shown.empty()) << "the preview waits for the delay";
    WaitForBody();
    ASSERT_EQ(Body.Shown.size(), 1u) << "only the last focus is shown";
    // The focus went from row 99 to 97, which holds number 98. The first key's row, with number
    // 99, was never shown.
    EXPECT_EQ(Body.Shown[0].first->SummaryEid.Key2, 98);
    EXPECT_EQ(Body.Shown[0].second, TCltDisplayMode::Normal);

    Key(Qt::Key_Home);
    EXPECT_EQ(List.ListBox()->ItemIndex(), 0);
    EXPECT_EQ(List.SelectedCount(), 1);
    Key(Qt::Key_PageDown, Qt::ShiftModifier);
    int page = List.ListBox()->ItemIndex();
    EXPECT_GT(page, 0);
    // Shift extends the selection from row 0 to the new focus, both included, hence one more than
    // the index.
    EXPECT_EQ(List.SelectedCount(), page + 1);
    Key(Qt::Key_End);
    EXPECT_EQ(List.ListBox()->ItemIndex(), 99);
    EXPECT_EQ(List.SelectedCount(), 1);
    List.SelectAll();
    EXPECT_EQ(List.SelectedCount(), 100);
}

TEST_F(CltListSummaryTest, ADoLaterFolderAddsTheDueDateColumnUntilAnotherKindIsListed) {
    TTxnDataFolder later = Reader.Folder();
    later.FolderType = ftDoLater;
    List.Display(nullptr, &later, 1, TCltDisplayMode::Forced);
    EXPECT_EQ(List.Header()->Model().GetSection(4)->Tag(), CltSummaryLayout::kDueDateTag);
    TTxnDataFolder other = Reader.Folder();
    // The second folder has its own id and an ordinary type, so changing to it in Normal mode has
    // to take the extra column away again, leaving eight.
    MakeFolderEid(1001, Rtl::TGUID{}, other.FolderEid);
    List.Display(nullptr, &other, 1, TCltDisplayMode::Normal);
    EXPECT_EQ(List.Header()->Model().GetSectionCount(), 8);
}

TEST_F(CltListSummaryTest, NoFolderEmptiesTheListAndThePreview) {
    TTxnDataFolder folder = Reader.Folder();
    List.Display(nullptr, &folder, 1, TCltDisplayMode::Forced);
    // A null folder is a valid call: it must clear the rows and the focus, and also pass the
    // emptiness on to the preview.
    List.Display(nullptr, nullptr, 1, TCltDisplayMode::Normal);
    EXPECT_EQ(List.ListBox()->ItemCount(), 0);
    EXPECT_EQ(List.FocusedSummary(), nullptr);
    ASSERT_FALSE(Body.Shown.empty());
    EXPECT_EQ(Body.Shown.back().first, nullptr);
}

}  // namespace
