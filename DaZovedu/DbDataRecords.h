#pragma once
// The record objects of the catalog files: one member per stored field, integers and bytes
// as stored, date-times as day-count doubles, keys as byte arrays, single-byte texts as strings and
// wide texts as wide strings.

#include "AppFolderTypes.h"
#include "DbData.h"
#include "JubTimestamp.h"
#include "MemoryStream.h"
#include "RtlGuid.h"

#include <array>
#include <cstdint>
#include <string>

using TDbKey16 = std::array<uint8_t, 16>;
using TDbKey48 = std::array<uint8_t, 48>;

class TDbDataAddress : public TDbData {
public:
    uint32_t AddressId = 0;
    uint32_t FolderId = 0;
    uint32_t MoveTargetId = 0;
    TDbKey48 AddressKey{};
    uint32_t Value60 = 0;
    uint32_t Value64 = 0;
    uint8_t AddressClass = 0;
    uint8_t Tentative = 0;
    uint8_t Flag70 = 0;
    uint8_t Flag71 = 0;
    uint32_t Value86 = 0;

    std::string AddrType;
    std::string EmailAddress;
    std::u16string DisplayName;
};

class TDbDataAttach : public TDbData {
public:
    uint32_t MessageId = 0;
    int16_t AttachNumber = 0;
    uint32_t AttachValue8 = 0;
    uint8_t AttachFlag = 0;
    uint8_t AttachKind = 0;
    uint32_t AttachValue22 = 0;
    uint32_t Size = 0;
    int32_t EmbeddedMessageId = 0;

    std::string MediaType;
    std::string MediaSubtype;
    std::string ThirdName;
    std::string Name;
    std::string FileName;
    std::string Reference;
    std::string FurtherText;
};

class TDbDataCatalog : public TDbData {
public:
    uint32_t CatalogNumber = 0;
    Rtl::TGUID CatalogGuid;
};

class TDbDataContent : public TDbData {
public:
    uint32_t MessageId = 0;
    int16_t Part = 0;
    uint32_t ContentId = 0;
    double CreatedTime = 0;
    uint32_t Crc = 0;
    // The content's length, which is the length of the record's variable part.
    uint32_t Length = 0;

    // The chunk being appended or read (not owned).
    void* ChunkAddress = nullptr;
};

class TDbDataDetail : public TDbData {
public:
    uint32_t MessageId = 0;
    int16_t Version = 0;
    uint32_t ReportTagKey = 0;
    uint8_t Category = 0;
    uint8_t PurgePending = 0;
    uint8_t MessageKind = 0;
    uint8_t Archived = 0;
    uint8_t NoSortKey = 0;
    TJubTimestamp Sent;
    TJubTimestamp Received;
    double CreatedTime = 0;
    double UpdatedTime = 0;
    uint32_t BodySize = 0;
    uint32_t AttachSize = 0;
    int16_t AttachCount = 0;

    // The encoded address lists 1 to 6.
    std::array<std::string, 6> AddressLists;
    std::string HeaderText5;
    std::string Subject;
    std::string SubjectCharset;
    std::string ModifiedSubject;
    std::string ModifiedSubjectCharset;
    std::string ReportTag;
    std::string HeaderText13;
    // The text that an associated item keeps in its summary instead.
    std::string ExtraText;
    std::string RecycledShortcuts;
    std::u16string IndexedWords;
    // When set, its bytes up to its position are written as the indexed words (not owned).
    const TMemoryStream* WordStream = nullptr;
};

// The stored folder values that the client's copy of a folder holds as they are (TTxnDataFolder).
struct TDbFolderValues {
    TAppFolderType FolderType = ftNone;
    uint8_t FolderKind = 0;
    uint8_t Hot = 0;
    TAppNameClass NameClass = ncNone;
    uint8_t SearchFilled = 0;
    TAppNameState NameState = nsShown;
    uint8_t FolderByte78 = 0;
    uint8_t ShortcutOrder = 0;
    uint8_t SortDirection = 0;
    double UserChanged = 0;
    int32_t MessageCount = 0;
    int32_t UnreadCount = 0;
    int32_t SortedCount = 0;
    int32_t SortedUnreadCount = 0;
    int32_t OtherCount = 0;

    bool operator==(const TDbFolderValues&) const = default;
};

// The stored folder values that the client's detail copy adds as they are (TTxnDataFolderDetail).
struct TDbFolderDetailValues {
    double NewestDate = 0;
    uint16_t NameNumber = 0;
    std::string Text1;
    std::string Text2;
    std::string Text3;
    std::u16string First;
    std::u16string Middle;
    std::u16string Last;
    std::u16string Title;
    std::u16string Suffix;
    std::u16string Other;

    bool operator==(const TDbFolderDetailValues&) const = default;
};

class TDbDataFolder : public TDbData, public TDbFolderValues, public TDbFolderDetailValues {
public:
    uint32_t FolderId = 0;
    int16_t Version = 0;
    uint32_t ParentId = 0;
    TDbKey48 NameKey{};
    uint32_t EntryIdKey = 0;
    // The type a recycled folder takes back when restored; ftNone outside the recycle bin.
    TAppFolderType PreRecycleType = ftNone;
    uint8_t EntryIdKind = 0;
    uint8_t DeleteWhenEmpty = 0;
    double ResetTime = 0;
    int16_t FolderValue108 = 0;

    std::u16string Name;
    std::string StoreId;
    std::string FolderEntryId;
    std::string SummaryNameFormat;
    std::string OrderText;
};

class TDbDataIndexXref : public TDbData {
public:
    uint32_t IndexId = 0;
    uint32_t MessageId = 0;
    uint32_t SourceNumber = 0;
    double FreedTime = 0;
    std::array<uint8_t, kJubTimestampKeySize> DateKey{};
};

