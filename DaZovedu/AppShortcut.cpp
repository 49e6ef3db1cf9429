/*
 * Makes, rewrites and removes the shortcut records that place messages and attachments in folders.
 * A record is built from the summary and the folder, whose order decides the sort key. The record
 * routines change the folder's counts in memory only: their callers read the folder under a lock
 * first and write it back once at the end, so a batch costs one folder write per pass. Adds and
 * deletes are also posted as events. Filing search hits goes through THitSummaries, which picks
 * the cheapest way to reach each summary.
 */
#include "AppShortcut.h"

#include "AppFolder.h"
#include "AppMessage.h"
#include "DbTransactionScope.h"
#include "BtrTableAddress.h"
#include "BtrTableFolder.h"
#include "BtrTableShortcut.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "JubTimestamp.h"
#include "QoEventQueue.h"
#include "QoExceptions.h"
#include "SeBitmap.h"
#include "SrvConfiguration.h"
#include "SrvCatalogMap.h"
#include "SrvNameCache.h"
#include "SrvTimer.h"
#include "TxnData.h"

#include "RtlCollation.h"
#include "RtlException.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace AppFolderTypes;

namespace {

// Kind of a shortcut to an associated message; the other shortcuts made here get 0.
constexpr uint8_t kOtherItemKind = 7;
// Characters of a text that its collation key looks at.
constexpr size_t kCollatedChars = 8;

// The folders whose shortcuts the user may delete: those he files into by hand and those whose
// contents come and go by date or search.
constexpr TAppFolderTypeSet kDeletableShortcuts{ftDoNow,    ftDoLater,  ftToDoUser, ftLocalUser,  ftCurrentSearch,
                                                ftNewSince, ftThisWeek, ftLastWeek, ftSavedSearch};

TDbTable* Shortcuts(TDbTables& Tables) { return Tables.Table(DbTableShortcut); }

// Without an event queue the change goes unannounced.
void PostShortcutEvent(TDbTables& Tables, uint8_t EventType, const TDbDataShortcut& Shortcut) {
    if (Tables.EventQueue) Tables.EventQueue->PostShortcutEvent(EventType, Shortcut);
}

bool ReadSummary(TDbTables& Tables, TDbDataSummary& Summary, uint32_t MessageId, TBtrLockMode Lock) {
    TDbTable* summaries = Tables.Table(DbTableSummary);
    Summary.MessageId = MessageId;
    summaries->Read(Summary, KeySummaryMessage, Lock, BtrGetEqual);
    return !summaries->EndOrCheck();
}

// The number under which this catalog's shortcut file keeps a shortcut of the identifier's catalog.
uint16_t CatalogNumberOf(TDbTables& Tables, const TrQoEid& Eid) {
    // Number 0 stands for this catalog, and is also the answer when there is no catalog map.
    return Tables.CatalogMap() ? static_cast<uint16_t>(Tables.CatalogMap()->NumberOf(Eid.Catalog)) : 0;
}

// Fills the identity alone. The other fields hold defaults until the record is read by this key.
void ShortcutOfEid(TDbTables& Tables, const TrQoEid& Eid, TDbDataShortcut& Shortcut) {
    Shortcut = TDbDataShortcut();
    Shortcut.CatalogNumber = CatalogNumberOf(Tables, Eid);
    Shortcut.FolderId = static_cast<uint32_t>(Eid.Key1);
    Shortcut.MessageId = static_cast<uint32_t>(Eid.Key2);
    Shortcut.AttachNumber = static_cast<uint16_t>(Eid.Key3);
}

// The end, exclusive, of the items to take: Count 5 from Start 8 in a list of 10 gives 10. A
// negative start or a count of 0 or less gives 0, so the callers' loops do not run. Adding as
// size_t avoids an int overflow.
size_t RangeEnd(int Count, int Start, const TQoEidList& EidList) {
    if (Count <= 0 || Start < 0) return 0;
    return std::min(static_cast<size_t>(Start) + static_cast<size_t>(Count), EidList.Count());
}

// The lowest byte comes first: 01 02 00 00 gives 513. The caller must make sure that four bytes
// follow At.
uint32_t LittleEndian32(const std::string& Bytes, size_t At) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(Bytes[At + i]);
    return value;
}

