/*
 * Applies the rules for folder records inside the caller's transaction: it derives keys, guards
 * names, keeps counts and reports changes to the session's event queue. Writers fill a record in
 * memory, PrepareFolder brings its state and keys up to date, and the table's duplicate status
 * decides whether the name is free. UpdateFolder and DeleteFolder are tied together: an update of
 * an emptied folder can turn into its deletion, and deleting messages can in turn touch the folder
 * again. Rewrites and deletes act on the record the folder table last read, so the order of reads
 * matters throughout. The two installed callbacks are the only state shared between sessions here,
 * and a mutex guards them.
 */
#include "AppFolder.h"

#include "BtrTableAddress.h"
#include "BtrTableFolder.h"
#include "BtrTableShortcut.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "JubCrc32.h"
#include "JubMD5.h"
#include "QoEventQueue.h"
#include "QoExceptions.h"
#include "QoUtils.h"
#include "SrvNameCache.h"
#include "TxnData.h"

#include "RtlException.h"
#include "RtlFormat.h"
#include "RtlText.h"

#include <cstring>
#include <mutex>
#include <vector>

using namespace AppFolderTypes;

namespace {

constexpr const char* kParentNotFound = "Parent folder not found.";
constexpr const char* kNewSinceText = "New Since";
// GetFolderPath joins with these two characters and EnsureFolderPath splits on them, so a change
// here makes paths written earlier unreadable.
constexpr char kPathSeparator = '\x01';
constexpr char kElementSeparator = '\x03';
// Deeper chains than this can only come from a damaged folder file.
constexpr int kMaxDepth = 10000;
// The characters of a name that its key holds before the digest.
constexpr size_t kNameKeyChars = 32;

// Lock guards both callbacks. Users copy a callback while holding the lock and call the copy after
// releasing it, so a callback may itself reach code that takes the lock.
struct THooks {
    std::mutex Lock;
    TAppDeleteMessage DeleteMessage;
    TAppFileTypeName FileTypeName;
};

// A function-local static is built on first use, so a callback can be installed even while other
// static objects are still being constructed.
THooks& Hooks() {
    static THooks hooks;
    return hooks;
}

TDbTable* Folders(TDbTables& Tables) { return Tables.Table(DbTableFolder); }

// A session without an event queue changes folders silently; no event is kept for later.
void PostFolderEvent(TDbTables& Tables, uint8_t EventType, const TDbDataFolder& Folder) {
    if (Tables.EventQueue) Tables.EventQueue->PostFolderEvent(EventType, Folder);
}

// Cuts every character up to U+0020 from both ends, control characters included. A text of blanks
// alone lets `first` run up to `last` and gives an empty string.
std::u16string TrimBlanks(const std::u16string& Text) {
    size_t first = 0, last = Text.size();
    while (first < last && Text[first] <= u' ') ++first;
    while (last > first && Text[last - 1] <= u' ') --last;
    return Text.substr(first, last - first);
}

// Reads the shortcut of the folder at or after `Shortcut` in folder order; false past the folder.
bool ReadFolderShortcut(TDbTable* Shortcuts, TDbDataShortcut& Shortcut, uint32_t FolderId, TBtrGetKind GetKind) {
    Shortcuts->Read(Shortcut, KeyShortcutFolder, BtrLockNone, GetKind);
    // The key order runs on into the next folder's shortcuts, so the folder number has to be
    // compared after each read; reaching the end of the file is only one way to finish.
    return !Shortcuts->EndOrCheck() && Shortcut.FolderId == FolderId;
}

bool FirstFolderShortcut(TDbTable* Shortcuts, TDbDataShortcut& Shortcut, uint32_t FolderId) {
    // The record is cleared first so that key fields left from an earlier read cannot make the
    // search start behind the folder's first shortcut.
    Shortcut = TDbDataShortcut();
    Shortcut.FolderId = FolderId;
    return ReadFolderShortcut(Shortcuts, Shortcut, FolderId, BtrGetGreaterOrEqual);
}

// An address of the folder is half-way through a move, or is being moved into it.
bool HasPendingMove(TDbTables& Tables, uint32_t FolderId) {
    TDbTable* addresses = Tables.Table(DbTableAddress);
    TDbDataAddress address;
    address.FolderId = FolderId;
    // The folder key goes on with the address number.
    addresses->ReadFixed(address, KeyAddressFolder, BtrLockNone, BtrGetGreaterOrEqual);
    // First direction: addresses still filed in this folder that have a move target set.
    while (!addresses->EndOrCheck() && address.FolderId == FolderId) {
        if (address.MoveTargetId != 0) return true;
        addresses->ReadFixed(address, KeyAddressFolder, BtrLockNone, BtrGetNext);
    }
    // Second direction: addresses of other folders that name this one as their target. One equal
    // read is enough, since a single hit already answers the question.
    address = TDbDataAddress();
    address.MoveTargetId = FolderId;
    addresses->ReadFixed(address, KeyAddressMoveTarget, BtrLockNone, BtrGetEqual);
    return !addresses->EndOrCheck();
}

void DeleteFolderAddresses(TDbTables& Tables, uint32_t FolderId) {
    TDbTable* addresses = Tables.Table(DbTableAddress);
    // Each round searches again from the front of the folder instead of stepping on from a record
    // that was just deleted. The loop ends when the first address at or after the folder's
    // position belongs to another folder, or when there is none.
    for (;;) {
        TDbDataAddress address;
        address.FolderId = FolderId;
        // The read locks the address and makes it the current record, which is the one Delete
        // removes.
        addresses->ReadFixed(address, KeyAddressFolder, BtrLockRetry10s, BtrGetGreaterOrEqual);
        if (addresses->EndOrCheck() || address.FolderId != FolderId) return;
        addresses->Delete();
        addresses->CheckStatus();
    }
}

// The emptied folders that go away at their next update.
bool GoesWhenEmpty(const TDbDataFolder& Folder) {
    // Default folders stay however empty they are, and a folder marked Hot stays too. Shortcuts of
    // Kind 7 are counted in OtherCount, which plays no part here.
    if (Folder.FolderId <= kLastDefaultFolderId || Folder.MessageCount != 0 || Folder.Hot != 0) return false;
    switch (Folder.FolderType) {
        case ftMonth:
        case ftAttach: return true;
        case ftCorrespondent:
        case ftBulkMail:
            // A folder the user has changed falls through to its own flag: with UserChanged 1 and
            // DeleteWhenEmpty 1 it still goes, with DeleteWhenEmpty 0 it stays. Month and
            // attachment folders never get as far as the flag.
            if (Folder.UserChanged == 0) return true;
            break;
        default: break;
    }
    return Folder.DeleteWhenEmpty == 1;
}

}  // namespace

