#pragma once
// Client-side copies of catalog records: what transactions hand to the client and what events
// carry, identified by entry ids instead of record numbers.

#include "BtrTableSummary.h"
#include "DbDataRecords.h"
#include "QoUtils.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TTxnData {
public:
    virtual ~TTxnData() = default;
};

// The folder rules' display name of a folder record; until they are installed, the record's name.
using TTxnFolderDisplayName = std::function<std::u16string(const TDbDataFolder& folder, const std::string& nameFormat)>;
void SetTxnFolderDisplayName(TTxnFolderDisplayName displayName);

// The folder record's values as stored (TDbFolderValues), with entry ids for its numbers.
class TTxnDataFolder : public TTxnData, public TDbFolderValues {
public:
    TrQoEid FolderEid;
    TrQoEid ParentEid;
    bool HasTexts = false;
    std::u16string DisplayName;
    std::string OrderText;
    // For attachment-type folders only: the name as single-byte text.
    std::string AttachName;
    std::string StoreId;
    std::string FolderEntryId;
    int32_t ChildCount = 0;

    virtual void SetFrom(const TDbDataFolder& folder, const Rtl::TGUID& catalog, const std::string& nameFormat);
    void Assign(const TTxnDataFolder& other);
    // The client's folder order: rank of the folder type, then the order text, then the name.
    static int Compare(const TTxnDataFolder& a, const TTxnDataFolder& b);
    // Two texts in the user's language's order, ignoring case: how folder names sort.
    static int CompareUserText(std::u16string_view a, std::u16string_view b);
    static int FolderRank(TAppFolderType folderType);
};

class TTxnDataFolderDetail : public TTxnDataFolder, public TDbFolderDetailValues {
public:
    uint8_t ZeroFlag = 0;
    double DetailUserChanged = 0;
    std::string DetailStoreId;
    std::string DetailFolderEntryId;

    void SetFrom(const TDbDataFolder& folder, const Rtl::TGUID& catalog, const std::string& nameFormat) override;
};

// The display codes of a summary: the numbers of the client's icons. The to-do codes tell the default
// to-do folders from the user's, each with and without its mark.
enum TTxnDisplayCode : uint8_t {
    dcKeep = 1,
    dcUnsent = 3,
    dcSubmitted = 4,
    dcUnread = 5,
    dcRead = 6,
    dcReplied = 7,
    dcForwarded = 8,
    dcRepliedForwarded = 9,
    // One for each report kind 1 to 5, in their order.
    dcDeliveryReport = 10,
    dcNonDeliveryReport = 11,
    dcReadReport = 12,
    dcNonReadReport = 13,
    dcOtherReport = 14,
    dcAttachment = 16,
    dcToDoMarked = 18,
    dcToDo = 19,
    dcUserToDoMarked = 20,
    dcUserToDo = 21,
    dcFollowUpSet = 23,
    dcFollowUpCleared = 24,
    // No icon.
    dcNone = 25,
};

TTxnDisplayCode ToDoCode(const TDbDataSummary& summary);
TTxnDisplayCode StateCode(const TDbDataSummary& summary);
TTxnDisplayCode FlagCode(const TDbDataSummary& summary);
TTxnDisplayCode KeepCode(const TDbDataSummary& summary);
TTxnDisplayCode ImportanceCode(const TDbDataSummary& summary);

// Any of the texts the summary list shows differs.
bool TextsDiffer(const TDbDataSummary& a, const TDbDataSummary& b);
// Any of the detail's correspondents, subject, folder entry id, body size or body checksum differs.
bool DetailDiffers(const TDbDataSummary& previousSummary, const TDbDataDetail& previousDetail,
                   const TDbDataSummary& summary, const TDbDataDetail& detail);

// What the summary list shows of a message: its codes, flags and values, and the texts that the
// summary table's display read puts into its text block.
class TTxnDataSummary : public TDbSummaryDisplay, public TTxnData {
public:
    TrQoEid SourceEid;
    TDbKey16 SortKey{};
    TTxnDisplayCode ToDoCode = dcNone, StateCode = dcNone, FlagCode = dcNone, KeepCode = dcNone,
                    AttachmentCode = dcNone;
    uint8_t MessageKind = 0, Archived = 0, Direction = 0, Recycled = 0, Unread = 0, Submitted = 0, Tag = 0, Keep = 0,
            HasAttachments = 0, Unsorted = 0;
    double DueDate = 0;
    uint8_t ToDoMark = 0;
    double Date = 0;
    uint32_t TotalSize = 0;
    int16_t SubjectPrefixLength = 0;
    // For the shortcut of an attachment: the attachment's kind (its size is the total size).
    uint8_t AttachKind = 0;

    void SetFrom(const TDbDataSummary& summary) override;
    // Takes over the other's values, texts and text block; the other is left with this one's block.
    void TakeFrom(TTxnDataSummary& other);
    // Codes, flags and values only.
    void AssignDisplay(const TTxnDataSummary& other);
    std::string GetEntryId() const { return std::string(Texts[dtEntryId]); }
    // Made from the text block on first use.
    const std::u16string& Subject();
    // Puts a wide text of its own in place of the one the display read gave (name or subject).
    void SetWideText(TDbDisplayText text, const std::u16string& value);

private:
    std::u16string FSubject;
    bool FHasSubject = false;
    // The texts set in place of the block's, as the block keeps them.
    std::array<std::unique_ptr<char[]>, dtCount> FOwnTexts;
};

// Formats an address for the client as the address rules do; until they are installed, the address.
using TTxnAddressFormatter =
    std::function<std::string(const std::string& addrType, const std::string& emailAddress, int formatChoice)>;
void SetTxnAddressFormatter(TTxnAddressFormatter formatter);
// The installed formatter; none until the address rules install theirs.
TTxnAddressFormatter TxnAddressFormatter();

class TTxnDataAddress : public TTxnData {
public:
    TrQoEid AddressEid;
    TrQoEid NameFolderEid;
    TrQoEid MoveTargetEid;
    std::string FormattedName;
    uint8_t AddressClass = 0;
    std::string AddrType;
    std::string EmailAddress;
    std::string DisplayName;

    void SetFrom(const TDbDataAddress& address, const Rtl::TGUID& catalog, int formatChoice);
};

class TTxnDataSource : public TTxnData {
public:
    TrQoEid SourceEid;
    uint8_t DriverType = 0;
    uint8_t OpenFlag = 0;
    uint8_t SourceFlag1 = 0, SourceFlag2 = 0, SourceFlag3 = 0;
    std::string Name;
    std::string StoreIdentity;
    std::string StoreEntryId;
    TrQoEid RootFolderEid;
    TrQoEid InboxFolderEid;
    TrQoEid RecycleFolderEid;

    void SetFrom(const TDbDataSource& source, const Rtl::TGUID& catalog);
    void AssignTo(TDbDataSource& source) const;
};

class TTxnDataAttach : public TTxnData {
public:
    uint8_t Kind = 0;
    uint32_t Size = 0;
    std::string MediaType;
    std::string MediaSubtype;
    std::string ThirdName;
    std::string Name;
    std::string FileName;
    std::string Reference;
};