// The highest byte comes first, so that comparing bytes sorts by value: 258 becomes 00 00 01 02.
// The rest of the key is left as it is.
void PutBigEndian32(TDbKey16& Key, uint32_t Value) {
    for (int i = 0; i < 4; ++i) Key[i] = static_cast<uint8_t>(Value >> (8 * (3 - i)));
}

// A date that cannot be keyed (none, or past the key's range) keeps the zero key.
void PutDateKey(TDbKey16& Key, Rtl::TDateTime Utc) {
    if (Utc <= 0) return;
    try {
        TJubTimestamp timestamp;
        timestamp.SetDateTime(Utc);
        timestamp.GetPackedKey(std::span<uint8_t, kJubTimestampKeySize>(Key.data(), kJubTimestampKeySize));
    } catch (const std::exception&) {
        // Clears whatever was written before the failure.
        Key.fill(0);
    }
}

void PutCollationKey(TDbKey16& Key, const std::u16string& Text) {
    // Texts that agree in their first eight UTF-16 units get the same key. A collation key longer
    // than the sort key is cut; a shorter one leaves the remaining bytes as they were.
    const std::string collated = Rtl::UserCollationKey(std::u16string_view(Text).substr(0, kCollatedChars));
    std::copy_n(collated.begin(), std::min(collated.size(), Key.size()), Key.begin());
}

// The folder's name format for its shortcuts' correspondent names. Reads of the fixed part leave
// the folder's texts out: the format is read then.
std::string SummaryNameFormatOf(TDbTables& Tables, const TDbDataFolder& Folder) {
    std::string format = Folder.SummaryNameFormat;
    if (!Folder.HasVariable) {
        TDbDataFolder full;
        full.FolderId = Folder.FolderId;
        // If the folder is gone, the format passed in stays, and an empty one falls back to the
        // default below.
        if (TAppFolder::ReadFolderById(Tables, full, MissingAllowed, BtrLockNone)) format = full.SummaryNameFormat;
    }
    return format.empty() ? TAppFolder::DefaultSummaryNameFormat : format;
}

// The name that the correspondent order of a folder sorts by: the first address's name in the
// folder's format, from the name cache or the address records alike, or the summary's name text.
std::u16string CorrespondentSortName(TDbTables& Tables, bool FromNameCache, const TDbDataSummary& Summary,
                                     const TDbDataFolder& Folder) {
    // AddressIds packs four bytes for each id. Fewer than four bytes, or a first id of 0, means
    // there is no address to look up.
    uint32_t first = Summary.AddressIds.size() >= 4 ? LittleEndian32(Summary.AddressIds, 0) : 0;
    if (first == 0) return Summary.NameText;
    const std::string format = SummaryNameFormatOf(Tables, Folder);
    // This format takes the summary's own name text, so no lookup is needed.
    if (format == "*N") return Summary.NameText;
    std::u16string name;
    if (FromNameCache && Tables.NameCache()) {
        std::string address, addressType;
        Tables.NameCache()->GetDisplayName(static_cast<int32_t>(first), format, name, address, addressType);
    } else {
        // Passing four bytes limits the names to the first address.
        TAppShortcut::AddressNames(Tables, Folder, Summary.AddressIds.substr(0, 4), name);
    }
    return name.empty() ? Summary.NameText : name;
}

// The summaries of hits in rising index order. Where hits lie close together the summaries of a
// span of index numbers come in extended gets of many records; a hit a few index numbers above
// the summary read last is reached by reading on in the index; a hit further away is sought. A
// search folder's shortcut and counters take fixed fields of the summary only.
class THitSummaries {
public:
    // Keeps the table and a reference to the hits, so both must outlive this object. Read must be
    // called with rising index numbers, because a run is scanned forwards only.
    THitSummaries(TBtrTableSummary* Summaries, const TSeBitmap& Hits) : FSummaries(Summaries), FHits(Hits) {}

