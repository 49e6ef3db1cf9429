/*
 * Opens a catalog, keeps its sessions by number, runs transactions in them and takes everything
 * apart again. Open builds from the configuration through the database and the control session to
 * the shared services and the word index engine; Close moves these into one parts object that
 * frees them in a fixed order. Clients hold a TSrvSessionId rather than a pointer, and ExecuteTxn
 * turns it back into a session through SessionOf. The driver site and the index cleanup are hooks
 * shared by the whole process.
 */
#include "SrvServer.h"

#include "AppAddress.h"
#include "AppFolder.h"
#include "AppMessageDelete.h"
#include "BtrTableClasses.h"
#include "DbStartup.h"
#include "DbTransactionScope.h"
#include "QoGlobal.h"
#include "QoExceptions.h"
#include "Txn.h"
#include "TxnData.h"

#include "RtlDateTime.h"
#include "RtlException.h"
#include "WinSync.h"

#include <atomic>
#include <vector>

namespace {

std::mutex gNumberLock;
int32_t gLastNumber = 0;

// Numbers run 1, 2, 3 across all servers of the process, so two servers open at once do not hand
// out the same one.
int32_t NextSessionNumber() {
    std::lock_guard<std::mutex> guard(gNumberLock);
    return ++gLastNumber;
}

// Until the mail layer installs its drivers, a source cannot be opened for its messages.
class TNoDriverSite : public TDbMdoSite {
public:
    TDbMdoSource ReadSource(TDbTables&, int sourceNumber) override {
        TDbMdoSource source;
        source.SourceNumber = sourceNumber;
        return source;
    }
    bool ReadSummary(TDbTables&, int, int&, std::string&) override { return false; }
    std::unique_ptr<TDbMdoDriver> OpenDriver(const TDbMdoSource&) override {
        throw EQoError("No message-store driver is available.");
    }
};

// Not owned: an installed site must outlive the servers that use it.
std::atomic<TDbMdoSite*> gDriverSite{nullptr};

TDbMdoSite& DriverSite() {
    static TNoDriverSite none;
    TDbMdoSite* site = gDriverSite.load();
    return site ? *site : none;
}

std::mutex gCleanupLock;
TSeIndexCleanup gIndexCleanup;

// Returns a copy, so the cleanup runs without gCleanupLock held and another can be installed
// meanwhile.
TSeIndexCleanup IndexCleanup() {
    std::lock_guard<std::mutex> guard(gCleanupLock);
    return gIndexCleanup;
}

}  // namespace

// A server takes its site once, in Open, so a site installed later reaches only servers opened
// after it.
void SetSrvDriverSite(TDbMdoSite* site) { gDriverSite = site; }

void SetSrvIndexCleanup(TSeIndexCleanup cleanup) {
    std::lock_guard<std::mutex> guard(gCleanupLock);
    gIndexCleanup = std::move(cleanup);
}

TSrvSession::TSrvSession(TSrvServer& server, const std::string& name, int32_t userValue, int16_t idValue,
                         bool eventsEnabled)
    : Server(server), Number(NextSessionNumber()), Name(name), UserValue(userValue) {
    RecordSession = std::make_unique<TBtrSession>(server.Database.get(), Number, 0, name);
    RecordSession->Services = &server.Services;
    EventQueue = std::make_unique<TQoEventQueue>(server.CatalogGuid, eventsEnabled);
    SessionId.Created = Rtl::Now();
    SessionId.IdValue = idValue;
    SessionId.SessionNumber = Number;
    SessionId.Server = &server;
    SessionId.Queue = EventQueue.get();
    // Computed last, from the finished id; SessionOf computes it again and rejects an id whose
    // value differs.
    SessionId.CheckValue = SessionId.ComputeCheck();
}

TSrvSession::~TSrvSession() = default;

void TSrvSession::BeginTransaction() {
    // Records first: if the engine refuses the transaction, the queue is left without a mark.
    RecordSession->BeginTransaction();
    EventQueue->BeginTransaction();
}

void TSrvSession::CommitTransaction() {
    // The events follow the records, so a commit that throws does not commit events for changes
    // that were not stored.
    RecordSession->CommitTransaction();
    EventQueue->CommitTransaction();
}

void TSrvSession::AbortTransaction() {
    // The events of the transaction go even when the engine refuses the abort.
    EventQueue->RollbackTransaction();
    RecordSession->AbortTransaction();
}

TDbTables TSrvSession::Tables() {
    TDbTables tables(RecordSession.get());
    tables.EventQueue = EventQueue.get();
    return tables;
}

