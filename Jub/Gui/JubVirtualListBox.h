#pragma once
// The owner-data list box: it holds only a count; the owner draws each visible row and keeps the
// selection. Behaviour lives in the toolkit-free list model; this widget paints and forwards input.

#include "JubCustomControl.h"
#include "JubVirtualListModel.h"

#include <QPointer>

class QMenu;
class QScrollBar;
class TJubHeader;

class TJubCustomVirtualListBox : public TJubCustomControl, private TJubVirtualListView {
    Q_OBJECT
public:
    explicit TJubCustomVirtualListBox(QWidget* parent = nullptr);
    ~TJubCustomVirtualListBox() override;

    TJubVirtualListModel& Model() { return FModel; }
    // Draws one row; rect is in the list's client coordinates.
    std::function<void(QPainter& painter, int index, const QRect& rect, bool focused)> OnDrawItem;
    // A drag starts: left-drag or right-drag mode is on, a button went down on an item and the mouse
    // moved the drag distance with it held (a click without moving stays a click).
    std::function<void(bool leftButton)> OnStartDrag;
    bool LeftDragMode = false;
    bool RightDragMode = false;
    QPointer<QMenu> PopupMenu;

    int ItemCount() const { return FModel.ItemCount(); }
    void SetItemCount(int count) { FModel.SetItemCount(count); }
    int ItemIndex() const { return FModel.ItemIndex(); }
    void SetItemIndex(int index) { FModel.SetItemIndex(index); }
    void InsertItems(int count, int index) { FModel.InsertItems(count, index); }
    void DeleteItems(int count, int index) { FModel.DeleteItems(count, index); }
    void InvalidateItem(int index) { FModel.InvalidateItem(index); }
    void SetScrollBars(int scrollBars);
    // Attaches a header: its sizing repaints the rows.
    virtual void SetHeader(TJubHeader* header);
    TJubHeader* Header() const { return FHeader; }
    // The client area the rows are drawn in.
    QWidget* Viewport() const { return FViewport; }
    QScrollBar* VerticalScrollBar() const { return FVertical; }

    virtual void DrawItem(QPainter& painter, int index, const QRect& rect, bool focused);
    virtual void HeaderSized(int index, int width);
    virtual void HeaderSizing(int index, int width);

    QSize sizeHint() const override { return QSize(100, 150); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void AfterEnter() override;
    void AfterExit() override;
    bool focusNextPrevChild(bool next) override { return false; }

private:
    // The button that went down on an item in its drag mode, and where; none once the drag starts.
    Qt::MouseButton FDragButton = Qt::NoButton;
    QPoint FDragFrom;
    // TJubVirtualListView
    void InvalidateAll() override;
    void InvalidateRow(int row) override;
    void ScrollRows(int firstRow, int delta) override;
    void UpdateScrollBars() override;

    void PaintRows(QPaintEvent* event);
    void LayoutChildren();
    void UpdateMetrics();
    void VerticalAction(int action);
    void HorizontalAction(int action);

    TJubVirtualListModel FModel;
    QWidget* FViewport;
    QScrollBar* FVertical;
    QScrollBar* FHorizontal;
    QPointer<TJubHeader> FHeader;
};

using TJubVirtualListBox = TJubCustomVirtualListBox;