void SetAppDeleteMessage(TAppDeleteMessage DeleteMessage) {
    std::lock_guard<std::mutex> guard(Hooks().Lock);
    Hooks().DeleteMessage = std::move(DeleteMessage);
}

void SetAppFileTypeName(TAppFileTypeName FileTypeName) {
    std::lock_guard<std::mutex> guard(Hooks().Lock);
    Hooks().FileTypeName = std::move(FileTypeName);
}

// ---- Reads

bool TAppFolder::ReadFolder(TDbTables& Tables, TDbDataFolder& Folder, TDbIfMissing IfMissing, TBtrLockMode Lock,
                            TBtrGetKind Operation, TDbKeyId KeyId) {
    // The key fields belonging to KeyId must be filled in Folder before the call, since the same
    // record serves as search key and as result.
    TDbTable* folders = Folders(Tables);
    folders->Read(Folder, KeyId, Lock, Operation);
    if (!folders->EndOrCheck()) return true;
    if (IfMissing == MissingRaises) throw EQoErrorFolderNotFound();
    return false;
}

bool TAppFolder::ReadFolderById(TDbTables& Tables, TDbDataFolder& Folder, TDbIfMissing IfMissing, TBtrLockMode Lock) {
    return ReadFolder(Tables, Folder, IfMissing, Lock, BtrGetEqual, KeyFolderId);
}

bool TAppFolder::ReadFolderFixed(TDbTables& Tables, TDbDataFolder& Folder, TDbIfMissing IfMissing, TBtrLockMode Lock,
                                 TBtrGetKind Operation, TDbKeyId KeyId) {
    // Serves callers that need only numbers and flags, such as the parent, the type or the folder
    // number. Code that needs names or entry ids has to use ReadFolder; HasVariable tells later
    // steps which kind of record they hold.
    TDbTable* folders = Folders(Tables);
    folders->ReadFixed(Folder, KeyId, Lock, Operation);
    if (!folders->EndOrCheck()) return true;
    if (IfMissing == MissingRaises) throw EQoErrorFolderNotFound();
    return false;
}

bool TAppFolder::ReadFolderFixedById(TDbTables& Tables, TDbDataFolder& Folder, TDbIfMissing IfMissing,
                                     TBtrLockMode Lock) {
    return ReadFolderFixed(Tables, Folder, IfMissing, Lock, BtrGetEqual, KeyFolderId);
}

// The read allows a missing record so that this method can raise its own message about the parent.
// Number 0 gives false even with MissingRaises, which lets a folder without a parent pass through
// InsertFolder.
bool TAppFolder::ReadParent(TDbTables& Tables, TDbDataFolder& Folder, TDbIfMissing IfMissing, TBtrLockMode Lock) {
    if (Folder.FolderId == 0) return false;
    if (ReadFolderById(Tables, Folder, MissingAllowed, Lock)) return true;
    if (IfMissing == MissingRaises) throw EQoError(kParentNotFound);
    return false;
}

// Has to come before the reads whose results it protects; DeleteFolder and MoveFolder therefore
// call it first. Without a root record there is nothing to lock, so the call raises.
void TAppFolder::LockFolderTree(TDbTables& Tables) {
    TDbDataFolder root;
    root.FolderId = kRootFolderId;
    ReadFolderFixedById(Tables, root, MissingRaises, BtrLockRetry10s);
}

bool TAppFolder::HasChildren(TDbTables& Tables, uint32_t FolderId) {
    TDbDataFolder child;
    child.ParentId = FolderId;
    return ReadFolderFixed(Tables, child, MissingAllowed, BtrLockNone, BtrGetEqual, KeyFolderParent);
}

// Climbs parent by parent. With the chain 50, 20, 5, a start of 50 finds 20 on the second step.
// Number 0, a missing record and the depth limit all end the climb with false, so a chain that
// loops cannot hang the caller.
bool TAppFolder::IsInSubtree(TDbTables& Tables, uint32_t StartId, uint32_t FolderId) {
    uint32_t id = StartId;
    for (int depth = 0; id != 0 && depth < kMaxDepth; ++depth) {
        if (id == FolderId) return true;
        TDbDataFolder folder;
        folder.FolderId = id;
        if (!ReadFolderFixedById(Tables, folder, MissingAllowed, BtrLockNone)) return false;
        id = folder.ParentId;
    }
    return false;
}