    // The first summary of that index number; null when it has none.
    const TDbDataSummary* Read(uint32_t Index) {
        // Within the span read last the run answers alone, also with null for a hit that has no
        // summary.
        if (FRunTo >= Index && FRunFrom <= Index) return InRun(Index);
        // The last number of the span: 1000 gives 1255. Near the top of the range it stays at
        // UINT32_MAX instead of wrapping.
        const uint32_t to = Index > UINT32_MAX - (kSpan - 1) ? UINT32_MAX : Index + (kSpan - 1);
        if (Dense(Index, to)) {
            // The run moves the table's position, so ReadOne must not read on from its old place.
            FPositioned = false;
            FRunFrom = Index;
            FRunCount = FSummaries->ReadIndexRun(
                Index, to, [this](uint32_t index) { return FHits.Contains(index); }, FRun, FRunTo);
            FRunAt = 0;
            return InRun(Index);
        }
        return ReadOne(Index) ? &FOne : nullptr;
    }

private:
    // How far ahead ReadOne reads on instead of seeking.
    static constexpr uint32_t kNear = 4;
    // Index numbers read in one run, and the hits among them that make it worth reading them all.
    static constexpr uint32_t kSpan = 256;
    // One hit in eight over a full span; with 31 or fewer the summaries are read singly.
    static constexpr int kDenseHits = 32;

    // Counts the hits from Index to To and stops as soon as there are enough. The int64_t holds
    // both every index number and the negative value that ends the walk.
    bool Dense(uint32_t Index, uint32_t To) const {
        int hits = 0;
        for (int64_t i = Index; i >= 0 && uint64_t(i) <= To; i = FHits.NextMember(uint32_t(i) + 1))
            if (++hits >= kDenseHits) return true;
        return false;
    }

    // Skips records below Index for good, which is why callers must not go back. A record above
    // Index stays for a later call.
    const TDbDataSummary* InRun(uint32_t Index) {
        while (FRunAt < FRunCount && FRun[FRunAt].IndexId < Index) ++FRunAt;
        return FRunAt < FRunCount && FRun[FRunAt].IndexId == Index ? &FRun[FRunAt] : nullptr;
    }

    bool ReadOne(uint32_t Index) {
        // From position 100 a hit at 103 is reached by reading on, one at 105 by a seek.
        if (FPositioned && Index > FAt && Index - FAt <= kNear) {
            for (;;) {
                FSummaries->ReadFixed(FOne, KeySummaryIndex, BtrLockNone, BtrGetNext);
                // At the end of the index there is no position left to go on from.
                if (FSummaries->EndOrCheck()) {
                    FPositioned = false;
                    return false;
                }
                // FAt follows the record really read, even past the hit. Looking for 102 from 100
                // and meeting 104 returns false with FAt at 104; a following call for 104 no
                // longer counts as ahead and seeks it.
                FAt = FOne.IndexId;
                if (FAt >= Index) return FAt == Index;
            }
        }
        FOne.IndexId = Index;
        FSummaries->ReadFixed(FOne, KeySummaryIndex, BtrLockNone, BtrGetEqual);
        // A failed seek leaves no place to read on from, so the next hit is sought too.
        FPositioned = !FSummaries->EndOrCheck();
        FAt = Index;
        return FPositioned;
    }

    TBtrTableSummary* FSummaries;
    const TSeBitmap& FHits;
    // True while the table stands on the record numbered FAt, which reading on relies on.
    bool FPositioned = false;
    uint32_t FAt = 0;
    TDbDataSummary FOne;
    // The run read last: the first summary of each of its hits that has one, in its first
    // FRunCount records.
    std::vector<TDbDataSummary> FRun;
    size_t FRunCount = 0;
    // An empty range at first, so that no index number falls into it before a run was read.
    uint32_t FRunFrom = 1, FRunTo = 0;
    size_t FRunAt = 0;
};

}  // namespace

// ---- Reads and keys

