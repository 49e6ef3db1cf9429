/*
 * Works out in which folders a message and its attachments appear, and brings the stored shortcuts
 * into line with that. Entries keyed by folder and attachment number collect flags: loading marks
 * what is stored, ComputeShortcuts marks what is wanted, and Apply turns the flags into rewrites,
 * additions and removals. Loading comes before computing, so that new due times win over stored
 * ones, and Apply comes last. Apart from the list, the recycling methods write a message's places
 * into its detail as text and later rebuild shortcuts from that text.
 */
#include "AppMessageShortcuts.h"

#include "AppMessage.h"
#include "AppMessageAddress.h"
#include "AppShortcut.h"
#include "BtrTableFolder.h"
#include "BtrTableShortcut.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "QoExceptions.h"
#include "QoUtils.h"
#include "SrvAddressList.h"

#include "RtlDateTime.h"
#include "RtlException.h"
#include "RtlFormat.h"
#include "RtlText.h"

#include <algorithm>
#include <cmath>

using namespace AppFolderTypes;

namespace {

// Parts the ancestor's number from the path in a saved place; SaveRecycledShortcuts and
// RestoreRecycledShortcuts must agree on it.
constexpr char kPathSeparator = '\x01';
constexpr char kElementSeparator = '\x03';

}  // namespace

// The search starts at folder 0 and attachment 0 of the message and steps on until another message
// or a catalog number other than 0 turns up. The records are copied out first, so callers can
// delete shortcuts while they go through the result.
std::vector<TDbDataShortcut> TAppMessageShortcuts::StoredShortcuts(TDbTables& Tables, uint32_t MessageId) {
    std::vector<TDbDataShortcut> found;
    TDbTable* shortcuts = Tables.Table(DbTableShortcut);
    TDbDataShortcut shortcut;
    TAppShortcut::MakeShortcutKey(shortcut, 0, 0, MessageId);
    TBtrGetKind get = BtrGetGreaterOrEqual;
    while (true) {
        shortcuts->Read(shortcut, KeyShortcutIdentity, BtrLockNone, get);
        if (shortcuts->EndOrCheck() || shortcut.CatalogNumber != 0 || shortcut.MessageId != MessageId) break;
        found.push_back(shortcut);
        get = BtrGetNext;
    }
    return found;
}

namespace {

// A missing folder raises. The read takes no lock, so the result is for looking only; AddToFolder
// reads with a lock because it writes the folder back.
TDbDataFolder FolderFixed(TDbTables& Tables, uint32_t FolderId) {
    TDbDataFolder folder;
    folder.FolderId = FolderId;
    TAppFolder::ReadFolderFixedById(Tables, folder, MissingRaises, BtrLockNone);
    return folder;
}

std::string UpperExtension(const std::string& FileName) {
    size_t dot = FileName.find_last_of('.');
    size_t slash = FileName.find_last_of("/\\");
    // A dot before the last slash belongs to a directory: "dir.v2/readme" has its dot at 3 and its
    // slash at 6 and gives an empty text, while "plan.Pdf" gives "PDF". A name ending in a dot
    // gives an empty text too.
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return std::string();
    return Rtl::UpperCase(FileName.substr(dot + 1));
}

}  // namespace

// ---- TAppShortcutList

TAppShortcutEntry& TAppShortcutList::Entry(uint32_t FolderId, uint16_t AttachNumber) {
    // One entry for each pair of folder and attachment number is what lets wanted and stored flags
    // meet. Number 0 is the message itself.
    for (auto& entry : FEntries)
        if (entry->FolderId == FolderId && entry->AttachNumber == AttachNumber) return *entry;
    auto made = std::make_unique<TAppShortcutEntry>();
    made->FolderId = FolderId;
    made->AttachNumber = AttachNumber;
    // Entries are held by pointer, so a reference returned earlier stays valid when the vector
    // grows.
    FEntries.push_back(std::move(made));
    return *FEntries.back();
}

void TAppShortcutList::AddWanted(uint32_t FolderId) { Entry(FolderId, 0).Wanted = true; }

void TAppShortcutList::AddWantedAttach(uint32_t FolderId, const TDbDataAttach& Attach) {
    TAppShortcutEntry& entry = Entry(FolderId, static_cast<uint16_t>(Attach.AttachNumber));
    entry.Wanted = true;
    // Only the address is kept, so the caller's attachments must stay in place until Apply has
    // run.
    entry.Attach = &Attach;
}

