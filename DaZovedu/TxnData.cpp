/*
 * Turns catalog records into the result objects that transactions hand to their callers. The
 * SetFrom methods build entry ids from record numbers, copy the plain values and format some of
 * the texts, for which two hooks can be installed; these are global and guarded by one lock. Free
 * functions reduce a message summary to display codes and tell whether two states of a message
 * differ. Folders also get a fixed order, and a summary can take over another's texts without
 * copying them.
 */
#include "TxnData.h"

#include "AppFolderTypes.h"
#include "AppMessage.h"
#include "BtrCatalogTable.h"

#include "RtlCollation.h"
#include "RtlText.h"

#include <mutex>

namespace {

std::mutex gHookLock;
TTxnFolderDisplayName gFolderDisplayName;
TTxnAddressFormatter gAddressFormatter;

constexpr uint8_t kEidFolder = 2;
constexpr uint8_t kEidAddress = 3;
constexpr uint8_t kEidSource = 8;

// The hook is copied under the lock and called outside it, so a hook that installs another one
// does not deadlock. With none set, the stored name is shown.
std::u16string FolderDisplayName(const TDbDataFolder& folder, const std::string& nameFormat) {
    TTxnFolderDisplayName hook;
    {
        std::lock_guard<std::mutex> guard(gHookLock);
        hook = gFolderDisplayName;
    }
    return hook ? hook(folder, nameFormat) : folder.Name;
}

// A folder's number goes into the first key; addresses and sources put theirs into the third, with
// zeros before it.
TrQoEid FolderEid(uint32_t folderId, int16_t version, const Rtl::TGUID& catalog) {
    TrQoEid eid;
    MakeEid(kEidFolder, version, catalog, eid, {static_cast<int32_t>(folderId)});
    return eid;
}

}  // namespace

// An empty function brings back the default, the folder's stored name.
void SetTxnFolderDisplayName(TTxnFolderDisplayName displayName) {
    std::lock_guard<std::mutex> guard(gHookLock);
    gFolderDisplayName = std::move(displayName);
}

void SetTxnAddressFormatter(TTxnAddressFormatter formatter) {
    std::lock_guard<std::mutex> guard(gHookLock);
    gAddressFormatter = std::move(formatter);
}

TTxnAddressFormatter TxnAddressFormatter() {
    std::lock_guard<std::mutex> guard(gHookLock);
    return gAddressFormatter;
}

void TTxnDataFolder::SetFrom(const TDbDataFolder& folder, const Rtl::TGUID& catalog, const std::string& nameFormat) {
    FolderEid = ::FolderEid(folder.FolderId, folder.Version, catalog);
    ParentEid = ::FolderEid(folder.ParentId, 0, catalog);
    HasTexts = folder.HasVariable;
    static_cast<TDbFolderValues&>(*this) = folder;
    ChildCount = 0;
    // Cleared before the early return below, so that an object used again does not keep the texts
    // of its last folder.
    DisplayName.clear();
    OrderText.clear();
    AttachName.clear();
    StoreId.clear();
    FolderEntryId.clear();
    if (!folder.HasVariable) return;
    DisplayName = FolderDisplayName(folder, nameFormat);
    OrderText = folder.OrderText;
    StoreId = folder.StoreId;
    FolderEntryId = folder.FolderEntryId;
    if (folder.FolderType == ftAttach) AttachName = Rtl::Utf16ToUtf8(folder.Name);
}

// When the other has no texts, this object keeps its own and leaves HasTexts as it was, so taking
// over the fixed values does not wipe them.
void TTxnDataFolder::Assign(const TTxnDataFolder& other) {
    FolderEid = other.FolderEid;
    ParentEid = other.ParentEid;
    static_cast<TDbFolderValues&>(*this) = other;
    if (other.HasTexts) {
        HasTexts = true;
        DisplayName = other.DisplayName;
        OrderText = other.OrderText;
        AttachName = other.AttachName;
        StoreId = other.StoreId;
        FolderEntryId = other.FolderEntryId;
    }
}

