/*
 * Files e-mail addresses under name folders, moves them between those folders and brings the
 * messages' shortcuts into line. Storing looks an address up by its normalised key, then inserts
 * it, makes it final or hands back the stored record. A move runs as a series of separate
 * transactions: address records change first and carry their move target as a mark, then shortcuts
 * move or messages are filed again, and the marks go last, so an interrupted move can be
 * recognised. The AddressMoveActive setting brackets that later work as well as folder
 * reprocessing. Table updates act on the record read last, so a locking read precedes them.
 */
#include "AppAddress.h"

#include "AppFolder.h"
#include "AppMessage.h"
#include "AppMessageAddress.h"
#include "AppMessageShortcuts.h"
#include "AppShortcut.h"
#include "DbTransactionScope.h"
#include "BtrTableAddress.h"
#include "BtrTableDetail.h"
#include "BtrTableFolder.h"
#include "BtrTableShortcut.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "JubMD5.h"
#include "JubNameTransform.h"
#include "QoEventQueue.h"
#include "QoExceptions.h"
#include "QoUtils.h"
#include "SrvAddressList.h"
#include "SrvConfiguration.h"
#include "SrvNameCache.h"

#include "RtlException.h"
#include "RtlText.h"

#include <algorithm>
#include <set>

using namespace AppFolderTypes;

namespace {

// Bytes of the address key reserved for readable text; the MD5 digest follows directly behind
// them, so changing this moves the digest and no longer matches stored keys.
constexpr size_t kAddressKeyText = 32;
constexpr std::u16string_view kEmailSuffix = u" (E-mail)";

TDbTable* Addresses(TDbTables& Tables) { return Tables.Table(DbTableAddress); }

// Only the four name folder types listed have a name class. Any other type raises, which stops
// MakeNameFolder before it inserts a folder.
TAppNameClass NameClassOf(TAppFolderType FolderType, bool Tentative) {
    switch (FolderType) {
        case ftMyAddresses:
        case ftCorrespondent: return Tentative ? ncTentativeCorrespondent : ncCorrespondent;
        case ftMiscBulkMail:
        case ftBulkMail: return Tentative ? ncTentativeBulkMail : ncBulkMail;
        default: Rtl::RaiseAssertion("Software error.");
    }
}

// Saves the setting at once, so that it is stored while the transactions of a move come and go.
// Without a configuration this does nothing.
void SetActiveMove(TDbTables& Tables, bool Active) {
    TSrvConfiguration* configuration = Tables.Configuration();
    if (!configuration) return;
    configuration->AddressMoveActive->SetAsBoolean(Active);
    configuration->Save();
}

// Runs the work in a transaction of its own.
template <typename F>
void Atomically(TDbTables& Tables, F Work) {
    // When Work throws, Commit is not reached and the exception goes on to the caller. Variables
    // captured by Work are not reset in that case.
    TDbTransactionScope transaction(Tables);
    Work();
    transaction.Commit();
}

// The address numbers of a detail's five role lists.
std::set<int32_t> DetailAddressIds(const TDbDataDetail& Detail) {
    std::set<int32_t> ids;
    for (size_t list = 0; list < 5; ++list) {
        // The encoded numbers are four bytes each, lowest byte first, so the inner loop starts at
        // the highest byte: 05 01 00 00 gives 1 * 256 + 5 = 261. Fewer than four bytes left at the
        // end are ignored, and the set drops an address that appears in several lists.
        std::string bytes = TSrvAddressList::EncodedAddressIds(Detail.AddressLists[list]);
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            uint32_t value = 0;
            for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
            ids.insert(static_cast<int32_t>(value));
        }
    }
    return ids;
}

