#pragma once
// The "Synchronize Progress" dialog: owns the run's worker thread, shows the run's step, status,
// folder and message progress, and at the end its counters with Show Log and OK.
//
// Threads: the worker reports progress through the context; each report is handed to the GUI
// thread, where Refresh drops reports that change nothing within 200 ms unless forced. At most
// one report waits in the GUI queue at a time (the refresh reads the context's current values).
// While the run goes on, closing the dialog acts as Stop and is refused; the destructor waits for
// the worker to end.

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TCltSyncContext;

class TFormSyncStatus : public QDialog {
    Q_OBJECT
public:
    static constexpr uint64_t RefreshIntervalMs = 200;

    explicit TFormSyncStatus(QWidget* parent = nullptr);
    ~TFormSyncStatus() override;

    // Each refers to the other until the dialog is gone.
    void SetContext(TCltSyncContext* context);
    TCltSyncContext* Context() const { return FContext; }
    bool Running() const { return FRunning; }
    // The summary closes itself when the run ends (unattended runs: nobody is there to click OK).
    bool CloseAtEnd = false;

    // GUI thread only.
    void Refresh(bool force);
    // "&Stop Synchronize": asks the worker to cancel.
    void StopSync();
    void ShowLog();
    // The end timer: the dialog turns into the run's summary.
    void EndTimerTimer();

    QWidget* PanelProgress;
    QWidget* PanelStatistics;
    QLabel* LabelStep;
    QLabel* LabelStepName;
    QLabel* LabelStatus;
    QLabel* LabelFolder;
    QLabel* LabelFolderPath;
    QLabel* LabelFolderCount;
    QLabel* LabelProgress;
    QLabel* LabelProgressCount;
    QProgressBar* ProgressBar;
    QLabel* LabelAdded;
    QLabel* LabelChanged;
    QLabel* LabelRemoved;
    QLabel* LabelOrganized;
    QLabel* LabelElapsed;
    QPushButton* ButtonStop;
    QPushButton* ButtonShowLog;
    QPushButton* ButtonOK;
    QTimer* EndTimer;

signals:
    // The end timer has shown the run's summary.
    void RunEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void StartThread();
    // Any thread: hands the report to the GUI thread.
    void QueueRefresh(bool force);

    TCltSyncContext* FContext = nullptr;
    std::thread FThread;
    // Guarded by the GUI thread:
    bool FRunning = false;
    bool FStarted = false;
    bool FCursorSet = false;
    bool FEndShown = false;
    uint64_t FLastTick = 0;
    int32_t FLastStatus = -1;
    int32_t FLastStep = 0;
    // Shared with the worker:
    std::atomic<bool> FRefreshQueued{false};
    std::atomic<bool> FForceQueued{false};
};
