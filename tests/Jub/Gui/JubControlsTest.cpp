/*
 * Drives the header, the virtual list and the tree with synthetic input and checks both their
 * models and what they show. The list tests share a fixture that plays the owner: it holds the
 * selected rows, answers the list's questions about them and paints the items, so a test can
 * compare its own set with what the input should have done. The tree tests measure rows after
 * events have run, because their positions depend on a finished layout.
 */
#include "GuiTestSupport.h"
#include "JubHeader.h"
#include "JubTreeView.h"
#include "JubVirtualListBox.h"

#include <QMouseEvent>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <set>

using namespace GuiTestSupport;

TEST(HeaderWidgetTest, ClickingAndDraggingSections) {
    TJubHeader header;
    header.resize(300, 20);
    header.Model().ShowSortArrows = true;
    for (const char* caption : {"From", "Subject", "Date"}) {
        TJubHeaderSection* section = header.Sections().Add();
        section->SetCaption(caption);
        // Three equal widths put the edges at 100, 200 and 300, so x = 150 below is the middle of
        // section 1, well away from an edge.
        section->SetWidth(100);
    }
    header.show();
    int changes = 0;
    header.Model().OnChange = [&] { ++changes; };
    MouseClick(header, QPoint(150, 10));
    EXPECT_EQ(header.Model().SelectedSection(), 1);
    EXPECT_EQ(header.GetSection(1)->SortDirection(), sdAscending);
    // A second click on the section already selected keeps it selected and turns the sort
    // direction round.
    MouseClick(header, QPoint(150, 10));
    EXPECT_EQ(header.GetSection(1)->SortDirection(), sdDescending);
    EXPECT_EQ(changes, 2);

    // Dragging the first section's edge: the cursor changes over it and the width follows.
    std::vector<int> resized;
    // Index and width are packed into one number: section 0 at width 70 gives 70, while section 1
    // would give 1070.
    header.Model().OnSectionResized = [&](int index, int width) { resized.push_back(index * 1000 + width); };
    // A move with no button held is a hover; x = 100 is the edge between sections 0 and 1.
    MouseMove(header, QPoint(100, 10));
    EXPECT_EQ(header.cursor().shape(), Qt::SplitHCursor);
    MousePress(header, QPoint(100, 10));
    // The drag passes 60 before it settles at 70. The width becomes 100 - 30 = 70, and the single
    // entry in resized shows that the passing width of 60 was not reported.
    MouseMove(header, QPoint(60, 10), Qt::LeftButton);
    MouseMove(header, QPoint(70, 10), Qt::LeftButton);
    MouseRelease(header, QPoint(70, 10));
    EXPECT_EQ(header.GetSection(0)->Width(), 70);
    EXPECT_EQ(resized, std::vector<int>{70});
    EXPECT_EQ(header.GetSectionWidths(), "70,100,100,");
    Screenshot(header, "HeaderWidgetTest");
}

namespace {

// The summary list's shape: a header over an owner-data list; the owner keeps the selection.
class ListWidgetTest : public testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&Window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Window owns the header and the list as Qt children, so these raw pointers need no
        // delete.
        Header = new TJubHeader(&Window);
        List = new TJubVirtualListBox(&Window);
        layout->addWidget(Header);
        layout->addWidget(List);
        Header->setFixedHeight(20);
        for (const char* caption : {"Row", "Subject"}) Header->Sections().Add()->SetCaption(caption);
        Header->GetSection(0)->SetWidth(90);
        Header->Model().AutoFit = true;
        List->SetHeader(Header);
        List->Model().SetMultiSelect(true);
        List->Model().OnGetSelected = [this](int index, bool& selected) { selected = Selected.count(index) > 0; };
        // A negative index asks to clear the whole selection; other indexes set or clear one row.
        List->Model().OnSetSelected = [this](int index, bool selected) {
            if (index < 0) Selected.clear();
            else if (selected) Selected.insert(index);
            else Selected.erase(index);
        };
        // Ranges are just recorded and not added to Selected, so selecting up to row 999999 does
        // not fill the set with a million numbers.
        List->Model().OnSetSelectedRange = [this](int first, int last, bool) { Ranges.push_back({first, last}); };
        List->OnDrawItem = [this](QPainter& painter, int index, const QRect& rect, bool focused) {
            ++Drawn;
            bool selected = Selected.count(index) > 0;
            painter.fillRect(rect, selected ? QColor(0, 0, 128) : QColor(Qt::white));
            painter.setPen(selected ? Qt::white : Qt::black);
            int x = 0;
            // Column positions are summed from the header's current widths, which keeps the text
            // under its captions after a resize. Each text is inset 4 pixels on both sides, hence
            // w - 8.
            for (int i = 0; i < Header->GetSectionCount(); ++i) {
                int w = Header->GetSection(i)->Width();
                QString text = i == 0 ? QString::number(index) : QString("Message number %1").arg(index);
                painter.drawText(QRect(rect.left() + x + 4, rect.top(), w - 8, rect.height()), Qt::AlignVCenter, text);
                x += w;
            }
            if (focused) painter.drawRect(rect.adjusted(0, 0, -1, -1));
        };
        List->SetItemCount(1000000);
        Window.resize(360, 20 + 17 * 12 + 4);
        Window.show();
        // Lets the layout settle, since the tests take the visible row count and the row positions
        // from the shown list.
        ProcessEvents();
    }
    QWidget Window;
    TJubHeader* Header;
    TJubVirtualListBox* List;
    std::set<int> Selected;
    std::vector<std::pair<int, int>> Ranges;
    int Drawn = 0;
};

}  // namespace