// Splits the display name into its parts for a new folder below ftNameRoot. The folder has to be
// inserted before the address, because the address record stores the folder number that the insert
// provides.
void MakeNameFolder(TDbTables& Tables, TDbDataAddress& Address, TAppFolderType FolderType) {
    TJubNameTransform parts;
    parts.SetName(Rtl::Utf16ToUtf8(Address.DisplayName));
    TDbDataFolder folder;
    folder.ParentId = ftNameRoot;
    folder.First = Rtl::Utf8ToUtf16(parts.FirstName);
    folder.Middle = Rtl::Utf8ToUtf16(parts.MiddleName);
    folder.Last = Rtl::Utf8ToUtf16(parts.LastName);
    folder.Other = Rtl::Utf8ToUtf16(parts.OtherName);
    folder.NameNumber = 0;
    folder.ShortcutOrder = 0;
    folder.NameState = Address.Tentative ? nsTentative : nsShown;
    folder.NameClass = NameClassOf(FolderType, Address.Tentative != 0);
    folder.FolderType = FolderType;
    TAppFolder::InsertFolderUniqueName(Tables, folder);
    Address.FolderId = folder.FolderId;
}

}  // namespace

// ---- Reads

bool TAppAddress::ReadAddress(TDbTables& Tables, TDbDataAddress& Address, TDbIfMissing IfMissing, TBtrLockMode Lock,
                              TBtrGetKind Operation, TDbKeyId KeyId) {
    // On entry Address holds the key fields to search for, on success the record found. The table
    // stays positioned on that record, which a following update relies on.
    TDbTable* addresses = Addresses(Tables);
    addresses->Read(Address, KeyId, Lock, Operation);
    if (!addresses->EndOrCheck()) return true;
    if (IfMissing == MissingRaises) throw EQoError(NotFoundText);
    return false;
}

bool TAppAddress::ReadAddressFixed(TDbTables& Tables, TDbDataAddress& Address, TDbIfMissing IfMissing,
                                   TBtrLockMode Lock, TBtrGetKind Operation, TDbKeyId KeyId) {
    // Same contract as ReadAddress, but reads only the fixed part. That is enough for finding a
    // record, checking its numbers or positioning the table, not for using its texts.
    TDbTable* addresses = Addresses(Tables);
    addresses->ReadFixed(Address, KeyId, Lock, Operation);
    if (!addresses->EndOrCheck()) return true;
    if (IfMissing == MissingRaises) throw EQoError(NotFoundText);
    return false;
}

bool TAppAddress::ReadAddressById(TDbTables& Tables, TDbDataAddress& Address, TDbIfMissing IfMissing,
                                  TBtrLockMode Lock) {
    return ReadAddress(Tables, Address, IfMissing, Lock, BtrGetEqual, KeyAddressId);
}

bool TAppAddress::ReadAddressByKey(TDbTables& Tables, TDbDataAddress& Address, TDbIfMissing IfMissing,
                                   TBtrLockMode Lock) {
    // Builds the AddressKey that the search needs. The caller's record is changed by this even
    // when nothing is found: an empty address, for example, comes back with type NONE.
    NormalizeAddress(Address);
    return ReadAddress(Tables, Address, IfMissing, Lock, BtrGetEqual, KeyAddressKey);
}

// ---- Texts and keys

std::u16string TAppAddress::CleanDisplayName(const std::u16string& Text) {
    auto trimmed = [](char16_t c) { return c == u'\'' || c == u'<' || c == u'>'; };
    size_t start = 0, end = Text.size();
    while (start < end && trimmed(Text[start])) ++start;
    while (end > start && trimmed(Text[end - 1])) --end;
    // Quotes and angle brackets go first, so that a suffix inside them is found at the end: 'Ann
    // (E-mail)' in single quotes becomes Ann.
    std::u16string clean = Text.substr(start, end - start);
    // The text must be longer than the suffix, so a name consisting of nothing but the suffix is
    // kept instead of becoming empty.
    if (clean.size() > kEmailSuffix.size() && clean.ends_with(kEmailSuffix))
        clean.resize(clean.size() - kEmailSuffix.size());
    return clean;
}

