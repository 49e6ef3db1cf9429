/*
 * Runs one synchronisation on a worker thread and shows its progress, then turns the same dialog
 * into a summary of the run. SetContext has to come before the dialog is shown, because the first
 * show event with a context starts the worker. Reports from the worker pass through QueueRefresh
 * to Refresh on the GUI thread, which reads the shared context and starts EndTimer once the run
 * has ended. Stop, closing and rejecting only request cancellation while the run lasts.
 */
#include "DlgSyncStatus.h"

#include "CltSyncThread.h"
#include "JubExceptionHandler.h"
#include "JubGlobal.h"
#include "JubMessageDialog.h"
#include "QoLogViewer.h"
#include "QoUtils.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "RtlText.h"
#include "WinThreads.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct TStepText {
    const char* Name;
    // Null leaves the progress label as it is.
    const char* ProgressLabel;
};

// An unknown step gets an empty name and leaves the progress label alone, so the caller needs no
// check of its own.
TStepText StepText(int32_t step) {
    switch (step) {
        case stScanning: return {"Scanning messages", nullptr};
        case stOrganizing: return {"Organizing messages", "Messages:"};
        case stContacts: return {"Importing contacts", "Contacts:"};
        case stBulkMail: return {"Processing bulk mail", "Messages:"};
        case stCleanup: return {"Cleanup", nullptr};
        default: return {"", nullptr};
    }
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

std::string OfText(int32_t done, int32_t total) { return std::to_string(done) + " of " + std::to_string(total); }

// The labels are made without a parent; adding them to the grid gives them to the panel that holds
// it, which then deletes them.
QLabel* AddRow(QGridLayout* grid, int row, const char* caption) {
    grid->addWidget(new QLabel(caption), row, 0);
    auto* value = new QLabel;
    grid->addWidget(value, row, 1);
    return value;
}

}  // namespace

TFormSyncStatus::TFormSyncStatus(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Synchronize Progress");
    setObjectName("FormSyncStatus");
    auto* layout = new QVBoxLayout(this);

    PanelProgress = new QWidget(this);
    auto* progress = new QGridLayout(PanelProgress);
    LabelStep = new QLabel("Step 1:");
    LabelStepName = new QLabel;
    progress->addWidget(LabelStep, 0, 0);
    progress->addWidget(LabelStepName, 0, 1, 1, 2);
    progress->addWidget(new QLabel("Status:"), 1, 0);
    LabelStatus = new QLabel;
    progress->addWidget(LabelStatus, 1, 1, 1, 2);
    LabelFolder = new QLabel("Folder:");
    LabelFolderPath = new QLabel;
    LabelFolderCount = new QLabel;
    progress->addWidget(LabelFolder, 2, 0);
    progress->addWidget(LabelFolderPath, 2, 1);
    progress->addWidget(LabelFolderCount, 2, 2);
    LabelProgress = new QLabel("Messages:");
    LabelProgressCount = new QLabel;
    progress->addWidget(LabelProgress, 3, 0);
    progress->addWidget(LabelProgressCount, 3, 1, 1, 2);
    ProgressBar = new QProgressBar;
    ProgressBar->setRange(0, 100);
    progress->addWidget(ProgressBar, 4, 0, 1, 3);
    layout->addWidget(PanelProgress);

    PanelStatistics = new QWidget(this);
    auto* statistics = new QGridLayout(PanelStatistics);
    LabelAdded = AddRow(statistics, 0, "Messages added:");
    LabelChanged = AddRow(statistics, 1, "Messages changed:");
    LabelRemoved = AddRow(statistics, 2, "Messages removed:");
    LabelOrganized = AddRow(statistics, 3, "Already organized:");
    LabelElapsed = AddRow(statistics, 4, "Seconds:");
    PanelStatistics->hide();
    layout->addWidget(PanelStatistics);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ButtonStop = new QPushButton("&Stop Synchronize");
    ButtonShowLog = new QPushButton("Show &Log");
    ButtonOK = new QPushButton("OK");
    // Both stay hidden and disabled until EndTimerTimer, so the dialog cannot be accepted by
    // button during the run.
    ButtonShowLog->setEnabled(false);
    ButtonOK->setEnabled(false);
    ButtonShowLog->hide();
    ButtonOK->hide();
    for (QPushButton* button : {ButtonStop, ButtonShowLog, ButtonOK}) {
        // Buttons in a QDialog are auto-default otherwise, and Enter could then press Stop during
        // a run.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(ButtonStop, &QPushButton::clicked, this, [this] { StopSync(); });
    connect(ButtonShowLog, &QPushButton::clicked, this, [this] { ShowLog(); });
    connect(ButtonOK, &QPushButton::clicked, this, [this] { accept(); });

    // The change to the summary runs from the event loop, after the Refresh that noticed the end
    // has returned.
    EndTimer = new QTimer(this);
    EndTimer->setSingleShot(true);
    EndTimer->setInterval(10);
    connect(EndTimer, &QTimer::timeout, this, [this] { EndTimerTimer(); });
}

// The order matters: the worker reports through the callbacks, so it is cancelled and joined
// before they are cleared. The context must still exist here.
TFormSyncStatus::~TFormSyncStatus() {
    if (FThread.joinable()) {
        if (FContext) FContext->CancelRequested = true;
        FThread.join();
    }
    if (FContext) {
        FContext->OnProgress = nullptr;
        FContext->OnError = nullptr;
    }
    if (FCursorSet) QApplication::restoreOverrideCursor();
}

// The context must not be null. Both callbacks capture this dialog, which is why the destructor
// clears them.
void TFormSyncStatus::SetContext(TCltSyncContext* context) {
    FContext = context;
    context->OnProgress = [this](TCltSyncContext&, bool force) { QueueRefresh(force); };
    context->OnError = [this](std::exception_ptr error) {
        // The central handler shows the error; a box belongs to the GUI thread.
        QMetaObject::invokeMethod(
            this,
            [error] {
                // Rethrowing makes the error the current exception on this thread, where the
                // handler looks for it. The captured exception_ptr keeps it alive until then.
                try {
                    std::rethrow_exception(error);
                } catch (...) {
                    ExceptionHandler->HandleCurrentException();
                }
            },
            Qt::QueuedConnection);
    };
}

// On the GUI thread the refresh is immediate. From another thread it is posted, and reports that
// arrive while one is waiting are merged into it.
void TFormSyncStatus::QueueRefresh(bool force) {
    if (QThread::currentThread() == thread()) {
        Refresh(force);
        return;
    }
    // Stored before the queue flag is tested, so a refresh already waiting for an unforced report
    // still becomes a forced one.
    if (force) FForceQueued = true;
    if (FRefreshQueued.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the context is read, so a report that comes in during the refresh
            // posts a new one instead of being lost.
            FRefreshQueued = false;
            Refresh(FForceQueued.exchange(false));
        },
        Qt::QueuedConnection);
}

