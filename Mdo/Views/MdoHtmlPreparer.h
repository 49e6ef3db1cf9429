#pragma once
// HTML documents made off the GUI thread, so that decoding and parsing a large or hostile body
// never holds up the window.
//  1. One worker thread per preparer takes one job at a time. A job asked for while another waits
//     replaces it; Cancel forgets the waiting job and the one being made.
//  2. Each job carries the ticket current when it was asked for. A result is handed over only while
//     its ticket is still the current one: on the worker before it is posted and again on the GUI
//     thread before done runs; a result handed over nowhere is freed where it lives.
//  3. The document is made without a parent and answers no resource request while it is made (it
//     never reads a file or the network); before it is posted the worker moves it to the GUI thread.
//  4. The destructor stops and joins the worker, then frees the mailbox that results are posted to,
//     which drops results still on their way.

#include "MemoryStream.h"

#include <QFont>
#include <QTextDocument>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class TMdoHtmlDocument : public QTextDocument {
    Q_OBJECT
public:
    // Set on the GUI thread when the document is shown: its parent then answers its requests.
    bool Adopted = false;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

struct TMdoHtmlJob {
    // The body's bytes (shared with the view that keeps them to show them whole) and its charset.
    std::shared_ptr<const TMemoryStream> Html;
    std::string Charset;
    QFont Font;
    // As for BoundHtml: 0 keeps the whole body.
    size_t MaxWeight = 0;
};

struct TMdoPreparedHtml {
    std::unique_ptr<TMdoHtmlDocument> Document;
    // The document's BASE.
    std::string Base;
    // Only the first part of the body is in the document.
    bool Cut = false;
};

class TMdoHtmlPreparer {
public:
    using TDone = std::function<void(TMdoPreparedHtml prepared)>;

    // Made on the GUI thread; done runs there.
    TMdoHtmlPreparer();
    ~TMdoHtmlPreparer();
    TMdoHtmlPreparer(const TMdoHtmlPreparer&) = delete;
    TMdoHtmlPreparer& operator=(const TMdoHtmlPreparer&) = delete;

    void Prepare(TMdoHtmlJob job, TDone done);
    void Cancel();

    // The document for a job, made on the calling thread.
    static TMdoPreparedHtml Make(const TMdoHtmlJob& job);

private:
    void Run();
    bool IsCurrent(uint64_t ticket);

    QObject* FMailbox;
    std::mutex FLock;
    std::condition_variable FWake;
    // Guarded by FLock:
    std::optional<std::pair<TMdoHtmlJob, TDone>> FPending;
    uint64_t FTicket = 0;
    bool FStop = false;
    // Last, so that it starts after the fields it reads.
    std::thread FThread;
};
