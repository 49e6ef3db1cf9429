#pragma once
// One message of the store written into the catalog: found or made, what the catalog keeps for the
// user merged in, its index number given, and its summary, detail, attachments, words and
// shortcuts written.

#include "AppFolder.h"
#include "AppMessageShortcuts.h"
#include "AppSyncModes.h"
#include "DbDataRecords.h"
#include "SeWordList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDbTables;
class TMemoryStream;
class TSrvAddresses;

class TAppMessageSync {
public:
    explicit TAppMessageSync(TDbTables& Tables);
    ~TAppMessageSync();
    TAppMessageSync(const TAppMessageSync&) = delete;
    TAppMessageSync& operator=(const TAppMessageSync&) = delete;

    // Filled by the caller: the store message's records (the source by its StoreIdentity).
    TDbDataSummary Summary;
    TDbDataDetail Detail;
    TDbDataSource Source;
    std::vector<TDbDataAttach> Attachments;
    bool UseEntryId = false;
    TAppCompareEntryIds CompareEntryIds;
    // The entry id to find the message by; the summary's entry id when empty.
    std::string EntryIdText;
    // Not owned.
    TSrvAddresses* Addresses = nullptr;
    const TMemoryStream* Body = nullptr;
    std::string Charset;

    // Changed for a message the catalog held, Added for a new one.
    TSyncResult Execute();

private:
    void ResolveSourceAndHome();
    bool FindStored();
    void WriteNew();
    void WriteKnown();
    void AssignIndexNumber();
    void AttachmentsWordsShortcuts(bool NewMessage);
    void DeleteStoredAttachments();

    TDbTables& FTables;
    TDbDataSummary FStoredSummary;
    TDbDataDetail FStoredDetail;
    std::unique_ptr<TSeWordList> FWords;
    std::unique_ptr<TAppMessageShortcuts> FShortcuts;
};
