#pragma once
// The client's one door into the catalog server: connects sessions to a catalog by its GUID,
// executes transactions and delivers each session's change events to the subscribers.

#include "QoEventQueue.h"
#include "SrvSessionId.h"

#include <functional>
#include <list>
#include <memory>
#include <string>

class TSrvServer;
class TTxn;
class TQoConfiguration;

using TQoEventHandler = std::function<void(TQoEvent& event)>;

// A subscription; the router owns it and hands it out as the subscriber's handle.
class TQoEventRegistration {
public:
    // 0 plain events; 1 plain and folder events; 2 plain, summary and filtered shortcut events.
    uint8_t Kind = 0;
    TrQoEid FolderFilter;
    TQoEventHandler Handler;
};

// The client's handle of one connection.
class TQoSession {
public:
    TQoEventQueue* EventQueue = nullptr;
    bool Dispatching = false;
    TSrvServer* Server = nullptr;
    TSrvSessionId SessionId;
};

class TQoRouter {
public:
    // The configuration gives catalog folders and the folder-name format (not owned).
    explicit TQoRouter(TQoConfiguration& configuration);
    ~TQoRouter();
    TQoRouter(const TQoRouter&) = delete;
    TQoRouter& operator=(const TQoRouter&) = delete;

    // The process's router, through which transactions run; set by its creator.
    static TQoRouter* Global();
    static void SetGlobal(TQoRouter* router);

    std::unique_ptr<TSrvServer> Server;
    bool Stopped = false;

    // Builds the server on the first connection.
    std::unique_ptr<TQoSession> Connect(const Rtl::TGUID& catalog, const std::string& sessionName, int32_t userValue,
                                        bool eventsEnabled, uint8_t startupMode);
    void Execute(TQoSession* session, TTxn& txn, bool noDispatch);
    void DispatchEvents(TQoSession* session);
    // Final: no more events are delivered.
    void Stop() { Stopped = true; }
    // Ends the server session; the client session is freed even when that fails.
    void Disconnect(std::unique_ptr<TQoSession>& session);

    TQoEventRegistration* Register(TQoEventHandler handler);
    TQoEventRegistration* RegisterFolderEvents(TQoEventHandler handler);
    TQoEventRegistration* RegisterShortcutEvents(TQoEventHandler handler);
    // Both ignore what is not one of this router's registrations.
    void SetRegistrationFilter(TQoEventRegistration* registration, const TrQoEid& folderEid);
    void Unregister(TQoEventRegistration* registration);

private:
    TQoEventRegistration* AddRegistration(uint8_t kind, TQoEventHandler handler);
    bool Owns(const TQoEventRegistration* registration) const;
    void Deliver(TQoEventRegistration& registration, TQoEvent& event);

    TQoConfiguration& FConfiguration;
    // Newest first. Shared with a running delivery, which keeps the registration it calls alive.
    std::list<std::shared_ptr<TQoEventRegistration>> FRegistrations;
};