void TAppShortcutList::AddWantedDue(uint32_t FolderId, Rtl::TDateTime DueTime) {
    TAppShortcutEntry& entry = Entry(FolderId, 0);
    entry.Wanted = true;
    // Replaces a due time taken over from the stored shortcut, while AddWanted leaves such a time
    // as it is.
    entry.DueTime = DueTime;
}

void TAppShortcutList::AddExisting(const TDbDataShortcut* Shortcut) {
    if (!Shortcut) Rtl::RaiseAssertion("Software error.");
    AddStored(*Shortcut, false);
}

void TAppShortcutList::AddPreserved(const TDbDataShortcut& Shortcut) { AddStored(Shortcut, true); }

void TAppShortcutList::AddStored(const TDbDataShortcut& Shortcut, bool Preserved) {
    TAppShortcutEntry& entry = Entry(Shortcut.FolderId, Shortcut.AttachNumber);
    (Preserved ? entry.Preserved : entry.Existing) = true;
    // The entry gets its own copy, so the caller's record need not outlive the call. The copy is
    // set together with the flag because a rewrite in ApplyEntry reads it.
    entry.Stored = std::make_unique<TDbDataShortcut>(Shortcut);
    // A stored 0 means no due time and leaves the entry's value alone.
    if (Shortcut.DueTime != 0) entry.DueTime = PackedToDateTime(Shortcut.DueTime);
}

namespace {

enum class TShortcutStep { Rewrite, Add, Remove };

// The flags decide alone: preserved, or both wanted and existing, gives a rewrite; only wanted an
// addition; only existing a removal. A preserved shortcut therefore stays even when nothing wants
// it.
TShortcutStep StepOf(const TAppShortcutEntry& Entry) {
    if (Entry.Preserved || (Entry.Wanted && Entry.Existing)) return TShortcutStep::Rewrite;
    if (Entry.Wanted) return TShortcutStep::Add;
    if (Entry.Existing) return TShortcutStep::Remove;
    Rtl::RaiseAssertion("Software error - ShortcutList flags not set.");
}

// The entry's attachment; an attachment shortcut kept without its record goes by its number.
const TDbDataAttach* AttachOf(const TAppShortcutEntry& Entry, TDbDataAttach& NumberOnly) {
    // The result may point to NumberOnly, so the caller must keep that record as long as it uses
    // the pointer. Null stands for the message's own shortcut.
    NumberOnly.AttachNumber = static_cast<int16_t>(Entry.AttachNumber);
    return Entry.Attach ? Entry.Attach : Entry.AttachNumber ? &NumberOnly : nullptr;
}

// The new shortcuts of one folder: the folder is read and rewritten once for all of them.
void AddToFolder(TDbTables& Tables, const std::vector<const TAppShortcutEntry*>& Entries,
                 const TDbDataSummary& Summary) {
    // AddEntries passes groups that hold at least one entry and share one folder, so the first
    // entry names it for all. The lock is needed because the folder is written back after the
    // loop.
    TDbDataFolder folder;
    folder.FolderId = Entries.front()->FolderId;
    TAppFolder::ReadFolderFixedById(Tables, folder, MissingRaises, BtrLockRetry10s);
    for (const TAppShortcutEntry* entry : Entries) {
        TDbDataAttach numberOnly;
        TAppShortcut::AddShortcutRecord(Tables, folder, entry->DueTime, AttachOf(*entry, numberOnly), Summary);
    }
    TAppFolder::UpdateFolder(Tables, folder, KeyFolderId);
}

void ApplyEntry(TDbTables& Tables, const TAppShortcutEntry& Entry, TShortcutStep Step, const TDbDataSummary& Summary) {
    TDbDataAttach numberOnly;
    const TDbDataAttach* attach = AttachOf(Entry, numberOnly);
    switch (Step) {
        case TShortcutStep::Rewrite: {
            // The sort key as the folder's order makes it now; other kinds keep theirs.
            TDbDataShortcut built = *Entry.Stored;
            TAppShortcut::FillShortcut(built, Entry.FolderId, Entry.Stored->Manual, Entry.DueTime, Entry.AttachNumber,
                                       Summary);
            TAppShortcut::SetSortKey(Tables, built, false, attach, Summary, FolderFixed(Tables, Entry.FolderId));
            // The record is first built in memory and compared, so a shortcut that would come out
            // the same is not written.
            if (!SameShortcut(built, *Entry.Stored))
                TAppShortcut::UpdateShortcut(Tables, Entry.FolderId, Entry.DueTime, attach, Summary);
            break;
        }
        case TShortcutStep::Add: break;  // By folder: TAppShortcutList::AddEntries.
        case TShortcutStep::Remove: {
            TDbDataShortcut key;
            TAppShortcut::MakeShortcutKey(key, Entry.FolderId, Entry.AttachNumber, Summary.MessageId);
            TAppShortcut::RemoveShortcut(Tables, key);
            break;
        }
    }
}

}  // namespace

