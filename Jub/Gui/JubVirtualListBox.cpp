/*
 * Paints and drives a list whose rows are drawn on demand by item index. FModel keeps the
 * positions and gets this control as its view; the invalidate and scroll methods here turn changes
 * into paints of FViewport. Keys arrive at the control itself, while mouse and paint events of the
 * child FViewport come in through eventFilter, and scroll bar actions go to the model before the
 * bars are set from it. Row positions rest on the row height, so a change of size or font must
 * pass through UpdateMetrics.
 */
#include "JubVirtualListBox.h"

#include "JubHeader.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

TJubCustomVirtualListBox::TJubCustomVirtualListBox(QWidget* parent)
    : TJubCustomControl(parent),
      FViewport(new QWidget(this)),
      FVertical(new QScrollBar(Qt::Vertical, this)),
      FHorizontal(new QScrollBar(Qt::Horizontal, this)) {
    FModel.SetView(this);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    // Qt does not erase the background of an opaque widget, so PaintRows has to fill the area
    // below the last row itself.
    FViewport->setAttribute(Qt::WA_OpaquePaintEvent);
    FViewport->setBackgroundRole(QPalette::Base);
    FViewport->installEventFilter(this);
    FViewport->setMouseTracking(false);
    FHorizontal->hide();
    connect(FVertical, &QScrollBar::actionTriggered, this, &TJubCustomVirtualListBox::VerticalAction);
    connect(FHorizontal, &QScrollBar::actionTriggered, this, &TJubCustomVirtualListBox::HorizontalAction);
    resize(100, 150);
    UpdateMetrics();
}

// SetHeader's callbacks capture this, so a header that outlives the list must not keep them.
TJubCustomVirtualListBox::~TJubCustomVirtualListBox() {
    if (FHeader) {
        FHeader->Model().OnSectionResized = nullptr;
        FHeader->Model().OnSectionResizing = nullptr;
    }
}

void TJubCustomVirtualListBox::SetScrollBars(int scrollBars) {
    FModel.ScrollBars = scrollBars;
    LayoutChildren();
}

void TJubCustomVirtualListBox::SetHeader(TJubHeader* header) {
    FHeader = header;
    if (!header) return;
    header->Model().OnSectionResized = [this](int index, int width) { HeaderSized(index, width); };
    header->Model().OnSectionResizing = [this](int index, int width) { HeaderSizing(index, width); };
}

void TJubCustomVirtualListBox::HeaderSized(int, int) { FViewport->repaint(); }

// update() only queues a paint, and Qt merges several into one; HeaderSized paints at once.
void TJubCustomVirtualListBox::HeaderSizing(int, int) { FViewport->update(); }

void TJubCustomVirtualListBox::DrawItem(QPainter& painter, int index, const QRect& rect, bool focused) {
    if (OnDrawItem) OnDrawItem(painter, index, rect, focused);
}

// An unwanted bar counts as 0 pixels and the viewport takes its place; a 200 wide list with a 16
// wide vertical bar leaves 184. The new viewport height goes into the row metrics, hence
// UpdateMetrics last.
void TJubCustomVirtualListBox::LayoutChildren() {
    bool vertical = FModel.ScrollBars & ssVertical;
    bool horizontal = FModel.ScrollBars & ssHorizontal;
    int vw = vertical ? FVertical->sizeHint().width() : 0;
    int hh = horizontal ? FHorizontal->sizeHint().height() : 0;
    FVertical->setVisible(vertical);
    FHorizontal->setVisible(horizontal);
    FViewport->setGeometry(0, 0, std::max(width() - vw, 0), std::max(height() - hh, 0));
    FVertical->setGeometry(width() - vw, 0, vw, std::max(height() - hh, 0));
    FHorizontal->setGeometry(0, height() - hh, std::max(width() - vw, 0), hh);
    UpdateMetrics();
}

void TJubCustomVirtualListBox::UpdateMetrics() {
    FModel.UpdateRowMetrics(QFontMetrics(font()).boundingRect("Hj").height(), FViewport->height());
}

void TJubCustomVirtualListBox::resizeEvent(QResizeEvent* event) {
    TJubCustomControl::resizeEvent(event);
    LayoutChildren();
}

