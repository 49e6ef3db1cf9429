/*
 * Carries out the address commands on the catalog tables of the session they are given. Entry ids
 * are checked against the catalog and turned into record numbers before a table is read. Adding
 * and moving are left to TAppAddress, while an import renames the folder that a known address is
 * filed in. The two reading commands copy records into result objects that stay in the command for
 * its caller.
 */
#include "TxnAddress.h"

#include "AppAddress.h"
#include "AppFolder.h"
#include "AppFolderTypes.h"
#include "BtrTableAddress.h"
#include "BtrTableFolder.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "SrvServer.h"
#include "TxnFolder.h"

#include "RtlDateTime.h"
#include "RtlText.h"

#include <algorithm>

using namespace AppFolderTypes;

namespace {

// The addresses read by the key from Start on while Same holds.
template <typename Same>
void ReadAddresses(TDbTables& tables, TDbDataAddress start, TDbKeyId keyId, TBtrGetKind firstGet, Same same,
                   std::vector<TDbDataAddress>& found) {
    // Start is both the key searched for and the buffer each record is read into, so the test sees
    // the record just read and push_back keeps a copy of it.
    TDbTable* addresses = tables.Table(DbTableAddress);
    addresses->Read(start, keyId, BtrLockNone, firstGet);
    while (!addresses->EndOrCheck() && same(start)) {
        found.push_back(start);
        addresses->Read(start, keyId, BtrLockNone, BtrGetNext);
    }
}

}  // namespace

void TTxnAddressAdd::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    TDbTables tables = session.Tables();
    TDbDataFolder folder;
    folder.FolderId = CheckedFolderNumber(FolderEid, catalog);
    TAppFolder::ReadFolderFixedById(tables, folder, MissingRaises, BtrLockNone);
    TDbDataAddress address;
    address.FolderId = folder.FolderId;
    address.AddressClass = AddressClass;
    address.AddrType = AddrType;
    address.EmailAddress = EmailAddress;
    address.DisplayName = DisplayName;
    TAppAddress::StoreAddress(tables, address, folder.FolderType);
}

void TTxnAddressImport::Execute(TSrvSession& session, const Rtl::TGUID&) {
    // A contact with only a middle name, title or suffix is not enough to rename a folder.
    if (First.empty() && Last.empty() && Other.empty()) return;
    TDbTables tables = session.Tables();
    TDbDataAddress address;
    address.AddrType = AddrType;
    address.EmailAddress = EmailAddress;
    if (!TAppAddress::ReadAddressByKey(tables, address, MissingAllowed, BtrLockNone)) return;
    TDbDataFolder folder;
    folder.FolderId = address.FolderId;
    // Read under a lock, as the record is written back below; an unknown address or a missing
    // folder ends the import quietly.
    if (!TAppFolder::ReadFolderById(tables, folder, MissingAllowed, BtrLockRetry10s)) return;
    // "Me" and "Unsorted" keep their names.
    if (folder.FolderType == ftMyAddresses || folder.FolderType == ftMiscBulkMail) return;
    folder.First = First;
    folder.Middle = Middle;
    folder.Last = Last;
    folder.Title = Title;
    folder.Suffix = Suffix;
    folder.Other = TAppAddress::CleanDisplayName(Other);
    folder.UserChanged = Rtl::NowUtc();
    TAppFolder::UpdateFolderUniqueName(tables, folder, false, 0, KeyFolderId);
}

void TTxnAddressMove::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    int32_t number = AddressId;
    // A set entry id takes the place of AddressId, which otherwise goes on unchanged, -1 and 0
    // included.
    if (AddressEid.Kind != 0) {
        CheckEid(AddressEid, catalog, 1u << eidAddress);
        number = AddressEid.Key3;
    }
    const uint32_t sourceId = CheckedFolderNumber(SourceEid, catalog);
    const uint32_t targetId = CheckedFolderNumber(TargetEid, catalog);
    TDbTables tables = session.Tables();
    TAppAddress::MoveAddress(tables, Reprocess, /*DeleteSource=*/false, targetId, sourceId, AddrType, EmailAddress,
                             number);
}

void TTxnAddressReadById::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    // Cleared first, so that a refused entry id or a missing address leaves no result of an
    // earlier run.
    Address.reset();
    CheckEid(AddressEid, catalog, 1u << eidAddress);
    TDbTables tables = session.Tables();
    TDbDataAddress address;
    address.AddressId = static_cast<uint32_t>(AddressEid.Key3);
    if (!TAppAddress::ReadAddressById(tables, address, MissingAllowed, BtrLockNone)) return;
    Address = std::make_unique<TTxnDataAddress>();
    Address->SetFrom(address, catalog, DisplayFlags);
}

void TTxnAddressRead::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Addresses.clear();
    const uint32_t folderId = CheckedFolderNumber(FolderEid, catalog);
    TDbTables tables = session.Tables();
    std::vector<TDbDataAddress> found;
    TDbDataAddress start;
    start.FolderId = folderId;
    // Greater-or-equal lands on the first entry at or after the folder: for folder 12 with no
    // addresses that may be one of folder 13, which the test turns away.
    ReadAddresses(
        tables, start, KeyAddressFolder, BtrGetGreaterOrEqual,
        [&](const TDbDataAddress& a) { return a.FolderId == folderId; }, found);
    if (IncludePending) {
        start = TDbDataAddress();
        start.MoveTargetId = folderId;
        ReadAddresses(
            tables, start, KeyAddressMoveTarget, BtrGetEqual,
            [&](const TDbDataAddress& a) { return a.MoveTargetId == folderId; }, found);
    }
    for (const TDbDataAddress& address : found) {
        auto copy = std::make_unique<TTxnDataAddress>();
        copy->SetFrom(address, catalog, DisplayFlags);
        Addresses.push_back(std::move(copy));
    }
    // The sort is stable, so addresses with equal text keep the order they were read in, the
    // folder's own before the pending ones.
    if (Sort)
        std::stable_sort(Addresses.begin(), Addresses.end(), [](const auto& a, const auto& b) {
            return Rtl::CompareText(a->FormattedName, b->FormattedName) < 0;
        });
}
