#pragma once
// The "Search Status" dialog: shown modally while the search thread runs, with the status line, a
// progress bar and Cancel. The thread's reports reach the dialog on the GUI thread, at most one
// waiting at a time; refreshes with an unchanged status come at most every 200 ms unless forced.
// When the search has ended the dialog closes itself. Keys typed while it shows go on to the
// phrase box it is given, so that typing goes on while the search runs.

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class TCltSearchContext;

class TDlgSearchStatus : public QDialog {
public:
    static constexpr int RefreshIntervalMs = 200;
    static constexpr int EndDelayMs = 100;

    // The thread body runs on a thread of its own, started when the dialog shows.
    TDlgSearchStatus(QWidget* mainWindow, TCltSearchContext& context, std::function<void()> threadBody);
    ~TDlgSearchStatus() override;

    // Takes the keys typed while the dialog shows, Escape aside (a cancel); none: the dialog's own.
    QPointer<QWidget> KeyTarget;

    // The dialog of the running search; null when none.
    static TDlgSearchStatus* Current();

    // Before showing: progress and Cancel cleared, placed at the main window's lower right.
    void Setup();
    // On the GUI thread only.
    void Refresh();
    void CancelClick();
    bool Running() const { return FRunning; }

    QLabel* StatusLabel() const { return FStatusLabel; }
    QProgressBar* ProgressBar() const { return FProgressBar; }
    QPushButton* CancelButton() const { return FCancelButton; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void PostRefresh();
    void EndTimer();

    TCltSearchContext& FContext;
    std::function<void()> FThreadBody;
    QWidget* FMainWindow;
    QLabel* FStatusLabel;
    QProgressBar* FProgressBar;
    QPushButton* FCancelButton;
    QTimer FEndTimer;
    QElapsedTimer FLastRefresh;
    int FLastStatus = -1;
    bool FRunning = false;
    bool FCursorSet = false;
    std::atomic<bool> FRefreshPosted{false};
    std::unique_ptr<QThread> FThread;
};
