#include "DbMdoWrapper.h"

#include <algorithm>

TDbMdoItem* TDbMdoWrapper::GetItem(TDbTables& tables, int sourceNumber) {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto& item : FItems)
        if (item->SourceNumber == sourceNumber) return item.get();
    TDbMdoSource source = FSite.ReadSource(tables, sourceNumber);
    auto item = std::make_unique<TDbMdoItem>();
    item->Driver = FSite.OpenDriver(source);
    item->SourceNumber = sourceNumber;
    item->StoreIdentity = source.StoreIdentity;
    item->StoreEntryId = source.StoreEntryId;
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

size_t TDbMdoWrapper::Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FItems.size();
}