void TFormSyncStatus::Refresh(bool force) {
    if (!FContext) return;
    TCltSyncContext& context = *FContext;
    const int32_t status = context.Status;
    const int32_t step = context.Step;
    const uint64_t tick = Rtl::GetTickCount64();
    // A change of status or step passes at once. Otherwise a report 200 ms after the last refresh
    // is dropped and one after 201 ms passes; nothing is lost by that, since the next refresh
    // reads the current values.
    if (!force && status == FLastStatus && step == FLastStep && tick - FLastTick <= RefreshIntervalMs) return;

    // The number shown counts the step changes seen here, not the step's own value, so a step that
    // does not run leaves no gap in the numbering.
    if (step != FLastStep) {
        ++context.StepCounter;
        LabelStep->setText(Text(Rtl::Format("%s %d:", {"Step", context.StepCounter})));
        const TStepText texts = StepText(step);
        LabelStepName->setText(texts.Name);
        if (texts.ProgressLabel) LabelProgress->setText(texts.ProgressLabel);
        LabelFolderPath->setVisible(step != stCleanup);
        LabelFolderCount->setVisible(step != stCleanup);
    }
    LabelStatus->setText(Text(context.GetStatusText()));
    const int32_t toDo = context.FoldersToDo;
    LabelFolder->setEnabled(toDo > 0 && step != stCleanup);
    LabelFolderPath->setText(toDo > 0 ? Text(context.FolderPath()) : QString());
    LabelFolderCount->setText(toDo > 0 ? Text(OfText(context.FoldersDone, toDo)) : QString());
    const int32_t position = context.ProgressPosition, total = context.ProgressTotal;
    LabelProgressCount->setText(Text(OfText(position, total)));
    // 150 of 600 gives 25. The product is taken in 64 bits because a position above 21,474,836
    // times 100 would overflow 32 bits. With a total of zero the bar stays where it is.
    if (total != 0) ProgressBar->setValue(static_cast<int>(int64_t(position) * 100 / total));

    update();
    FLastTick = tick;
    FLastStatus = status;
    FLastStep = step;
    context.ForceRefresh = false;
    // FEndShown lets the timer start only once, even when more refreshes follow the end.
    if (context.Ended() && !FEndShown) {
        FEndShown = true;
        EndTimer->start();
    }
}