void TAppAddress::SetAddressKey(TDbDataAddress& Address) {
    // Trimming and upper case make spellings equal: type "smtp" with address " Joe " gives
    // SMTP:JOE.
    std::string text = Rtl::UpperCase(Rtl::Trim(Address.AddrType) + ":" + Rtl::Trim(Address.EmailAddress));
    Address.AddressKey.fill(0);
    StrLCopyLimited(reinterpret_cast<char*>(Address.AddressKey.data()), text, kAddressKeyText);
    // The digest covers the whole text, not just the part copied above, so long addresses with the
    // same beginning still get different keys.
    TMD5Digest digest = StringDigest(text);
    std::copy(digest.begin(), digest.end(), Address.AddressKey.begin() + kAddressKeyText);
}

void TAppAddress::NormalizeAddress(TDbDataAddress& Address) {
    // Without an address the display name stands in for it, so that the key still tells such
    // entries apart. With both empty, the key text becomes NONE:NO ADDRESS and all such entries
    // share one record. The name is copied before it is cleaned, so the key is made from the
    // uncleaned text.
    if (Address.EmailAddress.empty()) {
        if (Address.DisplayName.empty()) Address.DisplayName = Rtl::Utf8ToUtf16(NoAddressText);
        Address.AddrType = "NONE";
        Address.EmailAddress = Rtl::Utf16ToUtf8(Address.DisplayName);
    }
    if (Address.DisplayName.empty()) Address.DisplayName = Rtl::Utf8ToUtf16(Address.EmailAddress);
    Address.DisplayName = CleanDisplayName(Address.DisplayName);
    SetAddressKey(Address);
}

void TAppAddress::AddressDisplayText(const std::string& AddrType, const std::string& EmailAddress, std::string& Text,
                                     int Flags) {
    // SMTP addresses normally appear bare, and other types keep their prefix, as in "FAX: 12".
    // Flags 3 on an SMTP address joe gives "<SMTP: joe>".
    Text = (Flags & 1) || !Rtl::SameText(AddrType, "SMTP") ? AddrType + ": " + EmailAddress : EmailAddress;
    if (Flags & 2) Text = "<" + Text + ">";
}

// ---- Storing

void TAppAddress::StoreAddress(TDbTables& Tables, TDbDataAddress& Address, TAppFolderType FolderType) {
    // The outcome depends on what is stored under the key. An unknown address is inserted, a
    // tentative one becomes final when the caller's is not tentative, and otherwise the stored
    // record is returned unchanged. In the last two cases the caller's Address, including its
    // FolderId, is replaced by the stored one.
    const uint8_t tentative = Address.Tentative;
    const uint8_t addressClass = Address.AddressClass;
    NormalizeAddress(Address);
    TDbDataAddress stored;
    stored.AddressKey = Address.AddressKey;
    if (!ReadAddressFixed(Tables, stored, MissingAllowed, BtrLockNone, BtrGetEqual, KeyAddressKey)) {
        if (Address.FolderId != 0) {
            TDbDataFolder folder;
            folder.FolderId = Address.FolderId;
            // A folder chosen by the caller must exist and be a name folder; the lock is taken
            // before the address is inserted into it.
            TAppFolder::ReadFolderFixedById(Tables, folder, MissingRaises, BtrLockRetry10s);
            if (!NameFolders.Contains(folder.FolderType)) Rtl::RaiseAssertion("Software error.");
        } else {
            MakeNameFolder(Tables, Address, FolderType);
        }
        TDbTable* addresses = Addresses(Tables);
        addresses->Insert(Address, KeyAddressId);
        addresses->CheckStatus();
        return;
    }
    if (stored.Tentative && tentative == 0) {
        // The lookup above took no lock and read only the fixed part. The full record is read
        // again here under a lock, so that RewriteAddress can write it whole.
        ReadAddressById(Tables, stored, MissingRaises, BtrLockRetry10s);
        stored.Tentative = 0;
        stored.AddressClass = addressClass;
        RewriteAddress(Tables, stored, KeyAddressId);
        TDbDataFolder folder;
        folder.FolderId = stored.FolderId;
        TAppFolder::ReadFolderById(Tables, folder, MissingRaises, BtrLockRetry10s);
        // A folder that is already shown is left alone, so the added event is posted only when a
        // tentative folder becomes visible.
        if (folder.NameState == nsTentative) {
            folder.NameState = nsShown;
            folder.NameClass = NameClassOf(folder.FolderType, false);
            folder.FolderType = FolderType;
            if (Tables.EventQueue) Tables.EventQueue->PostFolderEvent(QoEventFolderAdded, folder);
            TAppFolder::UpdateFolder(Tables, folder, KeyFolderId);
        }
        Address = stored;
        return;
    }
    ReadAddressById(Tables, stored, MissingRaises, BtrLockNone);
    Address = stored;
}

