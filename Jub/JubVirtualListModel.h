#pragma once
// The owner-data list box's behaviour without a toolkit: it holds no items, only their count, the
// focused index, the top row and the anchor of range selections. Selection lives with the owner,
// asked and reported through events. The list box widget paints from it and forwards its input.

#include <algorithm>
#include <cstdint>
#include <functional>

// What the model asks of the widget that shows it.
class TJubVirtualListView {
public:
    virtual ~TJubVirtualListView() = default;
    virtual void InvalidateAll() {}
    // One visible row (0 = the top row).
    virtual void InvalidateRow(int row) {}
    // The rows from `firstRow` (visible offset) down move by `delta` rows (positive: down); what is
    // exposed is invalidated.
    virtual void ScrollRows(int firstRow, int delta) { InvalidateAll(); }
    virtual void UpdateScrollBars() {}
};

// Which scroll bars the list shows.
enum : int { ssNone = 0, ssHorizontal = 1, ssVertical = 2, ssBoth = 3 };

class TJubVirtualListModel {
public:
    static constexpr int MaxItemCount = 2147483647;

    TJubVirtualListModel() = default;
    virtual ~TJubVirtualListModel() = default;
    void SetView(TJubVirtualListView* view) { FView = view; }

    std::function<void(int index, bool& selected)> OnGetSelected;
    std::function<void(int index, bool selected)> OnSetSelected;
    // Set by an owner that takes a range at once; without it a range is reported item by item.
    std::function<void(int first, int last, bool selected)> OnSetSelectedRange;
    std::function<void(int index)> OnFocusChanged;
    std::function<void(char32_t ch, int& index)> OnCharToItem;
    std::function<void(int position)> OnHScroll;

    // Settings.
    bool MultiSelect() const { return FMultiSelect; }
    virtual void SetMultiSelect(bool value) { FMultiSelect = value; }
    int ScrollBars = ssVertical;
    bool AutoRowHeight() const { return FAutoRowHeight; }
    void SetAutoRowHeight(bool value);
    int RowHeight() const { return FRowHeight; }
    // Switches AutoRowHeight off.
    void SetRowHeight(int value);
    int MinRowHeight = 0;
    int RowPadding = 2;
    int HScrollRange() const { return FHScrollRange; }
    void SetHScrollRange(int value);

    // Row metrics from the font's text height ("Hj") and the client height.
    virtual void UpdateRowMetrics(int textHeight, int clientHeight);
    int VisibleRows() const { return FVisibleRows; }

    int ItemCount() const { return FItemCount; }
    // Negative means the largest count.
    void SetItemCount(int count);
    int ItemIndex() const { return FItemIndex; }
    virtual void SetItemIndex(int index) { SetItemIndexEx(index, true); }
    void SetItemIndexEx(int index, bool scroll);
    int TopIndex() const { return FTopIndex; }
    virtual void SetTopIndex(int top);
    virtual void ScrollTo(int top, bool repaint);
    int Anchor() const { return FAnchor; }
    int HPosition() const { return FHPosition; }
    void SetHPosition(int position);

    virtual void BeginUpdate() { ++FUpdateCount; }
    // EJubException "Mismatched BeginUpdate/EndUpdate" below zero.
    virtual void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }
    virtual void Clear();

    virtual bool GetSelected(int index);
    // index -1: every item.
    virtual void SetSelected(int index, bool selected);
    virtual void DoFocusChanged(int index);
    void SelectItem(int index);
    void InvalidateItem(int index);

    void InsertItems(int count, int index);
    void DeleteItems(int count, int index);

    // The row at a client y: above the rows -1 (existing) or 0; past the last item -1 (existing)
    // or the last index.
    int ItemAtPos(int y, bool existing) const;
    int ClientHeight() const { return FClientHeight; }

    // Keyboard: the translated command; true when it was handled.
    bool KeyDown(uint8_t key, uint8_t shift);
    virtual bool ExecuteCommand(uint16_t command);
    // A character typed: the owner chooses the item to focus.
    void CharTyped(char32_t ch);

    // Mouse button down and up at a client y, with the keys held.
    void MouseDown(bool leftButton, int y, bool ctrl, bool shift);
    // Answers true when a right release should show the pop-up menu.
    bool MouseUp(bool leftButton, int y);
    bool PendingClick() const { return FPendingClick; }
    void CancelPendingClick() { FPendingClick = false; }

    // Scroll bar: scale, range, position and page.
    int ScrollScale() const;
    int ScrollRange() const;
    int ScrollPosition() const;
    // Thumb units of a page.
    int ScrollPage() const { return std::max(1, FVisibleRows / ScrollScale()); }
    int ScrollMaximum() const;
    void ThumbTrack(int position);
    void LineScroll(int rows);
    void PageScroll(int pages);
    void WheelScroll(int notches) { LineScroll(-3 * notches); }
    void HLineScroll(int delta) { SetHPosition(FHPosition + delta); }
    void HPageScroll(int pages) { SetHPosition(FHPosition + 10 * pages); }

    int LastIndex() const { return FItemCount - 1; }

private:
    TJubVirtualListView& View() { return FView ? *FView : FNoView; }
    int PageStep() const { return FVisibleRows > 1 ? FVisibleRows - 1 : 1; }
    bool RowVisible(int index) const;
    void ClearSelection();
    void FocusMove(int index);
    void ExtendTo(int index);
    void SelectRange(int first, int last);
    void UpdateVisibleRows();

    TJubVirtualListView* FView = nullptr;
    TJubVirtualListView FNoView;
    bool FMultiSelect = false;
    bool FAutoRowHeight = true;
    int FRowHeight = 17;
    int FHScrollRange = 255;
    int FItemCount = MaxItemCount;
    int FItemIndex = -1;
    int FTopIndex = 0;
    int FAnchor = -1;
    int FVisibleRows = 1;
    int FClientHeight = 150;
    int FHPosition = 0;
    int FUpdateCount = 0;
    int FLastFocus = -1;
    bool FPendingClick = false;
};