bool TAppShortcut::ReadShortcut(TDbTables& Tables, TDbDataShortcut& Shortcut, TDbIfMissing IfMissing, TBtrLockMode Lock,
                                TBtrGetKind Operation, TDbKeyId KeyId) {
    // Shortcut supplies the key values and receives the record. A miss either raises or returns
    // false, as IfMissing says.
    TDbTable* shortcuts = Shortcuts(Tables);
    shortcuts->Read(Shortcut, KeyId, Lock, Operation);
    if (!shortcuts->EndOrCheck()) return true;
    if (IfMissing == MissingRaises) throw EQoErrorShortcutNotFound();
    return false;
}

bool TAppShortcut::ReadShortcutByKey(TDbTables& Tables, TDbDataShortcut& Shortcut, TDbIfMissing IfMissing,
                                     TBtrLockMode Lock) {
    return ReadShortcut(Tables, Shortcut, IfMissing, Lock, BtrGetEqual, KeyShortcutIdentity);
}

// These four fields are the shortcut's identity, with catalog number 0 for this catalog. The other
// fields are left alone.
void TAppShortcut::MakeShortcutKey(TDbDataShortcut& Shortcut, uint32_t FolderId, uint16_t AttachNumber,
                                   uint32_t MessageId) {
    Shortcut.CatalogNumber = 0;
    Shortcut.MessageId = MessageId;
    Shortcut.AttachNumber = AttachNumber;
    Shortcut.FolderId = FolderId;
}

// Sets everything except the sort key and its kind, which SetSortKey adds.
void TAppShortcut::FillShortcut(TDbDataShortcut& Shortcut, uint32_t FolderId, bool Manual, Rtl::TDateTime DueTime,
                                uint16_t AttachNumber, const TDbDataSummary& Summary) {
    MakeShortcutKey(Shortcut, FolderId, AttachNumber, Summary.MessageId);
    // An attachment's shortcut has kind 0 whatever the message is. For the message itself a kind
    // not listed here, such as mkEmbedded, raises.
    if (AttachNumber >= 1) {
        Shortcut.Kind = 0;
    } else {
        switch (Summary.MessageKind) {
            case mkNormal:
            case mkMdn: Shortcut.Kind = 0; break;
            case mkAssociated: Shortcut.Kind = kOtherItemKind; break;
            default: Rtl::RaiseAssertion("Software error - Invalid MessageType");
        }
    }
    Shortcut.DueTime = DueTime > 0 ? DateTimeToPacked(DueTime) : 0;
    Shortcut.IndexId = Summary.IndexId;
    Shortcut.Unread = Summary.Unread != 0;
    Shortcut.Unsorted = Summary.Unsorted;
    Shortcut.Manual = Manual;
}

// Turns the value the folder sorts by into bytes that compare in the wanted order. The direction
// of the sort plays no part in the key.
void TAppShortcut::SetSortKey(TDbTables& Tables, TDbDataShortcut& Shortcut, bool FromNameCache,
                              const TDbDataAttach* Attach, const TDbDataSummary& Summary, const TDbDataFolder& Folder) {
    // Other kinds keep the key they have; the message rules mark them.
    if (Summary.MessageKind != mkNormal && Summary.MessageKind != mkMdn) return;
    TDbKey16& key = Shortcut.SortKey;
    // Most orders fill just the first bytes, and the shortcut may come from the file with an older
    // key in it.
    key.fill(0);
    // Records which order the key was made for.
    Shortcut.SortKind = Folder.ShortcutOrder;
    switch (Folder.ShortcutOrder) {
        case 0: PutDateKey(key, Summary.Date); break;
        case 1: key[0] = ToDoCode(Summary) & 0x7F; break;
        case 2: key[0] = StateCode(Summary) & 0x7F; break;
        case 3: key[0] = FlagCode(Summary) & 0x7F; break;
        case 4: key[0] = KeepCode(Summary) & 0x7F; break;
        case 5: key[0] = ImportanceCode(Summary) & 0x7F; break;
        case 6:
            // Without an attachment the orders by file name and size leave the key zero.
            if (Attach) PutCollationKey(key, Rtl::Utf8ToUtf16(Attach->FileName));
            break;
        case 7:
            if (Attach) PutBigEndian32(key, Attach->Size);
            break;
        case 8: PutDateKey(key, Summary.DueDate); break;
        case 9: PutBigEndian32(key, Summary.Direction); break;
        case 10: PutCollationKey(key, CorrespondentSortName(Tables, FromNameCache, Summary, Folder)); break;
        case 11: {
            // The prefix is left out of the order: with a prefix length of 4, "RE: Budget" sorts
            // as "Budget". A negative length counts as 0, and one beyond the subject leaves an
            // empty text.
            size_t prefix = static_cast<size_t>(std::max<int16_t>(Summary.SubjectPrefixLength, 0));
            PutCollationKey(key, Summary.Subject.substr(std::min(prefix, Summary.Subject.size())));
            break;
        }
        default: break;
    }
}