void TAppAddress::RewriteAddress(TDbTables& Tables, TDbDataAddress& Address, TDbKeyId KeyId) {
    TDbTable* addresses = Addresses(Tables);
    // Positions and locks through a separate record, since reading into Address would overwrite
    // the caller's changes before they are written.
    TDbDataAddress position;
    position.AddressId = Address.AddressId;
    ReadAddressFixed(Tables, position, MissingRaises, BtrLockRetry10s, BtrGetEqual, KeyAddressId);
    // A record that was read with its variable part is written whole, with its key made anew from
    // the current texts. One without it updates only the fixed part, and its key stays as it was.
    if (Address.HasVariable) {
        SetAddressKey(Address);
        addresses->Update(Address, KeyId);
    } else {
        addresses->UpdateFixed(Address, KeyId);
    }
    addresses->CheckStatus();
}

// ---- Moves

bool TAppAddress::HasPendingMove(TDbTables& Tables, uint32_t FolderId) {
    TDbTable* addresses = Addresses(Tables);
    TDbDataAddress address;
    address.FolderId = FolderId;
    // Looks in two directions. This walk finds marked addresses already filed in the folder; the
    // search after it uses the move target key and finds addresses marked for the folder wherever
    // they are filed.
    for (TBtrGetKind get = BtrGetGreaterOrEqual;; get = BtrGetNext) {
        addresses->ReadFixed(address, KeyAddressFolder, BtrLockNone, get);
        if (addresses->EndOrCheck() || address.FolderId != FolderId) break;
        if (address.MoveTargetId != 0) return true;
    }
    address.MoveTargetId = FolderId;
    addresses->ReadFixed(address, KeyAddressMoveTarget, BtrLockNone, BtrGetEqual);
    return !addresses->EndOrCheck();
}

void TAppAddress::CheckAddressMove(TDbTables& Tables, uint32_t TargetFolderId, uint32_t SourceFolderId,
                                   int32_t AddressId, TBtrLockMode Lock, TDbDataFolder& Target, TDbDataFolder& Source) {
    if (TargetFolderId == SourceFolderId) throw EQoError("The source and destination folders are the same.");
    Source.FolderId = SourceFolderId;
    TAppFolder::ReadFolderFixedById(Tables, Source, MissingRaises, Lock);
    if (!NameFolders.Contains(Source.FolderType)) throw EQoError("Source folder is not a name or mailing list folder.");
    Target.FolderId = TargetFolderId;
    TAppFolder::ReadFolderFixedById(Tables, Target, MissingRaises, Lock);
    if (!NameFolders.Contains(Target.FolderType))
        throw EQoError("Destination folder is not a name or mailing list folder.");
    // AddressId -1 stands for the whole folder, and these two folder types accept single addresses
    // only.
    if ((Target.FolderType == ftMyAddresses || Target.FolderType == ftMiscBulkMail) && AddressId == -1)
        throw EQoError(
            "Please use the Move Address button on the Name Properties form to move addresses to this folder.");
}