// ---- Types

TAppFolderType TAppFolder::ChildFolderType(TAppFolderType ParentType) {
    // The first matching test wins. A parent of any other kind has no default child type, so
    // InsertFolder needs an explicit type there.
    if (ParentType == ftToDoRoot) return ftToDoUser;
    if (StoreTree.Contains(ParentType)) return ftSyncUser;
    if (SearchFolders.Contains(ParentType)) return ftSavedSearch;
    Rtl::RaiseAssertion("Cannot set folder type");
}

void TAppFolder::CheckCanAddChild(TDbTables& Tables, uint32_t ParentId) {
    TDbDataFolder parent;
    parent.FolderId = ParentId;
    ReadFolderFixedById(Tables, parent, MissingRaises, BtrLockNone);
    if (!MayHaveChildren.Contains(parent.FolderType)) throw EQoError("New folders cannot be added to this folder.");
}

// ---- Keys

void TAppFolder::SetNameKey(TDbDataFolder& Folder) {
    // Trimming and upper-casing make names that differ only in case or outer blanks produce the
    // same key, so they count as duplicates.
    std::u16string text = Rtl::WideUpperCase(TrimBlanks(Folder.Name));
    // The added letter gives bulk folders a key of their own: "News" becomes "NEWSB" for a bulk
    // folder and "NEWS" otherwise. FolderType must therefore be set before this method is called.
    if (BulkFolders.Contains(Folder.FolderType)) text += u'B';
    std::string bytes = Rtl::Utf16ToUtf8(text);
    // Short names leave bytes of the text part unused; they must be zero so that equal names give
    // equal keys byte for byte.
    Folder.NameKey.fill(0);
    // The first characters, as many of the first 32 as fit; the digest of the whole text, every
    // character of it, tells apart names that share their start in any script.
    StrLCopyLimited(reinterpret_cast<char*>(Folder.NameKey.data()), Rtl::Utf8Left(bytes, kNameKeyChars), kNameKeyChars);
    // The 16 digest bytes go to positions 32 to 47, so NameKey needs room for at least 48 bytes.
    // The digest covers the text after trimming, upper-casing and the bulk letter.
    TMD5Digest digest = MD5Buffer(bytes.data(), bytes.size());
    std::memcpy(Folder.NameKey.data() + kNameKeyChars, digest.data(), digest.size());
}

// Reduces the two entry ids to one 32-bit search key, 0 when both are empty. For an Exchange
// mailbox only the folder entry id enters the key; otherwise one CRC runs over the store id and on
// through the entry id. Different ids can share a key, so FindByEntryId still compares the ids
// themselves.
void TAppFolder::SetEntryIdKey(TDbDataFolder& Folder) {
    if (Folder.StoreId.empty() && Folder.FolderEntryId.empty()) Folder.EntryIdKey = 0;
    else if (static_cast<TMdoStoreType>(Folder.EntryIdKind) == TMdoStoreType::ExchangeMailbox)
        Folder.EntryIdKey = static_cast<uint32_t>(EntryIdTailKey(Folder.FolderEntryId));
    else Folder.EntryIdKey = Crc32Update(Crc32(Folder.StoreId), Folder.FolderEntryId);
}

void TAppFolder::PrepareFolder(TDbDataFolder& Folder) {
    // Only the shown and empty states follow the message count. Any other state, such as one the
    // user chose, is left as it is.
    if (Folder.NameState == nsShown && Folder.MessageCount == 0) Folder.NameState = nsEmpty;
    else if (Folder.NameState == nsEmpty && Folder.MessageCount > 0) Folder.NameState = nsShown;
    // Without the texts the keys cannot be worked out again, so the record keeps the ones it has.
    if (!Folder.HasVariable) return;
    if (NameFolders.Contains(Folder.FolderType)) {
        // The stored name of a name folder is a key of its parts; the shown name is formatted.
        std::vector<std::u16string> fields{Folder.First, Folder.Middle, Folder.Last, Folder.Other,
                                           Rtl::Utf8ToUtf16(Rtl::IntToStr(Folder.NameNumber))};
        // NameNumber is one of the parts, so raising it gives a new stored name and with it a new
        // key. NextDuplicateName relies on this.
        ExpandNameFormat(NameKeyFormat, fields, Folder.Name);
    }
    // Must follow the rebuilding of Name above, because the key is taken from it.
    SetNameKey(Folder);
    SetEntryIdKey(Folder);
}

// ---- Insert and update