void TAppShortcutList::Apply(const TDbDataSummary& Summary) {
    // An entry without a flag is refused before anything is written.
    for (const auto& entry : FEntries) StepOf(*entry);
    // Additions go before removals: a folder that goes when it is emptied (an extension folder
    // whose attachment was renumbered) must still be there for the shortcut that replaces it.
    for (TShortcutStep step : {TShortcutStep::Rewrite, TShortcutStep::Add, TShortcutStep::Remove}) {
        // When an attachment is renumbered from 2 to 1, its folder has an entry 1 that is wanted
        // and an entry 2 that only exists. Number 1 is added here, and number 2 goes in the next
        // round.
        if (step == TShortcutStep::Add) {
            AddEntries(Summary);
            continue;
        }
        for (const auto& entry : FEntries)
            if (StepOf(*entry) == step) ApplyEntry(FTables, *entry, step, Summary);
    }
}

void TAppShortcutList::AddEntries(const TDbDataSummary& Summary) {
    // The folders in the order of their first new shortcut.
    std::vector<std::vector<const TAppShortcutEntry*>> byFolder;
    for (const auto& entry : FEntries) {
        if (StepOf(*entry) != TShortcutStep::Add) continue;
        auto same = std::find_if(byFolder.begin(), byFolder.end(),
                                 [&](const auto& group) { return group.front()->FolderId == entry->FolderId; });
        // New shortcuts for folders 7, 9 and 7 make two groups, so folder 7 is read and written
        // once for both of its entries.
        if (same == byFolder.end()) byFolder.push_back({entry.get()});
        else same->push_back(entry.get());
    }
    for (const auto& group : byFolder) AddToFolder(FTables, group, Summary);
}

// ---- TAppMessageShortcuts

void TAppMessageShortcuts::LoadExisting(uint32_t MessageId) {
    for (const TDbDataShortcut& shortcut : StoredShortcuts(FTables, MessageId)) {
        // A manual shortcut is kept whatever ComputeShortcuts finds; another one is removed by
        // Apply unless it is wanted again.
        if (shortcut.Manual) FList.AddPreserved(shortcut);
        else FList.AddExisting(&shortcut);
    }
}

// Loads only the shortcuts in name folders, so that Apply can remove outdated names. Those in
// other folders never enter the list through this method and are not removed for being unwanted. A
// shortcut whose folder is missing is passed over.
void TAppMessageShortcuts::LoadExistingNames(uint32_t MessageId) {
    for (const TDbDataShortcut& shortcut : StoredShortcuts(FTables, MessageId)) {
        TDbDataFolder folder;
        folder.FolderId = shortcut.FolderId;
        if (!TAppFolder::ReadFolderFixedById(FTables, folder, MissingAllowed, BtrLockNone)) continue;
        if (NameFolders.Contains(folder.FolderType)) FList.AddExisting(&shortcut);
    }
}