void TAppAddress::MoveFolderAddresses(TDbTables& Tables, const TDbDataFolder& Target, uint32_t SourceFolderId,
                                      int32_t AddressId, std::vector<int32_t>& Remaining) {
    TDbTable* addresses = Addresses(Tables);
    TDbDataAddress address;
    address.FolderId = SourceFolderId;
    address.AddressId = 0;
    while (true) {
        // Searches by folder and address number for the next greater entry. A skipped address
        // stays in the record and is passed by the next search; its number goes to Remaining,
        // which later decides whether a message keeps its shortcut in the source folder.
        addresses->ReadFixed(address, KeyAddressFolder, BtrLockRetry10s, BtrGetGreater);
        if (addresses->EndOrCheck() || address.FolderId != SourceFolderId) break;
        if (AddressId != -1 && static_cast<int32_t>(address.AddressId) != AddressId) {
            Remaining.push_back(static_cast<int32_t>(address.AddressId));
            continue;
        }
        // The mark stays until the messages are filed again: a stop in between is found.
        address.FolderId = Target.FolderId;
        address.MoveTargetId = Target.FolderId;
        address.AddressClass = Target.FolderType == ftMyAddresses ? acOwn : acCorrespondent;
        addresses->UpdateFixed(address, KeyAddressId);
        addresses->CheckStatus();
        // The update moved the record to the target folder. Putting the source folder back makes
        // the next search go on behind this address number within the source; otherwise the walk
        // would continue in the target folder and end early.
        address.FolderId = SourceFolderId;
    }
}

int32_t TAppAddress::MoveOneAddress(TDbTables& Tables, const TDbDataFolder& Target, const std::string& AddrType,
                                    const std::string& EmailAddress, int32_t AddressId) {
    TDbDataAddress address;
    bool found;
    // A positive number selects the record directly, otherwise type and address text do. A missing
    // address is not an error here: it is stored new in the target folder.
    if (AddressId > 0) {
        address.AddressId = static_cast<uint32_t>(AddressId);
        found = ReadAddressById(Tables, address, MissingAllowed, BtrLockRetry10s);
    } else {
        address.AddrType = AddrType;
        address.EmailAddress = EmailAddress;
        found = ReadAddressByKey(Tables, address, MissingAllowed, BtrLockRetry10s);
    }
    address.FolderId = Target.FolderId;
    address.MoveTargetId = Target.FolderId;
    switch (Target.FolderType) {
        case ftMyAddresses: address.AddressClass = acOwn; break;
        case ftCorrespondent: address.AddressClass = acCorrespondent; break;
        default: address.AddressClass = acBulkSender; break;
    }
    if (!found) {
        address.AddressId = 0;
        // The lookup by key may have normalised these texts, and the lookup by number never set
        // them, so the caller's values are put in before storing.
        address.AddrType = AddrType;
        address.EmailAddress = EmailAddress;
        StoreAddress(Tables, address, Target.FolderType);
    } else {
        RewriteAddress(Tables, address, KeyAddressId);
    }
    return static_cast<int32_t>(address.AddressId);
}

void TAppAddress::ClearMoveTargets(TDbTables& Tables, uint32_t TargetFolderId) {
    TDbTable* addresses = Addresses(Tables);
    TDbDataAddress address;
    while (true) {
        // The target is set again in each round because the record was just zeroed. Each update
        // takes one address out of this search, so the loop ends once no address carries the mark.
        address.MoveTargetId = TargetFolderId;
        addresses->ReadFixed(address, KeyAddressMoveTarget, BtrLockRetry10s, BtrGetEqual);
        if (addresses->EndOrCheck()) return;
        address.MoveTargetId = 0;
        addresses->UpdateFixed(address, KeyAddressId);
        addresses->CheckStatus();
    }
}

