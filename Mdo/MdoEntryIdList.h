#pragma once
// Selected messages grouped by the source and folder that hold them, each group ready to hand to
// the driver's operations on several messages as the store's own entry list.

#include "MdoDriver.h"
#include "QoUtils.h"

#include <cstdint>
#include <memory>
#include <vector>

class TMdoFolderEntry {
public:
    TMdoFolderEntry(const TrQoEid& sourceKey, const TMdoEntryId& folderId) : SourceKey(sourceKey), FolderId(folderId) {}
    ~TMdoFolderEntry();
    TMdoFolderEntry(const TMdoFolderEntry&) = delete;
    TMdoFolderEntry& operator=(const TMdoFolderEntry&) = delete;

    // The catalog identifier of the source whose store holds the folder.
    TrQoEid SourceKey;
    TMdoEntryId FolderId;
    int32_t Count = 0;
    // One (length, heap copy) record per entry id, in the order of addition; the copies are owned.
    std::vector<TMdoEntryListItem> Items;
    TMdoEntryList EntryList;
};

class TMdoEntryIdList {
public:
    TMdoEntryIdList() = default;
    ~TMdoEntryIdList() = default;
    TMdoEntryIdList(const TMdoEntryIdList&) = delete;
    TMdoEntryIdList& operator=(const TMdoEntryIdList&) = delete;

    void Clear() { FGroups.clear(); }
    int32_t Count() const { return static_cast<int32_t>(FGroups.size()); }
    // Null when index is not below Count.
    TMdoFolderEntry* Items(int32_t index) const;
    int32_t TotalCount() const;

    // Appends a copy of the entry id to the group of (source, folder), made when it is the first.
    void AddEntryId(const TrQoEid& sourceKey, const TMdoEntryId& folderId, const TMdoEntryId& entryId);
    // The group's entry list: its count and first record. Valid until the next AddEntryId on the
    // group or until the group is freed.
    static TMdoEntryList* GetEntryList(TMdoFolderEntry& group);

private:
    std::vector<std::unique_ptr<TMdoFolderEntry>> FGroups;
};
