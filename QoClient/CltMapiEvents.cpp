/*
 * Keeps the catalog in step with a MAPI message store by working through the store's change
 * notifications on a background thread, in the order they were queued. The advise callback copies
 * each notification into a queue. The thread handles the head entry by object and event kind, then
 * has the main thread deliver the resulting catalog events and remove the entry. The queue lock
 * guards the queue, flags and folder classes and is held only briefly, while the processing lock
 * guards the registration during handling; where both are needed, the processing lock comes first.
 * A notification is handled only while the thread runs, a store is registered and handling is
 * enabled, but the callback queues it even when handling is disabled.
 */
#include "CltMapiEvents.h"

#include "CltBaseClasses.h"
#include "CltFolders.h"
#include "CltSources.h"
#include "CltSyncMessageStore.h"
#include "DlgMain.h"
#include "JubGlobal.h"
#include "JubLog.h"
#include "JubUtils.h"
#include "MapiADriver.h"
#include "MdoExceptions.h"
#include "OrrabelAdvise.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "RtlDateTime.h"
#include "RtlException.h"
#include "RtlFormat.h"
#include "TxnFolderBatch.h"
#include "TxnMessage.h"
#include "TxnSync.h"
#include "WinFolders.h"
#include "WinThreads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr size_t kErrorTextSize = 1025;
constexpr int64_t kTraceMaxSize = 100000;
// A handler that meets a record another session has locked tries again this often.
constexpr int kLockAttempts = 40;
// The wait grows with the attempt: 5 ms after the first, 10 ms after the second, up to 195 ms
// after the 39th. That makes about 3.9 seconds before the 40th failure is passed on.
constexpr auto kLockBackoff = std::chrono::milliseconds(5);
constexpr auto kStopTimeout = std::chrono::seconds(30);

const char* const kSyncErrorStatus = "\x01Synchronization error. Click Sync on toolbar to re-sync.";
const char* const kSyncErrorMessage =
    "Synchronization error. Tavrin Organizer may no longer be synchronized with Outlook. To restore "
    "synchronization click the Sync button.\r\n\r\nThe following error occurred: ";

struct TQueuedEvent {
    // Rises by one per entry and is not reused, so an entry can be recognised even if the queue
    // was cleared and filled again while it was being handled.
    uint64_t Number = 0;
    // Set when the thread takes the entry. A later duplicate is then queued as well, because the
    // handler may already have read the state before that change.
    bool Started = false;
    TMapiEvent Event;
};

// A call handed to the main thread; shared with the queued call, which may run after Stop.
struct TMainCall {
    std::function<void()> Body;
    // Guarded by the queue lock:
    bool Done = false;
    // Set by StopEventServer, so that a call still waiting in the main thread's event loop returns
    // without running its body.
    bool Abandoned = false;
};

// The module's program-wide state.
struct TMapiEvents {
    std::mutex QueueLock;
    // Held for the whole handling of a notification, so unregistering waits for the running
    // handler before it takes the driver and context away.
    std::mutex ProcessingLock;
    // Serves three waits: the thread's for work, RunOnMainThread's for its call and
    // StopEventServer's for the end of the thread. Wake-ups therefore go to all waiters, and each
    // tests its own condition.
    std::condition_variable Wake;

    // Guarded by QueueLock:
    std::deque<TQueuedEvent> Queue;
    uint64_t NextNumber = 1;
    bool Enabled = false;
    bool Terminated = false;
    // The thread's last act is to clear this. StopEventServer waits on it because joining a
    // std::thread has no time limit.
    bool Running = false;
    // Keyed by the entry id as the caller passed it. A class depends on the folder's ancestors, so
    // moving, copying or deleting one folder empties the whole map.
    std::map<std::string, uint8_t> FolderClasses;
    std::shared_ptr<TMainCall> PendingCall;
    TMapiEventWatcher Watcher;

    // Written by the main thread under ProcessingLock, read by the store-event thread under it:
    std::unique_ptr<TMdoDriver> Driver;
    std::unique_ptr<TMapiContext> Context;
    TQoSession* Session = nullptr;
    TrQoEid SourceEid;
    std::string StoreIdentity;
    TMdoStoreType StoreType = TMdoStoreType::None;
    uint32_t Connection = 0;
    Orrabel::TAdviseSink* Sink = nullptr;
    // Atomic because the main thread reads it without the processing lock, in MapiEventsRegistered
    // and when delivering events.
    std::atomic<bool> Registered{false};

    // Main thread only:
    std::thread Thread;
    TCltStatusPanel* StatusPanel = nullptr;
    // Lets only the first error bring up the message; later ones just set the status text until
    // SuspendMapiEvents resets the latch.
    bool ErrorLatch = false;
};

// Created on first use, which C++ makes safe between threads. StopEventServer must have run before
// the process exits, since destroying a std::thread that is still joinable terminates the program.
TMapiEvents& State() {
    static TMapiEvents state;
    return state;
}