void TAppAddress::MoveFolderShortcuts(TDbTables& Tables, const std::vector<int32_t>& Remaining, uint32_t TargetFolderId,
                                      uint32_t SourceFolderId, int32_t AddressId) {
    // Limits how many shortcuts one transaction handles, at least 1 and 100 without a
    // configuration. With 100 and 250 shortcuts to handle, the transactions take 100, 100 and 50.
    const int batchSize =
        Tables.Configuration() ? std::max(1, Tables.Configuration()->TransactionMaximumSize->GetAsInteger()) : 100;
    TDbTable* shortcuts = Tables.Table(DbTableShortcut);
    TDbDataShortcut at;
    // The position and search kind live outside the transactions, so each batch goes on where the
    // last one stopped.
    at.FolderId = SourceFolderId;
    TBtrGetKind get = BtrGetGreaterOrEqual;
    bool more = true;
    while (more) {
        Atomically(Tables, [&] {
            // Both folders are read again under lock for each batch, because they were released by
            // the previous commit. They are passed to the shortcut calls and written once at the
            // end of the batch.
            TDbDataFolder source, target;
            source.FolderId = SourceFolderId;
            TAppFolder::ReadFolderFixedById(Tables, source, MissingRaises, BtrLockRetry10s);
            target.FolderId = TargetFolderId;
            TAppFolder::ReadFolderFixedById(Tables, target, MissingRaises, BtrLockRetry10s);
            source.UserChanged = target.UserChanged = Rtl::NowUtc();
            for (int done = 0; done < batchSize;) {
                TDbDataShortcut shortcut = at;
                shortcuts->Read(shortcut, KeyShortcutFolder, BtrLockRetry10s, get);
                if (shortcuts->EndOrCheck() || shortcut.FolderId != SourceFolderId) {
                    more = false;
                    break;
                }
                at = shortcut;
                // Searching by greater key does not need the previous shortcut to exist any
                // longer, which matters as it may be deleted below.
                get = BtrGetGreater;
                // These shortcuts stay where they are and do not count towards the batch.
                if (shortcut.Kind == 7 || shortcut.CatalogNumber != 0) continue;
                ++done;
                bool moves = AddressId == -1, stays = false;
                if (!moves) {
                    TDbDataDetail detail;
                    detail.MessageId = shortcut.MessageId;
                    if (!TAppMessage::ReadDetail(Tables, detail, MissingAllowed, BtrLockNone)) continue;
                    // Decides between moving and copying. If address 6 moves while 5 and 7 remain,
                    // a message naming only 6 loses its source shortcut and gets one in the
                    // target. A message naming 6 and 7 gets the target shortcut and keeps the
                    // source one, and a message without 6 is left alone.
                    std::set<int32_t> ids = DetailAddressIds(detail);
                    moves = ids.count(AddressId) > 0;
                    stays = std::any_of(Remaining.begin(), Remaining.end(), [&](int32_t id) { return ids.count(id); });
                }
                if (!moves) continue;
                TDbDataSummary summary;
                summary.MessageId = shortcut.MessageId;
                if (!stays) {
                    TDbDataShortcut position = shortcut;
                    TAppShortcut::ReadShortcutByKey(Tables, position, MissingRaises, BtrLockRetry10s);
                    TAppShortcut::DeleteShortcutRecord(Tables, position, source);
                }
                if (TAppMessage::ReadSummary(Tables, summary, MissingAllowed, BtrLockNone))
                    TAppShortcut::AddShortcutRecord(Tables, target, 0, nullptr, summary);
            }
            TAppFolder::UpdateFolder(Tables, source, KeyFolderId);
            TAppFolder::UpdateFolder(Tables, target, KeyFolderId);
        });
    }
}

void TAppAddress::ReprocessMessagesWithAddress(TDbTables& Tables, const std::string& AddrType,
                                               const std::string& EmailAddress, int32_t AddressId) {
    std::vector<uint32_t> messages;
    TDbTable* details = Tables.Table(DbTableDetail);
    TDbDataDetail detail;
    // Walks every detail record and only collects message numbers. Filing a message again writes
    // its detail, so doing that inside the walk would disturb the table position it depends on.
    for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
        details->Read(detail, KeyDetailMessage, BtrLockNone, get);
        if (details->EndOrCheck()) break;
        for (size_t list = 0; list < 5; ++list) {
            const std::string& encoded = detail.AddressLists[list];
            if ((AddressId > 0 && TSrvAddressList::EncodedContainsId(AddressId, encoded)) ||
                (!EmailAddress.empty() && TSrvAddressList::EncodedContains(AddrType, EmailAddress, encoded))) {
                messages.push_back(detail.MessageId);
                // One match is enough; leaving here keeps a message from being listed twice when
                // the address has several roles.
                break;
            }
        }
    }
    // Each message gets its own transaction, and one deleted since the walk is simply passed over.
    for (uint32_t id : messages) ReprocessMessageNames(Tables, id);
}

