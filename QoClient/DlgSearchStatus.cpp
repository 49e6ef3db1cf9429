/*
 * Runs the given thread body on a worker thread and shows its progress from the shared search
 * context. The worker writes status and counts and calls OnProgress; PostRefresh carries that to
 * the GUI thread, where Refresh reads the context. Cancelling only sets flags in the context, and
 * the dialog stays until an ended status arrives. That status starts a short timer, after which
 * EndTimer joins the thread and accepts. Setup must come before showing, because showEvent starts
 * the thread.
 */
#include "DlgSearchStatus.h"

#include "CltSearchThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Set by the constructor; the destructor clears it only if it still names that dialog, so a newer
// one is not forgotten.
TDlgSearchStatus* gCurrent = nullptr;
}

TDlgSearchStatus::TDlgSearchStatus(QWidget* mainWindow, TCltSearchContext& context, std::function<void()> threadBody)
    : QDialog(mainWindow), FContext(context), FThreadBody(std::move(threadBody)), FMainWindow(mainWindow) {
    setObjectName("DlgSearchStatus");
    setWindowTitle("Search Status");
    setModal(true);
    FStatusLabel = new QLabel(this);
    FProgressBar = new QProgressBar(this);
    FProgressBar->setRange(0, 100);
    FCancelButton = new QPushButton("Cancel", this);
    // Typing meant for the phrase box neither presses Cancel (Space, Return) nor stays here.
    FCancelButton->setFocusPolicy(Qt::NoFocus);
    FCancelButton->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FStatusLabel);
    layout->addWidget(FProgressBar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FCancelButton);
    layout->addLayout(buttons);
    connect(FCancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });
    FEndTimer.setSingleShot(true);
    FEndTimer.setInterval(EndDelayMs);
    connect(&FEndTimer, &QTimer::timeout, this, [this] { EndTimer(); });
    gCurrent = this;
}

TDlgSearchStatus::~TDlgSearchStatus() {
    // The thread is joined first, since it may still use the context and call OnProgress, which
    // holds this dialog's pointer.
    if (FThread) FThread->wait();
    FContext.OnProgress = nullptr;
    if (FCursorSet) QApplication::restoreOverrideCursor();
    if (gCurrent == this) gCurrent = nullptr;
}

TDlgSearchStatus* TDlgSearchStatus::Current() { return gCurrent; }

void TDlgSearchStatus::Setup() {
    FEndTimer.stop();
    FProgressBar->setValue(0);
    FContext.Done = 0;
    FContext.Cancel = false;
    FStatusLabel->setText("Search progress");
    // Sized before placing, because the position depends on the dialog's own size. With a main
    // window 800 high at top 0 and a dialog 100 high, the top lands at 800 - 220 = 580.
    adjustSize();
    if (FMainWindow) {
        const QRect main = FMainWindow->frameGeometry();
        const int top = main.top() + main.height() - static_cast<int>(std::lround(2.2 * height()));
        const int left = main.left() + main.width() - static_cast<int>(std::lround(1.1 * width()));
        move(left, top);
    }
}

void TDlgSearchStatus::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the existing thread keeps the body from being started
    // again.
    if (FThread) return;
    Refresh();
    // The thread only asks for a refresh; a refresh already waiting covers the next report.
    FContext.OnProgress = [this] { PostRefresh(); };
    FThread.reset(QThread::create(FThreadBody));
    FThread->start(QThread::LowPriority);
    FRunning = true;
    QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    FCursorSet = true;
}

void TDlgSearchStatus::PostRefresh() {
    // exchange returns the old value, so of several reports in a row only the first queues a call.
    if (FRefreshPosted.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh: a report arriving while it runs then queues another, and
            // the newest counts are not lost.
            FRefreshPosted = false;
            Refresh();
        },
        Qt::QueuedConnection);
}

void TDlgSearchStatus::Refresh() {
    const uint8_t status = FContext.Status;
    const bool force = FContext.ForceRefresh;
    // Relies on the ended statuses lying side by side in the enumeration, from sstCompleted to
    // sstException.
    const bool ended = status >= sstCompleted && status <= sstException;
    if (!force && !ended && status == FLastStatus && FLastRefresh.isValid() &&
        FLastRefresh.elapsed() < RefreshIntervalMs)
        return;
    FStatusLabel->setText(QString::fromStdString(SearchStatusText(status)));
    const int32_t total = FContext.Total;
    // Multiplied in 64 bits, since a count above about 21 million times 100 overflows 32. A total
    // of 0 leaves the bar as it is.
    if (total != 0) FProgressBar->setValue(static_cast<int>(int64_t(FContext.Done) * 100 / total));
    FLastRefresh.start();
    FLastStatus = status;
    FContext.ForceRefresh = false;
    if (ended) {
        FProgressBar->setValue(100);
        // Started once only, so further refreshes do not put off the end.
        if (!FEndTimer.isActive()) FEndTimer.start();
    } else {
        FCancelButton->setEnabled(status != sstUpdatingIndex);
    }
}

void TDlgSearchStatus::CancelClick() {
    if (!FRunning) return;
    // A request, not a stop: the worker has to notice the flag and report an ended status.
    // ForceRefresh makes the new status show at once.
    FContext.Cancel = true;
    FContext.Status = sstCancelling;
    FContext.ForceRefresh = true;
    Refresh();
}

void TDlgSearchStatus::EndTimer() {
    FEndTimer.stop();
    // An ended status can be reported before the thread body has returned, so the thread is joined
    // before the dialog is accepted.
    if (FThread) FThread->wait();
    FRunning = false;
    accept();
}

void TDlgSearchStatus::closeEvent(QCloseEvent* event) {
    if (FContext.Status == sstUpdatingIndex) {
        event->ignore();
    } else if (!FRunning) {
        event->accept();
    } else {
        // Closing while the search runs becomes a cancel, and the window goes only when the thread
        // has ended.
        CancelClick();
        event->ignore();
    }
}

void TDlgSearchStatus::keyPressEvent(QKeyEvent* event) {
    if (!KeyTarget || event->key() == Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Return would start a search while one runs: the phrase box gets only what edits it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    // sendEvent delivers before it returns, so the copy can live on the stack.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   static_cast<ushort>(event->count()));
    QApplication::sendEvent(KeyTarget, &copy);
}

void TDlgSearchStatus::keyReleaseEvent(QKeyEvent* event) {
    if (!KeyTarget) QDialog::keyReleaseEvent(event);
}

void TDlgSearchStatus::reject() {
    // Escape is a close: refused while the index is brought up to date, else a cancel.
    if (FRunning) {
        if (FContext.Status != sstUpdatingIndex) CancelClick();
        return;
    }
    QDialog::reject();
}
