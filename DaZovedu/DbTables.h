#pragma once
// The table set of one server-side operation: the tables of its session, opened on first use, and
// the server's services.

#include "DbBase.h"
#include "JubTimestamp.h"
#include "RtlText.h"

class TSrvNameCache;
class TSrvMemTableCatalog;
class TDbMdoWrapper;
class TSrvTimer;
class TSeIndexEngine;
class TSrvConfiguration;
class TQoEventQueue;

// The services of a catalog server, shared by its sessions (filled in by the server).
struct TDbServices {
    TSrvNameCache* NameCache = nullptr;
    TSrvMemTableCatalog* CatalogMap = nullptr;
    TDbMdoWrapper* DriverList = nullptr;
    TSrvTimer* Timer = nullptr;
    TSeIndexEngine* IndexEngine = nullptr;
    TSrvConfiguration* Configuration = nullptr;
};

class TDbTables {
public:
    TDbTables() = default;
    explicit TDbTables(TDbSession* session) { Bind(session); }

    void Bind(TDbSession* session);
    TDbSession* Session() const { return FSession; }

    // The table of an index other than the catalog-number table (which the catalog map reaches).
    TDbTable* Table(int index) const;
    template <typename T>
    T* Table(int index) const {
        return static_cast<T*>(Table(index));
    }

    TSrvNameCache* NameCache() const { return Services().NameCache; }
    TSrvMemTableCatalog* CatalogMap() const { return Services().CatalogMap; }
    TDbMdoWrapper* DriverList() const { return Services().DriverList; }
    TSrvTimer* Timer() const { return Services().Timer; }
    TSeIndexEngine* IndexEngine() const { return Services().IndexEngine; }
    TSrvConfiguration* Configuration() const { return Services().Configuration; }
    // The event queue of the session (set by the server session).
    TQoEventQueue* EventQueue = nullptr;
    // Scratch timestamp of the operation.
    TJubTimestamp Timestamp;

    // The catalog files in table order, then "Catalog.CFG" and "SScan.dat".
    static void CatalogFileList(Rtl::TStringList& list);

private:
    const TDbServices& Services() const;

    TDbSession* FSession = nullptr;
};