void TAppAddress::MoveAddress(TDbTables& Tables, bool Reprocess, bool DeleteSource, uint32_t TargetFolderId,
                              uint32_t SourceFolderId, const std::string& AddrType, const std::string& EmailAddress,
                              int32_t AddressId) {
    TDbDataFolder target, source;
    // Checks without locks first, so that a refused move fails before a transaction begins. The
    // check is repeated under lock inside it, since the folders may have changed in between.
    CheckAddressMove(Tables, TargetFolderId, SourceFolderId, AddressId, BtrLockNone, target, source);
    auto fixedName = [](uint8_t type) { return type == ftMyAddresses || type == ftMiscBulkMail; };
    // Chooses how messages follow the address. Filing them again is forced when the address is
    // given by text or when either folder is one of the two fixed name types. A whole-folder move
    // ignores this and moves the shortcuts.
    const bool reprocess = AddressId == 0 || Reprocess || fixedName(target.FolderType) || fixedName(source.FolderType);
    std::vector<int32_t> remaining;
    int32_t moved = AddressId;
    Atomically(Tables, [&] {
        CheckAddressMove(Tables, TargetFolderId, SourceFolderId, AddressId, BtrLockRetry10s, target, source);
        if (AddressId == -1) MoveFolderAddresses(Tables, target, SourceFolderId, -1, remaining);
        else if (reprocess) moved = MoveOneAddress(Tables, target, AddrType, EmailAddress, AddressId);
        else MoveFolderAddresses(Tables, target, SourceFolderId, AddressId, remaining);
    });
    SetActiveMove(Tables, true);
    if (reprocess && AddressId != -1) ReprocessMessagesWithAddress(Tables, AddrType, EmailAddress, moved);
    else MoveFolderShortcuts(Tables, remaining, TargetFolderId, SourceFolderId, AddressId);
    // The source folder can go only after its addresses and shortcuts have left it.
    if (AddressId == -1 && DeleteSource)
        Atomically(Tables, [&] { TAppFolder::DeleteFolder(Tables, SourceFolderId, MissingAllowed); });
    // Comes after all the work on messages, because a remaining mark is what HasPendingMove
    // reports as an unfinished move.
    Atomically(Tables, [&] { ClearMoveTargets(Tables, TargetFolderId); });
    SetActiveMove(Tables, false);
    if (TSrvNameCache* cache = Tables.NameCache()) {
        // Both folders changed, so their cached entries are dropped before the refresh event is
        // posted.
        cache->RemoveNameFolder(static_cast<int32_t>(TargetFolderId));
        cache->RemoveNameFolder(static_cast<int32_t>(SourceFolderId));
    }
    if (Tables.EventQueue) {
        TDbDataFolder refreshed;
        refreshed.FolderId = TargetFolderId;
        if (TAppFolder::ReadFolderFixedById(Tables, refreshed, MissingAllowed, BtrLockNone))
            Tables.EventQueue->PostFolderEvent(QoEventFolderRefresh, refreshed);
    }
}

// ---- Reprocessing

