#pragma once
// Widget tests run under one QApplication (offscreen platform), made before the first test.

#include <string>

class QWidget;

namespace GuiTestSupport {
// Lets queued calls and paint events run.
void ProcessEvents();
// Writes the widget to <test root>/<name>.png and answers the path (kept in the test output).
std::string Screenshot(QWidget& widget, const std::string& name);
}  // namespace GuiTestSupport

#include <Qt>
#include <QPoint>
#include <QString>

namespace GuiTestSupport {
// Mouse and key input sent straight to a widget, as the window system would deliver it.
void MousePress(QWidget& widget, QPoint point, Qt::MouseButton button = Qt::LeftButton,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void MouseMove(QWidget& widget, QPoint point, Qt::MouseButtons buttons = Qt::NoButton);
void MouseRelease(QWidget& widget, QPoint point, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void MouseClick(QWidget& widget, QPoint point, Qt::MouseButton button = Qt::LeftButton,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void KeyPress(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});
}  // namespace GuiTestSupport