void TJubCustomVirtualListBox::changeEvent(QEvent* event) {
    TJubCustomControl::changeEvent(event);
    if (event->type() == QEvent::FontChange) UpdateMetrics();
}

void TJubCustomVirtualListBox::InvalidateAll() {
    if (!FModel.Updating()) FViewport->update();
}

// The row counts from the top of the viewport, not from item 0: with 16 pixel rows, row 3 covers y
// 48 to 63.
void TJubCustomVirtualListBox::InvalidateRow(int row) {
    if (!FModel.Updating()) FViewport->update(0, row * FModel.RowHeight(), FViewport->width(), FModel.RowHeight());
}

void TJubCustomVirtualListBox::ScrollRows(int firstRow, int delta) {
    if (FModel.Updating()) return;
    int rowHeight = FModel.RowHeight();
    // Rows above firstRow stay put. With 16 pixel rows, firstRow 2 and delta -1 in a 160 high
    // viewport, the area from y 32 to 159 moves up by 16 and y 144 to 159 is painted.
    QRect area(0, firstRow * rowHeight, FViewport->width(), FViewport->height() - firstRow * rowHeight);
    // Pixels of the rows that stay are moved; the strip they leave is painted anew.
    FViewport->scroll(0, delta * rowHeight, area);
}

void TJubCustomVirtualListBox::UpdateScrollBars() {
    QSignalBlocker blockVertical(FVertical), blockHorizontal(FHorizontal);
    // The range comes before the value, because setValue clamps: 50 set under an old maximum of 10
    // would become 10.
    FVertical->setRange(0, FModel.ScrollMaximum());
    FVertical->setPageStep(FModel.ScrollPage());
    FVertical->setValue(FModel.ScrollPosition());
    FHorizontal->setRange(0, FModel.HScrollRange());
    FHorizontal->setPageStep(10);
    FHorizontal->setValue(FModel.HPosition());
}

void TJubCustomVirtualListBox::VerticalAction(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: FModel.LineScroll(1); break;
        case QAbstractSlider::SliderSingleStepSub: FModel.LineScroll(-1); break;
        case QAbstractSlider::SliderPageStepAdd: FModel.PageScroll(1); break;
        case QAbstractSlider::SliderPageStepSub: FModel.PageScroll(-1); break;
        case QAbstractSlider::SliderToMinimum: FModel.ThumbTrack(0); break;
        case QAbstractSlider::SliderToMaximum: FModel.ThumbTrack(FModel.ScrollMaximum()); break;
        // sliderPosition() is where the thumb is being dragged to. Qt sets the bar's value from it
        // only after this signal returns, so UpdateScrollBars is queued below instead of called.
        case QAbstractSlider::SliderMove: FModel.ThumbTrack(FVertical->sliderPosition()); break;
        default: break;
    }
    // The bar shows where the list went, not where the slider would have gone alone.
    QMetaObject::invokeMethod(
        this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
}

void TJubCustomVirtualListBox::HorizontalAction(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: FModel.HLineScroll(1); break;
        case QAbstractSlider::SliderSingleStepSub: FModel.HLineScroll(-1); break;
        case QAbstractSlider::SliderPageStepAdd: FModel.HPageScroll(1); break;
        case QAbstractSlider::SliderPageStepSub: FModel.HPageScroll(-1); break;
        default: FModel.SetHPosition(FHorizontal->sliderPosition()); break;
    }
}

void TJubCustomVirtualListBox::keyPressEvent(QKeyEvent* event) {
    if (FModel.KeyDown(VirtualKeyOf(*event), ShiftStateOf(event->modifiers()))) {
        event->accept();
        return;
    }
    QString text = event->text();
    // Shift is allowed so that capitals reach CharTyped; keys with Ctrl or Alt go on to the base
    // class.
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        FModel.CharTyped(text.toUcs4().value(0));
        event->accept();
        return;
    }
    TJubCustomControl::keyPressEvent(event);
}

void TJubCustomVirtualListBox::focusInEvent(QFocusEvent* event) {
    TJubCustomControl::focusInEvent(event);
    FModel.InvalidateItem(FModel.ItemIndex());
}

void TJubCustomVirtualListBox::focusOutEvent(QFocusEvent* event) {
    TJubCustomControl::focusOutEvent(event);
    FModel.InvalidateItem(FModel.ItemIndex());
}