bool TAppFolder::InsertFolder(TDbTables& Tables, TDbDataFolder& Folder, bool AllowDuplicate) {
    // Set before PrepareFolder, which otherwise returns before it computes the keys.
    Folder.HasVariable = true;
    PrepareFolder(Folder);
    if (Folder.SummaryNameFormat.empty()) Folder.SummaryNameFormat = DefaultSummaryNameFormat;
    // A clone arrives here with the values of its source, so these fields are set afresh for the
    // new record.
    Folder.Version = 0;
    Folder.ShortcutOrder = 0;
    Folder.SortDirection = 1;

    TDbDataFolder parent;
    parent.FolderId = Folder.ParentId;
    // The lock keeps the parent from being changed or deleted by another session while the child
    // is inserted.
    ReadParent(Tables, parent, MissingRaises, BtrLockRetry10s);
    if (Folder.FolderType == ftNone) Folder.FolderType = ChildFolderType(parent.FolderType);

    TDbTable* folders = Folders(Tables);
    // A number of 0 asks the table for a fresh one. Insert puts it into Folder.FolderId, which is
    // why the requested number is kept apart.
    const uint32_t requested = Folder.FolderId;
    folders->Insert(Folder, KeyFolderId);
    if (folders->Duplicate) {
        // A number asked for that another folder has is no name clash: no new name can help.
        const int status = folders->Status;
        TDbDataFolder holder;
        holder.FolderId = requested;
        if (requested != 0 && ReadFolderFixedById(Tables, holder, MissingAllowed, BtrLockNone)) {
            // The lookup has overwritten the table's status. The duplicate status is put back so
            // that CheckStatus reports the failed insert and not the successful read.
            folders->Status = status;
            folders->CheckStatus();
        }
        if (AllowDuplicate) return false;
        throw EQoErrorDuplicateFolderName();
    }
    folders->CheckStatus();
    PostFolderEvent(Tables, QoEventFolderAdded, Folder);
    return true;
}

void TAppFolder::NextDuplicateName(TDbDataFolder& Folder, const std::u16string& BaseName, int& Counter) {
    // A name folder has its Name rebuilt from its parts at every write, so a changed Name would be
    // lost; its number is raised instead.
    if (NameFolders.Contains(Folder.FolderType)) {
        ++Folder.NameNumber;
        return;
    }
    ++Counter;
    // Always built from the base name, so repeated clashes give "Reports 1" and then "Reports 2",
    // not "Reports 1 2".
    Folder.Name = BaseName + u" " + Rtl::Utf8ToUtf16(Rtl::IntToStr(Counter));
}

void TAppFolder::InsertFolderUniqueName(TDbTables& Tables, TDbDataFolder& Folder) {
    // The unchanged name is tried first. A clash of the folder number raises inside InsertFolder
    // instead of returning false, so this loop cannot spin on something a new name does not cure.
    int counter = 0;
    const std::u16string baseName = Folder.Name;
    while (!InsertFolder(Tables, Folder, true)) NextDuplicateName(Folder, baseName, counter);
}

void TAppFolder::UpdateFolder(TDbTables& Tables, TDbDataFolder& Folder, TDbKeyId KeyId) {
    // A folder that still has subfolders stays, even when it is empty.
    if (GoesWhenEmpty(Folder) && !HasChildren(Tables, Folder.FolderId)) {
        // The folder is gone after this, though the call returns normally, so a caller must not
        // count on the record still existing. Checks in DeleteFolder can also raise from here.
        DeleteFolder(Tables, Folder.FolderId, MissingAllowed);
        return;
    }
    PrepareFolder(Folder);
    // A rewrite goes to the record the table last read; other folders may have been read since.
    TDbTable* folders = Folders(Tables);
    if (!folders->StandsOn(Folder)) {
        // Read into a record of its own, so that the changes waiting in Folder are not
        // overwritten.
        TDbDataFolder stored;
        stored.FolderId = Folder.FolderId;
        ReadFolderFixedById(Tables, stored, MissingRaises, BtrLockRetry10s);
    }
    // A record read without its texts is written back without them, which leaves the stored texts
    // alone.
    if (Folder.HasVariable) folders->Update(Folder, KeyId);
    else folders->UpdateFixed(Folder, KeyId);
    if (folders->Duplicate) throw EQoErrorDuplicateFolderName();
    folders->CheckStatus();
    PostFolderEvent(Tables, QoEventFolderChanged, Folder);
    // The cache shows a name folder by its parts, which a rewrite of its texts may change.
    if (Folder.HasVariable && NameFolders.Contains(Folder.FolderType) && Tables.NameCache())
        Tables.NameCache()->RemoveNameFolder(static_cast<int32_t>(Folder.FolderId));
}

void TAppFolder::UpdateFolderUniqueName(TDbTables& Tables, TDbDataFolder& Folder, bool RenameFirst,
                                        uint16_t StartNumber, TDbKeyId KeyId) {
    // With StartNumber 4 and RenameFirst set, the first attempt is already number 5; without
    // RenameFirst the name is tried as it stands. Name folders count in NameNumber, the others in
    // the counter, and both start from StartNumber.
    Folder.NameNumber = StartNumber;
    int counter = StartNumber;
    const std::u16string baseName = Folder.Name;
    if (RenameFirst) NextDuplicateName(Folder, baseName, counter);
    for (;;) {
        // Only a name clash leads to another attempt; every other exception leaves the loop and
        // reaches the caller.
        try {
            UpdateFolder(Tables, Folder, KeyId);
            return;
        } catch (const EQoErrorDuplicateFolderName&) {
            NextDuplicateName(Folder, baseName, counter);
        }
    }
}