void TAppShortcut::BuildShortcut(TDbTables& Tables, TDbDataShortcut& Shortcut, Rtl::TDateTime DueTime,
                                 const TDbDataAttach* Attach, const TDbDataSummary& Summary,
                                 const TDbDataFolder& Folder) {
    // The folder's type decides whether the shortcut counts as manual. Without an attachment the
    // number is 0, which means the message itself.
    FillShortcut(Shortcut, Folder.FolderId, ManualFolders.Contains(Folder.FolderType), DueTime,
                 Attach ? static_cast<uint16_t>(Attach->AttachNumber) : 0, Summary);
    SetSortKey(Tables, Shortcut, false, Attach, Summary, Folder);
    // The timer must learn of the due time, or nothing here would prompt the action when it comes.
    if (DueTime > 0 && Tables.Timer()) Tables.Timer()->SetDue(DueTime);
}

void TAppShortcut::AddressNames(TDbTables& Tables, const TDbDataFolder& Folder, const std::string& AddressIds,
                                std::u16string& Text) {
    Text.clear();
    const std::string format = SummaryNameFormatOf(Tables, Folder);
    TDbTable* addresses = Tables.Table(DbTableAddress);
    // Takes four bytes at a time and ignores an incomplete rest: 10 bytes give two ids.
    for (size_t at = 0; at + 4 <= AddressIds.size(); at += 4) {
        TDbDataAddress address;
        address.AddressId = LittleEndian32(AddressIds, at);
        addresses->ReadFixed(address, KeyAddressId, BtrLockNone, BtrGetEqual);
        // Addresses that are missing, or whose folder is missing, are left out without an error.
        if (addresses->EndOrCheck()) continue;
        TDbDataFolder nameFolder;
        // The parts of the name are kept in the address's folder record, not in the address.
        nameFolder.FolderId = address.FolderId;
        if (!TAppFolder::ReadFolderById(Tables, nameFolder, MissingAllowed, BtrLockNone)) continue;
        std::u16string name =
            FormatName(format, nameFolder.First, nameFolder.Middle, nameFolder.Last, nameFolder.Title,
                       nameFolder.Suffix, nameFolder.Other, static_cast<int16_t>(nameFolder.NameNumber));
        if (!Text.empty()) Text += u' ';
        Text += name;
    }
}

// ---- Single shortcuts

bool TAppShortcut::AddShortcutRecord(TDbTables& Tables, TDbDataFolder& Folder, Rtl::TDateTime DueTime,
                                     const TDbDataAttach* Attach, const TDbDataSummary& Summary) {
    // Folder must have been read under a lock by the caller, who also writes it back; here its
    // counts change in memory only.
    TDbDataShortcut shortcut;
    BuildShortcut(Tables, shortcut, DueTime, Attach, Summary, Folder);
    TDbTable* shortcuts = Shortcuts(Tables);
    shortcuts->Insert(shortcut, KeyShortcutIdentity);
    // A shortcut that is already there is no error. Returning before the counts and the event
    // keeps it from being counted twice.
    if (shortcuts->Duplicate) return false;
    shortcuts->CheckStatus();
    TAppFolder::CountShortcutIn(Folder, shortcut);
    TAppFolder::UpdateNewestDate(Folder, Summary);
    PostShortcutEvent(Tables, QoEventShortcutAdded, shortcut);
    return true;
}

