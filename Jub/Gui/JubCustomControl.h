#pragma once
// The base of the library's own controls: events that run after a focus change is complete, and a
// mouse hook that follows a drag operation outside the control.

#include <QWidget>

#include <cstdint>
#include <functional>

class QKeyEvent;

// The virtual key and the shift state (ssShift, ssCtrl, ssAlt) of a key press, for the command table.
uint8_t VirtualKeyOf(const QKeyEvent& event);
uint8_t ShiftStateOf(Qt::KeyboardModifiers modifiers);

class TJubCustomControl : public QWidget {
    Q_OBJECT
public:
    explicit TJubCustomControl(QWidget* parent = nullptr);
    ~TJubCustomControl() override;

    bool HookDraggedMouse = false;
    std::function<void(TJubCustomControl* sender)> OnAfterEnter;
    std::function<void(TJubCustomControl* sender)> OnAfterExit;
    std::function<void(TJubCustomControl* sender, QObject* source, int x, int y)> OnHookedDrag;

    // A mouse move while the hook follows a drag (screen coordinates).
    virtual void HookedDrag(QObject* source, int x, int y);
    // The control whose hook is active, if any.
    static TJubCustomControl* HookedControl();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    virtual void AfterEnter();
    virtual void AfterExit();

private:
    friend class TJubDragHook;
};
