#pragma once
// The catalog server inside the program's process: the catalog database, one server session per
// client connection plus two of its own, the catalog configuration and the shared services.

#include "BtrDatabase.h"
#include "BtrSession.h"
#include "DbMdoWrapper.h"
#include "DbTables.h"
#include "QoEventQueue.h"
#include "SeIndexEngine.h"
#include "SrvCatalogMap.h"
#include "SrvConfiguration.h"
#include "SrvNameCache.h"
#include "SrvSessionId.h"
#include "SrvTimer.h"
#include "TxnSystem.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TSrvServer;
class TTxn;

class TSrvSession {
public:
    TSrvSession(TSrvServer& server, const std::string& name, int32_t userValue, int16_t idValue, bool eventsEnabled);
    ~TSrvSession();
    TSrvSession(const TSrvSession&) = delete;
    TSrvSession& operator=(const TSrvSession&) = delete;

    TSrvServer& Server;
    int32_t Number;
    std::string Name;
    int32_t UserValue;
    std::unique_ptr<TBtrSession> RecordSession;
    std::unique_ptr<TQoEventQueue> EventQueue;
    TSrvSessionId SessionId;

    // The record-manager transaction and the event queue's mark move together.
    void BeginTransaction();
    void CommitTransaction();
    void AbortTransaction();
    TBtrTable* GetTable(int index) { return RecordSession->GetTable(index); }
    // A table set bound to this session and its event queue.
    TDbTables Tables();
};

// Finds the message drivers of the catalog's sources; the mail layer installs its own.
void SetSrvDriverSite(TDbMdoSite* site);
// The cleanup that the first word index pass of every server runs (the message rules' deletion
// and purge of messages marked for it); the message rules install it.
void SetSrvIndexCleanup(TSeIndexCleanup cleanup);

class TSrvServer {
    // The services live apart from the server: a word index thread that does not stop in time
    // keeps them, and what they lead to, until it ends.
    std::unique_ptr<TDbServices> FServices = std::make_unique<TDbServices>();

public:
    // Opens (and on a rebuild, rebuilds) the catalog in the directory and starts the word index
    // engine. A step that fails closes what the earlier ones opened.
    TSrvServer(const std::string& directory, uint8_t startupMode, int serverType);
    // Close.
    ~TSrvServer();
    TSrvServer(const TSrvServer&) = delete;
    TSrvServer& operator=(const TSrvServer&) = delete;

    std::string Path;
    Rtl::TGUID CatalogGuid;
    std::unique_ptr<TSrvConfiguration> Configuration;
    std::unique_ptr<TBtrDatabase> Database;
    TSrvSession* ControlSession = nullptr;
    TSrvSession* IndexSession = nullptr;
    std::unique_ptr<TSrvNameCache> NameCache;
    std::unique_ptr<TSrvMemTableCatalog> CatalogMap;
    std::unique_ptr<TDbMdoWrapper> DriverList;
    std::unique_ptr<TSrvTimer> Timer;
    // The index session's table set and the word index engine that works on it.
    std::unique_ptr<TDbTables> IndexTables;
    std::unique_ptr<TSeIndexEngine> IndexEngine;
    TDbServices& Services = *FServices;
    // How long Close waits for the word index thread before it goes on without it (tests shorten it).
    std::chrono::milliseconds IndexStopTimeout = TSeIndexEngine::StopTimeout;
    // Tests: called on the word index thread that outlived Close, once what it kept is freed.
    std::function<void()> IndexLeftoverFreed;

    TSrvSessionId OpenSession(const TTxnSystemConnect& connect);
    // With no id: the control session. A stale id raises EQoErrorInvalidSession.
    void ExecuteTxn(const TSrvSessionId* sessionId, TTxn& txn);
    // The session behind an id, or EQoErrorInvalidSession.
    TSrvSession& SessionOf(const TSrvSessionId& sessionId);
    void CloseSession(TSrvSession& session);
    size_t SessionCount() const;

    // The word index engine's progress goes to the callback.
    void SetIndexNotify(TSeIndexNotify callback);

private:
    friend class TSrvSession;
    void Open(uint8_t startupMode);
    // Frees what is open, in this order: the index engine (stopped first), the configuration, the
    // caches, the driver list, the timer, the index tables, the sessions and the database. Both a
    // failed construction and the destructor end here; it may run more than once. An index thread
    // that does not stop in IndexStopTimeout is reported and left the engine and everything it
    // may reach (services, server sessions, database), which go when it ends; the connections'
    // sessions are freed at once.
    void Close();
    void StartIndexEngine();
    void AddSession(TSrvSession* session);
    void RemoveSession(TSrvSession* session);

    mutable std::mutex FSessionLock;
    std::map<int32_t, std::unique_ptr<TSrvSession>> FSessions;
};
