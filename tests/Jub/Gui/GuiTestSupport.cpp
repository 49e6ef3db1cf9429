/*
 * Registers a test environment that owns the QApplication for the whole run, and gives tests
 * helpers to pump events, save pictures and send input. The mouse helpers meet in SendMouse,
 * which, like KeyPress, uses sendEvent: the widget has handled the input when the call returns, so
 * a test can check state at once. Work the widget merely queues still needs ProcessEvents.
 */
#include "GuiTestSupport.h"

#include "JubScreenshot.h"
#include "TestSupport.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <memory>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // The last argument 0 keeps a platform already set in the environment. This must come
        // before the QApplication, whose constructor picks the platform.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps references to argc and argv, so they are static to outlive it.
        static int argc = 1;
        static char name[] = "guitest";
        static char* argv[] = {name, nullptr};
        FApp = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<QApplication> FApp;
};

// Runs during static initialization, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of the
// environment, so it is not deleted here.
[[maybe_unused]] testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

namespace GuiTestSupport {

void ProcessEvents() {
    // Handling one event can post another, such as a paint after a layout, so a few rounds are
    // run. It does not wait for timers.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

std::string Screenshot(QWidget& widget, const std::string& name) {
    // Pictures go beside the build's test output, so they stay after the run's private root is gone.
    std::string folder = TestSupport::BinDir() + "screenshots/";
    std::filesystem::create_directories(folder);
    std::string path = folder + name + ".png";
    EXPECT_TRUE(SaveWidgetScreenshot(widget, path)) << path;
    std::cout << "screenshot: " << path << "\n";
    return path;
}

}  // namespace GuiTestSupport

#include <QKeyEvent>
#include <QMouseEvent>

namespace GuiTestSupport {

namespace {
void SendMouse(QWidget& widget, QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers) {
    QPointF local(point);
    QMouseEvent event(type, local, local, widget.mapToGlobal(local), button, buttons, modifiers);
    QApplication::sendEvent(&widget, &event);
}
}  // namespace

void MousePress(QWidget& widget, QPoint point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    SendMouse(widget, QEvent::MouseButtonPress, point, button, button, modifiers);
}

void MouseMove(QWidget& widget, QPoint point, Qt::MouseButtons buttons) {
    SendMouse(widget, QEvent::MouseMove, point, Qt::NoButton, buttons, Qt::NoModifier);
}

void MouseRelease(QWidget& widget, QPoint point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // Qt reports the buttons as they are after the event, so a release holds none while a press
    // includes its own button.
    SendMouse(widget, QEvent::MouseButtonRelease, point, button, Qt::NoButton, modifiers);
}

void MouseClick(QWidget& widget, QPoint point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    MousePress(widget, point, button, modifiers);
    MouseRelease(widget, point, button, modifiers);
}

void KeyPress(QWidget& widget, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(&widget, &release);
}

}  // namespace GuiTestSupport
