#pragma once
// The user notifier of the GUI: message boxes from any thread are shown on the GUI thread as the
// library's message dialog. A worker that asks never waits on a GUI thread that waits for it: while
// the GUI thread waits for workers (GuiWaiting), a question gets its default answer at once.

#include "WinNotifier.h"

#include <QObject>

#include <atomic>

class TJubQtNotifier : public QObject, public Win::TWinNotifier {
    Q_OBJECT
public:
    // Lives on the GUI thread; installs itself as the process's notifier until destroyed.
    TJubQtNotifier();
    ~TJubQtNotifier() override;

    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;

    // Set by the GUI thread around a wait for worker threads (shut-down, joins).
    void SetGuiWaiting(bool waiting);
    bool GuiWaiting() const { return FGuiWaiting; }

private:
    int Show(const std::string& text, const std::string& caption, uint32_t flags);

    Win::TWinNotifier* FPrevious;
    std::atomic<bool> FGuiWaiting{false};
};

// Marks a stretch in which the GUI thread waits for workers.
class TJubGuiWait {
public:
    explicit TJubGuiWait(TJubQtNotifier& notifier) : FNotifier(notifier) { FNotifier.SetGuiWaiting(true); }
    ~TJubGuiWait() { FNotifier.SetGuiWaiting(false); }
    TJubGuiWait(const TJubGuiWait&) = delete;
    TJubGuiWait& operator=(const TJubGuiWait&) = delete;

private:
    TJubQtNotifier& FNotifier;
};
