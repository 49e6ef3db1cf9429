#pragma once
// The driver model: the store-neutral interface through which the catalog server and the client
// reach a message store. A driver logs on, walks folders, iterates the summaries of a folder, loads
// messages with their addresses, bodies and attachments, reads address books and changes messages
// and folders. Every class is a base; the store's own driver fills in the abstract operations.

#include "JubTimestamp.h"
#include "MdoExceptions.h"
#include "MdoSearch.h"
#include "MemoryStream.h"
#include "QoUtils.h"
#include "RtlDateTime.h"
#include "RtlText.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Mapi {
class IStream;
}
// The stream adapter over a store stream; defined by the store's driver.
class TOleStream;
class TMdoSearch;
class TExpContainer;
class TMdoMyAddress;

// ---- Value sets, one byte each

enum class TMdoDirection : uint8_t { Unknown = 0, Send = 1, Receive = 2 };
enum class TMdoImportance : uint8_t { Normal = 0, Low = 1, High = 2 };
enum class TMdoMdnType : uint8_t {
    None = 0,
    DeliveryReport = 1,
    NonDeliveryReport = 2,
    ReadReport = 3,
    NonReadReport = 4,
    OtherReport = 5
};
enum class TMdoMessageType : uint8_t { Normal = 0, Associated = 1, Embedded = 2, Mdn = 3, Other = 4 };
enum class TMdoPriority : uint8_t { Normal = 0, NonUrgent = 1, Urgent = 2 };
enum class TMdoProtocol : uint8_t { None = 0, Mapi = 1, Smtp = 2, Vim = 3, X400 = 4, Other = 5 };
enum class TMdoSensitivity : uint8_t { Normal = 0, Personal = 1, Private = 2, Confidential = 3 };
// The follow-up flag: Set is flagged, Cleared is completed.
enum class TMdoTag : uint8_t { None = 0, Set = 1, Cleared = 2 };
enum class TMdoAddressKind : uint8_t { Other = 0, From = 1, Send = 2, To = 3, Cc = 4, Bcc = 5 };
// The kind of message store a folder lies in; None until a store has been read. The catalog keeps
// it as the EntryIdKind byte of its folders and messages.
enum class TMdoStoreType : uint8_t { None = 0, Pst = 1, ExchangeMailbox = 2, ExchangeOst = 3 };

// Bits of the change check; bit 0 is never set.
using TMdoChangeFlags = uint8_t;
inline constexpr TMdoChangeFlags mcfMessageChanged = 2;
inline constexpr TMdoChangeFlags mcfBodyChanged = 4;
inline constexpr TMdoChangeFlags mcfAttachChanged = 8;

// Store, folder and message entry ids: bytes of any length, compared byte for byte.
using TMdoEntryId = std::string;
// The stored timestamp form of a message time.
using TMdoStoredTime = std::array<uint8_t, kJubTimestampRecordSize>;

// The store-ready entry list of one folder's messages: a count and that many (length, bytes)
// records, laid out as the store's own entry list so that a driver can hand it on unchanged.
struct TMdoEntryListItem {
    uint32_t cb = 0;
    uint8_t* lpb = nullptr;
};
struct TMdoEntryList {
    uint32_t cValues = 0;
    TMdoEntryListItem* lpbin = nullptr;
};

// All 16 bytes equal.
bool SameSystemTime(const Rtl::SYSTEMTIME& a, const Rtl::SYSTEMTIME& b);
// The stored timestamp of a store time (UTC); a zero time gives the stored form of no date.
TMdoStoredTime StoredTimeOf(const Rtl::SYSTEMTIME& time);

// The folder kind letters (TMdoFolder::Kind); the catalog stores them as a folder's FolderKind byte.
constexpr char MdoKindRootOfStores = 'F';
// A store folder, or a store's IPM subtree.
constexpr char MdoKindStore = 'G';
constexpr char MdoKindOrdinary = 'H';
// The standard folders of a store.
constexpr char MdoKindDrafts = 'J';
constexpr char MdoKindInbox = 'K';
constexpr char MdoKindOutbox = 'L';
constexpr char MdoKindSentItems = 'M';
constexpr char MdoKindDeletedItems = 'N';
// The non-mail kinds, the letters from MdoKindCalendar to MdoKindAddressFolder.
constexpr char MdoKindCalendar = 'O';
constexpr char MdoKindContacts = 'P';
constexpr char MdoKindJournal = 'Q';
constexpr char MdoKindNotes = 'R';
constexpr char MdoKindTasks = 'S';
constexpr char MdoKindAddressFolder = 'T';

