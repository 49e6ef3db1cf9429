/*
 * Translates key events into virtual keys and shift bits, delays focus notifications until the
 * focus change is over, and follows a drag beyond the control it entered. A drag entering a
 * control with HookDraggedMouse set installs an application-wide event filter, which passes mouse
 * moves to that control's HookedDrag until a button release or a drop ends it. Hook holds the one
 * filter in force; while it is set, further drag enters leave it alone.
 */
#include "JubCustomControl.h"

#include "JubCommandProcessor.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

uint8_t VirtualKeyOf(const QKeyEvent& event) {
    using namespace JubKeys;
    switch (event.key()) {
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Delete: return VK_DELETE;
        default:
            // Qt's codes for letters and digits equal the Windows virtual keys: Key_A is 65 in
            // both. Keys without a mapping give 0.
            if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) return static_cast<uint8_t>(event.key());
            if (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9) return static_cast<uint8_t>(event.key());
            return 0;
    }
}

uint8_t ShiftStateOf(Qt::KeyboardModifiers modifiers) {
    uint8_t shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= ssShift;
    if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
    if (modifiers & Qt::AltModifier) shift |= ssAlt;
    return shift;
}

// The process's one drag hook: it sees every mouse event of the GUI thread until a button is released.
class TJubDragHook : public QObject {
public:
    TJubDragHook(TJubCustomControl* control, QObject* source) : FControl(control), FSource(source) {
        qApp->installEventFilter(this);
    }
    ~TJubDragHook() override { qApp->removeEventFilter(this); }
    TJubCustomControl* Control() const { return FControl; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Guarded pointers, since the control or the drag source may be destroyed while the hook
    // lives.
    QPointer<TJubCustomControl> FControl;
    QPointer<QObject> FSource;
};

namespace {
TJubDragHook* Hook = nullptr;

// The filter calls this from its own eventFilter, so it may only be queued for deletion. Until
// then it stays installed, and clearing Hook makes its comparisons with this fail, so it no longer
// reacts.
void RemoveHook() {
    TJubDragHook* hook = Hook;
    Hook = nullptr;
    if (hook) hook->deleteLater();
}
}  // namespace

bool TJubDragHook::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::DragMove: {
            // A DragMove event gives its position relative to the widget, so the cursor's screen
            // position serves instead; a mouse move carries its own.
            QPoint point = QCursor::pos();
            if (event->type() == QEvent::MouseMove)
                point = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (FControl && this == Hook) FControl->HookedDrag(FSource, point.x(), point.y());
            break;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::Drop:
            if (this == Hook) RemoveHook();
            break;
        default: break;
    }
    // False passes the event on to its receiver; the hook only watches.
    return false;
}

TJubCustomControl::TJubCustomControl(QWidget* parent) : QWidget(parent) {}

TJubCustomControl::~TJubCustomControl() {
    // Control still answers this here, because the guarded pointer is cleared later, in the base
    // class destructors.
    if (Hook && Hook->Control() == this) RemoveHook();
}

TJubCustomControl* TJubCustomControl::HookedControl() { return Hook ? Hook->Control() : nullptr; }

void TJubCustomControl::HookedDrag(QObject* source, int x, int y) {
    if (OnHookedDrag) OnHookedDrag(this, source, x, y);
}

void TJubCustomControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Queued to run from the event loop; with this as context, the call is dropped if the control
    // is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { AfterEnter(); }, Qt::QueuedConnection);
}

void TJubCustomControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    QMetaObject::invokeMethod(
        this, [this] { AfterExit(); }, Qt::QueuedConnection);
}

void TJubCustomControl::AfterEnter() {
    if (OnAfterEnter) OnAfterEnter(this);
}

void TJubCustomControl::AfterExit() {
    if (OnAfterExit) OnAfterExit(this);
}

void TJubCustomControl::dragEnterEvent(QDragEnterEvent* event) {
    QWidget::dragEnterEvent(event);
    // The source is null when the drag comes from another application, and OnHookedDrag then
    // receives null.
    if (HookDraggedMouse && !Hook) Hook = new TJubDragHook(this, event->source());
}
