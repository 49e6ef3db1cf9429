/*
 * Keeps the message stores of one catalog and opens a mail driver for a source when it is first
 * needed. The constructor reads the source records; later lookups turn an entry id or store id
 * into an index, then an item, then a driver, which stays with its item. AttachDriver puts in a
 * driver opened elsewhere, and Refresh renews the records alone. Catalog reads and writes run as
 * transactions through the global router, and one recursive lock guards driver creation across
 * instances.
 */
#include "CltSources.h"

#include "QoExceptions.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "TxnSource.h"

#include "MdoDriverFactory.h"

#include "RtlFormat.h"
#include "RtlText.h"

#include <mutex>

namespace {

// The sources lock.
std::recursive_mutex& SourcesLock() {
    // Recursive because GetDriver and its like hold it while EnsureDriver calls OpenDriver, which
    // locks again; a plain mutex would hang there.
    static std::recursive_mutex lock;
    return lock;
}

TCltDriverOpener& DriverOpener() {
    static TCltDriverOpener opener;
    return opener;
}

// The first 20 bytes of a store entry id name the store's provider and file; a MAPI store keeps
// them when only the rest of its entry id changes.
constexpr size_t StoreIdPrefixLength = 20;

template <typename Txn>
void Run(TQoSession* session, Txn& txn, bool noDispatch = false) {
    TQoRouter::Global()->Execute(session, txn, noDispatch);
}

}  // namespace

void TCltSources::SetDriverOpener(TCltDriverOpener opener) {
    std::lock_guard guard(SourcesLock());
    DriverOpener() = std::move(opener);
}

std::unique_ptr<TMdoDriver> TCltSources::OpenDriver(uint8_t driverType, const std::string& profileName,
                                                    uint8_t openFlag) {
    TCltDriverOpener opener;
    {
        std::lock_guard guard(SourcesLock());
        // Works on a copy, so a SetDriverOpener from another thread cannot replace the function
        // while it runs.
        opener = DriverOpener();
    }
    if (opener) return opener(driverType, profileName, openFlag);
    return MdoDriverFactory().OpenDriver(driverType, profileName, openFlag);
}

TCltSources::TCltSources(TQoSession* session) {
    if (!session) return;
    TTxnSourceReadAll read;
    Run(session, read);
    for (auto& source : read.Sources) FItems.push_back(std::make_unique<TCltSourceItem>(std::move(source)));
}

TCltSources::~TCltSources() = default;

int TCltSources::IndexOfSource(const TrQoEid& sourceEid) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameEid(FItems[i]->Source->SourceEid, sourceEid)) return static_cast<int>(i);
    return -1;
}

int TCltSources::IndexOfStore(const std::string& storeEntryId) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Source->StoreEntryId == storeEntryId) return static_cast<int>(i);
    return -1;
}