void TAppFolder::CheckFolderUpdate(TDbTables& Tables, TDbDataFolder& Folder) {
    TDbDataFolder stored;
    stored.FolderId = Folder.FolderId;
    // Read before anything is written, because the rules and the order event below compare the new
    // values with the stored ones.
    ReadFolderById(Tables, stored, MissingRaises, BtrLockRetry10s);
    // The name is compared only when Folder carries its texts; otherwise an unread name would look
    // like a rename.
    if (Folder.HasVariable && Folder.Name != stored.Name && !Renamable.Contains(Folder.FolderType))
        throw EQoError("This folder cannot be renamed.");
    // Checked against the state the caller passed in, before PrepareFolder may switch it between
    // shown and empty.
    if (Folder.NameState != stored.NameState && !NameFolders.Contains(Folder.FolderType))
        throw EQoError("This folder cannot be hidden.");
    PostFolderEvent(Tables, QoEventFolderChanged, Folder);
    UpdateFolder(Tables, Folder, KeyFolderId);
    // Only a change to these parts calls for the event about folder order; a change of counts or
    // flags does not.
    if (NameFolders.Contains(Folder.FolderType) &&
        (Folder.First != stored.First || Folder.Last != stored.Last || Folder.Other != stored.Other ||
         Folder.NameNumber != stored.NameNumber) &&
        Tables.EventQueue)
        Tables.EventQueue->PostUniqueEvent(QoEventFolderOrder);
}

// ---- Delete

void TAppFolder::DeleteFolder(TDbTables& Tables, uint32_t FolderId, TDbIfMissing IfMissing) {
    // Taken before the checks, so that no other session working under the same lock adds a
    // subfolder or files a message between a check and the delete.
    LockFolderTree(Tables);
    TDbDataFolder folder;
    folder.FolderId = FolderId;
    if (!ReadFolderById(Tables, folder, IfMissing, BtrLockRetry10s)) return;
    // A fixed container says so even while it has subfolders.
    if (FixedContainers.Contains(folder.FolderType)) throw EQoError("This folder cannot be deleted.");
    if (HasChildren(Tables, FolderId)) throw EQoErrorFolderHasSubfolders();
    if (HasPendingMove(Tables, FolderId))
        throw EQoError(
            "The previous move involving this name or address did not complete successfully.\r\n\r\nUsing the "
            "Names dialog, redo your previous move action involving this name or address.");

    TDbTable* shortcuts = Tables.Table(DbTableShortcut);
    TDbDataShortcut shortcut;
    // Any shortcut of a kind other than 7 blocks the deletion. Those of Kind 7 may remain, since
    // their messages are deleted in the next step.
    for (bool found = FirstFolderShortcut(shortcuts, shortcut, FolderId); found;
         found = ReadFolderShortcut(shortcuts, shortcut, FolderId, BtrGetNext))
        if (shortcut.Kind != 7) throw EQoErrorFolderHasContents();

    DeleteOtherItemMessages(Tables, FolderId);
    bool nameFolder = NameFolders.Contains(folder.FolderType);
    if (nameFolder) DeleteFolderAddresses(Tables, FolderId);

    // Deleting the items may have rewritten the folder, or deleted it already.
    if (!ReadFolderById(Tables, folder, MissingAllowed, BtrLockRetry10s)) return;
    TDbTable* folders = Folders(Tables);
    // Delete takes the record the table last read, so the fresh read just above must stay directly
    // in front of it.
    folders->Delete();
    folders->CheckStatus();
    PostFolderEvent(Tables, QoEventFolderDeleted, folder);
    if (nameFolder && Tables.NameCache()) Tables.NameCache()->RemoveNameFolder(static_cast<int32_t>(FolderId));
}

void TAppFolder::DeleteOtherItemMessages(TDbTables& Tables, uint32_t FolderId) {
    TDbTable* shortcuts = Tables.Table(DbTableShortcut);
    // The numbers are collected first and the messages deleted afterwards, since deleting would
    // remove shortcuts from under the running read.
    std::vector<uint32_t> messages;
    TDbDataShortcut shortcut;
    shortcut.FolderId = FolderId;
    shortcut.Kind = 7;
    // The folder key continues with Kind, so the search can start at Kind 7 and stop at the first
    // shortcut of another kind.
    for (bool found = ReadFolderShortcut(shortcuts, shortcut, FolderId, BtrGetGreaterOrEqual);
         found && shortcut.Kind == 7; found = ReadFolderShortcut(shortcuts, shortcut, FolderId, BtrGetNext))
        if (shortcut.CatalogNumber == 0) messages.push_back(shortcut.MessageId);
    // A folder without such messages can be deleted even when no callback is installed.
    if (messages.empty()) return;
    TAppDeleteMessage deleteMessage;
    {
        std::lock_guard<std::mutex> guard(Hooks().Lock);
        // The callback runs without the mutex held; it may come back into this class, and locking
        // a std::mutex twice in one thread is undefined.
        deleteMessage = Hooks().DeleteMessage;
    }
    if (!deleteMessage) Rtl::RaiseAssertion("Software error.");
    for (uint32_t message : messages) deleteMessage(Tables, message);
}

// ---- Move and clone

void TAppFolder::MoveFolder(TDbTables& Tables, uint32_t FolderId, uint32_t NewParentId) {
    LockFolderTree(Tables);
    TDbDataFolder folder, parent, target;
    folder.FolderId = FolderId;
    ReadFolderById(Tables, folder, MissingRaises, BtrLockRetry10s);
    parent.FolderId = folder.ParentId;
    // The old parent's contents are not used further; the read makes sure it exists and locks it
    // for the move.
    ReadParent(Tables, parent, MissingRaises, BtrLockRetry10s);
    target.FolderId = NewParentId;
    ReadFolderById(Tables, target, MissingRaises, BtrLockRetry10s);

    CheckMoveFolder(FolderId, folder.FolderType, target.FolderType, NewParentId);
    // Refuses a move below the folder itself: moving 20 into 50 raises when 50 lies under 20. The
    // climb starts at the target's parent, so the target itself is not compared here;
    // CheckMoveFolder receives both numbers.
    if (IsInSubtree(Tables, target.ParentId, FolderId)) throw EQoErrorFolderRecursiveMove();

    // The reads above have left the table on other records. This brings it back to the moving
    // folder before the parent is changed.
    ReadFolderById(Tables, folder, MissingRaises, BtrLockRetry10s);
    folder.ParentId = NewParentId;
    // The folder keeps its name if it is free under the new parent; otherwise it gets the first
    // free number from 1 up.
    UpdateFolderUniqueName(Tables, folder, false, 0, KeyFolderId);
    PostFolderEvent(Tables, QoEventFolderMoved, folder);
}