void TJubCustomVirtualListBox::AfterEnter() {
    TJubCustomControl::AfterEnter();
    InvalidateAll();
}

void TJubCustomVirtualListBox::AfterExit() {
    TJubCustomControl::AfterExit();
    InvalidateAll();
}

bool TJubCustomVirtualListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FViewport) return TJubCustomControl::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Paint: PaintRows(static_cast<QPaintEvent*>(event)); return true;
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            bool left = mouse->button() == Qt::LeftButton;
            if (!left && mouse->button() != Qt::RightButton) return false;
            // The click lands on the child viewport, so the control takes the focus itself to get
            // the keys that follow.
            if (!hasFocus()) setFocus(Qt::MouseFocusReason);
            if (FModel.ItemCount() == 0) return true;
            bool onItem = FModel.ItemAtPos(mouse->position().toPoint().y(), true) >= 0;
            FModel.MouseDown(left, mouse->position().toPoint().y(), mouse->modifiers() & Qt::ControlModifier,
                             mouse->modifiers() & Qt::ShiftModifier);
            // Arms a drag only for a press on an item, with a handler set and the drag mode of
            // that button on; otherwise NoButton makes later moves do nothing.
            FDragButton = onItem && OnStartDrag && ((left && LeftDragMode) || (!left && RightDragMode))
                              ? mouse->button()
                              : Qt::NoButton;
            FDragFrom = mouse->position().toPoint();
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (FDragButton == Qt::NoButton || !(mouse->buttons() & FDragButton) ||
                (mouse->position().toPoint() - FDragFrom).manhattanLength() < QApplication::startDragDistance())
                return false;
            // With a start distance of 10, a press at (20,20) starts a drag at (26,24), since 6 +
            // 4 = 10, but not at (25,24).
            bool left = FDragButton == Qt::LeftButton;
            // Cleared before OnStartDrag, so that moves arriving meanwhile cannot start a second
            // drag.
            FDragButton = Qt::NoButton;
            FModel.CancelPendingClick();
            OnStartDrag(left);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            bool left = mouse->button() == Qt::LeftButton;
            if (!left && mouse->button() != Qt::RightButton) return false;
            FDragButton = Qt::NoButton;
            if (FModel.MouseUp(left, mouse->position().toPoint().y()) && PopupMenu)
                PopupMenu->popup(mouse->globalPosition().toPoint());
            return true;
        }
        case QEvent::DragEnter: FModel.CancelPendingClick(); return false;
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Qt reports 120 units for one wheel notch: 240 gives 2, -120 gives -1.
            int notches = wheel->angleDelta().y() / 120;
            if (notches != 0) FModel.WheelScroll(notches);
            return true;
        }
        default: return false;
    }
}

void TJubCustomVirtualListBox::PaintRows(QPaintEvent* event) {
    QPainter painter(FViewport);
    if (FModel.Updating()) return;
    QRect clip = event->rect();
    int rowHeight = FModel.RowHeight();
    // Turns the clip into rows: with 16 pixel rows, y 40 to 75 touches rows 2 to 4. RowHeight must
    // not be 0 here, so UpdateMetrics has to run before the first paint.
    int first = std::max(clip.top() / rowHeight, 0);
    int last = std::min(clip.bottom() / rowHeight, FModel.VisibleRows());
    int64_t lastItem = FModel.LastIndex();
    int bottom = 0;
    for (int row = first; row <= last; ++row) {
        // Added in 64 bits, since the top index plus the row could pass the end of the int range.
        int64_t index = static_cast<int64_t>(FModel.TopIndex()) + row;
        if (index > lastItem) break;
        QRect rect(0, row * rowHeight, FViewport->width(), rowHeight);
        // The last argument marks the model's current item, whether or not the control has the
        // focus.
        DrawItem(painter, static_cast<int>(index), rect, index == FModel.ItemIndex());
        bottom = rect.bottom() + 1;
    }
    // With no row drawn, bottom is still 0 and the fill would start above the clip's first row.
    // With 16 pixel rows, three items from the top and a clip down to y 99, the fill starts at 48
    // and is 52 high.
    bottom = std::max(bottom, first * rowHeight);
    if (bottom <= clip.bottom())
        painter.fillRect(QRect(0, bottom, FViewport->width(), clip.bottom() - bottom + 1), palette().base());
}
