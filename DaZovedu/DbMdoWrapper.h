#pragma once
// The message-store drivers that a catalog server opens to read message text: one per source,
// opened on first use.

#include "MdoSearch.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TDbTables;

// A message as the driver hands it over.
class TDbMdoMessage {
public:
    virtual ~TDbMdoMessage() = default;
};

class TDbMdoDriver {
public:
    virtual ~TDbMdoDriver() = default;
    // Null when the store no longer holds the message; other failures raise.
    virtual std::unique_ptr<TDbMdoMessage> OpenMessage(const std::string& storeEntryId, const std::string& entryId) = 0;
    // Several messages at once, in the order asked, holding at least those texts; null for each
    // one that the store no longer holds or cannot give.
    virtual std::vector<std::unique_ptr<TDbMdoMessage>> OpenMessages(const std::string& storeEntryId,
                                                                     const std::vector<std::string>& entryIds,
                                                                     TMdoSearchTexts texts);
};

// What the driver list reads from a source record.
struct TDbMdoSource {
    int SourceNumber = 0;
    int DriverType = 0;
    int OpenFlag = 0;
    std::string StoreIdentity;
    std::string StoreEntryId;
};

// How the driver list reaches the catalog's records and the driver factory.
class TDbMdoSite {
public:
    virtual ~TDbMdoSite() = default;
    virtual TDbMdoSource ReadSource(TDbTables& tables, int sourceNumber) = 0;
    // The source number and entry id of a message's summary; false when there is no summary.
    virtual bool ReadSummary(TDbTables& tables, int messageNumber, int& sourceNumber, std::string& entryId) = 0;
    virtual std::unique_ptr<TDbMdoDriver> OpenDriver(const TDbMdoSource& source) = 0;
};

struct TDbMdoItem {
    std::unique_ptr<TDbMdoDriver> Driver;
    int SourceNumber = 0;
    std::string StoreIdentity;
    std::string StoreEntryId;
};

class TDbMdoWrapper {
public:
    explicit TDbMdoWrapper(TDbMdoSite& site) : FSite(site) {}

    // The item of a source, its driver opened on first use; a failed open lists nothing and raises.
    TDbMdoItem* GetItem(TDbTables& tables, int sourceNumber);
    void RemoveItem(int sourceNumber);
    // Null when the message has no summary or its store no longer holds it.
    std::unique_ptr<TDbMdoMessage> OpenMessage(TDbTables& tables, int messageNumber);
    // Messages of one source by their entry ids, as the source's driver gives them.
    std::vector<std::unique_ptr<TDbMdoMessage>> OpenMessages(TDbTables& tables, int sourceNumber,
                                                             const std::vector<std::string>& entryIds,
                                                             TMdoSearchTexts texts);
    size_t Count() const;

private:
    TDbMdoSite& FSite;
    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TDbMdoItem>> FItems;
};