// Lower ranks come first, and a root stands ahead of what belongs to it, as 20 for ftDateRoot
// before 21 to 26. The types from ftSyncRoot to ftLocalUser share 31, right after ftMyFoldersRoot;
// any other type gets 0 and sorts to the front.
int TTxnDataFolder::FolderRank(TAppFolderType folderType) {
    switch (folderType) {
        case ftToDoRoot: return 10;
        case ftDoNow: return 11;
        case ftDoLater: return 12;
        case ftToDoUser: return 13;
        case ftDateRoot: return 20;
        case ftNewSince: return 21;
        case ftToday: return 22;
        case ftYesterday: return 23;
        case ftThisWeek: return 24;
        case ftLastWeek: return 25;
        case ftMonth: return 26;
        case ftMyFoldersRoot: return 30;
        case ftNameRoot: return 35;
        case ftMyAddresses: return 36;
        case ftCorrespondent: return 37;
        case ftMiscBulkMail: return 38;
        case ftBulkMail: return 39;
        case ftAttachRoot: return 44;
        case ftAttachAll: return 45;
        case ftEmbeddedMessage: return 46;
        case ftAttach: return 47;
        case ftSearchRoot: return 50;
        case ftSavedSearch: return 51;
        default: return folderType >= ftSyncRoot && folderType <= ftLocalUser ? 31 : 0;
    }
}

int TTxnDataFolder::Compare(const TTxnDataFolder& a, const TTxnDataFolder& b) {
    // A favourite moves up by one rank: an ftCorrespondent goes from 37 to 36 and ties with
    // ftMyAddresses, so the order text and then the name decide between them.
    int rankA = FolderRank(a.FolderType) - (a.NameState == nsFavourite ? 1 : 0);
    int rankB = FolderRank(b.FolderType) - (b.NameState == nsFavourite ? 1 : 0);
    if (rankA != rankB) return rankA < rankB ? -1 : 1;
    int order = CompareUserText(Rtl::Utf8ToUtf16(a.OrderText), Rtl::Utf8ToUtf16(b.OrderText));
    if (order != 0) return order;
    return CompareUserText(a.DisplayName, b.DisplayName);
}

int TTxnDataFolder::CompareUserText(std::u16string_view a, std::u16string_view b) {
    // Most order texts are equal (empty); they need no collator.
    if (a == b) return 0;
    return Rtl::CompareUserText(a, b);
}

void TTxnDataFolderDetail::SetFrom(const TDbDataFolder& folder, const Rtl::TGUID& catalog,
                                   const std::string& nameFormat) {
    TTxnDataFolder::SetFrom(folder, catalog, nameFormat);
    static_cast<TDbFolderDetailValues&>(*this) = folder;
    ZeroFlag = 0;
    // Taken whether or not the record has its variable part, unlike StoreId and FolderEntryId in
    // the base.
    DetailUserChanged = folder.UserChanged;
    DetailStoreId = folder.StoreId;
    DetailFolderEntryId = folder.FolderEntryId;
}

// Folder numbers up to kLastDefaultFolderId give the plain codes, higher ones the user codes; 0
// means no to-do folder at all.
TTxnDisplayCode ToDoCode(const TDbDataSummary& s) {
    if (s.ToDoFolderId == 0) return dcNone;
    if (s.ToDoFolderId > kLastDefaultFolderId) return s.ToDoMark == 1 ? dcUserToDoMarked : dcUserToDo;
    return s.ToDoMark == 1 ? dcToDoMarked : dcToDo;
}