void TAppShortcut::AddShortcut(TDbTables& Tables, uint32_t FolderId, Rtl::TDateTime DueTime,
                               const TDbDataAttach* Attach, const TDbDataSummary& Summary) {
    TDbDataFolder folder;
    folder.FolderId = FolderId;
    TAppFolder::ReadFolderFixedById(Tables, folder, MissingRaises, BtrLockRetry10s);
    // The result is ignored: adding a shortcut that exists leaves it as stored.
    AddShortcutRecord(Tables, folder, DueTime, Attach, Summary);
    TAppFolder::UpdateFolder(Tables, folder, KeyFolderId);
}

void TAppShortcut::UpdateShortcut(TDbTables& Tables, uint32_t FolderId, Rtl::TDateTime DueTime,
                                  const TDbDataAttach* Attach, const TDbDataSummary& Summary) {
    TDbDataFolder folder;
    folder.FolderId = FolderId;
    TAppFolder::ReadFolderFixedById(Tables, folder, MissingRaises, BtrLockRetry10s);
    TDbDataShortcut shortcut;
    MakeShortcutKey(shortcut, FolderId, Attach ? static_cast<uint16_t>(Attach->AttachNumber) : 0, Summary.MessageId);
    ReadShortcutByKey(Tables, shortcut, MissingRaises, BtrLockRetry10s);
    // The stored values must leave the counts before BuildShortcut overwrites the same record; the
    // new ones are counted in afterwards. Otherwise a change of, say, the unread state would be
    // taken out with the wrong value.
    TAppFolder::CountShortcutOut(folder, shortcut);
    BuildShortcut(Tables, shortcut, DueTime, Attach, Summary, folder);
    TAppFolder::CountShortcutIn(folder, shortcut);
    TDbTable* shortcuts = Shortcuts(Tables);
    shortcuts->Update(shortcut, KeyShortcutIdentity);
    shortcuts->CheckStatus();
    TAppFolder::UpdateFolder(Tables, folder, KeyFolderId);
}

void TAppShortcut::RemoveShortcut(TDbTables& Tables, const TDbDataShortcut& Shortcut) {
    TDbDataFolder folder;
    folder.FolderId = Shortcut.FolderId;
    // The folder is locked before its shortcut, in the same order as in UpdateShortcut and
    // DeleteShortcuts.
    TAppFolder::ReadFolderFixedById(Tables, folder, MissingRaises, BtrLockRetry10s);
    TDbDataShortcut stored = Shortcut;
    // Already gone: there is nothing to count out, and the folder is not rewritten.
    if (!ReadShortcutByKey(Tables, stored, MissingAllowed, BtrLockRetry10s)) return;
    DeleteShortcutRecord(Tables, stored, folder);
    TAppFolder::UpdateFolder(Tables, folder, KeyFolderId);
}

void TAppShortcut::DeleteShortcutRecord(TDbTables& Tables, const TDbDataShortcut& Shortcut, TDbDataFolder& Folder) {
    TDbTable* shortcuts = Shortcuts(Tables);
    // Deletes the record the table stands on, so the caller must have read that very shortcut just
    // before. The argument serves only the counts and the event.
    shortcuts->Delete();
    shortcuts->CheckStatus();
    TAppFolder::CountShortcutOut(Folder, Shortcut);
    PostShortcutEvent(Tables, QoEventShortcutDeleted, Shortcut);
}

// ---- Batches

