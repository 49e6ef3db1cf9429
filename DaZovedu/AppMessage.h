#pragma once
// The message rules of the catalog: a catalogued message as a whole (summary, detail, shortcuts),
// prepared and written, recycled into the store's Deleted Items and restored, kept, and found by
// its entry id or its body information.

#include "App.h"
#include "AppFolder.h"
#include "BtrModes.h"
#include "DbDataRecords.h"

#include <cstdint>
#include <string>

class TDbTables;

// The kinds of catalogued messages.
enum TAppMessageKind : uint8_t { mkNormal = 0, mkAssociated = 1, mkEmbedded = 2, mkMdn = 3, mkOther = 4 };
// Kinds of attachments: an attachment of kind akHidden gets no shortcut.
enum TAppAttachKind : uint8_t { akFile = 0, akMessage = 1, akHidden = 2 };
enum TAppDirection : uint8_t { dirUnknown = 0, dirSend = 1, dirReceive = 2 };

inline bool IsMailKind(uint8_t MessageKind) { return MessageKind == mkNormal || MessageKind == mkMdn; }

class TAppMessage : public TApp {
public:
    // With MissingRaises a missing record raises EQoErrorSummaryNotFound / EQoErrorDetailNotFound.
    static bool ReadSummary(TDbTables& Tables, TDbDataSummary& Summary, TDbIfMissing IfMissing, TBtrLockMode Lock);
    static bool ReadSummary(TDbTables& Tables, TDbDataSummary& Summary, TDbIfMissing IfMissing, TBtrLockMode Lock,
                            TBtrGetKind Operation, TDbKeyId KeyId);
    static bool ReadDetail(TDbTables& Tables, TDbDataDetail& Detail, TDbIfMissing IfMissing, TBtrLockMode Lock);
    static bool ReadDetail(TDbTables& Tables, TDbDataDetail& Detail, TDbIfMissing IfMissing, TBtrLockMode Lock,
                           TBtrGetKind Operation, TDbKeyId KeyId);

    // The derived keys, sizes and subject of both records, before every write.
    static void PrepareMessage(TDbTables& Tables, TDbDataSummary& Summary, TDbDataDetail& Detail);
    // Rewrites both records (positioned by the key ids) and posts the summary's change event with the
    // previous records, which may be null.
    static void WriteMessage(TDbTables& Tables, TDbDataSummary& Summary, const TDbDataDetail* PreviousDetail,
                             const TDbDataSummary* PreviousSummary, TDbKeyId DetailKeyId, TDbDataDetail& Detail,
                             TDbKeyId SummaryKeyId);
    static void WriteDetail(TDbTables& Tables, TDbDataDetail& Detail, TDbKeyId KeyId);
    static void WriteSummary(TDbTables& Tables, TDbDataSummary& Summary, TDbKeyId KeyId);
    // Writes and posts the summary's change event.
    static void RewriteSummary(TDbTables& Tables, TDbDataSummary& Summary, TDbKeyId KeyId);

    // Characters of the leading reply and forward prefixes ("RE: FW: Lunch" gives 8).
    static int SubjectPrefixLength(TDbTables& Tables, const std::u16string& Subject);

    // The message now lies in a recycle folder: it stands there alone, its to-do and local folders kept.
    static void RecycleMessage(TDbTables& Tables, uint32_t MessageId, uint32_t RecycleTargetId);
    // The message left Deleted Items; HomeFolderId (when not 0) is the folder it lies in now.
    static void RestoreMessage(TDbTables& Tables, uint32_t MessageId, const TAppCompareEntryIds& CompareEntryIds,
                               uint32_t HomeFolderId = 0);
    static void CheckInDeletedItems(const TDbDataFolder& Folder);
    static void CheckNotInDeletedItems(const TDbDataFolder& Folder);

    static void SetKeep(TDbTables& Tables, uint32_t MessageId, bool Keep);

    // On success Summary holds the message found.
    static bool FindMessageByEntryId(TDbTables& Tables, uint32_t SourceNumber, TDbDataSummary& Summary,
                                     const TAppCompareEntryIds& CompareEntryIds, TMdoStoreType EntryIdKind,
                                     const std::string& EntryId, const std::string& StoreId);
    static bool FindMessageByBodyInfo(TDbTables& Tables, uint32_t SourceNumber, TDbDataSummary& Summary,
                                      const std::string& BodyInfoText, uint32_t BodyInfoCrc);
    // The entry-id key of the summary's entry id.
    static void SetEntryIdKey(TDbDataSummary& Summary);
    // The entry-id key of an entry id of that kind.
    static uint32_t EntryIdKeyOf(const std::string& EntryId, TMdoStoreType EntryIdKind);
};
