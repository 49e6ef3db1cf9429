/*
 * Keeps the scroll position, focus and selection anchor of a list by index alone; the items and
 * their selected state are reached through handlers. Keys become commands that end in FocusMove or
 * ExtendTo, while mouse presses find their item with ItemAtPos. The view is told which rows to
 * repaint or shift. Within BeginUpdate and EndUpdate much of that is held back, and the outermost
 * EndUpdate repaints everything. An index of -1 means no item, and the top index is clamped so
 * that the last page stays filled.
 */
#include "JubVirtualListModel.h"

#include "JubCommandProcessor.h"
#include "JubExceptions.h"

#include <algorithm>

namespace {

int ClampIndex(int64_t value, int64_t low, int64_t high) {
    // std::clamp needs low <= high. Three items on a page of ten rows give a highest top of -7,
    // which becomes 0 here.
    if (high < low) high = low;
    return static_cast<int>(std::clamp(value, low, high));
}

}  // namespace

void TJubVirtualListModel::SetAutoRowHeight(bool value) { FAutoRowHeight = value; }

void TJubVirtualListModel::SetRowHeight(int value) {
    // Automatic height is switched off even when the value itself is then rejected or unchanged.
    FAutoRowHeight = false;
    if (value < 1 || value == FRowHeight) return;
    FRowHeight = value;
    UpdateVisibleRows();
    View().InvalidateAll();
}

void TJubVirtualListModel::SetHScrollRange(int value) {
    FHScrollRange = std::max(value, 0);
    if (FHPosition > FHScrollRange) SetHPosition(FHScrollRange);
    View().UpdateScrollBars();
}

void TJubVirtualListModel::UpdateRowMetrics(int textHeight, int clientHeight) {
    // The 1 keeps the row height positive, as UpdateVisibleRows and ItemAtPos divide by it.
    if (FAutoRowHeight) FRowHeight = std::max({textHeight + RowPadding, MinRowHeight, 1});
    FClientHeight = std::max(clientHeight, 0);
    UpdateVisibleRows();
    View().InvalidateAll();
}

void TJubVirtualListModel::UpdateVisibleRows() {
    // Counts whole rows, and at least one even in a view without height. A height of 105 with rows
    // of 20 gives 5; the strip below them shows part of a sixth.
    FVisibleRows = std::max(1, FClientHeight / FRowHeight);
    // A taller page may reach past the end: the last page is shown instead.
    FTopIndex = ClampIndex(FTopIndex, 0, static_cast<int64_t>(FItemCount) - FVisibleRows);
    if (!Updating()) View().UpdateScrollBars();
}

void TJubVirtualListModel::SetItemCount(int count) {
    // A negative count stands for the largest list allowed.
    if (count < 0) count = MaxItemCount;
    int old = FItemCount;
    FItemCount = count;
    SetHPosition(0);
    // Focus and anchor are dropped if their items are gone, without a call to OnFocusChanged.
    if (FItemIndex >= count) FItemIndex = -1;
    if (FAnchor >= count) FAnchor = -1;
    int oldTop = FTopIndex;
    FTopIndex = ClampIndex(FTopIndex, 0, static_cast<int64_t>(count) - FVisibleRows);
    if (Updating()) return;
    View().UpdateScrollBars();
    // Repaints only if the page moved or the change reaches it. At top 0 with 10 rows, growing
    // from 100 to 200 items leaves 11 below 100 and needs only the scroll bars; growing from 5 to
    // 8 repaints.
    if (oldTop != FTopIndex || static_cast<int64_t>(FTopIndex) + FVisibleRows + 1 > std::min(old, count))
        View().InvalidateAll();
}

bool TJubVirtualListModel::RowVisible(int index) const {
    // The upper bound is inclusive to take in the partly shown row at the bottom.
    return index >= FTopIndex && static_cast<int64_t>(index) <= static_cast<int64_t>(FTopIndex) + FVisibleRows;
}

