#pragma once
// The shortcut rules of the catalog: one shortcut record per message (or attachment) and folder,
// filed, rewritten and removed with the folder's counters, and the batches of one folder's
// shortcuts that the client copies and deletes.

#include "App.h"
#include "BtrModes.h"
#include "DbDataRecords.h"
#include "DbIndexBitmap.h"
#include "QoUtils.h"

#include "RtlDateTime.h"

#include <cstdint>
#include <string>

class TDbTables;
class TSeBitmap;

class TAppShortcut : public TApp {
public:
    // With MissingRaises a missing shortcut raises EQoErrorShortcutNotFound.
    static bool ReadShortcut(TDbTables& Tables, TDbDataShortcut& Shortcut, TDbIfMissing IfMissing, TBtrLockMode Lock,
                             TBtrGetKind Operation, TDbKeyId KeyId);
    static bool ReadShortcutByKey(TDbTables& Tables, TDbDataShortcut& Shortcut, TDbIfMissing IfMissing,
                                  TBtrLockMode Lock);

    // The identity of a shortcut of this catalog.
    static void MakeShortcutKey(TDbDataShortcut& Shortcut, uint32_t FolderId, uint16_t AttachNumber,
                                uint32_t MessageId);
    // DueTime is local time, 0 for none; AttachNumber 0 is the message itself.
    static void FillShortcut(TDbDataShortcut& Shortcut, uint32_t FolderId, bool Manual, Rtl::TDateTime DueTime,
                             uint16_t AttachNumber, const TDbDataSummary& Summary);
    // The key by the folder's order. The correspondent names come from the server's name cache
    // when FromNameCache is set, else from the address records.
    static void SetSortKey(TDbTables& Tables, TDbDataShortcut& Shortcut, bool FromNameCache,
                           const TDbDataAttach* Attach, const TDbDataSummary& Summary, const TDbDataFolder& Folder);
    static void BuildShortcut(TDbTables& Tables, TDbDataShortcut& Shortcut, Rtl::TDateTime DueTime,
                              const TDbDataAttach* Attach, const TDbDataSummary& Summary, const TDbDataFolder& Folder);

    // Files the message (or attachment) in the folder and counts it there; the caller rewrites the
    // folder. False when the shortcut exists already (nothing changes then).
    static bool AddShortcutRecord(TDbTables& Tables, TDbDataFolder& Folder, Rtl::TDateTime DueTime,
                                  const TDbDataAttach* Attach, const TDbDataSummary& Summary);
    static void AddShortcut(TDbTables& Tables, uint32_t FolderId, Rtl::TDateTime DueTime, const TDbDataAttach* Attach,
                            const TDbDataSummary& Summary);
    static void UpdateShortcut(TDbTables& Tables, uint32_t FolderId, Rtl::TDateTime DueTime,
                               const TDbDataAttach* Attach, const TDbDataSummary& Summary);
    // Nothing when the shortcut is gone already.
    static void RemoveShortcut(TDbTables& Tables, const TDbDataShortcut& Shortcut);
    // Deletes the shortcut the table last read; the caller rewrites the folder.
    static void DeleteShortcutRecord(TDbTables& Tables, const TDbDataShortcut& Shortcut, TDbDataFolder& Folder);

    // Entries Start .. Start + Count - 1 of a list of shortcut identifiers of one folder.
    static void CopyShortcuts(TDbTables& Tables, uint32_t SourceFolderId, int Count, int Start,
                              const TQoEidList& EidList, uint32_t TargetFolderId);
    static void DeleteShortcuts(TDbTables& Tables, uint32_t FolderId, int Count, int Start, const TQoEidList& EidList);

    // Files the messages of the bitmap's index numbers into the folder (a search folder), in batches
    // of the configured commit count with transactions of their own; the number filed. The catalog
    // number is passed through.
    static int FileBitmap(TDbTables& Tables, uint16_t CatalogNumber, uint32_t FolderId, const TSeBitmap& Bitmap);

    // The index numbers of the folder's messages.
    static void FolderBitmap(TDbTables& Tables, TDbIndexBitmap& Bitmap, uint32_t FolderId);
    // Files the listed messages into "This Week" or "Last Week" again.
    static void PopulateWeekFolders(TDbTables& Tables, int Count, int Start, const TQoEidList& EidList);
    // A due shortcut moves on (Today to Yesterday, This Week to Last Week) or goes.
    static void RunShortcutAction(TDbTables& Tables, const TDbDataShortcut& Shortcut);

    // The names of the addresses (4-byte numbers) as their name folders format them, joined by " ".
    static void AddressNames(TDbTables& Tables, const TDbDataFolder& Folder, const std::string& AddressIds,
                             std::u16string& Text);
};
