/*
 * Connects callers to one catalog server, runs their transactions there and hands the resulting
 * events to registered handlers. Connect opens a session and Execute runs a transaction in it;
 * both then drain the session's queue through DispatchEvents, unless Execute is told not to.
 * Events are taken one at a time and offered to the registrations through Deliver. The session's
 * Dispatching flag keeps that loop from nesting, so transactions run by handlers just add to the
 * queue being drained. Sessions hold a plain pointer to the server, so they must not be used after
 * the router is gone.
 */
#include "QoRouter.h"

#include "JubGlobal.h"
#include "QoConfiguration.h"
#include "QoExceptions.h"
#include "SrvServer.h"
#include "Txn.h"
#include "TxnSystem.h"

#include "RtlFormat.h"

#include <atomic>

namespace {

std::atomic<TQoRouter*> gRouter{nullptr};

// The kinds do not build on one another: kWithShortcuts also gets summary events, but no folder
// events.
constexpr uint8_t kPlainOnly = 0;
constexpr uint8_t kWithFolders = 1;
constexpr uint8_t kWithShortcuts = 2;

}  // namespace

TQoRouter* TQoRouter::Global() { return gRouter.load(); }
void TQoRouter::SetGlobal(TQoRouter* router) { gRouter = router; }

TQoRouter::TQoRouter(TQoConfiguration& configuration) : FConfiguration(configuration) {}

TQoRouter::~TQoRouter() {
    // Another router may have been made global since; its pointer is left alone.
    if (gRouter.load() == this) gRouter = nullptr;
    FRegistrations.clear();
    Server.reset();
}

std::unique_ptr<TQoSession> TQoRouter::Connect(const Rtl::TGUID& catalog, const std::string& sessionName,
                                               int32_t userValue, bool eventsEnabled, uint8_t startupMode) {
    // While a server exists, catalog and startupMode are not looked at: they matter to the connect
    // that creates it.
    if (!Server) {
        std::string directory = FConfiguration.GetCatalogPath(catalog);
        if (directory.empty())
            throw EQoError(Rtl::Format("Tavrin Organizer database is not configured for GUID=%0:s.",
                                       {Rtl::GuidToString(catalog)}));
        Server = std::make_unique<TSrvServer>(directory, startupMode, 0);
    }
    TTxnSystemConnect connect;
    connect.Name = sessionName;
    connect.UserValue = userValue;
    connect.IdValue = 1;
    connect.EventsEnabled = eventsEnabled ? 1 : 0;
    auto session = std::make_unique<TQoSession>();
    session->SessionId = Server->OpenSession(connect);
    session->Server = Server.get();
    DispatchEvents(session.get());
    return session;
}

void TQoRouter::Execute(TQoSession* session, TTxn& txn, bool noDispatch) {
    if (!session || !session->Server) throw EQoErrorInvalidSession();
    TSrvSession& serverSession = session->Server->SessionOf(session->SessionId);
    // Set before the transaction runs, because the queue uses this format when folder events are
    // posted, not when they are delivered.
    serverSession.EventQueue->FolderNameFormat = FConfiguration.FormatFolderNames->GetAsString();
    session->Server->ExecuteTxn(&session->SessionId, txn);
    if (!noDispatch) DispatchEvents(session);
}

void TQoRouter::Deliver(TQoEventRegistration& registration, TQoEvent& event) {
    try {
        bool deliver = false;
        auto* shortcut = dynamic_cast<TQoShortcutEvent*>(&event);
        auto* summary = shortcut ? nullptr : dynamic_cast<TQoSummaryEvent*>(&event);
        auto* folder = shortcut || summary ? nullptr : dynamic_cast<TQoFolderEvent*>(&event);
        bool plain = !shortcut && !summary && !folder;
        switch (registration.Kind) {
            case kPlainOnly: deliver = plain; break;
            case kWithFolders: deliver = plain || folder; break;
            case kWithShortcuts:
                // Shortcut events are narrowed to the folder and catalog of FolderFilter; summary
                // events name no folder, so they pass unfiltered.
                deliver = plain || summary ||
                          (shortcut && shortcut->ShortcutEid.Key1 == registration.FolderFilter.Key1 &&
                           shortcut->ShortcutEid.Catalog == registration.FolderFilter.Catalog);
                break;
            default: Rtl::RaiseAssertion("Software error.");
        }
        if (deliver && registration.Handler) registration.Handler(event);
    } catch (...) {
        // A handler's exception ends here, so the registrations after it still get the event.
        if (ExceptionHandler) ExceptionHandler->HandleCurrentException();
    }
}