void TJubVirtualListModel::InvalidateItem(int index) {
    if (index >= 0 && index < FItemCount && RowVisible(index)) View().InvalidateRow(index - FTopIndex);
}

void TJubVirtualListModel::SetItemIndexEx(int index, bool scroll) {
    if (index < -1 || index >= FItemCount) index = -1;
    if (index != FItemIndex) {
        // The old row has to be invalidated before the index changes and the new one after. The
        // focus handler is not called here; callers use DoFocusChanged.
        InvalidateItem(FItemIndex);
        FItemIndex = index;
        InvalidateItem(FItemIndex);
    }
    if (!scroll || index < 0) return;
    // Scrolls no further than needed: an item above becomes the top row, one below the last whole
    // row. With top 0 and 10 rows, item 15 gives top 6.
    if (index < FTopIndex) ScrollTo(index, false);
    else if (static_cast<int64_t>(index) >= static_cast<int64_t>(FTopIndex) + FVisibleRows)
        ScrollTo(index - FVisibleRows + 1, false);
}

void TJubVirtualListModel::SetTopIndex(int top) {
    if (top != FTopIndex) ScrollTo(top, false);
}

void TJubVirtualListModel::ScrollTo(int top, bool repaint) {
    // A top outside the list is ignored, not clamped, so callers that may overshoot clamp first.
    // One inside it but past the last page is pulled back: 95 of 100 items with 10 rows becomes
    // 90.
    if (top < 0 || top > LastIndex()) return;
    int newTop = ClampIndex(top, 0, static_cast<int64_t>(FItemCount) - FVisibleRows);
    if (newTop == FTopIndex) return;
    int64_t delta = static_cast<int64_t>(FTopIndex) - newTop;
    FTopIndex = newTop;
    if (Updating()) return;
    View().UpdateScrollBars();
    if (repaint) {
        View().InvalidateAll();
        return;
    }
    // One page plus the partial row is the most that can move on screen, so longer jumps are cut
    // to that. A positive delta moves the rows down.
    int64_t limit = static_cast<int64_t>(FVisibleRows) + 1;
    View().ScrollRows(0, static_cast<int>(std::clamp(delta, -limit, limit)));
}

void TJubVirtualListModel::SetHPosition(int position) {
    // Relies on SetHScrollRange keeping the range at zero or more.
    position = std::clamp(position, 0, FHScrollRange);
    if (position == FHPosition) return;
    FHPosition = position;
    // Called even during an update; only the repainting waits.
    if (OnHScroll) OnHScroll(position);
    if (!Updating()) {
        View().UpdateScrollBars();
        View().InvalidateAll();
    }
}

void TJubVirtualListModel::EndUpdate() {
    if (FUpdateCount <= 0) {
        // The count is reset before the throw, so a later BeginUpdate starts from zero.
        FUpdateCount = 0;
        throw EJubException("Mismatched BeginUpdate/EndUpdate");
    }
    if (--FUpdateCount == 0) {
        View().UpdateScrollBars();
        View().InvalidateAll();
    }
}

void TJubVirtualListModel::Clear() {
    SetItemCount(0);
    // Makes the next focused item count as a change, even at the index reported last.
    FLastFocus = -1;
}

bool TJubVirtualListModel::GetSelected(int index) {
    // Without a handler the focused item is the selected one; a handler may overrule this through
    // the reference.
    bool selected = index == FItemIndex;
    if (OnGetSelected) OnGetSelected(index, selected);
    return selected;
}

void TJubVirtualListModel::SetSelected(int index, bool selected) {
    if (OnSetSelected) OnSetSelected(index, selected);
}

void TJubVirtualListModel::DoFocusChanged(int index) {
    // Compares FItemIndex, not the argument, so callers must set the focus first. A repeated call
    // for the same focus does nothing.
    if (FItemIndex == FLastFocus) return;
    FLastFocus = FItemIndex;
    if (OnFocusChanged) OnFocusChanged(index);
}