// Where a walk up from a folder learns whether its mail counts as deleted: at the Deleted Items
// (recycled), at a store's top or a standard folder of incoming and outgoing mail (not), or further up.
enum class TMdoKindAnchor { None, Normal, Recycled };
constexpr TMdoKindAnchor AnchorOfKind(char kind) {
    switch (kind) {
        case MdoKindRootOfStores:
        case MdoKindStore:
        case MdoKindInbox:
        case MdoKindOutbox:
        case MdoKindSentItems: return TMdoKindAnchor::Normal;
        case MdoKindDeletedItems: return TMdoKindAnchor::Recycled;
        default: return TMdoKindAnchor::None;
    }
}

// The standard folders of the user's own outgoing mail: a message there that its store does not
// mark otherwise is one the user sent or is writing.
constexpr bool IsOwnMailFolderKind(char kind) {
    return kind == MdoKindSentItems || kind == MdoKindOutbox || kind == MdoKindDrafts;
}

class TMdoDriver;
class TMdoFolder;
class TMdoMessage;
class TMdoSummary;

// ---- Folders

class TMdoFolderCollection {
public:
    explicit TMdoFolderCollection(TMdoDriver* driver) : Driver(driver) {}
    virtual ~TMdoFolderCollection();
    TMdoFolderCollection(const TMdoFolderCollection&) = delete;
    TMdoFolderCollection& operator=(const TMdoFolderCollection&) = delete;

    TMdoDriver* Driver;
    // The root of the tree; freed with the collection.
    std::unique_ptr<TMdoFolder> Root;

    // Creates the new folder object in the store under parent.
    virtual void AddFolder(TMdoFolder* folder, TMdoFolder* parent) = 0;
    // Walking: FirstChild of a folder, then NextSibling of each child. Every folder returned is a
    // new object of the caller's; the parent passed in must outlive the walk of its children.
    virtual std::unique_ptr<TMdoFolder> FirstChild(TMdoFolder* folder) = 0;
    virtual void DeleteFolder(TMdoFolder* folder) = 0;
    virtual std::unique_ptr<TMdoFolder> NextSibling(TMdoFolder* folder) = 0;
    // Drops and rebuilds the root.
    virtual void Refresh() = 0;
    virtual void RenameFolder(TMdoFolder* folder, const std::string& newName) = 0;
};

class TMdoFolder {
public:
    // Sets Driver and the moment the object was made.
    explicit TMdoFolder(TMdoDriver* driver);
    virtual ~TMdoFolder();
    TMdoFolder(const TMdoFolder&) = delete;
    TMdoFolder& operator=(const TMdoFolder&) = delete;

    // Local time at which the folder object was created.
    Rtl::TDateTime ProcessedTime = 0.0;
    // The object describes a folder not yet in the store; only then may its name and flags change.
    bool IsNew = false;
    // Capability flags 1 to 5: drivers set them, nothing reads them.
    std::array<bool, 5> SpareCapabilities{};
    bool AllowsChildren = false;
    bool LastCapability = false;
    TMdoDriver* Driver = nullptr;
    TMdoEntryId StoreEntryId;
    TMdoStoreType StoreType = TMdoStoreType::None;
    bool IsDefaultStore = false;
    TMdoEntryId EntryId;
    bool HasSubfolders = false;
    int32_t ContentCount = 0;
    // A root, a store or one of the store's standard folders.
    bool IsSpecial = false;
    std::string Name;
    // Not owned; null for the root of stores.
    TMdoFolder* Parent = nullptr;
    // The driver's kind letter (MdoKindRootOfStores ...).
    char Kind = 0;

