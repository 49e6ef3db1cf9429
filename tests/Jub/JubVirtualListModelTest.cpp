/*
 * Drives the list model without a window: commands, keys, mouse presses, scrolling and changes of
 * the item count go in, and the focus, top row, anchor and reported events are checked. The model
 * holds no selection itself; it asks and tells the fixture through callbacks, which keep the
 * selected indexes in a set. Unless a test changes it, the list has 100 items with 10 rows
 * visible, so the last top row is 90.
 */
#include "JubCommandProcessor.h"
#include "JubExceptions.h"
#include "JubVirtualListModel.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace JubKeys;
using namespace JubCommands;

namespace {

// The owner keeps the selection; the list only asks and reports.
class VirtualListTest : public testing::Test {
protected:
    void SetUp() override {
        List.OnGetSelected = [this](int index, bool& selected) { selected = Selected.count(index) > 0; };
        // Index -1 stands for the whole list and clears the selection; other indexes change one
        // item.
        List.OnSetSelected = [this](int index, bool selected) {
            ++SetCalls;
            if (index == -1) Selected.clear();
            else if (selected) Selected.insert(index);
            else Selected.erase(index);
        };
        List.OnFocusChanged = [this](int index) { Reported.push_back(index); };
        List.UpdateRowMetrics(15, 170);  // rows of 17 pixels, 10 visible
        List.SetItemCount(100);
    }
    // Both ends are included; a last below first gives an empty set.
    std::set<int> Range(int first, int last) {
        std::set<int> result;
        for (int i = first; i <= last; ++i) result.insert(i);
        return result;
    }
    TJubVirtualListModel List;
    std::set<int> Selected;
    std::vector<int> Reported;
    int SetCalls = 0;
};

}  // namespace

TEST_F(VirtualListTest, FocusCommands) {
    struct Case {
        int Start;
        uint16_t Command;
        int Focus;
        int Top;
    };
    // Page commands move by 9, one less than the visible rows, so one row stays in view: from 40,
    // Page Up gives 31. The list scrolls just far enough to show the focus, so Page Down from 0
    // reaches row 9 with the top still at 0.
    const Case cases[] = {
        {-1, ecDown, 0, 0},       {0, ecDown, 1, 0},   {99, ecDown, 99, 90},   {0, ecUp, 0, 0},
        {50, ecUp, 49, 49},       {50, ecHome, 0, 0},  {5, ecEnd, 99, 90},     {0, ecPageDown, 9, 0},
        {95, ecPageDown, 99, 90}, {5, ecPageUp, 0, 0}, {40, ecPageUp, 31, 31}, {3, ecLeft, 2, 2},
        {3, ecRight, 4, 3},
    };
    for (const Case& c : cases) {
        // The start item becomes the top row where possible. The limit of 90 keeps the page full,
        // and a start of -1 is raised to 0.
        List.SetTopIndex(std::max(0, std::min(c.Start, 90)));
        List.SetItemIndexEx(c.Start, true);
        // Emptied so that the comparison below sees the selection made by the command alone.
        Selected.clear();
        EXPECT_TRUE(List.ExecuteCommand(c.Command));
        EXPECT_EQ(List.ItemIndex(), c.Focus) << "command " << c.Command << " from " << c.Start;
        EXPECT_EQ(List.TopIndex(), c.Top) << "command " << c.Command << " from " << c.Start;
        EXPECT_EQ(Selected, std::set<int>{c.Focus});
        EXPECT_EQ(List.Anchor(), c.Focus);
    }
    EXPECT_FALSE(List.ExecuteCommand(10));  // Delete is the owner's
}

TEST_F(VirtualListTest, KeysThroughTheTable) {
    EXPECT_TRUE(List.KeyDown(VK_DOWN, 0));
    EXPECT_TRUE(List.KeyDown(VK_DOWN, 0));
    // With no focus at first, the first Down lands on item 0 and the second on item 1.
    EXPECT_EQ(Reported, (std::vector<int>{0, 1}));
    // Without MultiSelect, Shift+Down is left to the owner.
    EXPECT_FALSE(List.KeyDown(VK_DOWN, ssShift));
    EXPECT_EQ(List.ItemIndex(), 1);
    EXPECT_FALSE(List.KeyDown(VK_DOWN, ssAlt));
    // With horizontal scrolling, Left and Right scroll instead of moving the focus.
    std::vector<int> positions;
    List.OnHScroll = [&](int position) { positions.push_back(position); };
    List.ScrollBars = ssBoth;
    EXPECT_TRUE(List.KeyDown(VK_RIGHT, 0));
    EXPECT_TRUE(List.KeyDown(VK_LEFT, 0));
    EXPECT_TRUE(List.KeyDown(VK_LEFT, 0));
    // Three keys give two reports, because the last Left finds the position already at 0.
    EXPECT_EQ(positions, (std::vector<int>{1, 0}));
    EXPECT_EQ(List.ItemIndex(), 1);
}