void TJubVirtualListModel::SelectItem(int index) {
    if (index >= 0 && index < FItemCount) SetSelected(index, true);
}

void TJubVirtualListModel::ClearSelection() {
    int64_t last = std::min<int64_t>(LastIndex(), static_cast<int64_t>(FTopIndex) + FVisibleRows);
    // The rows must be asked while they are still selected, hence before the reset below. Only
    // rows on the page are asked, so the cost does not grow with the list.
    for (int64_t i = FTopIndex; i <= last; ++i)
        if (GetSelected(static_cast<int>(i))) View().InvalidateRow(static_cast<int>(i - FTopIndex));
    // Index -1 with false tells the handler to deselect everything.
    SetSelected(-1, false);
}

void TJubVirtualListModel::SelectRange(int first, int last) {
    if (first > last) std::swap(first, last);
    // A range handler gets one call; otherwise the item handler runs once for each index, which
    // takes long on a large range.
    if (OnSetSelectedRange) OnSetSelectedRange(first, last, true);
    else
        for (int64_t i = first; i <= last; ++i) SetSelected(static_cast<int>(i), true);
    int64_t from = std::max(first, FTopIndex);
    int64_t to = std::min<int64_t>(last, static_cast<int64_t>(FTopIndex) + FVisibleRows);
    for (int64_t i = from; i <= to; ++i) View().InvalidateRow(static_cast<int>(i - FTopIndex));
}

void TJubVirtualListModel::FocusMove(int index) {
    ClearSelection();
    SetSelected(index, true);
    SetItemIndex(index);
    InvalidateItem(index);
    DoFocusChanged(index);
    FAnchor = index;
}

void TJubVirtualListModel::ExtendTo(int index) {
    // The fallback reads the focus before it moves. A valid anchor stays put, so with anchor 5,
    // extending to 8 selects 5 to 8, and then to 3 selects 3 to 5.
    if (FAnchor < 0 || FAnchor >= FItemCount) FAnchor = FItemIndex >= 0 ? FItemIndex : index;
    SetItemIndex(index);
    ClearSelection();
    SelectRange(FAnchor, index);
    DoFocusChanged(index);
}

bool TJubVirtualListModel::KeyDown(uint8_t key, uint8_t shift) {
    uint16_t command = TJubCommandProcessor::Translate(key, shift);
    return command != 0 && ExecuteCommand(command);
}

bool TJubVirtualListModel::ExecuteCommand(uint16_t command) {
    using namespace JubCommands;
    int64_t current = FItemIndex;
    int64_t last = LastIndex();
    auto next = [&] { return std::min(last, current + 1); };
    auto previous = [&] { return std::max<int64_t>(0, current - 1); };
    // With no focus, current is -1; raising it to 0 makes the page count from the first item.
    auto pageDown = [&] { return std::min(last, std::max<int64_t>(current, 0) + PageStep()); };
    auto pageUp = [&] { return std::max<int64_t>(0, current - PageStep()); };
    int64_t target;
    bool extend = false;
    switch (command) {
        case ecDown: target = next(); break;
        case ecUp: target = previous(); break;
        case ecHome: target = 0; break;
        case ecEnd: target = last; break;
        case ecPageDown: target = pageDown(); break;
        case ecPageUp: target = pageUp(); break;
        case ecLeft:
        case ecRight:
            // Left and right move the focus only when there is no horizontal scroll bar to serve.
            if (ScrollBars & ssHorizontal) {
                HLineScroll(command == ecLeft ? -1 : 1);
                return true;
            }
            target = command == ecLeft ? previous() : next();
            break;
        case ecSelDown:
        case ecSelUp:
        case ecSelEnd:
        case ecSelHome:
        case ecSelPageDown:
        case ecSelPageUp:
            if (!FMultiSelect) return false;
            extend = true;
            target = command == ecSelDown       ? next()
                     : command == ecSelUp       ? previous()
                     : command == ecSelEnd      ? last
                     : command == ecSelHome     ? 0
                     : command == ecSelPageDown ? pageDown()
                                                : pageUp();
            break;
        default: return false;
    }
    // The targets are meaningless in an empty list, but the command still counts as handled.
    if (FItemCount == 0) return true;
    if (extend) ExtendTo(static_cast<int>(target));
    else FocusMove(static_cast<int>(target));
    return true;
}

