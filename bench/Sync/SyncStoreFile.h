#pragma once
// Mail in a real store file, imported with mailstore into "<dir>/Bench.pst" (store "Generated
// Store"), the default store of the profile "Bench", which becomes the default profile. The
// profile file follows PEL_MAPI_PROFILES.

#include "QoConfiguration.h"
#include "WinRegistry.h"

#include <memory>
#include <string>

class TMdoDriver;
class TQoRouter;
class TQoSession;
class TSrvServer;

// A new folder of the run under the temporary folder, made by mkdtemp so that a folder left by
// an earlier run of the same process id is never reused, with its "catalog" folder; the profile
// file, the registry and the state folder of named mutexes are pointed into it, so that another
// program's index pass or search does not hold up this run. Answers the folder.
std::string MakeRunFolder(const std::string& name);

// Builds the store of `count` generated messages, written as a Maildir per folder, with the
// mailstore program at that path; answers the seconds of the import alone.
double BuildStoreFile(const std::string& mailstore, const std::string& dir, int count);
// Delivers the generated messages numbered from `first` on, `count` of them, into the Inbox of the
// store that BuildStoreFile made, as new mail.
void DeliverToStoreFile(const std::string& mailstore, const std::string& dir, int first, int count);
// Makes "<dir>/Bench.pst", a store file copied there, the default store of the profile.
void UseStoreFile(const std::string& mailstore, const std::string& dir);
// The same store made from a Maildir, or a folder of Maildirs, each going to a folder of its
// name; answers the seconds of the import alone and the mail files it found.
double ImportMaildir(const std::string& mailstore, const std::string& dir, const std::string& maildir, int& messages);

// A fresh catalog of the profile's store as the program makes one: the catalog registered, the
// client connected through the router, the store's MAPI driver logged on and its source added.
// A catalog made now (registered, and given the store as its source), or one made before.
enum class TStoreCatalogKind { Fresh, Existing };

// What a pass did to the messages.
struct TPassCounts {
    int Added = 0, Changed = 0, Unchanged = 0, Removed = 0;
};

class TStoreCatalog {
public:
    explicit TStoreCatalog(const std::string& catalog, TStoreCatalogKind kind = TStoreCatalogKind::Fresh);
    ~TStoreCatalog();
    TStoreCatalog(const TStoreCatalog&) = delete;
    TStoreCatalog& operator=(const TStoreCatalog&) = delete;

    // The client's full synchronisation pass.
    TPassCounts Sync();
    // The word index drained on the client's session.
    void Drain();
    // The store driver logged off and freed; the catalog stays connected.
    void FreeDriver();
    // Another session of the client on the catalog, and its end.
    std::unique_ptr<TQoSession> Connect(const std::string& name);
    void Disconnect(std::unique_ptr<TQoSession>& session);

    TSrvServer& Server();
    TQoSession& Session() { return *FSession; }
    TMdoDriver& Driver() { return *FDriver; }

private:
    Win::TWinRegistry FMachine, FUser;
    TQoConfiguration FProgram{FMachine, FUser};
    std::unique_ptr<TQoRouter> FRouter;
    std::unique_ptr<TQoSession> FSession;
    std::unique_ptr<TMdoDriver> FDriver;
    TrQoEid FSourceEid;
    Rtl::TGUID FGuid{};
};