TSrvServer::TSrvServer(const std::string& directory, uint8_t startupMode, int /*serverType*/) : Path(directory) {
    RegisterBtrTableClasses();
    TAppFolder::InstallDisplayName();
    TAppMessageDelete::Install();
    // The client copies of addresses show them as the address rules do.
    SetTxnAddressFormatter([](const std::string& addrType, const std::string& emailAddress, int flags) {
        std::string text;
        TAppAddress::AddressDisplayText(addrType, emailAddress, text, flags);
        return text;
    });
    Win::TWinNamedMutex mutex("DaZoveduMutux-TSrvServer");
    // Held through Open, so servers starting at the same time open their catalogs one after
    // another.
    Win::TWinMutexLock hold(mutex);
    try {
        Open(startupMode);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so what is open so
        // far is freed here.
        Close();
        throw;
    }
}

TSrvServer::~TSrvServer() { Close(); }

void TSrvServer::Open(uint8_t startupMode) {
    Configuration = std::make_unique<TSrvConfiguration>(Path);
    // Without a driver this only makes sure that the catalog has a GUID. It must come before the
    // first session, whose event queue takes CatalogGuid.
    Configuration->Register(nullptr, ::Configuration);
    CatalogGuid = Configuration->CatalogGuid->GetAsGUID();
    Services.Configuration = Configuration.get();
    TDbStartup::Startup(startupMode, Path);
    Database = std::make_unique<TBtrDatabase>(Path);
    // The session constructor takes the database pointer, so the database has to exist by now. The
    // file creation, the repairs, the name cache and the catalog map below all work through this
    // session.
    auto control = std::make_unique<TSrvSession>(*this, "DbControl", 0, 1, false);
    ControlSession = control.get();
    AddSession(control.release());
    TDbStartup::CreateMissingFiles(startupMode, Path, *ControlSession);
    TDbStartup::RepairKeysOfOlderForm(*Configuration, *ControlSession);
    TDbStartup::RepairIndexOfOlderForm(*Configuration, *ControlSession);
    NameCache = std::make_unique<TSrvNameCache>(*ControlSession->RecordSession);
    CatalogMap = std::make_unique<TSrvMemTableCatalog>(*ControlSession->RecordSession, CatalogGuid);
    DriverList = std::make_unique<TDbMdoWrapper>(DriverSite());
    Services.NameCache = NameCache.get();
    Services.CatalogMap = CatalogMap.get();
    Services.DriverList = DriverList.get();
    Timer = std::make_unique<TSrvTimer>("Event_QoShortcutAction");
    Services.Timer = Timer.get();
    auto index = std::make_unique<TSrvSession>(*this, "DbIndex", 0, 1, false);
    IndexSession = index.get();
    AddSession(index.release());
    // Must be ready before StartIndexEngine, which dereferences it.
    IndexTables = std::make_unique<TDbTables>(IndexSession->Tables());
    StartIndexEngine();
}

void TSrvServer::StartIndexEngine() {
    IndexEngine = std::make_unique<TSeIndexEngine>(*IndexSession->RecordSession, *IndexTables);
    // Set before Start, so the first pass cannot miss it. The hook is looked up when the cleanup
    // runs, so one installed after the engine started still counts.
    IndexEngine->SetCleanup([](TDbSession& session, TDbTables& tables) {
        TSeIndexCleanup cleanup = IndexCleanup();
        if (cleanup) cleanup(session, tables);
    });
    Services.IndexEngine = IndexEngine.get();
    IndexEngine->Start();
}

namespace {

// What Close frees, in this order. A word index thread that outlived its server keeps it (its own
// sessions only) until it ends.
struct TSrvServerParts {
    std::unique_ptr<TDbServices> Services;
    std::unique_ptr<TSrvConfiguration> Configuration;
    std::unique_ptr<TSrvNameCache> NameCache;
    std::unique_ptr<TSrvMemTableCatalog> CatalogMap;
    std::unique_ptr<TDbMdoWrapper> DriverList;
    std::unique_ptr<TSrvTimer> Timer;
    std::unique_ptr<TDbTables> IndexTables;
    std::vector<std::unique_ptr<TSrvSession>> Sessions;
    std::unique_ptr<TBtrDatabase> Database;
    std::function<void()> Freed;

    // Users go before what they use: the name cache and the catalog map refer to the control
    // session, the index tables to the index session, and the sessions to the database. The record
    // sessions also point to the services, which therefore go after them. Freed is called when
    // nothing is left.
    ~TSrvServerParts() {
        Configuration.reset();
        NameCache.reset();
        CatalogMap.reset();
        DriverList.reset();
        Timer.reset();
        IndexTables.reset();
        Sessions.clear();
        Database.reset();
        Services.reset();
        if (Freed) Freed();
    }
};

}  // namespace