void TJubVirtualListModel::CharTyped(char32_t ch) {
    if (!OnCharToItem) return;
    int index = FItemIndex;
    // The handler receives the focused index and may replace it. Only the focus moves; selection
    // and anchor stay.
    OnCharToItem(ch, index);
    if (index < 0 || index >= FItemCount) return;
    SetItemIndex(index);
    DoFocusChanged(index);
}

void TJubVirtualListModel::MouseDown(bool leftButton, int y, bool ctrl, bool shift) {
    if (FItemCount == 0) return;
    int item = ItemAtPos(y, true);
    if (item < 0) return;
    if (FMultiSelect && ctrl) {
        SetSelected(item, !GetSelected(item));
        SetItemIndexEx(item, false);
        // SetItemIndexEx repaints only when the focus moves, so toggling the focused item needs
        // this call.
        InvalidateItem(item);
        FAnchor = item;
    } else if (FMultiSelect && shift) {
        ExtendTo(item);
    } else if (!GetSelected(item)) {
        // Any button selects an unselected item. The focus handler waits for MouseUp, unlike in
        // ExtendTo, which calls it at once.
        ClearSelection();
        SetSelected(item, true);
        SetItemIndexEx(item, false);
        InvalidateItem(item);
        FAnchor = item;
    } else if (leftButton) {
        // Kept until the release, so that several selected items can be dragged together.
        FPendingClick = true;
    }
}

bool TJubVirtualListModel::MouseUp(bool leftButton, int y) {
    int item = ItemAtPos(y, true);
    if (!leftButton) return item >= 0;
    if (FPendingClick) {
        FPendingClick = false;
        // A release off the items keeps the selection, though the pending click is used up.
        if (item >= 0) {
            ClearSelection();
            SetSelected(item, true);
            SetItemIndexEx(item, false);
            InvalidateItem(item);
            FAnchor = item;
        }
    }
    DoFocusChanged(FItemIndex);
    return false;
}

// With existing set, a point off the items gives -1; otherwise it gives the nearest end. With top
// 20 and rows of 16, y = 50 hits item 23.
int TJubVirtualListModel::ItemAtPos(int y, bool existing) const {
    if (y < 0) return existing ? -1 : 0;
    if (y >= FClientHeight) return existing ? -1 : LastIndex();
    int64_t row = static_cast<int64_t>(FTopIndex) + y / FRowHeight;
    if (row > LastIndex()) return existing ? -1 : LastIndex();
    return static_cast<int>(row);
}

void TJubVirtualListModel::InsertItems(int count, int index) {
    if (count <= 0) return;
    index = std::clamp(index, 0, FItemCount);
    int old = FItemIndex;
    FItemIndex = -1;
    int added = static_cast<int>(std::min<int64_t>(count, static_cast<int64_t>(MaxItemCount) - FItemCount));
    FItemCount += added;
    // The top index is kept, so items inserted above the page push all its rows down; those below
    // the page move nothing.
    if (!Updating() && static_cast<int64_t>(index) < static_cast<int64_t>(FTopIndex) + FVisibleRows) {
        int first = index < FTopIndex ? 0 : index - FTopIndex;
        View().ScrollRows(first, std::min(added, FVisibleRows + 1));
    }
    // Focus and anchor stay with their items: two inserted at 3 move a focus on 5 to 7.
    if (old >= index) old = ClampIndex(static_cast<int64_t>(old) + added, 0, LastIndex());
    if (FAnchor >= index) FAnchor = ClampIndex(static_cast<int64_t>(FAnchor) + added, 0, LastIndex());
    if (!Updating()) View().UpdateScrollBars();
    if (old >= 0) SetItemIndex(old);
}

