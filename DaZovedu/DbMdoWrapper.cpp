/*
 * Opens stored messages through one cached driver per source. The site turns a message number into
 * a source number and entry id, GetItem finds or opens that source's driver, and the driver opens
 * the message. FLock guards the list alone: message opening runs after it is released.
 */
#include "DbMdoWrapper.h"

#include <algorithm>
#include <exception>

std::vector<std::unique_ptr<TDbMdoMessage>> TDbMdoDriver::OpenMessages(const std::string& storeEntryId,
                                                                       const std::vector<std::string>& entryIds,
                                                                       TMdoSearchTexts) {
    std::vector<std::unique_ptr<TDbMdoMessage>> messages;
    messages.reserve(entryIds.size());
    for (const std::string& entryId : entryIds) {
        try {
            // A null result is pushed too, so place i always answers entryIds[i]: three ids of
            // which the second fails give message, null, message.
            messages.push_back(OpenMessage(storeEntryId, entryId));
        } catch (const std::exception&) {
            // A message its store cannot give counts as gone.
            messages.push_back(nullptr);
        }
    }
    return messages;
}

TDbMdoItem* TDbMdoWrapper::GetItem(TDbTables& tables, int sourceNumber) {
    // Held through ReadSource and OpenDriver, so two threads cannot both open a driver for one new
    // source; the site must not call back into this object meanwhile.
    std::lock_guard<std::mutex> guard(FLock);
    for (auto& item : FItems)
        if (item->SourceNumber == sourceNumber) return item.get();
    TDbMdoSource source = FSite.ReadSource(tables, sourceNumber);
    auto item = std::make_unique<TDbMdoItem>();
    item->Driver = FSite.OpenDriver(source);
    item->SourceNumber = sourceNumber;
    item->StoreIdentity = source.StoreIdentity;
    item->StoreEntryId = source.StoreEntryId;
    // The list holds pointers, so an item handed out keeps its address as the vector grows, until
    // RemoveItem destroys it.
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

void TDbMdoWrapper::RemoveItem(int sourceNumber) {
    std::lock_guard<std::mutex> guard(FLock);
    FItems.erase(std::remove_if(FItems.begin(), FItems.end(),
                                [&](const auto& item) { return item->SourceNumber == sourceNumber; }),
                 FItems.end());
}

std::unique_ptr<TDbMdoMessage> TDbMdoWrapper::OpenMessage(TDbTables& tables, int messageNumber) {
    int sourceNumber = 0;
    std::string entryId;
    if (!FSite.ReadSummary(tables, messageNumber, sourceNumber, entryId)) return nullptr;
    TDbMdoItem* item = GetItem(tables, sourceNumber);
    return item->Driver->OpenMessage(item->StoreEntryId, entryId);
}

std::vector<std::unique_ptr<TDbMdoMessage>> TDbMdoWrapper::OpenMessages(TDbTables& tables, int sourceNumber,
                                                                        const std::vector<std::string>& entryIds,
                                                                        TMdoSearchTexts texts) {
    TDbMdoItem* item = GetItem(tables, sourceNumber);
    return item->Driver->OpenMessages(item->StoreEntryId, entryIds, texts);
}

size_t TDbMdoWrapper::Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FItems.size();
}
