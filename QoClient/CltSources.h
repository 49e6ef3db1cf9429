#pragma once
// The message stores of the active catalog, each with the mail driver that reaches it. A driver
// is opened the first time its source is used, or attached from outside (the main window's own
// driver at start-up). One process-wide lock, the sources lock, serialises the lookups that hand
// out drivers or items, driver creation, AttachDriver and Refresh, so a source never gets two
// drivers; a driver once handed out is used outside the lock.

#include "TxnData.h"

#include "MdoDriver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TQoSession;

// Opens a driver of a source: type, profile name (the store identity), open flag.
using TCltDriverOpener =
    std::function<std::unique_ptr<TMdoDriver>(uint8_t driverType, const std::string& profileName, uint8_t openFlag)>;

class TCltSourceItem {
public:
    explicit TCltSourceItem(std::unique_ptr<TTxnDataSource> source) : Source(std::move(source)) {}
    std::unique_ptr<TTxnDataSource> Source;
    std::unique_ptr<TMdoDriver> Driver;
};

class TCltSources {
public:
    // With a session the catalog's sources are read, in the catalog's order; without one the list
    // is empty.
    explicit TCltSources(TQoSession* session);
    ~TCltSources();
    TCltSources(const TCltSources&) = delete;
    TCltSources& operator=(const TCltSources&) = delete;

    // How drivers are opened: the driver factory unless a test sets another; an empty opener
    // restores the factory.
    static void SetDriverOpener(TCltDriverOpener opener);
    static std::unique_ptr<TMdoDriver> OpenDriver(uint8_t driverType, const std::string& profileName, uint8_t openFlag);

    int IndexOfSource(const TrQoEid& sourceEid) const;
    int IndexOfStore(const std::string& storeEntryId) const;
    TTxnDataSource* FindSource(const TrQoEid& sourceEid);
    // Compares the store identity as file names are compared; not under the lock.
    TTxnDataSource* FindSourceByName(const std::string& profileName);
    // "Cannot find Source item %d" for an unknown source; a failed open leaves the item without a
    // driver, to be tried again next time.
    TMdoDriver* GetDriver(const TrQoEid& sourceEid);
    // "Cannot find driver" for an unknown store.
    TMdoDriver* GetDriverByStore(const std::string& storeEntryId);
    TCltSourceItem* GetSourceItem(const TrQoEid& sourceEid);
    int Count() const { return static_cast<int>(FItems.size()); }
    // Null outside 0..Count-1.
    TCltSourceItem* Items(int index) const;

    // Asked before the only source of a catalog is given to a store whose entry id has nothing in
    // common with the source's; false keeps the source as it is.
    using TConfirmTakeOver = std::function<bool(const TTxnDataSource& source, const std::string& newStoreEntryId)>;

    // Gives the driver to the source of its store (the long-term form of storeEntryId), rewriting
    // the source's store entry id in the catalog when the store is the same under a changed id.
    // The driver is taken over only on success; false when no source is the driver's store.
    bool AttachDriver(TQoSession* session, const std::string& storeEntryId, std::unique_ptr<TMdoDriver>& driver,
                      const TConfirmTakeOver& confirm = {});
    // Reads every source record again; the drivers stay.
    void Refresh(TQoSession* session);
    // Adds the driver's first message store to the catalog as a new source, on a session of its own.
    static void AddSource(TMdoDriver& driver, const Rtl::TGUID& catalog, uint8_t value, const std::string& name);

private:
    TCltSourceItem* ItemOf(const TrQoEid& sourceEid);
    TMdoDriver* EnsureDriver(TCltSourceItem& item);
    // Whether the source is the driver's store under another entry id.
    bool SameStoreChanged(const TCltSourceItem& item, const TMdoDriver& driver, const std::string& storeEntryId,
                          const TConfirmTakeOver& confirm) const;

    std::vector<std::unique_ptr<TCltSourceItem>> FItems;
};