void TAppMessageShortcuts::ComputeShortcuts(TDbDataSummary& Summary, TDbDataDetail& Detail,
                                            const TAppCompareEntryIds& CompareEntryIds,
                                            const std::vector<TDbDataAttach>& Attachments, TSrvAddresses& Addresses,
                                            const TDbDataSource& Source) {
    // The kind sets the extent: an associated message gets its home folder only, an embedded one
    // nothing, and an unknown kind raises.
    switch (Summary.MessageKind) {
        case mkAssociated: HomeShortcut(Summary, CompareEntryIds, Source); return;
        case mkEmbedded: return;
        case mkNormal:
        case mkMdn: break;
        default: Rtl::RaiseAssertion("Software error.");
    }
    // Must run before NewSinceShortcut, which reads the direction that is decided here.
    TAppMessageAddress::ApplyAddresses(FTables, Summary, FList, Addresses, Detail);
    HomeShortcut(Summary, CompareEntryIds, Source);
    // A recycled message stops here, so it is not wanted in attachment or date folders; an unsent
    // one still gets its attachment folders but no date folders.
    if (Summary.Recycled) return;
    AttachShortcuts(Attachments);
    if (Summary.Unsent) return;
    DateShortcuts(Summary);
    NewSinceShortcut(Summary);
}

void TAppMessageShortcuts::HomeShortcut(TDbDataSummary& Summary, const TAppCompareEntryIds& CompareEntryIds,
                                        const TDbDataSource& Source) {
    // A home folder given to the object wins over the path and the store's folder. An entry id
    // that matches no folder raises before the summary or the list is changed.
    if (FHomeFolderId != 0) {
        Summary.HomeFolderId = FHomeFolderId;
    } else if (Summary.FolderEntryId.empty()) {
        // A message seen in several folders of one pass keeps all their paths; it lives in the first.
        std::string path = Summary.FolderPath.substr(0, Summary.FolderPath.find(kFolderPathSeparator));
        Summary.HomeFolderId =
            TAppFolder::EnsureFolderPath(FTables, ftMyFoldersRoot, "", ftSyncUser, fpmGivenType, path);
    } else {
        TDbDataFolder folder;
        if (!TAppFolder::FindByEntryId(FTables, Source.StoreEntryId, folder, CompareEntryIds,
                                       static_cast<TMdoStoreType>(Summary.EntryIdKind), Summary.FolderEntryId))
            throw EQoError("Cannot create source shortcut");
        Summary.HomeFolderId = folder.FolderId;
    }
    // The home folder is also an ordinary wanted shortcut, so one already stored there is
    // rewritten instead of added twice.
    FList.AddWanted(Summary.HomeFolderId);
}

void TAppMessageShortcuts::AttachShortcuts(const std::vector<TDbDataAttach>& Attachments) {
    for (const TDbDataAttach& attach : Attachments) {
        // Hidden attachments get no shortcut. The others go to ftAttachAll, and messages and files
        // to a second folder as well.
        if (attach.AttachKind == akHidden) continue;
        FList.AddWantedAttach(ftAttachAll, attach);
        if (attach.AttachKind == akMessage) {
            FList.AddWantedAttach(ftEmbeddedMessage, attach);
        } else if (attach.AttachKind == akFile) {
            std::string extension = UpperExtension(attach.FileName);
            // "plan.pdf" goes to the folder "PDF" below ftAttachRoot; a file without an extension
            // goes to ftAttachRoot itself.
            uint32_t folder = extension.empty() ? uint32_t{ftAttachRoot}
                                                : TAppFolder::EnsureFolderPath(FTables, ftAttachRoot, "", ftAttach,
                                                                               fpmGivenType, extension);
            FList.AddWantedAttach(folder, attach);
        }
    }
}

void TAppMessageShortcuts::DateShortcuts(const TDbDataSummary& Summary) {
    const Rtl::TDateTime local = Rtl::UtcToLocal(Summary.Date);
    int year, month, day;
    Rtl::DecodeDate(local, year, month, day);
    // Year and month are counted backwards so that later months sort first as text: March 2024
    // gives "040/7976/09" and April 2024 "040/7976/08".
    std::string order = Rtl::Format("%.3d/%.4d/%.2d", {40, 10000 - year, 12 - month});
    std::string path =
        "40" + std::string(1, kElementSeparator) + Rtl::Utf16ToUtf8(TAppFolder::MonthFolderName(Summary.Date));
    FList.AddWanted(TAppFolder::EnsureFolderPath(FTables, ftDateRoot, order, ftMonth, fpmGivenType, path));

    const Rtl::TDateTime now = Rtl::Now();
    unsigned category = DateCategory(local);
    // The whole part of a time is its day, so at 45000.75 the due time is 45001, the coming
    // midnight, when "today" and "yesterday" stop being true.
    if (category & dcToday) FList.AddWantedDue(ftToday, std::floor(now) + 1);
    else if (category & dcYesterday) FList.AddWantedDue(ftYesterday, std::floor(now) + 1);
    // Checked apart from the day, since a message can be in a day folder and a week folder at
    // once. These entries fall due when the next week starts.
    if (category & dcThisWeek) FList.AddWantedDue(ftThisWeek, NextWeekStart(now));
    else if (category & dcLastWeek) FList.AddWantedDue(ftLastWeek, NextWeekStart(now));
}