void TFormSyncStatus::StopSync() {
    if (!FRunning || !FContext) return;
    FContext->CancelRequested = true;
    // A run that has just ended keeps its end status.
    int32_t status = FContext->Status;
    // The status is only ever raised to ssCancelling. A failed exchange reloads it, so if the
    // worker stores a higher status in between, the loop stops without overwriting it.
    while (status < ssCancelling && !FContext->Status.compare_exchange_weak(status, ssCancelling)) {}
    Refresh(false);
}

// The blank put before every line but the first keeps those lines from starting entries of their
// own, so they become children of the first line.
void TFormSyncStatus::ShowLog() {
    if (!FContext) return;
    TFormQoLogViewer viewer(this);
    viewer.setWindowTitle("Current Synchronize Log");
    // The run's lines with its totals, as the sync log keeps them: a clean run shows its totals too.
    viewer.AddLines(SyncLogLines(*FContext), "", /*newestFirst=*/true, /*boldEntries=*/true, " ");
    viewer.ExpandAll();
    viewer.exec();
}

// Runs once per run, on the GUI thread. The worker is not joined here but in the destructor.
void TFormSyncStatus::EndTimerTimer() {
    EndTimer->stop();
    setWindowTitle("Synchronize Status");
    PanelProgress->hide();
    PanelStatistics->show();
    ButtonStop->hide();
    ButtonShowLog->show();
    ButtonOK->show();
    ButtonShowLog->setEnabled(true);
    ButtonOK->setEnabled(true);
    ButtonOK->setDefault(true);
    ButtonOK->setFocus();
    // From here on closeEvent and reject let the dialog close.
    FRunning = false;
    if (FCursorSet) {
        QApplication::restoreOverrideCursor();
        FCursorSet = false;
    }
    TCltSyncContext& context = *FContext;
    LabelStatus->setText(Text("Synchronize " + Rtl::LowerCase(context.GetStatusText())));
    LabelAdded->setText(Text(FormatNumber("%.0n", context.Added)));
    LabelChanged->setText(Text(FormatNumber("%.0n", context.Changed)));
    LabelRemoved->setText(Text(FormatNumber("%.0n", context.Removed)));
    LabelOrganized->setText(Text(FormatNumber("%.0n", context.AlreadyOrganized)));
    // The difference of the two times is in days, and a day has 86400 seconds. Adding 0.5 before
    // the cut to an integer rounds: 12.6 becomes 13.
    const double seconds = (Rtl::Now() - context.StartTime) * 86400.0;
    LabelElapsed->setText(Text(FormatNumber("%.0n", static_cast<int32_t>(seconds + 0.5))));
    // The status label moves with the statistics.
    PanelStatistics->layout()->addWidget(LabelStatus);
    adjustSize();
    // Sent before the error box, so directly connected receivers need not wait until the user has
    // answered it.
    emit RunEnded();
    const int32_t errors = context.Errors;
    if (errors > 0) {
        QApplication::beep();
        JubMessageDlg(
            Rtl::Format("%0:d errors occurred during synchronizing. Click 'Show Log' to view the errors.", {errors}),
            mtWarning, MsgDlgButton(mbOK), 0);
    }
    if (CloseAtEnd) accept();
}

// Show events come again when the dialog is hidden and shown, so FStarted keeps a second worker
// from starting. The forced refresh comes first and fills the labels before the worker can change
// the context.
void TFormSyncStatus::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FStarted || !FContext) return;
    FStarted = true;
    Refresh(true);
    StartThread();
}

void TFormSyncStatus::StartThread() {
    TCltSyncContext* context = FContext;
    FThread = std::thread([context] {
        // Below normal priority: the user's own work comes first.
        Win::SetThreadBelowNormal();
        SyncThreadExecute(*context);
    });
    // Set only after the thread exists: if std::thread throws, the dialog can still be closed. The
    // worker's reports are queued, so the end cannot be handled before these lines have run.
    FRunning = true;
    QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    FCursorSet = true;
}

void TFormSyncStatus::closeEvent(QCloseEvent* event) {
    if (FRunning) {
        StopSync();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape comes here without a close event, so the check in closeEvent alone would let it hide a
// running dialog.
void TFormSyncStatus::reject() {
    if (FRunning) {
        StopSync();
        return;
    }
    QDialog::reject();
}