void TAppFolder::CloneFolder(TDbTables& Tables, TDbDataFolder& Folder, bool AllowDuplicate, bool UniqueName,
                             const std::string& NameFormat, TDbDataFolder& NewFolder, uint32_t TargetId) {
    if (Folder.FolderId == TargetId) throw EQoError("The source and destination folders are the same.");
    // The copy carries the texts of the source.
    if (!Folder.HasVariable) ReadFolderById(Tables, Folder, MissingRaises, BtrLockNone);
    TDbDataFolder target;
    target.FolderId = TargetId;
    ReadFolderById(Tables, target, MissingRaises, BtrLockRetry10s);

    const TAppFolderType source = Folder.FolderType;
    const TAppFolderType into = target.FolderType;
    // Going into the recycle area stores the old type, and coming out restores it: an ftSyncUser
    // folder becomes ftSyncRecycle with PreRecycleType ftSyncUser, and the next branch turns it
    // back.
    if (!RecycleFolders.Contains(source) && RecycleFolders.Contains(into)) {
        Folder.PreRecycleType = source;
        Folder.FolderType = ftSyncRecycle;
    } else if (RecycleFolders.Contains(source) && !RecycleFolders.Contains(into)) {
        Folder.FolderType = Folder.PreRecycleType;
        Folder.PreRecycleType = ftNone;
    } else if (source == ftCurrentSearch && SearchFolders.Contains(into)) {
        Folder.FolderType = ftSavedSearch;
    } else if (DateFolders.Contains(source) && StoreTree.Contains(into)) {
        Folder.Name = MonthFolderDisplayName(Folder);
        Folder.FolderType = ftSyncUser;
    } else if (NameFolders.Contains(source) && StoreTree.Contains(into)) {
        // The shown name must be formed before the parts are cleared below, since it is made from
        // them. Afterwards the folder is an ordinary one with a plain name.
        Folder.Name = NameFolderDisplayName(Folder, NameFormat);
        Folder.FolderType = ftSyncUser;
        Folder.NameClass = ncNone;
        Folder.NameNumber = 0;
        Folder.First.clear();
        Folder.Last.clear();
        Folder.Other.clear();
    } else if (StoreTree.Contains(into)) {
        Folder.FolderType = ftSyncUser;
    } else {
        Rtl::RaiseAssertion("Unsupported folder clone.");
    }

    const uint32_t sourceId = Folder.FolderId;
    Folder.FolderId = 0;
    Folder.ParentId = TargetId;
    // No message moves with the copy, so it starts with counts of zero.
    ClearCounts(Folder);
    Folder.Hot = 0;
    if (UniqueName) InsertFolderUniqueName(Tables, Folder);
    else InsertFolder(Tables, Folder, AllowDuplicate);

    NewFolder = TDbDataFolder();
    NewFolder.ParentId = TargetId;
    // InsertFolder left the key of the name finally used, including any number added to it. If
    // AllowDuplicate let an existing name pass, nothing was inserted and this read returns the
    // folder already there.
    NewFolder.NameKey = Folder.NameKey;
    ReadFolder(Tables, NewFolder, MissingRaises, BtrLockNone, BtrGetEqual, KeyFolderName);

    Folder.FolderId = sourceId;
    ReadFolderById(Tables, Folder, MissingRaises, BtrLockNone);
}

// ---- Paths

void TAppFolder::GetFolderPath(TDbTables& Tables, const TDbDataFolder& Folder, std::string& Path,
                               uint32_t& AncestorId) {
    Path.clear();
    // A default folder is its own ancestor and has an empty path; EnsureFolderPath answers an
    // empty path with the root it was given.
    if (Folder.FolderId <= kLastDefaultFolderId) {
        AncestorId = Folder.FolderId;
        return;
    }
    TDbDataFolder current = Folder;
    if (!current.HasVariable) ReadFolderById(Tables, current, MissingRaises, BtrLockNone);
    for (int depth = 0;; ++depth) {
        // Here a chain that is too long raises, because a cut-off path would name the wrong place.
        if (depth >= kMaxDepth) Rtl::RaiseAssertion("Software error.");
        std::string element = Rtl::IntToStr(current.FolderType) + kElementSeparator + Rtl::Utf16ToUtf8(current.Name);
        // The climb goes from the folder upwards, so each parent is put in front. A folder B in A,
        // with A directly under a default folder, first gives B's element and then A's element,
        // separator, B's element.
        Path = Path.empty() ? element : element + kPathSeparator + Path;
        if (current.ParentId <= kLastDefaultFolderId) {
            AncestorId = current.ParentId;
            return;
        }
        uint32_t parentId = current.ParentId;
        current = TDbDataFolder();
        current.FolderId = parentId;
        ReadParent(Tables, current, MissingRaises, BtrLockNone);
    }
}

