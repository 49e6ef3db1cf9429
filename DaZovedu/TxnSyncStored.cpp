#include "TxnSyncStored.h"

#include "AppMessage.h"
#include "BtrTableSummary.h"

#include <algorithm>
#include <cstring>

void TSyncStoredMessages::Add(const TDbDataSummary& Summary) {
    TEntry entry;
    entry.EntryIdKey = Summary.EntryIdKey;
    entry.IdOffset = static_cast<uint32_t>(FEntryIds.size());
    entry.IdLength = static_cast<uint32_t>(Summary.EntryId.size());
    FEntryIds += Summary.EntryId;
    auto [folder, added] = FFolderNumbers.try_emplace(Summary.FolderEntryId, static_cast<uint32_t>(FFolders.size()));
    if (added) FFolders.push_back(Summary.FolderEntryId);
    entry.Folder = folder->second;
    entry.IndexId = Summary.IndexId;
    entry.BodyInfoCrc = Summary.BodyInfoCrc;
    entry.AttachInfoCrc = Summary.AttachInfoCrc;
    entry.ModifyTime = Summary.ModifyTime;
    entry.Unread = Summary.Unread != 0;
    entry.Recycled = Summary.Recycled != 0;
    FEntries.push_back(entry);
}

std::string_view TSyncStoredMessages::EntryIdOf(const TEntry& Entry) const {
    return std::string_view(FEntryIds).substr(Entry.IdOffset, Entry.IdLength);
}

const TSyncStoredMessages::TEntry* TSyncStoredMessages::Find(const std::string& EntryId, TMdoStoreType EntryIdKind,
                                                             const TAppCompareEntryIds& CompareEntryIds) const {
    TDbDataSummary probe;
    probe.EntryId = EntryId;
    probe.EntryIdKind = static_cast<uint8_t>(EntryIdKind);
    TAppMessage::SetEntryIdKey(probe);
    const uint32_t key = probe.EntryIdKey;
    auto it = std::partition_point(FEntries.begin(), FEntries.end(),
                                   [key](const TEntry& entry) { return entry.EntryIdKey < key; });
    // Messages that share a key come in the order the catalog's look-up walks them.
    for (; it != FEntries.end() && it->EntryIdKey == key; ++it) {
        const std::string_view stored = EntryIdOf(*it);
        if (CompareEntryIds ? CompareEntryIds(StoreId, std::string(stored), EntryId) : stored == EntryId) return &*it;
    }
    return nullptr;
}

void TSyncStoredMessages::ToReference(const TEntry& Entry, TMdoReference& Reference) const {
    Reference.MessageEntryId = EntryIdOf(Entry);
    Reference.FolderEntryId = FFolders[Entry.Folder];
    static_assert(sizeof(Reference.ModifyTime) == sizeof(Entry.ModifyTime));
    std::memcpy(&Reference.ModifyTime, Entry.ModifyTime.data(), sizeof Reference.ModifyTime);
    Reference.Unread = Entry.Unread;
    Reference.InDeletedItems = Entry.Recycled;
    Reference.BodyInfoCrc = Entry.BodyInfoCrc;
    Reference.AttachInfoCrc = Entry.AttachInfoCrc;
    Reference.SummaryNumber = static_cast<int32_t>(Entry.IndexId);
}