TEST_F(VirtualListTest, ExtendingSelections) {
    List.SetMultiSelect(true);
    List.ExecuteCommand(ecDown);
    List.ExecuteCommand(ecDown);  // focus and anchor 1
    struct Case {
        uint16_t Command;
        int First;
        int Last;
        int Focus;
    };
    // The cases build on each other: each starts from the focus the one before left, while the
    // anchor stays at 1. After ecSelHome the focus is 0, so ecSelPageDown goes to 9 and selects 1
    // to 9; ecSelPageUp returns to 0 and selects 0 to 1.
    const Case cases[] = {{ecSelDown, 1, 2, 2},     {ecSelDown, 1, 3, 3},   {ecSelUp, 1, 2, 2},   {ecSelHome, 0, 1, 0},
                          {ecSelPageDown, 1, 9, 9}, {ecSelPageUp, 0, 1, 0}, {ecSelEnd, 1, 99, 99}};
    for (const Case& c : cases) {
        EXPECT_TRUE(List.ExecuteCommand(c.Command));
        EXPECT_EQ(Selected, Range(c.First, c.Last)) << c.Command;
        EXPECT_EQ(List.ItemIndex(), c.Focus);
        EXPECT_EQ(List.Anchor(), 1);
    }
    // An owner that takes ranges hears of the range once.
    std::vector<std::pair<int, int>> ranges;
    List.OnSetSelectedRange = [&](int first, int last, bool) { ranges.push_back({first, last}); };
    List.SetItemCount(1000000);
    SetCalls = 0;
    List.ExecuteCommand(ecSelEnd);
    // The range runs from the anchor to the last item, so a million items cost one call instead of
    // one call each.
    EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{1, 999999}}));
    EXPECT_EQ(SetCalls, 1);  // clearing only
    EXPECT_EQ(List.TopIndex(), 999990);
}

TEST_F(VirtualListTest, MouseSelection) {
    List.SetMultiSelect(true);
    // With the top row at 20, a press at y = 17 * 3 + 5 = 56 falls in row 3 and hits item 23.
    List.SetTopIndex(20);
    // Ctrl+click twice selects, then deselects.
    List.MouseDown(true, 17 * 3 + 5, true, false);
    List.MouseUp(true, 17 * 3 + 5);
    EXPECT_EQ(Selected, std::set<int>{23});
    List.MouseDown(true, 17 * 3 + 5, true, false);
    EXPECT_TRUE(Selected.empty());
    EXPECT_EQ(List.ItemIndex(), 23);
    // Shift+click selects from the anchor.
    List.MouseDown(true, 17 * 6, false, true);
    EXPECT_EQ(Selected, Range(23, 26));
    // A plain press on a selected item keeps the selection until the release.
    List.MouseDown(true, 17 * 4, false, false);
    EXPECT_TRUE(List.PendingClick());
    EXPECT_EQ(Selected, Range(23, 26));
    List.MouseUp(true, 17 * 4);
    EXPECT_EQ(Selected, std::set<int>{24});
    EXPECT_EQ(List.ItemIndex(), 24);
    EXPECT_EQ(Reported.back(), 24);
    // A press below the last item does nothing; a right release over an item asks for the menu.
    List.SetItemCount(5);
    List.MouseDown(true, 17 * 6, false, false);
    EXPECT_EQ(Selected, std::set<int>{24});
    EXPECT_TRUE(List.MouseUp(false, 2));
    EXPECT_FALSE(List.MouseUp(false, 17 * 6));
}

TEST_F(VirtualListTest, ScrollBarScale) {
    List.SetItemCount(100000);
    // Each scroll bar unit stands for 6 rows here, and 100000 / 6 rounds down to 16666. A thumb
    // position of 100 therefore gives top row 600.
    EXPECT_EQ(List.ScrollScale(), 6);
    EXPECT_EQ(List.ScrollRange(), 16666);
    List.ThumbTrack(List.ScrollMaximum());
    EXPECT_EQ(List.TopIndex(), 100000 - 10);
    EXPECT_EQ(List.ScrollPosition(), List.ScrollMaximum());
    List.ThumbTrack(100);
    EXPECT_EQ(List.TopIndex(), 600);
    List.ThumbTrack(0);
    EXPECT_EQ(List.TopIndex(), 0);
    List.PageScroll(-1);
    EXPECT_EQ(List.TopIndex(), 0);
    // A negative count scrolls down, three rows a step: -2 gives row 6.
    List.WheelScroll(-2);
    EXPECT_EQ(List.TopIndex(), 6);
    List.SetItemCount(5);
    EXPECT_EQ(List.ScrollScale(), 1);
    EXPECT_EQ(List.ScrollRange(), 1);
    EXPECT_EQ(List.ScrollMaximum(), 0);
    EXPECT_EQ(List.TopIndex(), 0);
    // The largest count: no arithmetic overflows on the way to the end.
    List.SetItemCount(-1);
    EXPECT_EQ(List.ItemCount(), 2147483647);
    List.ExecuteCommand(ecEnd);
    EXPECT_EQ(List.ItemIndex(), 2147483646);
    EXPECT_EQ(List.TopIndex(), 2147483647 - 10);
    List.ExecuteCommand(ecPageDown);
    List.LineScroll(5);
    EXPECT_EQ(List.ItemIndex(), 2147483646);
    List.InsertItems(10, 0);
    EXPECT_EQ(List.ItemCount(), 2147483647);
}