// Walks down from RootId, entering each folder that exists and creating each that does not, and
// returns the number of the last one.
uint32_t TAppFolder::EnsureFolderPath(TDbTables& Tables, uint32_t RootId, const std::string& OrderText,
                                      TAppFolderType FolderType, uint8_t Mode, const std::string& Path) {
    if (Path.empty()) return RootId;
    uint32_t current = RootId;
    for (const std::string& element : Rtl::SplitText(Path, std::string_view(&kPathSeparator, 1))) {
        // Doubled, leading or trailing separators give empty elements, which create nothing.
        if (element.empty()) continue;
        std::vector<std::string> pieces = Rtl::SplitText(element, std::string_view(&kElementSeparator, 1));
        TAppFolderType elementType = ftNone;
        std::string name;
        if (pieces.size() == 1) {
            // An element without a type leaves ftNone. In fpmElementType mode InsertFolder then
            // derives the type from the parent.
            name = pieces[0];
        } else if (pieces.size() == 2) {
            int64_t type = Rtl::StrToIntDef(pieces[0], -1);
            // Text that is not a number comes back as -1 and fails here together with values that
            // do not fit in one byte.
            if (type < 0 || type > 255) Rtl::RaiseAssertion("Software error - Invalid OriginalFolderType");
            elementType = static_cast<TAppFolderType>(type);
            name = pieces[1];
        } else {
            Rtl::RaiseAssertion("Software error - Invalid folder path element");
        }

        TDbDataFolder child;
        child.ParentId = current;
        child.Name = Rtl::Utf8ToUtf16(name);
        child.FolderType = Mode == fpmElementType ? elementType : FolderType;
        // The type is set first because it can add the bulk letter to the key; with another type
        // the lookup could miss an existing folder.
        SetNameKey(child);
        if (ReadFolderFixed(Tables, child, MissingAllowed, BtrLockNone, BtrGetEqual, KeyFolderName)) {
            current = child.FolderId;
            continue;
        }
        TDbDataFolder folder;
        folder.ParentId = current;
        folder.Name = Rtl::Utf8ToUtf16(name);
        folder.PreRecycleType = ftNone;
        if (Mode == fpmGivenType) {
            folder.FolderType = FolderType;
            folder.OrderText = OrderText;
        } else if (Mode == fpmElementType) {
            folder.FolderType = elementType;
        } else {
            // An unknown mode raises only when a folder has to be made; a path that exists
            // completely is still resolved.
            Rtl::RaiseAssertion("Software error.");
        }
        InsertFolder(Tables, folder, false);
        current = folder.FolderId;
    }
    return current;
}

bool TAppFolder::FindByEntryId(TDbTables& Tables, const std::string& StoreId, TDbDataFolder& Folder,
                               const TAppCompareEntryIds& CompareEntryIds, TMdoStoreType EntryIdKind,
                               const std::string& FolderEntryId) {
    // The ids and their key are written into Folder before the search, so they stay there when
    // nothing is found.
    Folder.StoreId = StoreId;
    Folder.FolderEntryId = FolderEntryId;
    Folder.EntryIdKind = static_cast<uint8_t>(EntryIdKind);
    SetEntryIdKey(Folder);
    TDbTable* folders = Folders(Tables);
    TDbDataFolder candidate;
    candidate.EntryIdKey = Folder.EntryIdKey;
    folders->Read(candidate, KeyFolderEntryId, BtrLockNone, BtrGetEqual);
    // Several folders can share a key, so the search steps through all records with the same one.
    // The store id must match exactly; the entry ids go through the driver's comparison if one is
    // given, otherwise byte by byte.
    while (!folders->EndOrCheck() && candidate.EntryIdKey == Folder.EntryIdKey) {
        if (candidate.StoreId == StoreId &&
            (CompareEntryIds ? CompareEntryIds(StoreId, candidate.FolderEntryId, FolderEntryId)
                             : candidate.FolderEntryId == FolderEntryId)) {
            Folder = candidate;
            return true;
        }
        folders->Read(candidate, KeyFolderEntryId, BtrLockNone, BtrGetNext);
    }
    return false;
}

// ---- Counters

namespace {

// Adds or takes away one shortcut. An unread, unsorted shortcut of Kind 0 changes MessageCount and
// UnreadCount but neither sorted count. The unread counts do not look at Kind, so an unread one of
// Kind 7 is included in them.
void CountShortcut(TDbDataFolder& Folder, const TDbDataShortcut& Shortcut, int32_t Delta) {
    if (Shortcut.Kind == 0) {
        Folder.MessageCount += Delta;
        if (!Shortcut.Unsorted) Folder.SortedCount += Delta;
    } else if (Shortcut.Kind == 7) {
        Folder.OtherCount += Delta;
    }
    if (Shortcut.Unread) {
        Folder.UnreadCount += Delta;
        if (!Shortcut.Unsorted) Folder.SortedUnreadCount += Delta;
    }
}

}  // namespace

void TAppFolder::CountShortcutIn(TDbDataFolder& Folder, const TDbDataShortcut& Shortcut) {
    CountShortcut(Folder, Shortcut, 1);
}

// The shortcut must have the same kind and flags as when it was counted in, or the counts drift;
// take it out before changing a flag and count it in again afterwards.
void TAppFolder::CountShortcutOut(TDbDataFolder& Folder, const TDbDataShortcut& Shortcut) {
    CountShortcut(Folder, Shortcut, -1);
}