// The first condition that holds decides, so an unread message that was replied to shows as
// unread. For mkMdn, report kinds 1 to 5 map onto five codes in a row, kind 3 giving
// dcDeliveryReport + 2, so those enum values have to stay together in this order.
TTxnDisplayCode StateCode(const TDbDataSummary& s) {
    if (s.MessageKind == mkMdn) {
        if (s.ReportKind < 1 || s.ReportKind > 5) return dcNone;
        return static_cast<TTxnDisplayCode>(dcDeliveryReport + s.ReportKind - 1);
    }
    if (s.Submitted) return dcSubmitted;
    if (s.Unsent) return dcUnsent;
    if (s.Unread) return dcUnread;
    if (s.Replied && s.Forwarded) return dcRepliedForwarded;
    if (s.Replied) return dcReplied;
    if (s.Forwarded) return dcForwarded;
    return dcRead;
}

TTxnDisplayCode FlagCode(const TDbDataSummary& s) {
    return s.Tag == 1 ? dcFollowUpSet : s.Tag == 2 ? dcFollowUpCleared : dcNone;
}
TTxnDisplayCode KeepCode(const TDbDataSummary& s) { return s.Keep ? dcKeep : dcNone; }
TTxnDisplayCode ImportanceCode(const TDbDataSummary& s) { return s.HasAttachments ? dcAttachment : dcNone; }

bool TextsDiffer(const TDbDataSummary& a, const TDbDataSummary& b) {
    return a.AddressIds != b.AddressIds || a.NameText != b.NameText || a.RepresentingText != b.RepresentingText ||
           a.Subject != b.Subject || a.EntryId != b.EntryId || a.FolderEntryId != b.FolderEntryId ||
           a.TagText != b.TagText;
}

bool DetailDiffers(const TDbDataSummary& previousSummary, const TDbDataDetail& previousDetail,
                   const TDbDataSummary& summary, const TDbDataDetail& detail) {
    for (size_t i = 0; i < 5; ++i)
        if (previousDetail.AddressLists[i] != detail.AddressLists[i]) return true;
    // The body is compared by its size and CRC-32, not by its text.
    return previousSummary.Subject != summary.Subject || previousSummary.FolderEntryId != summary.FolderEntryId ||
           previousDetail.BodySize != detail.BodySize || previousSummary.BodyCrc32 != summary.BodyCrc32;
}

void TTxnDataSummary::SetFrom(const TDbDataSummary& s) {
    // SummaryEid has to be filled before this call, as its catalog goes into the source's entry
    // id.
    MakeEid(kEidSource, 0, SummaryEid.Catalog, SourceEid, {0, 0, static_cast<int32_t>(s.SourceNumber)});
    ToDoCode = ::ToDoCode(s);
    StateCode = ::StateCode(s);
    FlagCode = ::FlagCode(s);
    KeepCode = ::KeepCode(s);
    AttachmentCode = ::ImportanceCode(s);
    MessageKind = s.MessageKind;
    Archived = s.Archived;
    Direction = s.Direction;
    Recycled = s.Recycled;
    Unread = s.Unread;
    Submitted = s.Submitted;
    Tag = s.Tag;
    Keep = s.Keep;
    HasAttachments = s.HasAttachments;
    Unsorted = s.Unsorted;
    DueDate = s.DueDate;
    ToDoMark = s.ToDoMark;
    Date = s.Date;
    TotalSize = s.TotalSize;
    SubjectPrefixLength = s.SubjectPrefixLength;
}

void TTxnDataSummary::TakeFrom(TTxnDataSummary& other) {
    SummaryEid = other.SummaryEid;
    SourceEid = other.SourceEid;
    SortKey = other.SortKey;
    AssignDisplay(other);
    // The blocks change hands, so freeing the other frees this one's old block.
    std::swap(TextBlock, other.TextBlock);
    // FOwnTexts holds the buffers that SetWideText points Texts into, so the two have to change
    // hands together; the swap leaves the buffers at their addresses.
    std::swap(FOwnTexts, other.FOwnTexts);
    std::swap(Texts, other.Texts);
    AddressCount = other.AddressCount;
    FHasSubject = false;
}

// Decoded on first use and then kept. The reference is to the cache, so its text changes once the
// subject is set and asked for again.
const std::u16string& TTxnDataSummary::Subject() {
    if (!FHasSubject) {
        FSubject = WideText(dtSubject);
        FHasSubject = true;
    }
    return FSubject;
}