bool TAppAddress::ReprocessMessageNames(TDbTables& Tables, uint32_t MessageId) {
    TDbTransactionScope transaction(Tables);
    TDbDataDetail detail;
    detail.MessageId = MessageId;
    if (!TAppMessage::ReadDetail(Tables, detail, MissingAllowed, BtrLockRetry10s)) return false;
    TDbDataSummary summary;
    summary.MessageId = MessageId;
    TAppMessage::ReadSummary(Tables, summary, MissingRaises, BtrLockRetry10s);
    // Messages of other kinds count as done: nothing was written, so there is nothing to commit.
    if (!IsMailKind(summary.MessageKind)) return true;
    // Copies from before the address rules run. WriteMessage takes them as the previous state, and
    // the Unsorted comparison below needs the old flag.
    const TDbDataSummary previousSummary = summary;
    const TDbDataDetail previousDetail = detail;
    TAppMessageShortcuts shortcuts(Tables);
    // The existing names must be loaded before ApplyAddresses, which works on this list; Apply
    // then takes the result over for the summary.
    shortcuts.LoadExistingNames(MessageId);
    TSrvAddresses addresses(detail);
    TAppMessageAddress::ApplyAddresses(Tables, summary, shortcuts.List(), addresses, detail);
    shortcuts.Apply(summary);
    TAppMessage::WriteMessage(Tables, summary, &previousDetail, &previousSummary, KeyDetailMessage, detail,
                              KeySummaryMessage);
    if (summary.Unsorted != previousSummary.Unsorted) UpdateUnsortedFlags(Tables, summary);
    transaction.Commit();
    return true;
}

void TAppAddress::ReprocessFolderNames(TDbTables& Tables, const TAppReprocessProgress& Progress, uint32_t FolderId) {
    SetActiveMove(Tables, true);
    TDbDataFolder folder;
    folder.FolderId = FolderId;
    TAppFolder::ReadFolderFixedById(Tables, folder, MissingRaises, BtrLockNone);
    // The folder's shortcuts change as its messages are filed again: the messages are listed first.
    std::vector<uint32_t> messages;
    TDbTable* shortcuts = Tables.Table(DbTableShortcut);
    TDbDataShortcut shortcut;
    shortcut.FolderId = FolderId;
    for (TBtrGetKind get = BtrGetGreaterOrEqual;; get = BtrGetNext) {
        shortcuts->Read(shortcut, KeyShortcutFolder, BtrLockNone, get);
        if (shortcuts->EndOrCheck() || shortcut.FolderId != FolderId) break;
        // Takes only shortcuts with both numbers zero, leaving out those for a catalog or an
        // attachment.
        if (shortcut.CatalogNumber == 0 && shortcut.AttachNumber == 0) messages.push_back(shortcut.MessageId);
    }
    bool cancel = false;
    int done = 0;
    for (uint32_t id : messages) {
        ReprocessMessageNames(Tables, id);
        ++done;
        // The total is the folder's stored count, not the length of the list. With a count of 12
        // and 10 messages listed, the calls report 1 to 10 of 12, and the closing call below
        // reports 12 of 12.
        if (Progress) Progress(folder.MessageCount, done, cancel);
        if (cancel) break;
    }
    SetActiveMove(Tables, false);
    if (!cancel && Progress) Progress(folder.MessageCount, folder.MessageCount, cancel);
}

void TAppAddress::UpdateUnsortedFlags(TDbTables& Tables, const TDbDataSummary& Summary) {
    TDbTable* shortcuts = Tables.Table(DbTableShortcut);
    for (TDbDataShortcut& stored : TAppMessageShortcuts::StoredShortcuts(Tables, Summary.MessageId)) {
        if (stored.Unsorted == Summary.Unsorted) continue;
        TDbDataFolder folder;
        folder.FolderId = stored.FolderId;
        TAppFolder::ReadFolderFixedById(Tables, folder, MissingRaises, BtrLockRetry10s);
        TAppShortcut::ReadShortcutByKey(Tables, stored, MissingRaises, BtrLockRetry10s);
        // Counts the shortcut out with its old flag and in again with the new one. Changing the
        // flag before counting out would take it from the wrong counter.
        TAppFolder::CountShortcutOut(folder, stored);
        stored.Unsorted = Summary.Unsorted;
        TAppFolder::CountShortcutIn(folder, stored);
        shortcuts->Update(stored, KeyShortcutIdentity);
        shortcuts->CheckStatus();
        TAppFolder::UpdateFolder(Tables, folder, KeyFolderId);
    }
}