void TAppMessageShortcuts::NewSinceShortcut(const TDbDataSummary& Summary) {
    if (Summary.Direction != dirReceive) return;
    // A message dated exactly at the reset time does not count as new.
    if (Summary.Date > FolderFixed(FTables, ftNewSince).ResetTime) FList.AddWanted(ftNewSince);
}

void TAppMessageShortcuts::RemoveMessageShortcuts(TDbTables& Tables, uint32_t MessageId, TDbDataDetail* SavePlaces) {
    for (const TDbDataShortcut& shortcut : StoredShortcuts(Tables, MessageId)) {
        TDbDataFolder folder;
        folder.FolderId = shortcut.FolderId;
        // Read before the shortcut is removed, because a folder may go when it is emptied, and its
        // type and path are still needed below.
        bool known = TAppFolder::ReadFolderById(Tables, folder, MissingAllowed, BtrLockNone);
        TAppShortcut::RemoveShortcut(Tables, shortcut);
        if (!SavePlaces || !known || !RememberedOnRecycle.Contains(folder.FolderType)) continue;
        std::string path;
        uint32_t ancestor = 0;
        TAppFolder::GetFolderPath(Tables, folder, path, ancestor);
        // Places are appended to what is already saved. Ancestor 12 with the path "Work" becomes
        // "12", kPathSeparator and "Work"; an empty path leaves just "12".
        std::string& saved = SavePlaces->RecycledShortcuts;
        if (!saved.empty()) saved += kFolderPathSeparator;
        saved += Rtl::IntToStr(ancestor);
        if (!path.empty()) saved += kPathSeparator + path;
    }
}

void TAppMessageShortcuts::SaveRecycledShortcuts(TDbTables& Tables, const TDbDataSummary& Summary,
                                                 TDbDataDetail& Detail) {
    // Must be called before the summary is marked as recycled. A second call for a recycled
    // message would otherwise add its present places to the saved ones.
    if (Summary.Recycled) return;
    RemoveMessageShortcuts(Tables, Summary.MessageId, &Detail);
}

void TAppMessageShortcuts::RestoreRecycledShortcuts(TDbTables& Tables, const TDbDataSummary& Summary,
                                                    TDbDataDetail& Detail) {
    if (!Summary.Recycled) return;
    // The shortcuts of the recycled state go without being saved; the null pointer keeps them out
    // of the text read next.
    RemoveMessageShortcuts(Tables, Summary.MessageId, nullptr);
    const std::string saved = Detail.RecycledShortcuts;
    size_t start = 0;
    while (start < saved.size()) {
        size_t end = saved.find(kFolderPathSeparator, start);
        if (end == std::string::npos) end = saved.size();
        std::string entry = saved.substr(start, end - start);
        // After the last place this lies beyond the end of the text, which ends the loop.
        start = end + 1;
        if (entry.empty()) continue;
        // Only the first separator cuts, so later ones stay part of the path. Without one the
        // whole entry is the number and the path is empty.
        size_t cut = entry.find(kPathSeparator);
        int64_t ancestor = Rtl::StrToIntDef(entry.substr(0, cut), -1);
        std::string path = cut == std::string::npos ? std::string() : entry.substr(cut + 1);
        // A number that is unreadable, zero or negative falls back to ftIpmSubtree, so the place
        // is still restored below that folder.
        uint32_t root = ancestor > 0 ? static_cast<uint32_t>(ancestor) : uint32_t{ftIpmSubtree};
        uint32_t folder = TAppFolder::EnsureFolderPath(Tables, root, "", ftNone, fpmElementType, path);
        TAppShortcut::AddShortcut(Tables, folder, 0, nullptr, Summary);
    }
    // Emptied because saving appends: the next recycling would otherwise carry these old places
    // along. Only the record in memory changes here.
    Detail.RecycledShortcuts.clear();
}