    // Last modification; 0.0 when unknown.
    virtual Rtl::TDateTime FolderTime();
    // The folder's file; empty when it has none.
    virtual std::string FileName();
    // Whether the folder changed since the pass recorded under key; a folder without a known
    // modification time always counts as changed.
    virtual bool IsChangedSince(const std::string& key);
    // Records ProcessedTime under key, so that changes arriving during a pass are seen next time.
    virtual void SetProcessed(const std::string& key);
    virtual void SetAllowsChildren(bool value) = 0;
    virtual void SetLastCapabilityFlag(bool value) = 0;
    virtual void SetName(const std::string& value) = 0;

    std::string GetStoreTypeText() const;

protected:
    // The guard of slots 5 to 7: only a new folder may change.
    void RequireNew() const;

private:
    // The side file beside the folder's file that keeps the processed times.
    std::string SideFileName();
};

// The name a new folder is given: trimmed of blanks, never empty.
std::string CheckedFolderName(const std::string& name);
// The store-neutral checks of AddFolder, in order: a parent, not the root of stores, one that
// allows children, a folder, a new one, with a name.
void CheckAddFolder(TMdoFolder* folder, TMdoFolder* parent);

// ---- Summaries

// One message as a folder's contents table shows it.
class TMdoSummary {
public:
    bool HasAttach = false;
    uint8_t Color = 0;
    TMdoDirection Direction = TMdoDirection::Unknown;
    TMdoEntryId EntryId;
    bool Forwarded = false;
    TMdoImportance Importance = TMdoImportance::Normal;
    std::string MessageClass;
    Rtl::SYSTEMTIME ModifyTime;
    TMdoPriority Priority = TMdoPriority::Normal;
    Rtl::SYSTEMTIME Received;
    // The address, else the name, of whom the message was received on behalf of.
    std::string Recipient;
    bool Replied = false;
    // The sender's address, else the sender's name.
    std::string Sender;
    Rtl::SYSTEMTIME Sent;
    TMdoSensitivity Sensitivity = TMdoSensitivity::Normal;
    int32_t Size = 0;
    std::string Subject;
    TMdoTag Tag = TMdoTag::None;
    std::string TagText;
    bool Unread = false;
    bool Unsent = false;
};

// The catalog's stored values of one message, compared with the store by synchronisation.
class TMdoReference {
public:
    uint32_t AttachInfoCrc = 0;
    uint32_t BodyInfoCrc = 0;
    // Drivers without entry ids only.
    std::string BodyInfoText;
    // Drivers with entry ids: long-term id of the folder that held the message.
    TMdoEntryId FolderEntryId;
    // Drivers without entry ids.
    std::string FolderPath;
    TMdoDirection Direction = TMdoDirection::Unknown;
    TMdoEntryId MessageEntryId;
    bool Forwarded = false;
    // Attachments other than inline ones.
    bool HasAttach = false;
    TMdoImportance Importance = TMdoImportance::Normal;
    std::string Keywords;
    std::string KeywordsCharset;
    TMdoMdnType MdnType = TMdoMdnType::None;
    std::string MessageClass;
    std::string MessageId;
    TMdoMessageType MessageType = TMdoMessageType::Normal;
    bool Modified = false;
    Rtl::SYSTEMTIME ModifyTime;
    TMdoPriority Priority = TMdoPriority::Normal;
    Rtl::TDateTime Sent = 0.0;
    bool Replied = false;
    Rtl::TDateTime Received = 0.0;
    TMdoSensitivity Sensitivity = TMdoSensitivity::Normal;
    // The modified subject when there is one, else the subject.
    std::u16string Subject;
    bool Submitted = false;
    TMdoTag Tag = TMdoTag::None;
    std::string TagText;
    bool Unread = false;
    TrQoEid SummaryEid;
    // Record number of the catalog summary; the pass marks it as seen.
    int32_t SummaryNumber = 0;
    // The message's catalog folder lies in the store's deleted-items folder.
    bool InDeletedItems = false;
};

class TMdoSummaryCollection {
public:
    TMdoSummaryCollection(TMdoDriver* driver, TMdoFolder* folder);
    virtual ~TMdoSummaryCollection();
    TMdoSummaryCollection(const TMdoSummaryCollection&) = delete;
    TMdoSummaryCollection& operator=(const TMdoSummaryCollection&) = delete;