void TSrvServer::Close() {
    // Having no engine counts as stopped. A repeated Close takes this way too and so leaves
    // Services alone, whose object has been moved out by then.
    const bool stopped = !IndexEngine || IndexEngine->Stop(IndexStopTimeout);
    if (stopped && IndexEngine) {
        // Cleared before the engine is freed, so the services do not lead to a dead engine.
        Services.IndexEngine = nullptr;
        IndexEngine.reset();
    }
    // After a normal stop this is the only owner, and the parts are freed on return. After a
    // timeout the callback given to Abandon shares them and keeps them alive beyond this function.
    auto parts = std::make_shared<TSrvServerParts>();
    parts->Services = std::move(FServices);
    parts->Configuration = std::move(Configuration);
    parts->NameCache = std::move(NameCache);
    parts->CatalogMap = std::move(CatalogMap);
    parts->DriverList = std::move(DriverList);
    parts->Timer = std::move(Timer);
    parts->IndexTables = std::move(IndexTables);
    parts->Database = std::move(Database);
    // The connections' sessions go now even when the index thread keeps the server's own.
    std::vector<std::unique_ptr<TSrvSession>> connections;
    {
        std::lock_guard<std::mutex> guard(FSessionLock);
        for (auto& [number, session] : FSessions) {
            // With the engine stopped, all sessions go with the parts. After a timeout only the
            // control and index sessions do, as the index thread may still reach them.
            bool own = session.get() == ControlSession || session.get() == IndexSession;
            (stopped || own ? parts->Sessions : connections).push_back(std::move(session));
        }
        FSessions.clear();
    }
    ControlSession = nullptr;
    IndexSession = nullptr;
    if (stopped) return;
    // Must come before Abandon: these sessions use the database, which may be freed with the parts
    // as soon as the index thread ends.
    connections.clear();
    parts->Freed = std::move(IndexLeftoverFreed);
    TSeIndexEngine::Abandon(std::move(IndexEngine), [parts]() mutable { parts.reset(); });
}

void TSrvServer::AddSession(TSrvSession* session) {
    std::lock_guard<std::mutex> guard(FSessionLock);
    FSessions.emplace(session->Number, std::unique_ptr<TSrvSession>(session));
}

void TSrvServer::RemoveSession(TSrvSession* session) {
    // Declared outside the locked block, so the session is destroyed after FSessionLock is
    // released.
    std::unique_ptr<TSrvSession> gone;
    {
        std::lock_guard<std::mutex> guard(FSessionLock);
        auto it = FSessions.find(session->Number);
        if (it == FSessions.end()) return;
        gone = std::move(it->second);
        FSessions.erase(it);
    }
}

size_t TSrvServer::SessionCount() const {
    std::lock_guard<std::mutex> guard(FSessionLock);
    return FSessions.size();
}

TSrvSessionId TSrvServer::OpenSession(const TTxnSystemConnect& connect) {
    auto session = std::make_unique<TSrvSession>(*this, connect.Name, connect.UserValue, connect.IdValue,
                                                 connect.EventsEnabled != 0);
    // Opening the tables once checks the files before the client goes on.
    TDbTables tables = session->Tables();
    // The session joins the map only after this loop. If a table cannot be opened, the unique_ptr
    // frees the session and SessionCount does not see it.
    for (int index = 0; index < DbTableCount; ++index)
        if (index != DbTableCatalog) tables.Table(index);
    // Copied before the hand-over, because the local pointer is empty after release.
    TSrvSessionId id = session->SessionId;
    AddSession(session.release());
    return id;
}

TSrvSession& TSrvServer::SessionOf(const TSrvSessionId& sessionId) {
    std::lock_guard<std::mutex> guard(FSessionLock);
    auto it = FSessions.find(sessionId.SessionNumber);
    // A known number is not enough: the id must equal the stored one, and its check value must
    // agree with its own fields.
    if (it == FSessions.end() || !(it->second->SessionId == sessionId) ||
        sessionId.CheckValue != sessionId.ComputeCheck())
        throw EQoErrorInvalidSession();
    // The lock ends here, so the reference is good only until the session is closed.
    return *it->second;
}

void TSrvServer::ExecuteTxn(const TSrvSessionId* sessionId, TTxn& txn) {
    TSrvSession& session = sessionId ? SessionOf(*sessionId) : *ControlSession;
    session.RecordSession->ResetCallCount();
    if (!txn.InTransaction) {
        txn.Execute(session, CatalogGuid);
        return;
    }
    TDbTransactionScope<TSrvSession> scope(session);
    txn.Execute(session, CatalogGuid);
    // Reached only when Execute returned; an exception leaves the scope without a commit.
    scope.Commit();
}

void TSrvServer::CloseSession(TSrvSession& session) {
    // The server's own two sessions stay until Close, so a request to close one of them is
    // ignored.
    if (&session == ControlSession || &session == IndexSession) return;
    RemoveSession(&session);
}

void TSrvServer::SetIndexNotify(TSeIndexNotify callback) {
    // After Close there is no engine to take the callback, and the call raises instead of dropping
    // it silently.
    if (!IndexEngine) Rtl::RaiseAssertion("Software error.");
    IndexEngine->SetProgressCallback(std::move(callback));
}
