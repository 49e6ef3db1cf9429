#pragma once
// The synchronisation transactions: a store folder and a store message handed to the catalog by a
// synchronisation pass or a store notification, and the look-ups that give the catalog's stored
// values of a message back for the change check.

#include "AppFolder.h"
#include "AppSyncModes.h"
#include "DbDataRecords.h"
#include "JubTimestamp.h"
#include "MdoDriver.h"
#include "SrvAddressList.h"
#include "Txn.h"
#include "TxnData.h"
#include "TxnSyncStored.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TMemoryStream;

// What the catalog holds of a message, as the driver's change check reads it.
void SummaryToReference(const Rtl::TGUID& CatalogGuid, const TDbDataSummary& Summary, TMdoReference& Reference);

class TTxnSyncFolder : public TTxn {
public:
    TTxnSyncFolder() { InTransaction = false; }
    TSyncPassMode PassMode = TSyncPassMode::Full;
    TMdoStoreType EntryIdKind = TMdoStoreType::None;
    TAppCompareEntryIds CompareEntryIds;
    TrQoEid SourceEid;
    std::string StoreId;
    std::string FolderEntryId;
    // Used to find the folder when not empty.
    std::string AltFolderEntryId;
    // Empty for a store's top folder.
    std::string ParentEntryId;
    char FolderKind = MdoKindOrdinary;
    bool Special = false;
    bool InRecycle = false;
    std::u16string Name;
    bool IsStoreRoot = false;
    // The parent of a store root.
    uint32_t ParentFolderId = 0;

    TSyncResult Result = TSyncResult::Unchanged;
    TrQoEid FolderEid;

    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
    // The catalog folder type of a store folder.
    TAppFolderType CatalogFolderType() const;

private:
    // The parent's number (0 when none is given) and the catalog's folder, when it has one.
    bool Locate(TDbTables& Tables, uint32_t& ParentId, TDbDataFolder& Folder) const;
    bool Moves(const TDbDataFolder& Folder, uint32_t ParentId) const;
    // The name, the type or the entry id differs from what the catalog holds.
    bool Differs(const TDbDataFolder& Folder) const;
};

class TTxnSyncFindFolder : public TTxn {
public:
    TTxnSyncFindFolder() { InTransaction = false; }
    std::string StoreId;
    std::string FolderEntryId;
    TMdoStoreType EntryIdKind = TMdoStoreType::None;
    TAppCompareEntryIds CompareEntryIds;
    // Null when the folder is not in the catalog.
    std::unique_ptr<TTxnDataFolder> Folder;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnSyncFindMessage : public TTxn {
public:
    TTxnSyncFindMessage() { InTransaction = false; }
    TrQoEid SourceEid;
    std::string EntryId;
    uint32_t BodyInfoCrc = 0;
    std::string BodyInfoText;
    Rtl::TDateTime PassTime = 0;
    TSyncPassMode PassMode = TSyncPassMode::Full;
    TMdoStoreType EntryIdKind = TMdoStoreType::None;
    bool UseEntryId = false;
    TAppCompareEntryIds CompareEntryIds;
    std::string FolderPath;
    // Null when the message is not in the catalog.
    std::unique_ptr<TMdoReference> Reference;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;

private:
    void NoteSeen(TDbTables& Tables, TDbDataSummary& Summary);
};

// Every message of the source as the change check compares it, in one walk.
class TTxnSyncReadStored : public TTxn {
public:
    TTxnSyncReadStored() { InTransaction = false; }
    TrQoEid SourceEid;
    // About how many messages the source holds, when the caller knows (0: not known).
    size_t ExpectedCount = 0;
    std::unique_ptr<TSyncStoredMessages> Stored;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnSyncFindOstMessages : public TTxn {
public:
    TTxnSyncFindOstMessages() { InTransaction = false; }
    uint32_t BodyInfoCrc = 0;
    std::vector<std::unique_ptr<TMdoReference>> References;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnSyncMessage : public TTxn {
public:
    TTxnSyncMessage();
    ~TTxnSyncMessage() override;

    // Location.
    std::string StoreIdentity;
    bool UseEntryId = false;
    TAppCompareEntryIds CompareEntryIds;
    TMdoStoreType EntryIdKind = TMdoStoreType::None;
    std::string FolderEntryId;
    std::string FolderPath;
    // The long-term entry id the client knew the message by; empty when none.
    std::string EntryIdText;
    // Identity.
    std::string EntryId;
    uint32_t BodyInfoCrc = 0;
    std::string BodyInfoText;
    uint32_t AttachInfoCrc = 0;
    std::string MessageClass;
    // Kind.
    uint8_t MessageKind = 0;
    uint8_t ReportKind = 0;
    uint8_t Archived = 0;
    // Times; one that is absent (no month) takes the other.
    TJubTimestamp Delivered;
    TJubTimestamp SentTime;
    // Flags, in the summary's order.
    uint8_t Recycled = 0, Modified = 0, Unread = 0, Unsent = 0, Submitted = 0, Replied = 0, Forwarded = 0, Priority = 0,
            Importance = 0, Sensitivity = 0, Tag = 0;
    uint8_t Direction = 0;
    uint8_t HasAttachments = 0;
    TDbKey16 ModifyTime{};
    // Texts.
    std::string Subject, SubjectCharset, ModifiedSubject, ModifiedSubjectCharset;
    std::string Keywords, KeywordsCharset;
    std::string InternetMessageId;
    std::string ReportTag;
    std::u16string TagText;
    std::string BodyCharset;
    TSrvAddresses Addresses;
    std::vector<TTxnDataAttach> Attachments;
    // Not owned.
    const TMemoryStream* Body = nullptr;
    uint32_t BodySize = 0;
    uint32_t BodyCrc32 = 0;

    TSyncResult Result = TSyncResult::Unchanged;
    uint32_t IndexId = 0;
    TrQoEid SummaryEid;
    // The addresses left out because their lists did not fit the catalog.
    uint32_t AddressesDropped = 0;
    // The texts of the message cut because they did not fit the catalog's fields; the store keeps
    // them whole.
    uint32_t TextsCut = 0;

    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
