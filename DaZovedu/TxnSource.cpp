/*
 * Reads, adds and re-addresses the source records of the catalog and gives the client copies of
 * them. The plain reads take no lock; the change of a store's entry id locks the source, checks
 * its version, rewrites the folders that carry the old id and rewrites the source last.
 */
#include "TxnSource.h"

#include "AppFolder.h"
#include "AppSource.h"
#include "BtrTableFolder.h"
#include "BtrTableSource.h"
#include "BtrWrapper.h"
#include "DbMdoWrapper.h"
#include "DbTables.h"
#include "SrvServer.h"

#include "RtlException.h"

#include <vector>

namespace {

std::unique_ptr<TTxnDataSource> CopyOf(const TDbDataSource& source, const Rtl::TGUID& catalog) {
    auto copy = std::make_unique<TTxnDataSource>();
    copy->SetFrom(source, catalog);
    return copy;
}

}  // namespace

void TTxnSourceRead::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Source.reset();
    CheckEid(SourceEid, catalog, 1u << eidSource);
    TDbTables tables = session.Tables();
    TDbDataSource source;
    source.SourceNumber = static_cast<uint32_t>(SourceEid.Key3);
    TAppSource::ReadSourceById(tables, source, MissingRaises, BtrLockNone);
    Source = CopyOf(source, catalog);
}

void TTxnSourceReadAll::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Sources.clear();
    TDbTables tables = session.Tables();
    TDbTable* sources = tables.Table(DbTableSource);
    TDbDataSource source;
    sources->Read(source, KeySourceNumber, BtrLockNone, BtrGetFirst);
    while (!sources->EndOrCheck()) {
        Sources.push_back(CopyOf(source, catalog));
        sources->Read(source, KeySourceNumber, BtrLockNone, BtrGetNext);
    }
}

void TTxnSourceAdd::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    if (!Source) Rtl::RaiseAssertion("Software error.");
    TDbTables tables = session.Tables();
    TDbDataSource source;
    Source->AssignTo(source);
    source.HasVariable = true;
    TAppSource::InsertSource(tables, source, false);
    // Reads the record back by the number InsertSource left in it, so that the client's object
    // shows what was stored.
    TAppSource::ReadSourceById(tables, source, MissingRaises, BtrLockNone);
    Source->SetFrom(source, catalog);
}

void TTxnSourceUpdateEntryId::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    CheckEid(SourceEid, catalog, 1u << eidSource);
    TDbTables tables = session.Tables();
    TDbDataSource source;
    source.SourceNumber = static_cast<uint32_t>(SourceEid.Key3);
    TAppSource::ReadSourceById(tables, source, MissingRaises, BtrLockRetry10s);
    // Compared once the record is locked and before any folder is rewritten, so the source cannot
    // change between this check and its update below.
    CheckRecordVersion("Source", SourceEid.Version, source.Version);

    // The folders are listed first: each rewrite moves the table.
    std::vector<uint32_t> folders;
    TDbTable* table = tables.Table(DbTableFolder);
    TDbDataFolder folder;
    for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
        table->Read(folder, KeyFolderId, BtrLockNone, get);
        if (table->EndOrCheck()) break;
        // A source with an empty entry id matches no folder; without that test every folder with
        // an empty store id would be given the new one.
        if (!source.StoreEntryId.empty() && folder.StoreId == source.StoreEntryId) folders.push_back(folder.FolderId);
    }
    for (uint32_t id : folders) {
        // Cleared for each folder, so that no value of the one before is carried over. The walk
        // above took no locks, hence the new read with one.
        folder = TDbDataFolder();
        folder.FolderId = id;
        TAppFolder::ReadFolderById(tables, folder, MissingRaises, BtrLockRetry10s);
        folder.StoreId = StoreEntryId;
        TAppFolder::UpdateFolder(tables, folder, KeyFolderId);
    }

    // Set only after the walk, which needs the old id to recognise the store's folders.
    source.StoreEntryId = StoreEntryId;
    TAppSource::UpdateSource(tables, source, KeySourceNumber);
    // The driver list is keyed by source number; the entry dropped here was made for the old entry
    // id.
    if (tables.DriverList()) tables.DriverList()->RemoveItem(static_cast<int>(source.SourceNumber));
}