class TDbDataShortcut : public TDbData {
public:
    uint16_t CatalogNumber = 0;
    uint32_t MessageId = 0;
    uint16_t AttachNumber = 0;
    uint32_t FolderId = 0;
    uint32_t IndexId = 0;
    uint32_t DueTime = 0;
    TDbKey16 SortKey{};
    uint8_t SortKind = 0;
    uint8_t Kind = 0;
    uint8_t Unsorted = 0;
    bool Unread = false;
    bool Manual = false;
};

class TDbDataSource : public TDbData {
public:
    uint32_t SourceNumber = 0;
    int16_t Version = 0;
    TDbKey16 StoreKey{};
    uint8_t DriverType = 0;
    uint8_t OpenFlag = 0;
    uint8_t SourceFlag1 = 0;
    uint8_t SourceFlag2 = 0;
    uint8_t SourceFlag3 = 0;
    uint32_t RootFolderId = 0;
    uint32_t InboxFolderId = 0;
    uint32_t RecycleFolderId = 0;

    std::string Name;
    std::string StoreIdentity;
    std::string StoreEntryId;
};

class TDbDataSummary : public TDbData {
public:
    uint32_t MessageId = 0;
    uint32_t IndexId = 0;
    uint32_t SourceNumber = 0;
    uint32_t EntryIdKey = 0;
    uint32_t BodyInfoCrc = 0;
    uint32_t MessageIdKey = 0;
    uint32_t ParentKey = 0;
    uint8_t Category = 0;
    uint8_t ReportKind = 0;
    uint8_t MessageKind = 0;
    uint8_t Archived = 0;
    uint8_t EntryIdKind = 0;
    uint8_t SummaryByte33 = 0;
    uint8_t Direction = 0;
    uint8_t NoSortKey = 0;
    uint8_t Recycled = 0;
    uint8_t Modified = 0;
    uint8_t Unread = 0;
    uint8_t Unsent = 0;
    uint8_t Submitted = 0;
    uint8_t Replied = 0;
    uint8_t Forwarded = 0;
    uint8_t Priority = 0;
    uint8_t Importance = 0;
    uint8_t Sensitivity = 0;
    uint8_t Tag = 0;
    uint8_t SummaryByte47 = 0;
    uint8_t Keep = 0;
    uint8_t HasAttachments = 0;
    uint8_t Unsorted = 0;
    uint8_t WordsTruncated = 0;
    uint32_t HomeFolderId = 0;
    uint32_t ToDoFolderId = 0;
    double DueDate = 0;
    uint8_t ToDoMark = 0;
    uint16_t SummaryByte78 = 0;
    double SentDate = 0;
    double Date = 0;
    TDbKey16 ModifyTime{};
    uint32_t SummaryValue112 = 0;
    uint32_t SummaryValue116 = 0;
    double PassTime = 0;
    uint32_t TotalSize = 0;
    int16_t SubjectPrefixLength = 0;
    uint32_t BodyCrc32 = 0;
    uint32_t AttachInfoCrc = 0;

    // Address numbers, 4 bytes each.
    std::string AddressIds;
    std::u16string NameText;
    std::u16string RepresentingText;
    std::u16string Subject;
    std::string EntryId;
    std::string FolderEntryId;
    std::u16string TagText;
    std::string MessageClass;
    // Kept here only for associated items; other messages keep it in their detail.
    std::string ExtraText;
    std::string Keywords;
    std::string KeywordsCharset;
    std::string ParentEntryId;
    std::string FurtherText;
    std::string InternetMessageId;
    // The folder paths of a message filed in several folders, each after a kFolderPathSeparator.
    std::string FolderPath;
    std::string BodyInfoText;
};
inline constexpr char kFolderPathSeparator = '\x02';

// The stored header of a posting bitmap.
struct TSeBitmapHeader {
    int32_t BitCount = 0;
    // Negative (its negation) when the stored bytes are raw.
    int32_t FirstBit = 0;
    int32_t LastBit = 0;
    int32_t StoredLength = 0;
};

class TDbDataWordIndex : public TDbData {
public:
    std::u16string Word;
    uint8_t WordKind = 0;
    uint8_t WordFlags = 0;
    // Characters beyond the 10th for words longer than 12; set from Word when stored.
    uint8_t TailLength = 0;
    TSeBitmapHeader Header;
};

class TDbDataWordQueue : public TDbData {
public:
    uint32_t QueueId = 0;
    int32_t IndexId = 0;
    uint32_t SourceMessageId = 0;
    // The word text (UTF-16LE); its position is its byte length.
    TMemoryStream Words;
};

// The order in which the index met a message's words (TSeWordList::EncodeOrder), kept apart from
// its detail and under its index number, so that a phrase's candidate is checked from one small
// record.
class TDbDataWordOrder : public TDbData {
public:
    uint32_t IndexId = 0;
    // The tag of each word of the order, by word number.
    std::string Tags;
    // Per word met the varint of its number (1 for the first tag), 0 for a break.
    std::string Order;
    // The byte places of the body's words, where the body's stream is its text byte for byte;
    // empty otherwise, and in records written before places were kept.
    std::string Places;
};

// Name folders (types 28 to 31) compare their six name parts, other folders their names.
bool SameFolderName(const TDbDataFolder& A, const TDbDataFolder& B);
inline void AssignShortcut(TDbDataShortcut& Target, const TDbDataShortcut& Source) { Target = Source; }
// Equal identity, due time, kind, flags and sort key with its kind: a shortcut whose key is stale
// stands at the wrong place of its folder.
bool SameShortcut(const TDbDataShortcut& A, const TDbDataShortcut& B);
