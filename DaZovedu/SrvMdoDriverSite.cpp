/*
 * Connects the catalog's sources to the mail layer. A source record supplies the driver type,
 * store identity and open flag with which OpenDriver gets a mail driver, and the wrapper around
 * that driver hands its messages on as search candidates. The site itself keeps just the opener;
 * the mail driver belongs to the wrapper or to whoever called WrapDriver. Record reads here take
 * no locks.
 */
#include "SrvMdoDriverSite.h"

#include "AppMessage.h"
#include "AppSource.h"
#include "BtrTableSummary.h"
#include "DbDataRecords.h"
#include "SeSearchEngine.h"

#include "MdoDriverFactory.h"
#include "MdoExceptions.h"

namespace {

class TSrvMdoDriver : public TDbMdoDriver {
public:
    // With a null `owned` the caller keeps the driver, which must then outlive this wrapper, as
    // FDriver is a plain reference.
    TSrvMdoDriver(TMdoDriver& driver, std::unique_ptr<TMdoDriver> owned) : FOwned(std::move(owned)), FDriver(driver) {}
    std::unique_ptr<TDbMdoMessage> OpenMessage(const std::string& storeEntryId, const std::string& entryId) override {
        std::unique_ptr<TMdoMessage> message;
        // Only the missing-message exception becomes an empty result; other errors reach the
        // caller.
        try {
            message = FDriver.GetMessage(storeEntryId, entryId);
        } catch (const EMdoMapiMissingMessage&) {
            return nullptr;
        }
        if (!message) return nullptr;
        return std::make_unique<TSeMdoCandidate>(std::move(message));
    }
    std::vector<std::unique_ptr<TDbMdoMessage>> OpenMessages(const std::string& storeEntryId,
                                                             const std::vector<std::string>& entryIds,
                                                             TMdoSearchTexts texts) override {
        // Filled in one call, before any message is wrapped: if that call throws, nothing is half
        // done and the fallback can start over with the full id list.
        std::vector<std::unique_ptr<TMdoMessage>> found;
        try {
            found = FDriver.GetSearchMessages(storeEntryId, entryIds, texts);
        } catch (const std::exception&) {
            // One message that fails must not take the others with it: one at a time.
            return TDbMdoDriver::OpenMessages(storeEntryId, entryIds, texts);
        }
        std::vector<std::unique_ptr<TDbMdoMessage>> messages;
        messages.reserve(found.size());
        // Null results keep their places, so position i in messages still matches position i in
        // found.
        for (auto& message : found)
            messages.push_back(message ? std::make_unique<TSeMdoCandidate>(std::move(message)) : nullptr);
        return messages;
    }

private:
    std::unique_ptr<TMdoDriver> FOwned;
    TMdoDriver& FDriver;
};

}  // namespace

TSrvMdoDriverSite::TSrvMdoDriverSite(TOpener opener) : FOpener(std::move(opener)) {}

TDbMdoSource TSrvMdoDriverSite::ReadSource(TDbTables& tables, int sourceNumber) {
    TDbDataSource record;
    record.SourceNumber = uint32_t(sourceNumber);
    // A source number without a record raises, while ReadSummary below treats a missing message as
    // a normal answer.
    TAppSource::ReadSourceById(tables, record, MissingRaises, BtrLockNone);
    TDbMdoSource source;
    source.SourceNumber = sourceNumber;
    source.DriverType = record.DriverType;
    source.OpenFlag = record.OpenFlag;
    source.StoreIdentity = record.StoreIdentity;
    source.StoreEntryId = record.StoreEntryId;
    return source;
}

bool TSrvMdoDriverSite::ReadSummary(TDbTables& tables, int messageNumber, int& sourceNumber, std::string& entryId) {
    TDbDataSummary summary;
    summary.MessageId = uint32_t(messageNumber);
    // When the summary is missing, both outputs keep the caller's values.
    if (!TAppMessage::ReadSummary(tables, summary, MissingAllowed, BtrLockNone)) return false;
    sourceNumber = int(summary.SourceNumber);
    entryId = summary.EntryId;
    return true;
}

std::unique_ptr<TDbMdoDriver> TSrvMdoDriverSite::OpenDriver(const TDbMdoSource& source) {
    auto type = uint8_t(source.DriverType);
    auto flag = uint8_t(source.OpenFlag);
    std::unique_ptr<TMdoDriver> driver = FOpener ? FOpener(type, source.StoreIdentity, flag)
                                                 : MdoDriverFactory().OpenDriver(type, source.StoreIdentity, flag);
    // Taken before the move: within a single call the pointer could be emptied before *driver is
    // evaluated.
    TMdoDriver& mail = *driver;
    return WrapDriver(mail, std::move(driver));
}

std::unique_ptr<TDbMdoDriver> TSrvMdoDriverSite::WrapDriver(TMdoDriver& driver, std::unique_ptr<TMdoDriver> owned) {
    return std::make_unique<TSrvMdoDriver>(driver, std::move(owned));
}