bool HasOption(const char* name) { return RunParameters && RunParameters->HasOption(name); }

// ---- Trace

void WriteTrace(const std::string& text, bool entry) {
    if (!HasOption("mapievents")) return;
    try {
        const std::string folder = Win::StateFolder();
        TJubLog log(folder + "MapiEvents.txt", folder + "MapiEventsOld.txt", kTraceMaxSize,
                    "JubException-MapiEventsMutex");
        if (entry) {
            log.WriteLine("");
            log.WriteLine("   " + Rtl::FormatDateTime("c", Rtl::Now()));
            log.WriteLine("   -----------------");
        }
        log.WriteText(text, "   ", "   ");
        log.Close();
    } catch (...) {
        // The trace is a diagnostic; its failure must not stop the events.
    }
}

void TraceLine(const std::string& text) { WriteTrace(text, false); }

std::string Hex(const TMdoEntryId& id) { return HexDump(id.data(), id.size()); }

void TraceEvent(TMdoDriver* driver, const TMapiEvent& event) {
    // WriteTrace tests the option too, but testing it here avoids asking the driver for long-term
    // ids that nobody will read.
    if (!HasOption("mapievents")) return;
    std::string text = DescribeMapiEvent(event);
    if (driver) {
        const std::pair<const char*, const TMdoEntryId*> ids[] = {
            {"LongTermEntryId: ", &event.EntryId},
            {"LongTermOldEntryId: ", &event.OldEntryId},
            {"LongTermParentEntryId: ", &event.ParentEntryId},
            {"LongTermOldParentEntryId: ", &event.OldParentEntryId}};
        for (const auto& [label, id] : ids) {
            if (id->empty()) continue;
            try {
                const std::string longTerm = LongTermEntryId(*driver, *id);
                // An id that is already long-term would only repeat what DescribeMapiEvent has
                // written.
                if (longTerm != *id) text += "\r\n" + std::string(label) + Hex(longTerm);
            } catch (...) {
                // The trace shows the ids it can resolve.
            }
        }
    }
    WriteTrace(text, true);
}

// ---- Main-thread calls

