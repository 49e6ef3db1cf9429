/*
 * Builds QTextDocuments from HTML body bytes on a worker thread and hands each back to the thread
 * that made the preparer. Prepare fills the one-job slot FPending and wakes Run, which takes the
 * job with its ticket, calls Make with the lock released, and posts the result to FMailbox.
 * Prepare, Cancel and the destructor raise FTicket under FLock, which is how a result made for an
 * earlier ticket is recognised and dropped.
 */
#include "MdoHtmlPreparer.h"

#include "MdoHtmlBound.h"
#include "MdoHtmlText.h"

#include <QCoreApplication>
#include <QThread>

QVariant TMdoHtmlDocument::loadResource(int type, const QUrl& name) {
    // Not null, so that the document does not look for the resource itself.
    if (!Adopted) return QVariant(QByteArray());
    return QTextDocument::loadResource(type, name);
}

TMdoHtmlPreparer::TMdoHtmlPreparer() : FMailbox(new QObject), FThread([this] { Run(); }) {}

TMdoHtmlPreparer::~TMdoHtmlPreparer() {
    {
        std::lock_guard lock(FLock);
        FStop = true;
        ++FTicket;
    }
    FWake.notify_all();
    // A Make under way is not interrupted, so this waits for it to end. The mailbox must outlive
    // the join because Run still uses it.
    FThread.join();
    delete FMailbox;
}

void TMdoHtmlPreparer::Prepare(TMdoHtmlJob job, TDone done) {
    {
        std::lock_guard lock(FLock);
        ++FTicket;
        FPending.emplace(std::move(job), std::move(done));
    }
    FWake.notify_all();
}

void TMdoHtmlPreparer::Cancel() {
    std::lock_guard lock(FLock);
    ++FTicket;
    FPending.reset();
}

bool TMdoHtmlPreparer::IsCurrent(uint64_t ticket) {
    std::lock_guard lock(FLock);
    return ticket == FTicket;
}

TMdoPreparedHtml TMdoHtmlPreparer::Make(const TMdoHtmlJob& job) {
    TMdoPreparedHtml prepared;
    prepared.Document = std::make_unique<TMdoHtmlDocument>();
    prepared.Document->setUndoRedoEnabled(false);
    prepared.Document->setDefaultFont(job.Font);
    std::string_view html = job.Html ? job.Html->View() : std::string_view();
    TMdoHtmlHead head = ScanHtmlHead(html);
    prepared.Base = head.Base;
    TMdoBoundedHtml bounded = BoundHtml(DecodeHtmlBody(html, job.Charset, head.Charset), job.MaxWeight);
    prepared.Cut = bounded.Cut;
    prepared.Document->setHtml(QString::fromUtf16(bounded.Html.data(), static_cast<qsizetype>(bounded.Html.size())));
    return prepared;
}

void TMdoHtmlPreparer::Run() {
    for (;;) {
        std::pair<TMdoHtmlJob, TDone> job;
        uint64_t ticket;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [this] { return FStop || FPending; });
            if (FStop) return;
            job = std::move(*FPending);
            FPending.reset();
            // Read under the same lock that takes the job, so the two belong together. If A was
            // taken with ticket 1 and Prepare for B raises it to 2, A's document is dropped at the
            // next IsCurrent.
            ticket = FTicket;
        }
        TMdoPreparedHtml prepared;
        try {
            prepared = Make(job.first);
        } catch (...) {
            // A body that cannot be made into a document shows as an empty one.
            prepared = TMdoPreparedHtml();
            prepared.Document = std::make_unique<TMdoHtmlDocument>();
        }
        if (!IsCurrent(ticket)) continue;
        // Only the thread that owns a QObject may push it to another, so this has to happen here
        // on the worker.
        prepared.Document->moveToThread(FMailbox->thread());
        // The result holds a unique_ptr and cannot be copied; behind a shared_ptr the lambda stays
        // copyable.
        auto result = std::make_shared<TMdoPreparedHtml>(std::move(prepared));
        auto done = std::make_shared<TDone>(std::move(job.second));
        QMetaObject::invokeMethod(
            FMailbox,
            [this, ticket, result, done] {
                if (IsCurrent(ticket)) (*done)(std::move(*result));
            },
            Qt::QueuedConnection);
    }
}