void TJubVirtualListModel::DeleteItems(int count, int index) {
    if (count <= 0 || index < 0 || index >= FItemCount) return;
    count = std::min(count, FItemCount - index);
    // An item inside the deleted range gives way to the one that now takes its place.
    auto follow = [&](int item) {
        if (item < 0) return -1;
        // Uses the reduced FItemCount, so it must run after the subtraction. Deleting 3 of 10
        // items at 4 takes 8 to 5 and 5 to 4; deleting 3 at 7 takes 8 to 7 and then to the new
        // last item, 6.
        if (static_cast<int64_t>(item) >= static_cast<int64_t>(index) + count) item -= count;
        else if (item >= index) item = index;
        return std::min(item, FItemCount - 1);
    };
    int old = FItemIndex;
    InvalidateItem(FItemIndex);
    // Cleared so that setting it again below counts as a change and repaints the row.
    FItemIndex = -1;
    FItemCount -= count;
    if (!Updating() && static_cast<int64_t>(index) < static_cast<int64_t>(FTopIndex) + FVisibleRows) {
        int first = index < FTopIndex ? 0 : index - FTopIndex;
        View().ScrollRows(first, -std::min(count, FVisibleRows + 1));
    }
    old = follow(old);
    FAnchor = follow(FAnchor);
    // The page now reaches past the end. Pulling the top back brings in rows from above, so
    // everything is repainted.
    if (static_cast<int64_t>(FTopIndex) + FVisibleRows > FItemCount) {
        FTopIndex = ClampIndex(static_cast<int64_t>(FItemCount) - FVisibleRows, 0, INT32_MAX);
        if (!Updating()) View().InvalidateAll();
    }
    if (!Updating()) View().UpdateScrollBars();
    if (old >= 0) SetItemIndexEx(old, false);
}

// Keeps the scroll range within 32767: 100000 items give 3 * 2 = 6 and a range of 16666.
int TJubVirtualListModel::ScrollScale() const { return FItemCount > 32767 ? (FItemCount >> 15) * 2 : 1; }

int TJubVirtualListModel::ScrollRange() const {
    int scale = ScrollScale();
    if (scale > 1) return FItemCount / scale;
    return FItemCount > FVisibleRows ? FItemCount : 1;
}

int TJubVirtualListModel::ScrollMaximum() const {
    if (FItemCount <= FVisibleRows) return 0;
    return std::max(0, ScrollRange() - ScrollPage());
}

int TJubVirtualListModel::ScrollPosition() const {
    // The last page reports the maximum itself, since the division might stop short of the end.
    if (static_cast<int64_t>(FTopIndex) + FVisibleRows >= FItemCount) return ScrollMaximum();
    return std::min(FTopIndex / ScrollScale(), ScrollMaximum());
}

void TJubVirtualListModel::ThumbTrack(int position) {
    int64_t lastPage = std::max<int64_t>(0, static_cast<int64_t>(FItemCount) - FVisibleRows);
    // The end positions map straight to the first and last page, as scaling could miss the last
    // one.
    int64_t top = position <= 0                 ? 0
                  : position >= ScrollMaximum() ? lastPage
                                                : static_cast<int64_t>(position) * ScrollScale();
    ScrollTo(ClampIndex(top, 0, lastPage), false);
}

void TJubVirtualListModel::LineScroll(int rows) {
    int64_t lastPage = std::max<int64_t>(0, static_cast<int64_t>(FItemCount) - FVisibleRows);
    // Clamped because ScrollTo ignores a top outside the list: from top 2, five rows up goes to 0
    // instead of staying put.
    ScrollTo(ClampIndex(static_cast<int64_t>(FTopIndex) + rows, 0, lastPage), false);
}

void TJubVirtualListModel::PageScroll(int pages) { LineScroll(pages * PageStep()); }
