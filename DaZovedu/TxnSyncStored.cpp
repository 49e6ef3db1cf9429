/*
 * Holds a source's stored messages in memory so that the change check can find one by entry id
 * without a catalog look-up. Messages are added first, then sorted by key, then those sharing a
 * key are put in the catalog's order; only after that do searches give the right message. Entry
 * ids lie end to end in one string and folder ids are kept once each, with entries holding offsets
 * and numbers into them.
 */
#include "TxnSyncStored.h"

#include "AppMessage.h"
#include "BtrTableSummary.h"

#include <algorithm>
#include <cstring>

// Adding after SortByKey would break the key order and the range table that Find relies on.
void TSyncStoredMessages::Add(const TDbDataSummary& Summary) {
    TEntry entry;
    entry.EntryIdKey = Summary.EntryIdKey;
    entry.MessageId = Summary.MessageId;
    // Taken before the id is appended, so it marks where the id will begin.
    entry.IdOffset = static_cast<uint32_t>(FEntryIds.size());
    entry.IdLength = static_cast<uint32_t>(Summary.EntryId.size());
    // The entry ids of one store are about one length.
    if (FEntryIds.empty()) FEntryIds.reserve(FEntries.capacity() * Summary.EntryId.size());
    FEntryIds += Summary.EntryId;
    // The walk meets a folder's messages mostly one after another: the last folder is tried first.
    if (FFolders.empty() || FFolders[FLastFolder] != Summary.FolderEntryId) {
        // The number offered is the next free index of FFolders; a known folder keeps its old one,
        // so map and vector stay in step.
        auto [folder, added] =
            FFolderNumbers.try_emplace(Summary.FolderEntryId, static_cast<uint32_t>(FFolders.size()));
        if (added) FFolders.push_back(Summary.FolderEntryId);
        FLastFolder = folder->second;
    }
    entry.Folder = FLastFolder;
    entry.IndexId = Summary.IndexId;
    entry.BodyInfoCrc = Summary.BodyInfoCrc;
    entry.AttachInfoCrc = Summary.AttachInfoCrc;
    entry.ModifyTime = Summary.ModifyTime;
    entry.Unread = Summary.Unread != 0;
    entry.Recycled = Summary.Recycled != 0;
    FEntries.push_back(entry);
}

// Returns each key held by more than one message, once, for OrderShared to settle.
std::vector<uint32_t> TSyncStoredMessages::SortByKey() {
    std::stable_sort(FEntries.begin(), FEntries.end(),
                     [](const TEntry& a, const TEntry& b) { return a.EntryIdKey < b.EntryIdKey; });
    // About one message per range of keys; equal keys share a range, so a search of their range finds
    // what a search of all would.
    int bits = 1;
    while (bits < 24 && (size_t(1) << bits) < FEntries.size()) ++bits;
    // With 1000 entries bits is 10 and the shift 22, so key 0x00C00000 falls in range 3. Starting
    // at one bit keeps the shift below 32, where it would be undefined.
    FRangeShift = 32 - bits;
    // One start more than there are ranges, so the last range also has an end to read.
    FRangeStarts.assign((size_t(1) << bits) + 1, 0);
    size_t at = 0;
    for (size_t range = 0; range < FRangeStarts.size(); ++range) {
        while (at < FEntries.size() && (FEntries[at].EntryIdKey >> FRangeShift) < range) ++at;
        FRangeStarts[range] = static_cast<uint32_t>(at);
    }
    std::vector<uint32_t> shared;
    // Equal keys are neighbours after the sort: 5, 5, 5, 8, 9, 9 gives 5 and 9.
    for (size_t i = 1; i < FEntries.size(); ++i)
        if (FEntries[i].EntryIdKey == FEntries[i - 1].EntryIdKey &&
            (shared.empty() || shared.back() != FEntries[i].EntryIdKey))
            shared.push_back(FEntries[i].EntryIdKey);
    return shared;
}

// Needs the sorted entries. Moving entries within one key leaves the range table valid.
void TSyncStoredMessages::OrderShared(uint32_t EntryIdKey, const std::vector<uint32_t>& MessageIds) {
    auto [first, last] = std::equal_range(FEntries.begin(), FEntries.end(), EntryIdKey, TKeyLess());
    // An id missing from the list ranks after all listed ones: entries 3, 9, 7 with the list 7, 3
    // become 7, 3, 9.
    auto rank = [&MessageIds](const TEntry& entry) {
        return size_t(std::find(MessageIds.begin(), MessageIds.end(), entry.MessageId) - MessageIds.begin());
    };
    std::stable_sort(first, last, [&rank](const TEntry& a, const TEntry& b) { return rank(a) < rank(b); });
}

// The view points into FEntryIds and may dangle after another Add.
std::string_view TSyncStoredMessages::EntryIdOf(const TEntry& Entry) const {
    return std::string_view(FEntryIds).substr(Entry.IdOffset, Entry.IdLength);
}

// Only messages with the same key are compared, so the comparer never sees an id whose key
// differs.
const TSyncStoredMessages::TEntry* TSyncStoredMessages::Find(const std::string& EntryId, TMdoStoreType EntryIdKind,
                                                             const TAppCompareEntryIds& CompareEntryIds) const {
    const uint32_t key = TAppMessage::EntryIdKeyOf(EntryId, EntryIdKind);
    auto first = FEntries.begin(), last = FEntries.end();
    if (!FRangeStarts.empty()) {
        const size_t range = key >> FRangeShift;
        first = FEntries.begin() + FRangeStarts[range];
        last = FEntries.begin() + FRangeStarts[range + 1];
    }
    // When the key is absent this stops at a larger key or at the end, and the loop does not run.
    auto it = std::lower_bound(first, last, key, TKeyLess());
    // Messages that share a key come in the order the catalog's look-up walks them.
    for (; it != FEntries.end() && it->EntryIdKey == key; ++it) {
        const std::string_view stored = EntryIdOf(*it);
        // The same bytes are the same message to any comparison; the driver's is asked the others.
        if (stored == EntryId || (CompareEntryIds && CompareEntryIds(StoreId, std::string(stored), EntryId)))
            return &*it;
    }
    return nullptr;
}

// Sets only the fields the entry holds; others in the reference keep their values.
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