    TMdoDriver* Driver;
    // The folder whose contents are walked; not owned.
    TMdoFolder* Folder;

    // The next summary of the folder, null at the end; the first call starts the walk.
    virtual std::unique_ptr<TMdoSummary> Next() = 0;
    virtual std::unique_ptr<TMdoMessage> GetMessage(TMdoSummary* summary) = 0;
    // Body value and text of drivers that do not use entry ids.
    virtual void ReadBodyInfoCrc(TMdoSummary* summary, uint32_t& crc, std::string& text) = 0;
    // The change check of synchronisation: null with empty flags when the summary agrees with the
    // reference in its modification time, read state, folder and deleted-items state (the store is
    // not touched then) or when the message can no longer be loaded; otherwise the loaded message,
    // the caller's, with the message bit and the bits of the change values that differ.
    virtual std::unique_ptr<TMdoMessage> CheckChanged(TMdoSummary* summary, const TMdoReference& reference,
                                                      bool inDeletedItems, bool spare, TMdoChangeFlags& flags);
    // The user's own addresses found in the message; the list belongs to the collection and stays
    // valid until the next call. Null when the message gives none.
    virtual const Rtl::TStringList* GetMyAddresses(TMdoSummary* summary) = 0;

protected:
    // The own addresses of a loaded message: of a sent message its sender, of a received one the
    // transport headers (null when it has none). The header grammar is made on first use.
    const Rtl::TStringList* MyAddressesOf(TMdoMessage& message);

private:
    std::unique_ptr<TExpContainer> FHeaderParser;
    std::unique_ptr<TMdoMyAddress> FAddressFinder;
};

// ---- Addresses

class TMdoAddress {
public:
    virtual ~TMdoAddress() = default;
    // "SMTP", "EX", ...
    std::string AddressType;
    std::string Address;
    std::string DisplayName;
};

// Items reached through First and Next belong to the collection. Next before First gives the
// first item.
class TMdoAddressCollection {
public:
    virtual ~TMdoAddressCollection() = default;
    int32_t Count = 0;
    virtual TMdoAddress* First() = 0;
    virtual TMdoAddress* Next() = 0;
};

// A collection that owns its items and walks them with First and Next; Next before First gives
// the first item.
template <typename Base, typename Item>
class TMdoItemList : public Base {
public:
    Item* Add(std::unique_ptr<Item> item) {
        FItems.push_back(std::move(item));
        ++this->Count;
        return FItems.back().get();
    }
    Item* First() override {
        FCursor = 0;
        return Next();
    }
    Item* Next() override { return FCursor < FItems.size() ? FItems[FCursor++].get() : nullptr; }

private:
    std::vector<std::unique_ptr<Item>> FItems;
    size_t FCursor = 0;
};

// "NONE" for an address without Address, else its AddressType.
std::string GetAddressType(const TMdoAddress& address);
std::string GetAddressOrName(const TMdoAddress& address);
std::string GetNameOrAddress(const TMdoAddress& address);
// Equal type and address, byte for byte; two nulls are equal, one null is not.
bool SameAddress(const TMdoAddress* a, const TMdoAddress* b);
// Both present, the same count and the addresses equal pair by pair in order.
bool SameAddressList(TMdoAddressCollection* a, TMdoAddressCollection* b);
// The names (else addresses) joined by the configured name separator and one blank.
std::u16string AddressListText(TMdoAddressCollection* list);

// ---- Bodies and attachments

class TMdoBody {
public:
    virtual ~TMdoBody() = default;
    std::string Charset;
    std::string MediaType;
    // "HTML", "plain" or "RTF".
    std::string MediaSubtype;

    // The body's store stream, rewound; null when there is none. It belongs to the body.
    virtual Mapi::IStream* GetStream() = 0;
    // A memory copy of the body (the text form of an HTML body); null when there is no stream. It
    // belongs to the body; its position is where the last reader left it.
    virtual TMemoryStream* GetMemoryStream() = 0;
};

class TMdoBodyCollection {
public:
    virtual ~TMdoBodyCollection() = default;
    int32_t Count = 0;
    virtual TMdoBody* First() = 0;
    virtual TMdoBody* Next() = 0;
};

