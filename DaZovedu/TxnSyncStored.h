#pragma once
// What the catalog holds of every message of a source, as far as a synchronisation pass compares it
// with a store's contents rows: read in one walk of the source's records, so that the pass decides
// for each unchanged row without a look-up of its own.

#include "AppFolder.h"
#include "DbDataRecords.h"
#include "MdoDriver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TSyncStoredMessages {
public:
    // The source's store, as entry ids are compared within it.
    std::string StoreId;

    struct TEntry {
        uint32_t EntryIdKey = 0;
        uint32_t MessageId = 0;
        uint32_t IdOffset = 0;
        uint32_t IdLength = 0;
        uint32_t Folder = 0;
        uint32_t IndexId = 0;
        uint32_t BodyInfoCrc = 0;
        uint32_t AttachInfoCrc = 0;
        TDbKey16 ModifyTime{};
        bool Unread = false;
        bool Recycled = false;
    };

    // Room for about this many messages, made once instead of growing with them.
    void Reserve(size_t Messages) { FEntries.reserve(Messages); }
    // In any order; SortByKey follows.
    void Add(const TDbDataSummary& Summary);
    // Puts the messages in the order of their entry-id keys; answers the keys that several messages
    // share, whose messages OrderShared then puts in the order of the catalog's entry-id key.
    std::vector<uint32_t> SortByKey();
    // The messages of one shared key in the order of these message numbers; others of the key after them.
    void OrderShared(uint32_t EntryIdKey, const std::vector<uint32_t>& MessageIds);
    size_t Count() const { return FEntries.size(); }
    // The message the catalog knows by that entry id (of that kind), as the catalog's own look-up
    // finds it; null when none.
    const TEntry* Find(const std::string& EntryId, TMdoStoreType EntryIdKind,
                       const TAppCompareEntryIds& CompareEntryIds) const;
    // The reference's values that the change check compares and the pass reads; the others stay empty.
    void ToReference(const TEntry& Entry, TMdoReference& Reference) const;

private:
    struct TKeyLess {
        bool operator()(const TEntry& a, uint32_t key) const { return a.EntryIdKey < key; }
        bool operator()(uint32_t key, const TEntry& a) const { return key < a.EntryIdKey; }
    };
    std::string_view EntryIdOf(const TEntry& Entry) const;

    std::vector<TEntry> FEntries;
    // Where the messages of each range of keys begin in FEntries (ranges by the keys' top bits), so
    // that a look-up starts beside its key instead of searching all of them.
    std::vector<uint32_t> FRangeStarts;
    int FRangeShift = 32;
    // The entry ids one after another; the folder entry ids once each.
    std::string FEntryIds;
    std::vector<std::string> FFolders;
    std::unordered_map<std::string, uint32_t> FFolderNumbers;
    uint32_t FLastFolder = 0;
};