void TQoRouter::DispatchEvents(TQoSession* session) {
    if (!session || session->Dispatching || !session->Server) return;
    session->EventQueue = session->Server->SessionOf(session->SessionId).EventQueue.get();
    TQoEventQueue* queue = session->EventQueue;
    if (Stopped || queue->Empty()) return;
    session->Dispatching = true;
    try {
        // With A and B queued, handlers see begin, A, B, end. An event C that a handler's
        // transaction appends comes after the end marker and is still delivered by this loop.
        queue->PostEventFirst(QoEventDeliveryBegin);
        queue->PostEvent(QoEventDeliveryEnd);
        while (!Stopped && !queue->Empty()) {
            // The event leaves the queue before delivery, so that nothing a handler's transaction
            // does to the queue can free it under the handlers.
            std::unique_ptr<TQoEvent> event = queue->TakeHead();
            // A registration lives until its delivery returns, even when its handler unregisters.
            std::vector<std::shared_ptr<TQoEventRegistration>> registrations(FRegistrations.begin(),
                                                                             FRegistrations.end());
            // The copy is fixed for this event: Owns skips a registration that an earlier handler
            // removed, and one added meanwhile starts with the next event.
            for (const auto& r : registrations)
                if (Owns(r.get())) Deliver(*r, *event);
        }
    } catch (...) {
        // Left set, the flag would make every later dispatch of this session return at once.
        session->Dispatching = false;
        throw;
    }
    session->Dispatching = false;
}

void TQoRouter::Disconnect(std::unique_ptr<TQoSession>& session) {
    if (!session || !session->Server) return;
    try {
        TTxnSystemDisconnect disconnect;
        // Events of the disconnect are not dispatched, and the session object is released even
        // when the transaction fails.
        Execute(session.get(), disconnect, true);
    } catch (...) {
        session.reset();
        throw;
    }
    session.reset();
}

TQoEventRegistration* TQoRouter::AddRegistration(uint8_t kind, TQoEventHandler handler) {
    auto registration = std::make_shared<TQoEventRegistration>();
    registration->Kind = kind;
    registration->Handler = std::move(handler);
    // Added at the front, so the newest registration is offered an event first. The list keeps
    // ownership; the returned pointer serves as a handle until Unregister.
    FRegistrations.push_front(std::move(registration));
    return FRegistrations.front().get();
}

TQoEventRegistration* TQoRouter::Register(TQoEventHandler handler) {
    return AddRegistration(kPlainOnly, std::move(handler));
}

TQoEventRegistration* TQoRouter::RegisterFolderEvents(TQoEventHandler handler) {
    return AddRegistration(kWithFolders, std::move(handler));
}

TQoEventRegistration* TQoRouter::RegisterShortcutEvents(TQoEventHandler handler) {
    return AddRegistration(kWithShortcuts, std::move(handler));
}

bool TQoRouter::Owns(const TQoEventRegistration* registration) const {
    // Compares addresses without reading through the pointer, so a handle already unregistered can
    // be passed.
    for (const auto& r : FRegistrations)
        if (r.get() == registration) return true;
    return false;
}

void TQoRouter::SetRegistrationFilter(TQoEventRegistration* registration, const TrQoEid& folderEid) {
    if (Owns(registration)) registration->FolderFilter = folderEid;
}

void TQoRouter::Unregister(TQoEventRegistration* registration) {
    FRegistrations.remove_if([&](const auto& r) { return r.get() == registration; });
}