TEST_F(ListWidgetTest, KeyboardNavigation) {
    List->setFocus();
    // Two presses end on row 1, so the first one lands on row 0 instead of skipping it.
    KeyPress(*List, Qt::Key_Down);
    KeyPress(*List, Qt::Key_Down);
    EXPECT_EQ(List->ItemIndex(), 1);
    KeyPress(*List, Qt::Key_PageDown);
    // A page moves one row less than is visible, so one row stays as overlap: with 12 visible
    // rows, row 1 leads to row 12.
    EXPECT_EQ(List->ItemIndex(), 1 + List->Model().VisibleRows() - 1);
    KeyPress(*List, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(List->ItemIndex(), 999999);
    // The range starts at the row where PageDown stopped. With 12 visible rows that is {12,
    // 999999}.
    EXPECT_EQ(Ranges.back(), std::make_pair(List->Model().VisibleRows(), 999999));
    EXPECT_EQ(List->Model().TopIndex(), 1000000 - List->Model().VisibleRows());
    EXPECT_EQ(List->VerticalScrollBar()->value(), List->VerticalScrollBar()->maximum());
    // Without Shift the key drops the earlier selection and leaves row 0 alone.
    KeyPress(*List, Qt::Key_Home);
    EXPECT_EQ(List->ItemIndex(), 0);
    EXPECT_EQ(Selected, std::set<int>{0});
    EXPECT_EQ(List->VerticalScrollBar()->value(), 0);
}

TEST_F(ListWidgetTest, ClickingRowsAndScreenshot) {
    QWidget& rows = *List->Viewport();
    int rowHeight = List->Model().RowHeight();
    // Three pixels below the top of the third row, which is index 2.
    MouseClick(rows, QPoint(50, rowHeight * 2 + 3));
    EXPECT_EQ(List->ItemIndex(), 2);
    // The offscreen platform may not activate the window, so having no focus widget at all is
    // accepted too.
    EXPECT_TRUE(List->hasFocus() || QApplication::focusWidget() == List || !QApplication::focusWidget());
    // Control adds row 5 to the selection, and the same click again takes it out without touching
    // row 2.
    MouseClick(rows, QPoint(50, rowHeight * 5 + 3), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(Selected, (std::set<int>{2, 5}));
    MouseClick(rows, QPoint(50, rowHeight * 5 + 3), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(Selected, std::set<int>{2});
    // The thumb at the end shows the last page; only visible rows are drawn.
    List->VerticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    // The count is reset right before repaint, which paints before it returns, so Drawn covers
    // this one paint.
    Drawn = 0;
    List->Viewport()->repaint();
    EXPECT_EQ(List->Model().TopIndex(), 1000000 - List->Model().VisibleRows());
    // One extra row is allowed for a row partly in view.
    EXPECT_LE(Drawn, List->Model().VisibleRows() + 1);
    EXPECT_GT(Drawn, 0);
    // The rows go straight into the owner's set, which the drawing code reads to colour them.
    Selected = {999995, 999997};
    List->SetItemIndex(999997);
    Screenshot(Window, "VirtualListBoxMillionRows");
}

// A drag starts once the mouse has moved the drag distance with the button of a drag mode held,
// never on a click; the left button's pending click is then given up, keeping the selection.
TEST_F(ListWidgetTest, DragsStartWhenTheMouseMovesWithTheButtonHeld) {
    std::vector<bool> started;
    List->OnStartDrag = [&](bool left) { started.push_back(left); };
    List->LeftDragMode = true;
    List->RightDragMode = true;
    QWidget& rows = *List->Viewport();
    int rowHeight = List->Model().RowHeight();
    // With a drag distance of 10, far lies 12 pixels below the press, while the first move of one
    // pixel stays under the limit.
    QPoint onRow(50, rowHeight * 2 + 3), far = onRow + QPoint(0, QApplication::startDragDistance() + 2);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, rows.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&rows, &event);
    };
    MouseClick(rows, onRow);
    EXPECT_TRUE(started.empty()) << "a click is no drag";
    // Leaves rows 2 and 4 selected. The drags then start on row 2 without Control, where a
    // completed click would have reduced the selection to that row.
    MouseClick(rows, onRow + QPoint(0, rowHeight * 2), Qt::LeftButton, Qt::ControlModifier);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        send(QEvent::MouseButtonPress, onRow, button, button);
        send(QEvent::MouseMove, onRow + QPoint(1, 0), Qt::NoButton, button);
        send(QEvent::MouseMove, far, Qt::NoButton, button);
        send(QEvent::MouseMove, far + QPoint(0, 3), Qt::NoButton, button);  // once per press
        send(QEvent::MouseButtonRelease, far, button, Qt::NoButton);
    }
    // One entry for each press: true for the left button, then false for the right.
    EXPECT_EQ(started, (std::vector<bool>{true, false}));
    EXPECT_EQ(Selected, (std::set<int>{2, 4})) << "both selected messages are dragged";
    List->LeftDragMode = false;
    send(QEvent::MouseButtonPress, onRow, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, far, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(started.size(), 2u) << "without its drag mode the button drags nothing";
}

TEST(TreeWidgetTest, ANameWiderThanTheTreeScrollsInsteadOfBeingCut) {
    TJubTreeView tree;
    tree.resize(120, 100);
    TJubTreeViewNodes& nodes = tree.Items();
    TJubTreeViewNode* root = nodes.Add("Sample Folders");
    nodes.AddChild(root, "Inbox");
    TJubTreeViewNode* list = nodes.AddChild(root, "easy-hacking-announcements  (12)");
    // The children must be expanded before they are measured, as a hidden row has an empty
    // visualRect.
    tree.ExpandTopLevel();
    tree.show();
    ProcessEvents();
    // The right end a name needs: the left side of its row, which includes the indentation, plus
    // the width of the text in the tree's font.
    auto textEnd = [&](TJubTreeViewNode* node) {
        QRect row = tree.visualRect(static_cast<TJubTreeViewModel*>(tree.model())->IndexOf(node));
        return row.left() + tree.fontMetrics().horizontalAdvance(QString::fromStdString(node->Text()));
    };
    EXPECT_GE(tree.columnWidth(0), textEnd(list)) << "the name is cut";
    EXPECT_GT(tree.horizontalScrollBar()->maximum(), 0) << "the end of the name cannot be scrolled to";
    Screenshot(tree, "TreeViewLongName");
    // A name that grows later widens the rows too.
    TJubTreeViewNode* longer = nodes.AddChild(root, "easy-hacking-announcements-and-their-archive");
    // The node was added while the tree is on screen, so pending layout work runs before the
    // column is measured again.
    ProcessEvents();
    EXPECT_GE(tree.columnWidth(0), textEnd(longer));
}

TEST(TreeWidgetTest, CheckingANodeByItsIcon) {
    TJubTreeView tree;
    tree.resize(240, 160);
    tree.SetShowCheckBoxes(true);
    tree.SetShowCheckedState(true);
    tree.SetImages(CreateCheckBoxImages(&tree));
    TJubTreeViewNodes& nodes = tree.Items();
    TJubTreeViewNode* root = nodes.Add("Inbox");
    TJubTreeViewNode* first = nodes.AddChild(root, "Projects");
    TJubTreeViewNode* second = nodes.AddChild(root, "Family");
    nodes.SetAllChecked(false);
    tree.ExpandTopLevel();
    tree.show();
    ProcessEvents();
    EXPECT_TRUE(tree.isExpanded(tree.model()->index(0, 0, QModelIndex())));

    QRect icon = tree.IconRect(first);
    // Stops here if the icon has no place, because a click at the centre of an empty rectangle
    // would prove nothing.
    ASSERT_TRUE(icon.isValid());
    // Item views take mouse input on their viewport, and the row rectangles are in its
    // coordinates.
    MouseClick(*tree.viewport(), icon.center());
    EXPECT_TRUE(first->Checked());
    // One of the two children is checked, so the parent is mixed, and the model tells Qt the same
    // as PartiallyChecked.
    EXPECT_EQ(root->StateIndex(), csMixed);
    EXPECT_EQ(tree.model()->index(0, 0, QModelIndex()).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    // The label does not toggle.
    QRect label = tree.visualRect(tree.model()->index(1, 0, tree.model()->index(0, 0, QModelIndex())));
    // A click near the right end of the row selects the node and leaves its check alone.
    MouseClick(*tree.viewport(), QPoint(label.right() - 5, label.center().y()));
    EXPECT_FALSE(second->Checked());
    EXPECT_EQ(tree.Selected(), second);
    MouseClick(*tree.viewport(), tree.IconRect(second).center());
    // With the second child checked as well, the parent goes from mixed to checked.
    EXPECT_EQ(root->StateIndex(), csChecked);
    Screenshot(tree, "TreeViewChecked");
    // Removing a node tells the view.
    nodes.Delete(first);
    EXPECT_EQ(tree.model()->rowCount(tree.model()->index(0, 0, QModelIndex())), 1);
}
