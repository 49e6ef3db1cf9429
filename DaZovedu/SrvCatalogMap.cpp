/*
 * Translates between catalog numbers and GUIDs through slots indexed by number, falling back to
 * the catalog table on a miss and remembering what it read there. Both lookups hold the lock over
 * the slots and the table access alike, so two threads asking this map for the same new GUID
 * cannot both insert it.
 */
#include "SrvCatalogMap.h"

#include "BtrTableCatalog.h"
#include "DbBase.h"

TSrvMemTableCatalog::TSrvMemTableCatalog(TDbSession& session, const Rtl::TGUID& ownCatalog) : FSession(session) {
    FSlots.emplace_back(ownCatalog);
}

void TSrvMemTableCatalog::Remember(int32_t number, const Rtl::TGUID& catalog) {
    if (number < 0) return;
    // Numbers may come in any order: remembering 5 when only slot 0 exists grows the vector to 6,
    // and slots 1 to 4 stay empty until they are looked up.
    if (static_cast<size_t>(number) >= FSlots.size()) FSlots.resize(static_cast<size_t>(number) + 1);
    FSlots[static_cast<size_t>(number)] = catalog;
}

int32_t TSrvMemTableCatalog::NumberOf(const Rtl::TGUID& catalog) {
    std::lock_guard<std::mutex> guard(FLock);
    for (size_t i = 0; i < FSlots.size(); ++i)
        if (FSlots[i] && *FSlots[i] == catalog) return static_cast<int32_t>(i);
    TDbTable* table = FSession.GetTable(DbTableCatalog);
    TDbDataCatalog record;
    record.CatalogGuid = catalog;
    table->ReadNoLock(record, KeyCatalogGuid, BtrGetEqual);
    if (table->EndOrCheck()) {
        // Starts from a fresh record, so that nothing the failed read left behind is stored.
        record = TDbDataCatalog();
        record.CatalogGuid = catalog;
        table->Insert(record, KeyCatalogNumber);
        table->CheckStatus();
    }
    int32_t number = static_cast<int32_t>(record.CatalogNumber);
    Remember(number, catalog);
    return number;
}

Rtl::TGUID TSrvMemTableCatalog::GuidOf(int32_t number) {
    std::lock_guard<std::mutex> guard(FLock);
    if (number >= 0 && static_cast<size_t>(number) < FSlots.size() && FSlots[static_cast<size_t>(number)])
        return *FSlots[static_cast<size_t>(number)];
    TDbTable* table = FSession.GetTable(DbTableCatalog);
    TDbDataCatalog record;
    record.CatalogNumber = static_cast<uint32_t>(number);
    table->ReadNoLock(record, KeyCatalogNumber, BtrGetEqual);
    table->CheckStatus();
    Remember(number, record.CatalogGuid);
    return record.CatalogGuid;
}