class TMdoAttach {
public:
    virtual ~TMdoAttach() = default;
    std::string ContentBase;
    std::string ContentDisposition;
    std::string ContentId;
    std::string ContentLocation;
    std::string MediaType;
    std::string MediaSubtype;
    // The store's key of the attachment.
    std::string Reference;
    std::string Filename;
    // Display name.
    std::string Name;
    bool IsInline = false;
    int64_t Size = 0;

    // Streams belong to the attachment; null when the data cannot be opened.
    virtual Mapi::IStream* GetStream() = 0;
    virtual TOleStream* GetOleStream() = 0;
    // A new message of the caller's, or null.
    virtual std::unique_ptr<TMdoMessage> GetEmbeddedMessage() = 0;
};

class TMdoAttachCollection {
public:
    virtual ~TMdoAttachCollection() = default;
    int32_t Count = 0;
    virtual TMdoAttach* First() = 0;
    virtual TMdoAttach* Next() = 0;
};

// The change values of a message that synchronisation stores. Body: 0 without bodies, else the
// catalog CRC-32 of the first plain body's memory copy (0xFFFFFFFF when it has none). Attachments:
// 0 without a collection, else the register continued over each attachment's Reference in order.
uint32_t MdoBodyInfoCrc(TMdoBodyCollection* bodies);
uint32_t MdoAttachInfoCrc(TMdoAttachCollection* attachments);

// ---- Messages

class TMdoMessage {
public:
    virtual ~TMdoMessage();

    // Address lists by kind; a driver may leave a list null.
    std::unique_ptr<TMdoAddressCollection> Send;
    std::unique_ptr<TMdoAddressCollection> From;
    std::unique_ptr<TMdoAddressCollection> To;
    std::unique_ptr<TMdoAddressCollection> Cc;
    std::unique_ptr<TMdoAddressCollection> Bcc;
    std::unique_ptr<TMdoBodyCollection> Bodies;
    // Null when the message has no attachments.
    std::unique_ptr<TMdoAttachCollection> Attachments;
    uint8_t Color = 0;
    Rtl::SYSTEMTIME CreationTime;
    TMdoDirection Direction = TMdoDirection::Unknown;
    TMdoEntryId EntryId;
    // Parse errors of the message.
    std::string ErrorLog;
    bool Forwarded = false;
    bool HasAttach = false;
    TMdoImportance Importance = TMdoImportance::Normal;
    std::string Keywords;
    std::string KeywordsCharset;
    // The report tag.
    std::string MdnTag;
    TMdoMdnType MdnType = TMdoMdnType::None;
    std::string MessageClass;
    // The Internet message id without its angle brackets.
    std::string MessageId;
    // The transport headers as received.
    std::string Headers;
    TMdoMessageType MessageType = TMdoMessageType::Normal;
    bool Modified = false;
    Rtl::SYSTEMTIME ModifyTime;
    std::string ModifiedSubject;
    std::string ModifiedSubjectCharset;
    std::string Organization;
    // The folder holding the message.
    TMdoEntryId ParentEntryId;
    TMdoPriority Priority = TMdoPriority::Normal;
    TMdoProtocol Protocol = TMdoProtocol::None;
    TMdoStoredTime Received{};
    bool Replied = false;
    TMdoStoredTime Sent{};
    TMdoSensitivity Sensitivity = TMdoSensitivity::Normal;
    int32_t Size = 0;
    std::string Subject;
    std::string SubjectCharset;
    // Submitted for sending.
    bool Submitted = false;
    TMdoTag Tag = TMdoTag::None;
    std::string TagText;
    std::string ThreadIndex;
    bool Unread = false;
    bool Unsent = false;

    // The change values that synchronisation stores.
    virtual uint32_t BodyInfoCrc() = 0;
    virtual uint32_t AttachInfoCrc() = 0;
    // The search engine's checks of a candidate message: two terms in one display name, in the
    // subject or near each other in the body.
    virtual bool MatchTwoTerms(const Rtl::TStringList& terms, TMdoSearch& matcher, bool fuzzy);
    // The whole word in an address, the subject or the body.
    virtual bool Contains(const std::string& text, TMdoSearch& matcher);
    // Every term in the subject.
    virtual bool SubjectMatches(const Rtl::TStringList& terms, TMdoSearch& matcher, bool fuzzy);

protected:
    // Before a search reads the address lists: a driver that reads them only when asked does it here.
    virtual void LoadSearchAddresses() {}

private:
    // The plain body's memory copy, else (no plain body, or one without a copy or without text) the
    // HTML body's: rewound, or null.
    TMemoryStream* SearchBodyStream();
};