void TAppShortcut::CopyShortcuts(TDbTables& Tables, uint32_t SourceFolderId, int Count, int Start,
                                 const TQoEidList& EidList, uint32_t TargetFolderId) {
    EidList.CheckFirstKey(static_cast<int32_t>(SourceFolderId),
                          "Transaction contains shortcuts from multiple folders.");
    TDbDataFolder source, target;
    source.FolderId = SourceFolderId;
    // Read without a lock because the source is not changed; a missing source folder raises.
    TAppFolder::ReadFolderFixedById(Tables, source, MissingRaises, BtrLockNone);
    target.FolderId = TargetFolderId;
    TAppFolder::ReadFolderById(Tables, target, MissingRaises, BtrLockRetry10s);
    CheckCopyTarget(SourceFolderId, target.FolderType, TargetFolderId);
    for (size_t i = static_cast<size_t>(std::max(Start, 0)); i < RangeEnd(Count, Start, EidList); ++i) {
        TDbDataShortcut shortcut;
        ShortcutOfEid(Tables, *EidList.Items(i), shortcut);
        if (!ReadShortcutByKey(Tables, shortcut, MissingAllowed, BtrLockNone)) continue;
        // The summaries of other catalogs are not in this one.
        if (shortcut.CatalogNumber != 0) continue;
        TDbDataSummary summary;
        if (!ReadSummary(Tables, summary, shortcut.MessageId, BtrLockNone)) continue;
        // The copy is made from the summary, without a due time or an attachment. An attachment's
        // shortcut therefore becomes one to the whole message, and two from the same message end
        // as a single shortcut.
        AddShortcutRecord(Tables, target, 0, nullptr, summary);
    }
    TAppFolder::UpdateFolder(Tables, target, KeyFolderId);
}

void TAppShortcut::DeleteShortcuts(TDbTables& Tables, uint32_t FolderId, int Count, int Start,
                                   const TQoEidList& EidList) {
    EidList.CheckFirstKey(static_cast<int32_t>(FolderId), "Transaction contains shortcuts from multiple folders.");
    TDbDataFolder folder;
    folder.FolderId = FolderId;
    TAppFolder::ReadFolderFixedById(Tables, folder, MissingRaises, BtrLockRetry10s);
    // Checked before the first delete, so a refused batch changes nothing.
    if (!kDeletableShortcuts.Contains(folder.FolderType)) throw EQoError("These shortcuts cannot be deleted.");
    for (size_t i = static_cast<size_t>(std::max(Start, 0)); i < RangeEnd(Count, Start, EidList); ++i) {
        TDbDataShortcut shortcut;
        ShortcutOfEid(Tables, *EidList.Items(i), shortcut);
        // Skips shortcuts that are gone, and positions the table for the delete that follows.
        if (!ReadShortcutByKey(Tables, shortcut, MissingAllowed, BtrLockRetry10s)) continue;
        DeleteShortcutRecord(Tables, shortcut, folder);
    }
    TAppFolder::UpdateFolder(Tables, folder, KeyFolderId);
}

int TAppShortcut::FileBitmap(TDbTables& Tables, uint16_t /*CatalogNumber*/, uint32_t FolderId,
                             const TSeBitmap& Bitmap) {
    // The number of shortcuts added in one transaction: at least 1, and 100 without a
    // configuration.
    const int batchSize =
        Tables.Configuration() ? std::max(1, Tables.Configuration()->TransactionMaximumSize->GetAsInteger()) : 100;
    int filed = 0;
    THitSummaries walk(Tables.Table<TBtrTableSummary>(DbTableSummary), Bitmap);
    int64_t next = Bitmap.NextMember(0);
    // The body runs once even for an empty bitmap, so that the folder is still marked as filled.
    do {
        TDbTransactionScope transaction(Tables);
        TDbDataFolder folder;
        folder.FolderId = FolderId;
        // Read again in each transaction, since the previous one committed its counts.
        TAppFolder::ReadFolderFixedById(Tables, folder, MissingRaises, BtrLockRetry10s);
        folder.SearchFilled = 1;
        // Order 0 makes SetSortKey use the message date; it has to be set before the shortcuts are
        // built.
        folder.ShortcutOrder = 0;
        folder.SortDirection = 1;
        // Hits without a summary and shortcuts already there do not use up the batch. With a size
        // of 100, 250 new shortcuts take three transactions of 100, 100 and 50.
        for (int added = 0; next >= 0 && added < batchSize; next = Bitmap.NextMember(static_cast<uint32_t>(next) + 1)) {
            const TDbDataSummary* summary = walk.Read(static_cast<uint32_t>(next));
            if (!summary) continue;
            if (AddShortcutRecord(Tables, folder, 0, nullptr, *summary)) {
                ++added;
                ++filed;
            }
        }
        TAppFolder::UpdateFolder(Tables, folder, KeyFolderId);
        // Each batch stands by itself: a failure later on leaves the earlier ones filed.
        transaction.Commit();
    } while (next >= 0);
    return filed;
}