// Runs the body on the main thread and waits for it; false when the thread was stopped first.
bool RunOnMainThread(std::function<void()> body) {
    QCoreApplication* app = QCoreApplication::instance();
    // On the main thread itself the body has to run directly: queuing it and then waiting would
    // block the very thread that should run it.
    if (!app || QThread::currentThread() == app->thread()) {
        body();
        return true;
    }
    TMapiEvents& s = State();
    auto call = std::make_shared<TMainCall>();
    call->Body = std::move(body);
    {
        std::lock_guard lock(s.QueueLock);
        // The test and the entry in PendingCall share one lock. StopEventServer therefore either
        // finds this call and abandons it, or has already set Terminated and the call is not
        // queued.
        if (s.Terminated) return false;
        s.PendingCall = call;
    }
    QMetaObject::invokeMethod(
        app,
        [call] {
            TMapiEvents& s = State();
            {
                std::lock_guard lock(s.QueueLock);
                // The lock ends with this block, before the body runs, because bodies take the
                // queue lock themselves, as RemoveEvent does, and the mutex is not recursive.
                if (call->Abandoned) return;
            }
            try {
                call->Body();
            } catch (...) {
                // The exception goes no further, so it does not escape into Qt's event loop and
                // Done is still set; otherwise the calling thread would go on waiting.
                if (ExceptionHandler) ExceptionHandler->HandleCurrentException();
            }
            std::lock_guard lock(s.QueueLock);
            call->Done = true;
            s.Wake.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(s.QueueLock);
    // Terminated must end the wait too: StopEventServer blocks the main thread, so the queued call
    // cannot run until it has returned.
    s.Wake.wait(lock, [&] { return call->Done || s.Terminated; });
    if (s.PendingCall == call) s.PendingCall.reset();
    return call->Done;
}

// Main thread.
void ShowSyncError(const std::string& message) {
    TMapiEvents& s = State();
    if (s.StatusPanel) s.StatusPanel->SetText(kSyncErrorStatus);
    if (s.ErrorLatch) return;
    s.ErrorLatch = true;
    if (ExceptionHandler) ExceptionHandler->HandleException(nullptr, EQoError(kSyncErrorMessage + message));
}

// ---- Handlers (store-event thread, processing lock held)

// The shared client routines that the handlers call run their transactions with delivery; the
// change events are delivered on the main thread instead, once the notification is done.
class TDeliveryHeld {
public:
    explicit TDeliveryHeld(TQoSession* session) : FSession(session), FWas(session->Dispatching) {
        // The earlier value is put back at the end instead of false, so holds can be nested.
        FSession->Dispatching = true;
    }
    ~TDeliveryHeld() { FSession->Dispatching = FWas; }
    TDeliveryHeld(const TDeliveryHeld&) = delete;
    TDeliveryHeld& operator=(const TDeliveryHeld&) = delete;

private:
    TQoSession* FSession;
    bool FWas;
};

void Execute(TQoSession* session, TTxn& txn) { TQoRouter::Global()->Execute(session, txn, /*noDispatch=*/true); }

// Null when the catalog has no such folder. Ids are matched through the driver's comparer because
// MAPI allows entry ids with different bytes to denote the same object.
std::unique_ptr<TTxnDataFolder> FindCatalogFolder(TMapiEvents& s, const TMdoEntryId& folderEntryId) {
    TTxnSyncFindFolder find;
    find.StoreId = s.Context->StoreId;
    find.FolderEntryId = folderEntryId;
    find.EntryIdKind = s.StoreType;
    find.CompareEntryIds = SyncEntryIdComparer(*s.Driver);
    Execute(s.Session, find);
    return std::move(find.Folder);
}

// False for an excluded folder, with the flag left as it was; the callers then write nothing to
// the catalog. A class outside the three known values is an assertion failure.
bool SetRecycled(uint8_t folderClass, bool& recycled) {
    switch (folderClass) {
        case fcNormal:
        case fcRecycled: recycled = folderClass == fcRecycled; return true;
        case fcExcluded: return false;
        default: Rtl::RaiseAssertion("Assertion failure");
    }
}

void HandleSyncFolder(TMapiEvents& s, const TMapiEvent& event) {
    TMdoDriver& driver = *s.Driver;
    std::unique_ptr<TMdoFolder> folder = driver.GetFolder(s.Context->StoreId, event.EntryId);
    if (!folder) return;
    TraceLine("--> HandleSyncFolder: " + folder->Name);
    TCltFolderContext folderContext;
    // Classified before the folder's id is replaced below, with the id as notified, which is also
    // the key of the class cache.
    if (!SetRecycled(ClassifyStoreFolder(*s.Context, event.EntryId, folder.get()), folderContext.Recycled)) return;
    // MAPI guarantees short-term entry ids only for the current session, so the folder, its parent
    // and its old id are turned into long-term ids before they reach the catalog.
    folder->EntryId = LongTermEntryId(driver, folder->EntryId);
    const TMdoEntryId parentId = LongTermEntryId(driver, event.ParentEntryId);
    const bool moved = event.EventKind == mekMoved;
    if (moved) folderContext.OldEntryId = LongTermEntryId(driver, event.OldEntryId);
    WriteSyncFolder(s.Session, driver, TSyncPassMode::StoreEvent, parentId, *folder, folderContext, kSyncMyFoldersId,
                    s.SourceEid, s.StoreType);
    if (!moved) return;
    // Only a move between normal and recycled parents changes the state of the messages: normal to
    // recycled recycles them and the reverse brings them back. A move from one normal folder to
    // another stops after the folder itself is written.
    const uint8_t newParent = ClassifyStoreFolder(*s.Context, event.ParentEntryId, nullptr);
    const uint8_t oldParent = ClassifyStoreFolder(*s.Context, event.OldParentEntryId, nullptr);
    // Searches by the id the folder has after the move, so it must follow WriteSyncFolder.
    std::unique_ptr<TTxnDataFolder> found = FindCatalogFolder(s, folder->EntryId);
    if (!found) return;
    if (oldParent == fcNormal && newParent == fcRecycled) {
        TTxnFolderRecycleMessages recycle;
        recycle.FolderEid = found->FolderEid;
        Execute(s.Session, recycle);
    } else if (oldParent == fcRecycled && newParent == fcNormal) {
        TTxnFolderUnrecycleMessages unrecycle;
        unrecycle.FolderEid = found->FolderEid;
        unrecycle.CompareEntryIds = SyncEntryIdComparer(driver);
        Execute(s.Session, unrecycle);
    }
}

void HandleDeleteFolder(TMapiEvents& s, const TMapiEvent& event) {
    TraceLine("--> HandleDeleteFolder");
    if (std::unique_ptr<TTxnDataFolder> found = FindCatalogFolder(s, event.EntryId)) {
        TDeliveryHeld held(s.Session);
        // Runs on the store-event thread after the store has already dropped the folder, hence the
        // silent mode and the permission to delete messages and subfolders with it.
        TCltFolders::DeleteFolder(s.Session, found->FolderEid, TCltDeleteMode::WithMessages, TCltDeleteConfirm::Silent,
                                  /*contentsAllowed=*/true, /*subfoldersAllowed=*/true);
    }
    // Done even if the catalog did not know the folder, because cached classes of folders below it
    // were derived through it.
    ClearFolderClassCache();
}

void HandleDeleteMessage(TMapiEvents& s, const TMapiEvent& event) {
    TraceLine("--> HandleDeleteMessage");
    TTxnSyncFindMessage find;
    find.SourceEid = s.SourceEid;
    find.EntryId = event.EntryId;
    find.PassTime = Rtl::Now();
    find.PassMode = TSyncPassMode::StoreEvent;
    find.EntryIdKind = s.StoreType;
    find.UseEntryId = s.Driver->UsesEntryIds;
    find.CompareEntryIds = SyncEntryIdComparer(*s.Driver);
    Execute(s.Session, find);
    // The catalog has no message under this id, for instance because the folder was excluded, so
    // there is nothing to delete.
    if (!find.Reference) return;
    TTxnMessageDelete txn;
    txn.Eids.Add(std::make_unique<TrQoEid>(find.Reference->SummaryEid));
    Execute(s.Session, txn);
}

// An offline or server store reports a move without the old id: the catalog's messages with the
// same change value are tried, and the first that no longer opens is the one that moved.
TMdoEntryId FindMovedMessageOldId(TMapiEvents& s, TMdoMessage& message) {
    TTxnSyncFindOstMessages find;
    find.BodyInfoCrc = message.BodyInfoCrc();
    Execute(s.Session, find);
    for (const std::unique_ptr<TMdoReference>& reference : find.References) {
        try {
            // Opened only to see whether it fails; the result is dropped. A candidate that still
            // opens is a different message with the same change value, such as a copy.
            s.Driver->GetMessage(s.Context->StoreId, reference->MessageEntryId);
        } catch (const EMdoMapiMissingMessage&) {
            return reference->MessageEntryId;
        }
    }
    // No candidate was missing: the caller then writes the message without an old id.
    return {};
}

void HandleSyncMessage(TMapiEvents& s, const TMapiEvent& event) {
    TMdoDriver& driver = *s.Driver;
    std::unique_ptr<TMdoMessage> message;
    try {
        // Time passes between the notification and its handling. A message that has gone by now is
        // treated as deleted, whatever the event said.
        message = driver.GetMessage(s.Context->StoreId, event.EntryId);
    } catch (const EMdoMapiMissingMessage&) {
        HandleDeleteMessage(s, event);
        return;
    }
    if (!message) return;
    TraceLine("--> HandleSyncMessage: " + message->Subject);
    if (message->MessageType != TMdoMessageType::Normal && message->MessageType != TMdoMessageType::Mdn) return;
    TCltMessageContext messageContext;
    const bool serverStore = s.StoreType == TMdoStoreType::ExchangeMailbox || s.StoreType == TMdoStoreType::ExchangeOst;
    if (event.EventKind == mekMoved)
        messageContext.OldEntryId =
            serverStore && event.OldEntryId.empty() ? FindMovedMessageOldId(s, *message) : event.OldEntryId;
    // The notification does not tell which part of the message changed, so all three parts are
    // marked.
    messageContext.ChangeFlags = kSyncChangedSummary | kSyncChangedBody | kSyncChangedAttachments;
    // The opened message knows its present folder, while the notified parent may be out of date if
    // the message has moved again; the latter serves only as a fallback.
    const TMdoEntryId folderId = message->ParentEntryId.empty() ? event.ParentEntryId : message->ParentEntryId;
    TCltFolderContext folderContext;
    if (!SetRecycled(ClassifyStoreFolder(*s.Context, folderId, nullptr), folderContext.Recycled)) return;
    WriteSyncMessage(s.Session, driver, TSyncPassMode::StoreEvent, messageContext, *message, folderContext, folderId,
                     s.StoreType, Rtl::Now());
}

void Dispatch(TMapiEvents& s, const TMapiEvent& event) {
    const bool folder = event.ObjectKind == mokFolder;
    switch (event.EventKind) {
        case mekCreated:
        case mekModified: folder ? HandleSyncFolder(s, event) : HandleSyncMessage(s, event); return;
        case mekCopied:
        case mekMoved:
            if (!folder) return HandleSyncMessage(s, event);
            // The folder's new place can change the class of everything below it, so the cache
            // must be emptied before HandleSyncFolder classifies again.
            ClearFolderClassCache();
            return HandleSyncFolder(s, event);
        case mekDeleted: folder ? HandleDeleteFolder(s, event) : HandleDeleteMessage(s, event); return;
        // New mail concerns messages; reported for a folder it falls through to the assertion
        // below.
        case mekNewMail:
            if (!folder) return HandleSyncMessage(s, event);
            break;
        default: break;
    }
    Rtl::RaiseAssertion("Assertion failure");
}

// Recognises the conflict by the start of the text, so a message that mentions these errors
// further on does not count. The prefixes must stay in step with the wording of the database
// exceptions.
bool IsLockConflict(const std::exception& e) {
    const std::string text = e.what();
    return text.rfind("Database error 84", 0) == 0 || text.rfind("Database error 85", 0) == 0;
}

// Repeats the whole dispatch from its beginning, so each handler must tolerate a second run after
// failing halfway. Other errors, and a conflict on the last attempt, go to the caller. The
// processing lock stays held during the waits, which can delay unregistering by the same time.
void DispatchRetryingLocks(TMapiEvents& s, const TMapiEvent& event) {
    for (int attempt = 1;; ++attempt) {
        try {
            Dispatch(s, event);
            return;
        } catch (const EQoError& e) {
            if (attempt >= kLockAttempts || !IsLockConflict(e)) throw;
        }
        std::this_thread::sleep_for(kLockBackoff * attempt);
    }
}

// ---- The store-event thread

void RemoveEvent(TMapiEvents& s, uint64_t number, size_t& remaining) {
    std::lock_guard lock(s.QueueLock);
    // The head may no longer be the entry just handled: if 7 was being delivered when
    // unregistering cleared the queue and 8 has arrived since, removing 7 must leave 8 alone.
    if (!s.Queue.empty() && s.Queue.front().Number == number) s.Queue.pop_front();
    remaining = s.Queue.size();
}

void Notify(TMapiEvents& s, const TMapiEvent& event, bool done) {
    TMapiEventWatcher watcher;
    {
        std::lock_guard lock(s.QueueLock);
        // Copied so that the watcher runs without the queue lock and may call functions that take
        // it. The call before handling still comes under the processing lock, so the watcher must
        // not register or unregister notifications from there.
        watcher = s.Watcher;
    }
    if (watcher) watcher(event, done);
}

// One notification from the head of the queue; false when there was none to take.
bool ProcessHead(TMapiEvents& s) {
    TMapiEvent event;
    uint64_t number = 0;
    std::string error;
    {
        std::unique_lock processing(s.ProcessingLock);
        {
            std::lock_guard lock(s.QueueLock);
            // Tested again although the thread has just waited for these conditions, since the
            // main thread may have suspended, cleared or stopped in between.
            if (s.Terminated || !s.Enabled || s.Queue.empty()) return false;
            TQueuedEvent& head = s.Queue.front();
            head.Started = true;
            number = head.Number;
            // A copy, because the entry itself stays queued until its catalog events are
            // delivered. Until then QueuedMoveOrigin and QueuedMovedAwayIds still see a move that
            // is being handled.
            event = head.Event;
        }
        Notify(s, event, false);
        try {
            // Left over from a registration that has just ended.
            if (s.Registered && s.Driver) {
                TraceEvent(s.Driver.get(), event);
                DispatchRetryingLocks(s, event);
            }
        } catch (const std::exception& e) {
            try {
                error = FormatExceptionMessage(e, kErrorTextSize, false);
                // The text also serves as the failure flag further down, so an empty one would
                // pass for success.
                if (error.empty()) error = "Unknown error";
                if (ExceptionHandler) {
                    ExceptionHandler->LogText(DescribeMapiEvent(event));
                    ExceptionHandler->LogException(e, true);
                }
            } catch (...) {
                // Reporting failed: nowhere left to report to.
            }
        }
    }
    // The processing lock is released by now. Holding it here would deadlock with a main thread
    // that waits for it in UnregisterMapiEvents and so cannot run this call.
    const bool ran = RunOnMainThread([&s, number] {
        // The session is gone once the notifications were unregistered.
        if (s.Registered && s.Session && TQoRouter::Global()) TQoRouter::Global()->DispatchEvents(s.Session);
        size_t remaining = 0;
        RemoveEvent(s, number, remaining);
        if (TPelmaraOL* window = TPelmaraOL::Global()) window->AnimateSyncIcon(remaining != 0);
    });
    // The thread was stopped before the main thread could remove the entry; left in the queue, it
    // would be handled a second time after the next start.
    if (!ran) {
        size_t remaining = 0;
        RemoveEvent(s, number, remaining);
    }
    if (!error.empty()) {
        TraceLine("*** Exception: " + error);
        // Takes the text by value because, after a stop, the queued call can outlive this
        // function.
        RunOnMainThread([error] { ShowSyncError(error); });
    }
    Notify(s, event, true);
    return true;
}

void ExecuteThread() {
    Win::SetThreadBelowNormal();
    TMapiEvents& s = State();
    for (;;) {
        {
            std::unique_lock lock(s.QueueLock);
            s.Wake.wait(lock, [&] { return s.Terminated || (s.Enabled && !s.Queue.empty()); });
            if (s.Terminated) break;
        }
        try {
            while (ProcessHead(s)) {}
        } catch (...) {
            // An exception leaving a thread function would terminate the process; after logging,
            // the loop goes back to waiting.
            if (ExceptionHandler) ExceptionHandler->LogCurrentException(true);
        }
    }
    std::lock_guard lock(s.QueueLock);
    s.Running = false;
    s.Wake.notify_all();
}

void SetEnabled(bool enabled) {
    TMapiEvents& s = State();
    std::lock_guard lock(s.QueueLock);
    if (s.Enabled == enabled) return;
    s.Enabled = enabled;
    // Needed when enabling: notifications that were queued while handling was off are waiting, and
    // no new one may come to wake the thread.
    s.Wake.notify_all();
}

// ClassifyStoreFolder's walk up to the first anchor folder; what it fetches it frees.
uint8_t WalkFolderClass(TMdoDriver& driver, const TMdoEntryId& storeId, TMdoFolder* folder) {
    std::unique_ptr<TMdoFolder> fetched;
    TMdoEntryId left;
    for (bool first = true;; first = false) {
        // Ends the walk above the top folder, whether the driver reports no parent or the folder
        // itself as its own parent. The id test is skipped in the first round, when there is no
        // folder left behind to compare with.
        if (!folder || (!first && folder->EntryId == left) || !IsMailFolderKind(folder->Kind)) return fcExcluded;
        switch (AnchorOfKind(folder->Kind)) {
            case TMdoKindAnchor::Recycled: return fcRecycled;
            case TMdoKindAnchor::Normal: return fcNormal;
            case TMdoKindAnchor::None: break;
        }
        left = folder->EntryId;
        // The old folder is freed only when the result is assigned, so it is still valid while the
        // driver looks up its parent.
        fetched = driver.GetParentFolder(storeId, folder);
        folder = fetched.get();
    }
}

}  // namespace

bool SameMapiEvent(const TMapiEvent& a, const TMapiEvent& b) {
    if (a.ObjectKind != b.ObjectKind || a.EntryId != b.EntryId || a.ParentEntryId != b.ParentEntryId ||
        a.OldEntryId != b.OldEntryId || a.OldParentEntryId != b.OldParentEntryId)
        return false;
    auto change = [&](int32_t kind) {
        if (a.ObjectKind == mokFolder) return kind == mekModified;
        return a.ObjectKind == mokMessage && (kind == mekNewMail || kind == mekCreated || kind == mekModified);
    };
    // Equal ids are not enough; both events must be plain changes. Created followed by Modified
    // for one message counts as the same, but for a folder only two Modified events do, and two
    // Deleted events are both kept.
    return change(a.EventKind) && change(b.EventKind);
}

std::string DescribeMapiEvent(const TMapiEvent& event) {
    // Both tables are indexed by the kind numbers, so their order must follow the constants; a
    // number out of range gets the first entry.
    static const char* const objects[] = {"Unknown object", "Folder", "Message"};
    static const char* const events[] = {"Unknown event", "NewMail",  "Created", "Copied",
                                         "Deleted",       "Modified", "Moved"};
    const char* object = event.ObjectKind >= 1 && event.ObjectKind <= 2 ? objects[event.ObjectKind] : objects[0];
    const char* kind = event.EventKind >= 1 && event.EventKind <= 6 ? events[event.EventKind] : events[0];
    std::string text = Rtl::Format("MAPI Event: %s %s\r\nEntryId: %s", {object, kind, Hex(event.EntryId)});
    if (!event.OldEntryId.empty()) text += "\r\nOldEntryId: " + Hex(event.OldEntryId);
    if (!event.ParentEntryId.empty()) text += "\r\nParentEntryId: " + Hex(event.ParentEntryId);
    if (!event.OldParentEntryId.empty()) text += "\r\nOldParentEntryId: " + Hex(event.OldParentEntryId);
    return text;
}

void StartEventServer(TCltStatusPanel* statusPanel) {
    // Assigning to a std::thread that is still joinable would terminate the program, so an earlier
    // thread has to be ended first.
    StopEventServer();
    TMapiEvents& s = State();
    s.StatusPanel = statusPanel;
    {
        std::lock_guard lock(s.QueueLock);
        // Set before the thread is created: with the old Terminated it would end at once, and
        // without Running a stop straight after the start would not wait for it.
        s.Terminated = false;
        s.Running = true;
    }
    s.Thread = std::thread(ExecuteThread);
}

void StopEventServer() {
    TMapiEvents& s = State();
    if (!s.Thread.joinable()) return;
    bool ended;
    {
        std::unique_lock lock(s.QueueLock);
        s.Terminated = true;
        if (s.PendingCall) s.PendingCall->Abandoned = true;
        s.Wake.notify_all();
        // Waiting releases the queue lock, which the thread needs to leave its own waits and to
        // clear Running.
        ended = s.Wake.wait_for(lock, kStopTimeout, [&] { return !s.Running; });
    }
    if (ended) {
        s.Thread.join();
    } else {
        // It still holds the module's state, which lives as long as the process.
        if (ExceptionHandler) ExceptionHandler->LogText("The store-event thread did not end in time.");
        s.Thread.detach();
    }
    s.StatusPanel = nullptr;
}

void RegisterMapiEvents(TCltSources* sources, TQoSession* eventSession) {
    // Only the MAPI driver's stores report their changes.
    if (!sources || sources->Count() == 0 || !dynamic_cast<TMapiADriver*>(sources->Items(0)->Driver.get())) return;
    TMapiEvents& s = State();
    // Precedes opening the new driver, so if that fails no store is registered rather than the
    // previous one.
    UnregisterMapiEvents();
    try {
        const TTxnDataSource& source = *sources->Items(0)->Source;
        // Opens a separate driver for the handlers, so the store-event thread does not share the
        // one belonging to the source.
        std::unique_ptr<TMdoDriver> driver = TCltSources::OpenDriver(source.DriverType, std::string(), source.OpenFlag);
        // Opened without a profile name, it writes under the catalogued source's identity.
        driver->SourceName = source.StoreIdentity;
        // The callback receives this address as its user data. Moving the pointer into the state
        // later leaves the object in place, and it must outlive the sink.
        auto context = std::make_unique<TMapiContext>();
        context->StoreId = driver->StoreEntryId;
        TMdoStoreType storeType = TMdoStoreType::None;
        if (std::unique_ptr<TMdoFolder> store = driver->Folders->FirstChild(driver->Folders->Root.get()))
            storeType = store->StoreType;
        auto* mapi = dynamic_cast<TMapiADriver*>(driver.get());
        uint32_t connection = 0;
        Orrabel::TAdviseSink* sink = nullptr;
        if (!mapi ||
            OrrabelAdviseMsgStoreCreate(mapi->DefaultStore, context.get(), MapiEventCallback, &connection, &sink) == -1)
            Rtl::RaiseAssertion("Assertion failure");
        // Opening the driver and creating the sink lie behind us, so a failure in either leaves
        // the state unregistered. The fields are set together under the lock so that no handler
        // sees half a registration.
        std::lock_guard processing(s.ProcessingLock);
        s.StoreIdentity = source.StoreIdentity;
        s.SourceEid = source.SourceEid;
        s.Driver = std::move(driver);
        s.Context = std::move(context);
        s.StoreType = storeType;
        s.Connection = connection;
        s.Sink = sink;
        s.Session = eventSession;
        s.Registered = true;
    } catch (const std::exception& e) {
        if (ExceptionHandler) ExceptionHandler->HandleException(nullptr, e);
    }
}

void UnregisterMapiEvents() {
    TMapiEvents& s = State();
    try {
        // These locals keep the driver and context alive until the sink has been removed, since
        // the driver's store is needed for that and the callback may still use the context.
        std::unique_ptr<TMdoDriver> driver;
        std::unique_ptr<TMapiContext> context;
        {
            std::lock_guard processing(s.ProcessingLock);
            if (!s.Driver) return;
            driver = std::move(s.Driver);
            context = std::move(s.Context);
            s.Registered = false;
            s.Session = nullptr;
            std::lock_guard lock(s.QueueLock);
            // May also drop the entry whose events are awaiting delivery; RemoveEvent copes with
            // that by comparing numbers.
            s.Queue.clear();
            s.FolderClasses.clear();
        }
        // No lock held: the bridge waits for a callback under way, and the callback takes the queue lock.
        auto* mapi = dynamic_cast<TMapiADriver*>(driver.get());
        const int32_t result = mapi ? OrrabelAdviseMsgStoreDestroy(mapi->DefaultStore, s.Connection, s.Sink) : -1;
        s.Connection = 0;
        s.Sink = nullptr;
        {
            // What the callback queued while the sink was being removed.
            std::lock_guard lock(s.QueueLock);
            s.Queue.clear();
        }
        // Raised last, so the registration is cleared even when removing the sink failed.
        if (result == -1) Rtl::RaiseAssertion("Assertion failure");
    } catch (const std::exception& e) {
        if (ExceptionHandler) ExceptionHandler->HandleException(nullptr, e);
    }
}

void EnableMapiEvents() { SetEnabled(true); }

void DisableMapiEvents() { SetEnabled(false); }

void SuspendMapiEvents() {
    // Comes before the clearing, so the thread takes no further entry. A notification already in
    // progress is not waited for and can still finish after this returns.
    DisableMapiEvents();
    TMapiEvents& s = State();
    {
        std::lock_guard lock(s.QueueLock);
        // The one being handled stays until it is done; it is removed by its number.
        auto first = s.Queue.begin();
        // Entries are taken only from the head, so no other entry can have been started.
        if (first != s.Queue.end() && first->Started) ++first;
        s.Queue.erase(first, s.Queue.end());
    }
    s.ErrorLatch = false;
}

void ResumeMapiEvents() { EnableMapiEvents(); }

// Follows queued moves back to where the message was before them. With A to B and B to C queued, C
// leads to B and then to A, which is returned; an id without a queued move gives an empty one.
TMdoEntryId QueuedMoveOrigin(const TMdoEntryId& entryId) {
    TMapiEvents& s = State();
    std::lock_guard lock(s.QueueLock);
    TMdoEntryId origin;
    // Each step goes to an earlier report, so the walk ends.
    auto from = s.Queue.rbegin();
    for (const TMdoEntryId* id = &entryId;;) {
        auto move = std::find_if(from, s.Queue.rend(), [id](const TQueuedEvent& q) {
            return q.Event.ObjectKind == mokMessage && q.Event.EventKind == mekMoved && !q.Event.OldEntryId.empty() &&
                   q.Event.EntryId == *id;
        });
        if (move == s.Queue.rend()) return origin;
        origin = move->Event.OldEntryId;
        // Points into the queue entry, which stays valid because the queue lock is held for the
        // whole walk.
        id = &move->Event.OldEntryId;
        from = std::next(move);
    }
}

// Lists the old ids oldest first, intermediate stops included: for A to B and B to C it gives A
// and B.
std::vector<TMdoEntryId> QueuedMovedAwayIds() {
    TMapiEvents& s = State();
    std::lock_guard lock(s.QueueLock);
    std::vector<TMdoEntryId> ids;
    for (const TQueuedEvent& q : s.Queue)
        if (q.Event.ObjectKind == mokMessage && q.Event.EventKind == mekMoved && !q.Event.OldEntryId.empty())
            ids.push_back(q.Event.OldEntryId);
    return ids;
}

bool MapiEventsRegistered() { return State().Registered; }

size_t MapiEventsQueued() {
    TMapiEvents& s = State();
    std::lock_guard lock(s.QueueLock);
    // Includes the entry being handled, which leaves the queue only after delivery.
    return s.Queue.size();
}

// Only copies and queues, leaving all store and catalog work to the thread, so the bridge gets its
// answer quickly. It returns 0 even for notifications it ignores.
int32_t MapiEventCallback(void*, void* userData, int32_t event, int32_t objectKind, uint32_t idLength,
                          const uint8_t* const* id, uint32_t parentLength, const uint8_t* const* parentId,
                          uint32_t oldIdLength, const uint8_t* const* oldId, uint32_t oldParentLength,
                          const uint8_t* const* oldParentId) {
    if ((objectKind != mokFolder && objectKind != mokMessage) || event < mekNewMail || event > mekMoved) return 0;
    TQueuedEvent queued;
    TMapiEvent& e = queued.Event;
    e.Context = static_cast<TMapiContext*>(userData);
    e.ObjectKind = objectKind;
    e.EventKind = event;
    auto copy = [](uint32_t length, const uint8_t* const* bytes, TMdoEntryId& to) {
        // The bytes belong to the caller, so they are copied. A zero length or a null pointer at
        // either level leaves the id empty, which later code reads as not reported.
        if (length >= 1 && bytes && *bytes) to.assign(reinterpret_cast<const char*>(*bytes), length);
    };
    copy(idLength, id, e.EntryId);
    copy(parentLength, parentId, e.ParentEntryId);
    copy(oldIdLength, oldId, e.OldEntryId);
    copy(oldParentLength, oldParentId, e.OldParentEntryId);
    const bool all = HasOption("allmapievents");
    TMapiEvents& s = State();
    std::lock_guard lock(s.QueueLock);
    // A duplicate of a waiting entry adds nothing, because the handler reads the object's state
    // when it runs. The option keeps duplicates as well.
    if (!all)
        for (const TQueuedEvent& q : s.Queue)
            if (!q.Started && SameMapiEvent(q.Event, e)) return 0;
    queued.Number = s.NextNumber++;
    s.Queue.push_back(std::move(queued));
    s.Wake.notify_all();
    return 0;
}

// Uses the state's driver without taking the processing lock, so the caller must hold it while a
// store is registered. The queue lock is not held during the walk, as fetching folders may take
// time and the callback needs that lock.
uint8_t ClassifyStoreFolder(const TMapiContext& context, const TMdoEntryId& folderEntryId, TMdoFolder* folder) {
    TMapiEvents& s = State();
    {
        std::lock_guard lock(s.QueueLock);
        auto it = s.FolderClasses.find(folderEntryId);
        if (it != s.FolderClasses.end()) return it->second;
    }
    uint8_t value = fcExcluded;
    if (s.Driver) {
        std::unique_ptr<TMdoFolder> fetched;
        // A passed folder saves one fetch and stays the caller's. One the store cannot supply
        // remains null and is classed as excluded.
        if (!folder) {
            fetched = s.Driver->GetFolder(context.StoreId, folderEntryId);
            folder = fetched.get();
        }
        value = WalkFolderClass(*s.Driver, context.StoreId, folder);
    }
    std::lock_guard lock(s.QueueLock);
    s.FolderClasses[folderEntryId] = value;
    return value;
}

void ClearFolderClassCache() {
    TMapiEvents& s = State();
    std::lock_guard lock(s.QueueLock);
    s.FolderClasses.clear();
}

// An empty function ends the watching, though a call that Notify has already copied may still
// arrive shortly afterwards.
void SetMapiEventWatcher(TMapiEventWatcher watcher) {
    TMapiEvents& s = State();
    std::lock_guard lock(s.QueueLock);
    s.Watcher = std::move(watcher);
}