// ---- Address books

class TMdoContact {
public:
    TMdoEntryId EntryId;
    // Entry number within its book.
    int32_t Number = 0;
    std::string AddressType;
    std::string Address;
    std::u16string DisplayName;
    std::u16string GivenName;
    std::u16string MiddleName;
    std::u16string Surname;
    // Display-name prefix.
    std::u16string Prefix;
    std::u16string Generation;
    std::u16string Company;
};

// The store's address book, or the contacts folder of the default store.
enum class TMdoAddressBookKind : uint8_t { None = 0, StoreAddressBook = 1, Contacts = 2 };

class TMdoAddressBook {
public:
    virtual ~TMdoAddressBook() = default;
    TMdoAddressBookKind Kind = TMdoAddressBookKind::None;
    int32_t Count = 0;
    virtual TMdoContact* First();
    virtual TMdoContact* Next();
};

class TMdoAddressBookCollection {
public:
    virtual ~TMdoAddressBookCollection() = default;
    int32_t Count = 0;
    virtual TMdoAddressBook* First();
    virtual TMdoAddressBook* Next();
};

// ---- Visitors

class TMdoBodyVisitor;
class TMdoAttachVisitor;

class TMdoVisitor {
public:
    virtual ~TMdoVisitor() = default;
    // Attachment visitors also match by file-name extension.
    bool ByExtension = false;
    // Body visitors: the wanted media type; attachment visitors by extension: the extension.
    std::string WantedType;
    std::string WantedSubtype;
    std::string WantedName;
    bool IsFound = false;

    virtual void VisitAttach(TMdoAttach& attach);
    virtual void VisitAttachCollection(TMdoAttachCollection& collection);
    virtual void VisitBody(TMdoBody& body);
    virtual void VisitBodyCollection(TMdoBodyCollection& collection);
};

// Finds the body of the wanted media type and subtype, both ignoring case.
class TMdoBodyVisitor : public TMdoVisitor {
public:
    // The matching body, not owned.
    TMdoBody* Found = nullptr;
    void VisitBody(TMdoBody& body) override;
};

class TMdoBodyCollectionVisitor : public TMdoBodyVisitor {
public:
    void VisitBodyCollection(TMdoBodyCollection& collection) override;
};

// Finds the attachment that an HTML reference names (content id, location or file name), or
// with ByExtension one whose file extension begins WantedType.
class TMdoAttachVisitor : public TMdoVisitor {
public:
    // The matching attachment, not owned.
    TMdoAttach* Found = nullptr;
    void VisitAttach(TMdoAttach& attach) override;
};

class TMdoAttachCollectionVisitor : public TMdoAttachVisitor {
public:
    void VisitAttachCollection(TMdoAttachCollection& collection) override;
};

// Visits the items from the first on until one is found, then the collection once.
void AcceptBodyVisitor(TMdoBodyCollection& bodies, TMdoVisitor& visitor);
void AcceptAttachVisitor(TMdoAttachCollection& attachments, TMdoVisitor& visitor);

// ---- The driver

// Shows a loaded message modally as an attached message; installed by the message dialogs.
using TMdoShowMessageProc = std::function<void(TMdoDriver& driver, TMdoMessage& message, uint8_t mode)>;
void SetMdoShowMessageProc(TMdoShowMessageProc proc);

class TMdoDriver {
public:
    // defaultStoreOnly: 1 when the folder tree holds only the default store.
    TMdoDriver(uint8_t defaultStoreOnly, const std::string& name);
    // Frees Folders.
    virtual ~TMdoDriver();
    TMdoDriver(const TMdoDriver&) = delete;
    TMdoDriver& operator=(const TMdoDriver&) = delete;