void TAppShortcut::FolderBitmap(TDbTables& Tables, TDbIndexBitmap& Bitmap, uint32_t FolderId) {
    Tables.Table<TBtrTableShortcut>(DbTableShortcut)->FolderIndexBitmap(Bitmap, FolderId);
}

void TAppShortcut::PopulateWeekFolders(TDbTables& Tables, int Count, int Start, const TQoEidList& EidList) {
    TAppFolder::LockFolderTree(Tables);
    TDbDataFolder thisWeek, lastWeek;
    thisWeek.FolderId = ftThisWeek;
    TAppFolder::ReadFolderFixedById(Tables, thisWeek, MissingRaises, BtrLockRetry10s);
    lastWeek.FolderId = ftLastWeek;
    TAppFolder::ReadFolderFixedById(Tables, lastWeek, MissingRaises, BtrLockRetry10s);
    // Both folders get the start of next week as due time, when RunShortcutAction removes the
    // shortcut or moves it on.
    const Rtl::TDateTime due = NextWeekStart(Rtl::Now());
    for (size_t i = static_cast<size_t>(std::max(Start, 0)); i < RangeEnd(Count, Start, EidList); ++i) {
        const TrQoEid& eid = *EidList.Items(i);
        // Messages of other catalogs have no summary here.
        if (CatalogNumberOf(Tables, eid) != 0) continue;
        TDbDataSummary summary;
        if (!ReadSummary(Tables, summary, static_cast<uint32_t>(eid.Key2), BtrLockNone)) continue;
        // The stored date is UTC, while the weeks are counted in local time. A message goes into
        // one of the two folders at most.
        unsigned category = DateCategory(Rtl::UtcToLocal(summary.Date));
        if (category & dcThisWeek) AddShortcutRecord(Tables, thisWeek, due, nullptr, summary);
        else if (category & dcLastWeek) AddShortcutRecord(Tables, lastWeek, due, nullptr, summary);
    }
    TAppFolder::UpdateFolder(Tables, thisWeek, KeyFolderId);
    TAppFolder::UpdateFolder(Tables, lastWeek, KeyFolderId);
}

void TAppShortcut::RunShortcutAction(TDbTables& Tables, const TDbDataShortcut& Shortcut) {
    const Rtl::TDateTime now = Rtl::Now();
    // Not due yet, so the shortcut stays as it is.
    if (PackedToDateTime(Shortcut.DueTime) > now) return;
    // A due shortcut goes in every case; only those in the folders for today and this week may be
    // filed again below.
    RemoveShortcut(Tables, Shortcut);
    if (Shortcut.FolderId != ftToday && Shortcut.FolderId != ftThisWeek) return;
    TDbDataSummary summary;
    if (!ReadSummary(Tables, summary, Shortcut.MessageId, BtrLockNone)) return;
    // The date is judged anew at this moment. If the action runs so late that the message no
    // longer counts as yesterday's or last week's, it is not filed again. A shortcut moved to
    // yesterday falls due at the next local midnight: 45000.6 gives 45001.
    unsigned category = DateCategory(Rtl::UtcToLocal(summary.Date));
    if (Shortcut.FolderId == ftToday && (category & dcYesterday))
        AddShortcut(Tables, ftYesterday, std::floor(now) + 1, nullptr, summary);
    else if (Shortcut.FolderId == ftThisWeek && (category & dcLastWeek))
        AddShortcut(Tables, ftLastWeek, NextWeekStart(now), nullptr, summary);
}
