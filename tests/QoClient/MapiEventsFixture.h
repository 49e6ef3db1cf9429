#pragma once
// A profile with one store file that the mailstore tool changes from another process, a catalog
// filled from it by a full pass, and the store notifications applied to that catalog on the
// session "ClientEvent", with the main thread's share handed on while waiting.

#include "CltMapiEvents.h"
#include "QoUtils.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TCltSources;
class TCltStatusPanel;
class TQoRouter;
class TQoSession;

// A change reaches the catalog within a second of the store's report; the sanitizer build runs
// several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kMapiChangeDeadline{5000};
#else
constexpr std::chrono::milliseconds kMapiChangeDeadline{1000};
#endif

// Store folder path -> the entry ids (hex) of its messages, "U" appended to an unread one, then "R"
// to a recycled one.
using TMapiEventsContents = std::map<std::string, std::vector<std::string>>;

// Runs the mailstore tool to its end (its errors go through a file in dir); the first line of what
// it wrote to stderr when it failed, else empty.
std::string RunMailstore(const std::string& dir, std::vector<std::string> arguments);
// A mail file in dir with the Message-ID <name@example.org>.
std::string WriteEml(const std::string& dir, const std::string& name, const std::string& subject);
// The mail folders of the driver's stores with their catalogable messages.
TMapiEventsContents StoreContentsOf(TMdoDriver& driver);
// The catalog folders of the source with their messages, read on the session.
TMapiEventsContents CatalogContentsOf(TQoSession* session, const TrQoEid& sourceEid);
// Empty when both hold the same folders and messages, else what differs, folder by folder.
std::string ContentsDiffer(const TMapiEventsContents& store, const TMapiEventsContents& catalog);

class TMapiEventsFixture {
public:
    // Everything under dir (a new folder): profile "Events", its store with the messages "first"
    // and "second" in the Inbox and an empty "Projects", and the catalog after its first pass.
    // Needs the global objects (JubGlobalInitialize, QoGlobalInitialize) and leaves them.
    explicit TMapiEventsFixture(const std::string& dir);
    ~TMapiEventsFixture();
    TMapiEventsFixture(const TMapiEventsFixture&) = delete;
    TMapiEventsFixture& operator=(const TMapiEventsFixture&) = delete;

    // Starts the store-event thread, registers and enables processing.
    void Start(TCltStatusPanel* statusPanel);

    // Runs the tool to its end; the first line of what it wrote to stderr when it failed.
    std::string Mailstore(std::vector<std::string> arguments) const;
    // A mail file with the Message-ID <name@example.org>.
    std::string Eml(const std::string& name, const std::string& subject) const;

    TMapiEventsContents StoreContents();
    TMapiEventsContents CatalogContents();
    // Waits, handing the main thread's work on, until no notification is queued and the catalog
    // holds what the store holds; compares again after each handled notification. Empty when they
    // matched before the deadline, else what differs.
    std::string WaitForCatalog(std::chrono::milliseconds deadline);
    // Hands the main thread's work on until the number of handled notifications reaches count.
    bool WaitForHandled(size_t count, std::chrono::milliseconds deadline);

    // Notifications handled so far, in order (the watcher set by Start records them).
    std::vector<TMapiEvent> Handled();
    // Calls from the store-event thread, as SetMapiEventWatcher; the fixture's record goes on.
    void SetWatcher(TMapiEventWatcher watcher);

    std::string Dir, StorePath;
    std::unique_ptr<TQoRouter> Router;
    std::unique_ptr<TQoSession> SessionMain, SessionEvent;
    std::unique_ptr<TCltSources> Sources;
    TMdoDriver* Driver = nullptr;
    TrQoEid SourceEid;

private:
    // Hands the main thread's work on until something happened; the number handled.
    uint64_t Step();

    std::mutex FLock;
    // Guarded by FLock:
    std::vector<TMapiEvent> FHandled;
    TMapiEventWatcher FWatcher;
};
