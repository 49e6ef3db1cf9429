#pragma once
// The synchronisation pass: the checked store folders are handed to the catalog one folder
// transaction each, their mail rows found in the catalog and written when new or changed; a full
// pass then removes the source's catalog messages and folders the store no longer has. The
// per-message and per-folder writes serve the store notifications too.

#include "AppFolder.h"
#include "MdoDriver.h"
#include "QoUtils.h"
#include "RtlDateTime.h"
#include "TxnSyncFill.h"

#include <cstdint>
#include <functional>
#include <string>

class TQoSession;
class TCltSyncContext;

// One store folder being synchronised.
struct TCltFolderContext {
    // Segments joined by the character 1.
    std::string FolderPath;
    // Set for a moved folder; empty in a pass.
    TMdoEntryId OldEntryId;
    TSyncResult Result = TSyncResult::Unchanged;
    TrQoEid FolderEid;
    bool Recycled = false;
};

// Change flags of a message row.
inline constexpr uint32_t kSyncChangedSummary = 2, kSyncChangedBody = 4, kSyncChangedAttachments = 8;

struct TCltMessageContext {
    // Set for a moved message; empty in a pass.
    TMdoEntryId OldEntryId;
    // Only from drivers that do not use entry ids.
    uint32_t BodyInfoCrc = 0;
    std::string BodyInfoText;
    uint32_t ChangeFlags = 0;
    // Unchanged when the catalog already had it as it is.
    TSyncResult Result = TSyncResult::Unchanged;
    int32_t IndexId = 0;
    // The addresses the catalog could not hold.
    uint32_t AddressesDropped = 0;
    // The texts the catalog holds cut; the store keeps them whole.
    uint32_t TextsCut = 0;
};

// The catalog folder "My Folders", parent of every store root.
inline constexpr uint32_t kSyncMyFoldersId = 53;

// Raises Rtl::EAbort when the run is cancelled.
void SyncMessageStore(TCltSyncContext& context);
void SyncFolder(TCltSyncContext& context, TMdoFolder& folder);
void SyncMessageRow(TCltSyncContext& context, TMdoFolder& folder, TCltFolderContext& folderContext,
                    TMdoSummary& summary, TMdoSummaryCollection& summaries);

void WriteSyncMessage(TQoSession* session, TMdoDriver& driver, TSyncPassMode mode, TCltMessageContext& messageContext,
                      TMdoMessage& message, const TCltFolderContext& folderContext, const TMdoEntryId& folderEntryId,
                      TMdoStoreType storeType, Rtl::TDateTime startTime);
void WriteSyncFolder(TQoSession* session, TMdoDriver& driver, TSyncPassMode mode, const TMdoEntryId& parentEntryId,
                     TMdoFolder& folder, TCltFolderContext& folderContext, uint32_t parentFolderId,
                     const TrQoEid& sourceEid, TMdoStoreType storeType);

void DeleteUnseenMessages(TCltSyncContext& context);
void DeleteUnseenFolders(TCltSyncContext& context);