TEST_F(VirtualListTest, InsertAndDeleteKeepTheFocusedItem) {
    struct Case {
        const char* What;
        bool Insert;
        int Count;
        int Index;
        int Focus;  // before
        int Expected;
    };
    // Items inserted at or before the focus push it down. When the focused item is deleted, the
    // focus goes to the first index of the gap, or to the new last item if nothing follows:
    // deleting from 60 to the end leaves 60 items and focus 59. A count beyond the end is cut, so
    // 1000 from 98 removes two items.
    const Case cases[] = {
        {"insert before", true, 5, 10, 20, 25},          {"insert at focus", true, 2, 20, 20, 22},
        {"insert after", true, 5, 30, 20, 20},           {"insert at end", true, 3, 100, 99, 99},
        {"delete before", false, 3, 10, 20, 17},         {"delete after", false, 3, 30, 20, 20},
        {"delete the focus", false, 5, 18, 20, 18},      {"delete the last", false, 1, 99, 99, 98},
        {"delete to the end", false, 50, 60, 80, 59},    {"delete everything", false, 100, 0, 50, -1},
        {"count past the end", false, 1000, 98, 99, 97},
    };
    for (const Case& c : cases) {
        List.SetItemCount(100);
        List.SetItemIndex(c.Focus);
        if (c.Insert) List.InsertItems(c.Count, c.Index);
        else List.DeleteItems(c.Count, c.Index);
        EXPECT_EQ(List.ItemIndex(), c.Expected) << c.What;
        // Also holds for the emptied list, where -1 is below a count of 0.
        EXPECT_LT(List.ItemIndex(), List.ItemCount()) << c.What;
        EXPECT_LE(List.TopIndex(), std::max(0, List.ItemCount() - List.VisibleRows())) << c.What;
    }
    // Deleting near the end shows the last page.
    List.SetItemCount(100);
    List.SetTopIndex(90);
    List.DeleteItems(5, 0);
    // With 95 items left, the top row may be at most 95 - 10 = 85.
    EXPECT_EQ(List.TopIndex(), 85);
}

TEST_F(VirtualListTest, UpdatesAndCounts) {
    // An EndUpdate without its BeginUpdate is an error of the caller and throws.
    EXPECT_THROW(List.EndUpdate(), EJubException);
    List.BeginUpdate();
    List.ScrollTo(50, false);
    EXPECT_EQ(List.TopIndex(), 50);
    List.EndUpdate();
    // A shorter count clears a focus beyond it and keeps the top row inside.
    List.SetItemIndex(55);
    List.SetItemCount(40);
    EXPECT_EQ(List.ItemIndex(), -1);
    EXPECT_EQ(List.TopIndex(), 30);
    List.ExecuteCommand(ecDown);
    List.Clear();
    EXPECT_EQ(List.ItemCount(), 0);
    // On an empty list the command still counts as handled, though there is no item to focus.
    EXPECT_TRUE(List.ExecuteCommand(ecDown));
    EXPECT_EQ(List.ItemIndex(), -1);
    // The same item again is reported again after Clear.
    List.SetItemCount(10);
    List.ExecuteCommand(ecDown);
    EXPECT_EQ(Reported, (std::vector<int>{0, 0}));
}

TEST_F(VirtualListTest, ItemAtPosAndCharacters) {
    // A strict query gives -1 outside the items. The other kind moves to the ends of the whole
    // list, not of the visible page: 0 above and 99 below, although the top row is 10. The y of 50
    // is the last pixel of row 2, hence item 12.
    List.SetTopIndex(10);
    EXPECT_EQ(List.ItemAtPos(-1, true), -1);
    EXPECT_EQ(List.ItemAtPos(-1, false), 0);
    EXPECT_EQ(List.ItemAtPos(17 * 2 + 16, true), 12);
    EXPECT_EQ(List.ItemAtPos(500, true), -1);
    EXPECT_EQ(List.ItemAtPos(500, false), 99);
    // An index of 500 is outside the 100 items and must be ignored. Item 77 lies below the page,
    // so it becomes the bottom row, with the top at 77 - 9 = 68.
    List.OnCharToItem = [](char32_t ch, int& index) { index = ch == U'z' ? 77 : 500; };
    List.CharTyped(U'a');
    EXPECT_EQ(List.ItemIndex(), -1);
    List.CharTyped(U'z');
    EXPECT_EQ(List.ItemIndex(), 77);
    EXPECT_EQ(List.TopIndex(), 68);
    EXPECT_EQ(Reported, (std::vector<int>{77}));
}
