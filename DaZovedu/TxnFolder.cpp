/*
 * Supplies what the folder transactions share: checked folder numbers, settings with fallbacks,
 * batches of shortcut entry ids and client copies of folder records. A batch walk is resumable:
 * the caller keeps one TTxnShortcutWalk for the whole walk and passes it to each
 * CollectShortcutEids call, while the list is refilled every time.
 */
#include "TxnFolder.h"

#include "AppFolder.h"
#include "BtrTableShortcut.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "QoConfiguration.h"
#include "QoGlobal.h"
#include "SrvCatalogMap.h"
#include "SrvConfiguration.h"
#include "SrvServer.h"

#include <algorithm>

namespace {

constexpr const char* kDefaultFolderNameFormat = "+2, 0 1 - 3 4";

// Number of the highest set bit, or -1 when none is set: kinds 0 and 7 (0x81) give 7.
int HighestKind(uint16_t Kinds) {
    int highest = -1;
    for (int kind = 0; kind < 16; ++kind)
        if (Kinds & (1u << kind)) highest = kind;
    return highest;
}

}  // namespace

uint32_t CheckedFolderNumber(const TrQoEid& FolderEid, const Rtl::TGUID& Catalog) {
    // The check takes a mask of accepted entry id kinds, here folders alone, and comes before the
    // key is used as a number.
    CheckEid(FolderEid, Catalog, 1u << eidFolder);
    return static_cast<uint32_t>(FolderEid.Key1);
}

std::string ConfiguredFolderNameFormat() {
    return ::Configuration ? ::Configuration->FormatFolderNames->GetAsString() : kDefaultFolderNameFormat;
}

int CommitCount(TDbTables& Tables) {
    TSrvConfiguration* configuration = Tables.Configuration();
    int count = configuration ? configuration->TransactionMaximumSize->GetAsInteger() : 100;
    // A count of 0 would make CollectShortcutEids return an empty list at once, and the batch
    // loops would end with nothing done.
    return std::max(count, 1);
}

// ---- Batches

bool CollectShortcutEids(TDbTables& Tables, const Rtl::TGUID& Catalog, uint32_t FolderId, TQoEidList& List, int Count,
                         uint16_t Kinds, TTxnShortcutWalk& Walk) {
    // Emptied before the early return, so that no ids of the previous batch are left to be worked
    // on twice.
    List.FreeItems();
    List.Clear();
    const int highest = HighestKind(Kinds);
    if (Count <= 0 || highest < 0) return false;
    TDbTable* shortcuts = Tables.Table(DbTableShortcut);
    TDbDataShortcut& shortcut = Walk.Last;
    // A later call finds its place by key value, just after the last shortcut read, and not by the
    // table's position. The caller may therefore delete the batch's shortcuts or read the table
    // otherwise between calls.
    TBtrGetKind getKind = BtrGetGreater;
    if (!Walk.Started) {
        shortcut = TDbDataShortcut();
        shortcut.FolderId = FolderId;
        getKind = BtrGetGreaterOrEqual;
        Walk.Started = true;
    }
    for (;;) {
        shortcuts->Read(shortcut, KeyShortcutFolder, BtrLockNone, getKind);
        getKind = BtrGetNext;
        // Within a folder the key runs by kind, so a kind above the highest wanted one ends the
        // walk. For 0x81, kind 3 is skipped below and kind 8 stops here.
        if (shortcuts->EndOrCheck() || shortcut.FolderId != FolderId || shortcut.Kind > highest) return false;
        if (!(Kinds & (1u << shortcut.Kind))) continue;
        auto eid = std::make_unique<TrQoEid>();
        // With a catalog map, a shortcut can stand for a message of another catalog; its entry id
        // then carries that catalog's GUID.
        Rtl::TGUID guid = Tables.CatalogMap() ? Tables.CatalogMap()->GuidOf(shortcut.CatalogNumber) : Catalog;
        MakeEid(eidShortcut, 0, guid, *eid,
                {static_cast<int32_t>(shortcut.FolderId), static_cast<int32_t>(shortcut.MessageId),
                 static_cast<int32_t>(shortcut.AttachNumber)});
        List.Add(std::move(eid));
        // Returns without looking ahead: 200 shortcuts at a count of 100 give true, true, then
        // false with an empty list.
        if (static_cast<int>(List.Count()) >= Count) return true;
    }
}

// ---- Copies

std::unique_ptr<TTxnDataFolder> MakeFolderCopy(TDbTables& Tables, const TDbDataFolder& Folder,
                                               const Rtl::TGUID& Catalog, const std::string& NameFormat,
                                               TFolderCopyKind Kind, TFolderChildCount ChildCount) {
    std::unique_ptr<TTxnDataFolder> copy =
        Kind == FolderCopyDetail ? std::make_unique<TTxnDataFolderDetail>() : std::make_unique<TTxnDataFolder>();
    copy->SetFrom(Folder, Catalog, NameFormat);
    // Not a real count: 1 says that there are children, 0 that there are none or that the caller
    // left the question out.
    copy->ChildCount = ChildCount == ChildCountFilled && TAppFolder::HasChildren(Tables, Folder.FolderId) ? 1 : 0;
    return copy;
}

TTxnFolderCopying::TTxnFolderCopying(bool Wrapped) : FolderNameFormat(ConfiguredFolderNameFormat()) {
    InTransaction = Wrapped;
}