void TTxnDataSummary::SetWideText(TDbDisplayText text, const std::u16string& value) {
    const std::string bytes = DbWideSlot(value);
    // One byte more than the text holds a closing zero that the view leaves out: 6 bytes take a
    // buffer of 7.
    auto own = std::make_unique<char[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), own.get());
    own[bytes.size()] = '\0';
    // The view is turned to the new buffer before the next line frees the old one.
    Texts[text] = std::string_view(own.get(), bytes.size());
    FOwnTexts[text] = std::move(own);
    if (text == dtSubject) FHasSubject = false;
}

// Entry ids, sort key and texts are left out; TakeFrom adds them. A display field added to SetFrom
// has to be copied here too, or TakeFrom loses it.
void TTxnDataSummary::AssignDisplay(const TTxnDataSummary& other) {
    ToDoCode = other.ToDoCode;
    StateCode = other.StateCode;
    FlagCode = other.FlagCode;
    KeepCode = other.KeepCode;
    AttachmentCode = other.AttachmentCode;
    MessageKind = other.MessageKind;
    Archived = other.Archived;
    Direction = other.Direction;
    Recycled = other.Recycled;
    Unread = other.Unread;
    Submitted = other.Submitted;
    Tag = other.Tag;
    Keep = other.Keep;
    HasAttachments = other.HasAttachments;
    Unsorted = other.Unsorted;
    DueDate = other.DueDate;
    ToDoMark = other.ToDoMark;
    Date = other.Date;
    TotalSize = other.TotalSize;
    AttachKind = other.AttachKind;
    SubjectPrefixLength = other.SubjectPrefixLength;
}

void TTxnDataAddress::SetFrom(const TDbDataAddress& a, const Rtl::TGUID& catalog, int formatChoice) {
    MakeEid(kEidAddress, 0, catalog, AddressEid, {0, 0, static_cast<int32_t>(a.AddressId)});
    NameFolderEid = FolderEid(a.FolderId, 0, catalog);
    MoveTargetEid = FolderEid(a.MoveTargetId, 0, catalog);
    TTxnAddressFormatter formatter = TxnAddressFormatter();
    FormattedName = formatter ? formatter(a.AddrType, a.EmailAddress, formatChoice) : a.EmailAddress;
    AddressClass = a.AddressClass;
    AddrType = a.AddrType;
    EmailAddress = a.EmailAddress;
    DisplayName = Rtl::Utf16ToUtf8(a.DisplayName);
}

void TTxnDataSource::SetFrom(const TDbDataSource& s, const Rtl::TGUID& catalog) {
    MakeEid(kEidSource, s.Version, catalog, SourceEid, {0, 0, static_cast<int32_t>(s.SourceNumber)});
    DriverType = s.DriverType;
    OpenFlag = s.OpenFlag;
    SourceFlag1 = s.SourceFlag1;
    SourceFlag2 = s.SourceFlag2;
    SourceFlag3 = s.SourceFlag3;
    Name = s.Name;
    StoreIdentity = s.StoreIdentity;
    StoreEntryId = s.StoreEntryId;
    RootFolderEid = FolderEid(s.RootFolderId, 0, catalog);
    InboxFolderEid = FolderEid(s.InboxFolderId, 0, catalog);
    RecycleFolderEid = FolderEid(s.RecycleFolderId, 0, catalog);
}

// The source number, the version and the folder numbers are not copied, so the record keeps those
// it had.
void TTxnDataSource::AssignTo(TDbDataSource& s) const {
    s.DriverType = DriverType;
    s.OpenFlag = OpenFlag;
    s.SourceFlag1 = SourceFlag1;
    s.SourceFlag2 = SourceFlag2;
    s.SourceFlag3 = SourceFlag3;
    s.Name = Name;
    s.StoreIdentity = StoreIdentity;
    s.StoreEntryId = StoreEntryId;
}
