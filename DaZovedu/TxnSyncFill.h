#pragma once
// The synchronisation transactions filled from the store's own objects: which folders and messages
// a pass hands to the catalog and with which values. The client's pass and store notifications
// fill their transactions here, and so do the server's tests and benchmarks, so that both run
// the values the program writes.

#include "AppFolder.h"
#include "MdoDriver.h"
#include "QoUtils.h"
#include "TxnSync.h"

#include <cstdint>
#include <functional>
#include <string>

// The driver's comparison of entry ids, as the catalog's transactions take it.
TAppCompareEntryIds SyncEntryIdComparer(TMdoDriver& driver);
// The long-term form of an entry id; empty for an empty one.
TMdoEntryId LongTermEntryId(TMdoDriver& driver, const TMdoEntryId& id);
bool IsSyncableMessageClass(const TMdoDriver& driver, const std::string& messageClass);
bool IsMailFolderKind(char kind);
bool IsRecycledFolder(const TMdoFolder& folder);

// Every mail folder of the driver's store tree in tree order, with its path from the store down
// joined by "\"; the stand-in of a store's top folder is passed over, not its children.
using TCltMailFolderVisit = std::function<void(TMdoFolder& folder, const std::string& path)>;
void ForEachMailFolder(TMdoDriver& driver, const TCltMailFolderVisit& visit);
// The folder's path from the store down, segments joined by the delimiter.
std::string SyncFolderPath(const TMdoFolder& folder, char delimiter);
// The entry id a pass gives as the folder's parent: empty for a store's top folder.
TMdoEntryId SyncParentEntryId(const TMdoFolder& folder);

// Where a message is written and what the client knew it by.
struct TSyncMessagePlace {
    TMdoEntryId FolderEntryId;
    // Segments joined by the character 1.
    std::string FolderPath;
    bool Recycled = false;
    TMdoStoreType StoreType = TMdoStoreType::None;
    // The entry id the message had before a move; empty when none.
    TMdoEntryId OldEntryId;
    // Only from drivers that do not use entry ids.
    uint32_t BodyInfoCrc = 0;
    std::string BodyInfoText;
};

// False for a message that is not written (other kinds, other classes).
bool IsWrittenMessage(const TMdoDriver& driver, const TMdoMessage& message);
// The body, attachments, addresses and values of a loaded message. The body stream stays the
// message's.
void FillSyncMessage(TTxnSyncMessage& txn, TMdoDriver& driver, TMdoMessage& message, const TSyncMessagePlace& place);
void FillSyncFolder(TTxnSyncFolder& txn, TMdoDriver& driver, TSyncPassMode mode, const TMdoEntryId& parentEntryId,
                    const TMdoFolder& folder, const TMdoEntryId& oldEntryId, bool recycled, uint32_t parentFolderId,
                    const TrQoEid& sourceEid, TMdoStoreType storeType);
void FillSyncFind(TTxnSyncFindMessage& txn, TMdoDriver& driver, const TMdoSummary& summary, const TrQoEid& sourceEid,
                  TSyncPassMode mode, Rtl::TDateTime passTime, TMdoStoreType storeType, const std::string& folderPath,
                  uint32_t bodyInfoCrc, const std::string& bodyInfoText);