void TAppFolder::ClearCounts(TDbDataFolder& Folder) {
    Folder.MessageCount = 0;
    Folder.UnreadCount = 0;
    Folder.SortedCount = 0;
    Folder.SortedUnreadCount = 0;
    Folder.OtherCount = 0;
}

void TAppFolder::RecountFolder(TDbTables& Tables, uint32_t FolderId) {
    TDbDataFolder folder;
    folder.FolderId = FolderId;
    if (!ReadFolderFixedById(Tables, folder, MissingAllowed, BtrLockRetry10s)) return;
    // Counting starts from zero under the lock on the folder record, so the result does not depend
    // on the old counts.
    ClearCounts(folder);
    TDbTable* shortcuts = Tables.Table(DbTableShortcut);
    TDbDataShortcut shortcut;
    for (bool found = FirstFolderShortcut(shortcuts, shortcut, FolderId); found;
         found = ReadFolderShortcut(shortcuts, shortcut, FolderId, BtrGetNext))
        if (shortcut.CatalogNumber == 0) CountShortcutIn(folder, shortcut);
    // The update also adjusts the name state to the new count, and may delete the folder if the
    // recount finds it empty.
    UpdateFolder(Tables, folder, KeyFolderId);
}

// Dates are counted in days, so 1.0 / 24 is one hour. At 12:00 a message dated 12:30 can move the
// newest date forward, while one dated 13:30 is ignored. Only the record in memory changes; the
// caller has to write it.
void TAppFolder::UpdateNewestDate(TDbDataFolder& Folder, const TDbDataSummary& Summary) {
    // Dates far in the future are clock errors of the sender.
    if (Summary.Date > Folder.NewestDate && Summary.Date < Rtl::NowUtc() + 1.0 / 24) Folder.NewestDate = Summary.Date;
}

std::u16string TAppFolder::MonthFolderName(Rtl::TDateTime DateTime) {
    int year = 0, month = 0, day = 0;
    // The local date decides the month: 23:30 UTC on 31 January 2024 gives "2024/02" where local
    // time is two hours ahead.
    Rtl::DecodeDate(Rtl::UtcToLocal(DateTime), year, month, day);
    return Rtl::Utf8ToUtf16(Rtl::Format("%.4d/%.2d", {year, month}));
}

// ---- Display names

std::u16string TAppFolder::MonthFolderDisplayName(const TDbDataFolder& Folder) {
    try {
        std::string name = Rtl::Utf16ToUtf8(Folder.Name);
        // Reads the form MonthFolderName writes: from "2024/03" it takes "2024" at position 0 and
        // "03" at position 5, whatever stands between them. A shorter name, or one whose
        // conversion throws, is shown as stored.
        if (name.size() < 7) return Folder.Name;
        int year = static_cast<int>(Rtl::StrToInt(name.substr(0, 4)));
        int month = static_cast<int>(Rtl::StrToInt(name.substr(5, 2)));
        return Rtl::Utf8ToUtf16(Rtl::FormatDateTime("yyyy mmmm", Rtl::EncodeDate(year, month, 1)));
    } catch (const std::exception&) {
        return Folder.Name;
    }
}

std::u16string TAppFolder::NewSinceFolderDisplayName(const TDbDataFolder& Folder) {
    // ResetTime is kept in UTC, so it is turned into local time before it is put in words relative
    // to the present.
    return Rtl::Utf8ToUtf16(std::string(kNewSinceText) + " " +
                            FormatRelativeDate(true, Rtl::UtcToLocal(Folder.ResetTime)));
}

std::u16string TAppFolder::AttachFolderDisplayName(const TDbDataFolder& Folder) {
    TAppFileTypeName fileTypeName;
    {
        std::lock_guard<std::mutex> guard(Hooks().Lock);
        fileTypeName = Hooks().FileTypeName;
    }
    std::string name = Rtl::Utf16ToUtf8(Folder.Name);
    std::string description = fileTypeName ? fileTypeName(name) : std::string();
    // Without a callback, or for an extension it does not know, the stored name is shown alone.
    if (description.empty()) return Folder.Name;
    return Rtl::Utf8ToUtf16(Rtl::Format("%s - %s", {name, description}));
}

std::u16string TAppFolder::NameFolderDisplayName(const TDbDataFolder& Folder, const std::string& NameFormat) {
    // Title and suffix appear only in the shown name; they are not among the parts PrepareFolder
    // uses for the stored name and its key.
    return FormatName(NameFormat, Folder.First, Folder.Middle, Folder.Last, Folder.Title, Folder.Suffix, Folder.Other,
                      static_cast<int16_t>(Folder.NameNumber));
}

std::u16string TAppFolder::FolderDisplayName(const TDbDataFolder& Folder, const std::string& NameFormat) {
    // A recycled folder shows as the kind it was.
    TAppFolderType type = Folder.PreRecycleType != ftNone ? Folder.PreRecycleType : Folder.FolderType;
    // Uses the type worked out above, so a recycled name folder is still formatted from its parts
    // and a recycled month folder still shows its month.
    if (NameFolders.Contains(type)) return NameFolderDisplayName(Folder, NameFormat);
    switch (type) {
        case ftMonth: return MonthFolderDisplayName(Folder);
        case ftNewSince: return NewSinceFolderDisplayName(Folder);
        case ftAttach: return AttachFolderDisplayName(Folder);
        default: return Folder.Name;
    }
}

void TAppFolder::InstallDisplayName() { SetTxnFolderDisplayName(&TAppFolder::FolderDisplayName); }