    // Made by Logon; freed with the driver.
    std::unique_ptr<TMdoFolderCollection> Folders;
    // 1 Outlook 97, 2 Outlook 98, 3 Outlook 2000, 0 unknown.
    uint8_t OutlookVersion = 0;
    // 1 corporate/workgroup mail, 2 Internet-only mail.
    uint8_t Personality = 0;
    // The factory's driver type code.
    uint8_t DriverType = 0;
    // The default message store, set by Logon.
    TMdoEntryId StoreEntryId;
    std::string SourceName;
    std::string DefaultProfileName;
    // The profile actually logged on.
    std::string ProfileName;
    bool PickLogonProfile = false;
    // Without it the synchronisation offers only the full pass.
    bool SupportsQuickSync = false;
    // Messages and folders are known by entry ids; otherwise by body value and folder path.
    bool UsesEntryIds = false;

    virtual void Logon(const std::string& profileName, bool newSession, bool pickProfile);
    virtual void Logoff() = 0;
    virtual bool CompareEntryIds(const TMdoEntryId& storeId, const TMdoEntryId& id1, const TMdoEntryId& id2);
    virtual std::unique_ptr<TMdoAddressBookCollection> CreateAddressBooks();
    // A new folder of the default store, not yet stored.
    virtual std::unique_ptr<TMdoFolder> CreateFolder() = 0;
    virtual std::unique_ptr<TMdoMessage> CreateMessage() = 0;
    virtual std::unique_ptr<TMdoSummaryCollection> CreateSummaries(TMdoFolder* folder) = 0;
    // Shows the message as an attached message in the given view mode; nothing when it is gone.
    virtual void OpenMessage(const TMdoEntryId& storeId, const TMdoEntryId& messageId, uint8_t mode);
    virtual void NewMessage(const TMdoEntryId& storeId);
    virtual void GetLongTermEntryId(const TMdoEntryId& entryId, TMdoEntryId& longTermId);
    virtual std::unique_ptr<TMdoFolder> GetFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId);
    virtual std::unique_ptr<TMdoFolder> GetParentFolder(const TMdoEntryId& storeId, TMdoFolder* folder);
    virtual std::unique_ptr<TMdoMessage> GetMessage(const TMdoEntryId& storeId, const TMdoEntryId& messageId) = 0;
    // Several messages of one store for a search, in the order asked, each holding at least those
    // texts; null for a message the store no longer holds. Other failures raise.
    virtual std::vector<std::unique_ptr<TMdoMessage>> GetSearchMessages(const TMdoEntryId& storeId,
                                                                        const std::vector<TMdoEntryId>& messageIds,
                                                                        TMdoSearchTexts texts);
    virtual void SendReceive();
    virtual void CopyMessage(const TMdoEntryId& storeId, const TMdoEntryId& sourceFolderId, TMdoEntryList* entryList,
                             const TMdoEntryId& targetFolderId);
    virtual void DeleteMessage(const TMdoEntryId& storeId, const TMdoEntryId& folderId, TMdoEntryList* entryList);
    virtual void MoveMessage(const TMdoEntryId& storeId, const TMdoEntryId& sourceFolderId, TMdoEntryList* entryList,
                             const TMdoEntryId& targetFolderId);
    virtual void RecycleMessage(const TMdoEntryId& storeId, const TMdoEntryId& folderId, TMdoEntryList* entryList);
    virtual void SetUnread(const TMdoEntryId& storeId, const TMdoEntryId& folderId, bool unread,
                           TMdoEntryList* entryList);
    virtual void SetTag(const TMdoEntryId& storeId, const TMdoEntryId& folderId, const std::string& tagText,
                        TMdoTag tag, TMdoEntryList* entryList);
    virtual void CopyFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId, const TMdoEntryId& targetFolderId);
    virtual void DeleteFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId);
    virtual void EmptyFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId);
    virtual void MoveFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId, const TMdoEntryId& targetFolderId);
    virtual std::unique_ptr<TMdoFolder> NewFolder(const TMdoEntryId& storeId, const TMdoEntryId& parentFolderId,
                                                  const std::string& name);
    virtual void RecycleFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId);
    virtual void RenameFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId, const std::string& newName);

    std::string GetOutlookVersionText() const;
    std::string GetPersonalityText() const;
};