TCltSourceItem* TCltSources::Items(int index) const {
    return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

TTxnDataSource* TCltSources::FindSource(const TrQoEid& sourceEid) {
    std::lock_guard guard(SourcesLock());
    TCltSourceItem* item = Items(IndexOfSource(sourceEid));
    // The record belongs to the item; Refresh may replace it, after which this pointer is invalid.
    return item ? item->Source.get() : nullptr;
}

TTxnDataSource* TCltSources::FindSourceByName(const std::string& profileName) {
    for (auto& item : FItems)
        if (Rtl::SameText(item->Source->StoreIdentity, profileName)) return item->Source.get();
    return nullptr;
}

TCltSourceItem* TCltSources::ItemOf(const TrQoEid& sourceEid) {
    TCltSourceItem* item = Items(IndexOfSource(sourceEid));
    if (!item) throw EQoError(Rtl::Format("Cannot find Source item %d", {static_cast<int64_t>(sourceEid.Key3)}));
    return item;
}

TMdoDriver* TCltSources::EnsureDriver(TCltSourceItem& item) {
    if (!item.Driver)
        item.Driver = OpenDriver(item.Source->DriverType, item.Source->StoreIdentity, item.Source->OpenFlag);
    return item.Driver.get();
}

TMdoDriver* TCltSources::GetDriver(const TrQoEid& sourceEid) {
    std::lock_guard guard(SourcesLock());
    return EnsureDriver(*ItemOf(sourceEid));
}

TMdoDriver* TCltSources::GetDriverByStore(const std::string& storeEntryId) {
    std::lock_guard guard(SourcesLock());
    TCltSourceItem* item = Items(IndexOfStore(storeEntryId));
    if (!item) throw EQoError("Cannot find driver");
    return EnsureDriver(*item);
}

TCltSourceItem* TCltSources::GetSourceItem(const TrQoEid& sourceEid) {
    std::lock_guard guard(SourcesLock());
    TCltSourceItem* item = ItemOf(sourceEid);
    EnsureDriver(*item);
    return item;
}

// An empty confirm counts as consent, so a caller that passes none lets a catalog's only source be
// taken over by another store.
bool TCltSources::SameStoreChanged(const TCltSourceItem& item, const TMdoDriver& driver,
                                   const std::string& storeEntryId, const TConfirmTakeOver& confirm) const {
    const std::string& known = item.Source->StoreEntryId;
    // Both ids need at least 20 bytes: a 40-byte and a 44-byte id with equal first 20 count as the
    // same MAPI store without a question, while a 16-byte id goes on to the test for the only
    // source.
    bool samePrefix = driver.DriverType == MdoMapiDriverType && known.size() >= StoreIdPrefixLength &&
                      storeEntryId.size() >= StoreIdPrefixLength &&
                      known.compare(0, StoreIdPrefixLength, storeEntryId, 0, StoreIdPrefixLength) == 0;
    if (samePrefix) return true;
    // Another store altogether: only the only source, and only when the user agrees.
    return FItems.size() == 1 && (!confirm || confirm(*item.Source, storeEntryId));
}

bool TCltSources::AttachDriver(TQoSession* session, const std::string& storeEntryId,
                               std::unique_ptr<TMdoDriver>& driver, const TConfirmTakeOver& confirm) {
    std::lock_guard guard(SourcesLock());
    TMdoEntryId longTerm;
    driver->GetLongTermEntryId(storeEntryId, longTerm);
    for (auto& item : FItems) {
        // Looks for a changed id only where the ids differ, so an exact match is attached with no
        // catalog write and no question.
        if (item->Source->StoreEntryId != longTerm && SameStoreChanged(*item, *driver, longTerm, confirm)) {
            TTxnSourceUpdateEntryId update;
            update.SourceEid = item->Source->SourceEid;
            update.StoreEntryId = longTerm;
            Run(session, update);
            // Changed after the transaction, so one that raises leaves the record in memory as it
            // was. The comparison below then matches.
            item->Source->StoreEntryId = longTerm;
        }
        if (item->Source->StoreEntryId == longTerm) {
            // Frees the driver the item held before, so pointers to it from GetDriver must be out
            // of use. Without a match the caller keeps its driver.
            item->Driver = std::move(driver);
            return true;
        }
    }
    return false;
}

void TCltSources::Refresh(TQoSession* session) {
    std::lock_guard guard(SourcesLock());
    for (auto& item : FItems) {
        TTxnSourceRead read;
        read.SourceEid = item->Source->SourceEid;
        Run(session, read, /*noDispatch=*/true);
        // A read that brings no record leaves the old one in place.
        if (read.Source) item->Source = std::move(read.Source);
    }
}

void TCltSources::AddSource(TMdoDriver& driver, const Rtl::TGUID& catalog, uint8_t value, const std::string& name) {
    // Read before connecting, so an error here leaves no session to close. A driver without a
    // store gives null and an empty StoreEntryId.
    std::unique_ptr<TMdoFolder> store = driver.Folders->FirstChild(driver.Folders->Root.get());
    std::unique_ptr<TQoSession> session = TQoRouter::Global()->Connect(catalog, "CatalogWizard", 0, false, 0);
    try {
        TTxnSourceAdd add;
        add.Source = std::make_unique<TTxnDataSource>();
        add.Source->DriverType = driver.DriverType;
        add.Source->OpenFlag = 1;
        add.Source->SourceFlag1 = 0;
        add.Source->SourceFlag2 = driver.DriverType == MdoMapiDriverType ? 1 : 0;
        add.Source->SourceFlag3 = value;
        add.Source->Name = name;
        add.Source->StoreIdentity = driver.ProfileName;
        add.Source->StoreEntryId = store ? store->StoreEntryId : std::string();
        Run(session.get(), add);
    } catch (...) {
        // The session is disconnected on both ways out, here before the exception goes on to the
        // caller.
        TQoRouter::Global()->Disconnect(session);
        throw;
    }
    TQoRouter::Global()->Disconnect(session);
}
