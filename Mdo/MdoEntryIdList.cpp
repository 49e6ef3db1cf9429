/*
 * Collects message ids into one group per source and folder and lends each group out as an entry
 * list. Ids added for folders A, B and A of one source give two groups with counts 2 and 1, and a
 * total of 3.
 */
#include "MdoEntryIdList.h"

#include <cstring>

TMdoFolderEntry::~TMdoFolderEntry() {
    for (TMdoEntryListItem& item : Items) delete[] item.lpb;
}

TMdoFolderEntry* TMdoEntryIdList::Items(int32_t index) const {
    return index >= 0 && index < Count() ? FGroups[static_cast<size_t>(index)].get() : nullptr;
}

int32_t TMdoEntryIdList::TotalCount() const {
    int32_t total = 0;
    for (const auto& group : FGroups) total += group->Count;
    return total;
}

void TMdoEntryIdList::AddEntryId(const TrQoEid& sourceKey, const TMdoEntryId& folderId, const TMdoEntryId& entryId) {
    TMdoFolderEntry* group = nullptr;
    for (const auto& candidate : FGroups)
        if (candidate->FolderId == folderId && std::memcmp(&candidate->SourceKey, &sourceKey, sizeof(TrQoEid)) == 0) {
            group = candidate.get();
            break;
        }
    if (!group) {
        FGroups.push_back(std::make_unique<TMdoFolderEntry>(sourceKey, folderId));
        group = FGroups.back().get();
    }
    auto copy = std::make_unique<uint8_t[]>(entryId.size());
    std::memcpy(copy.get(), entryId.data(), entryId.size());
    // The unique_ptr keeps the copy until push_back has succeeded, so a throw there leaks nothing;
    // afterwards the group's destructor frees it.
    group->Items.push_back({static_cast<uint32_t>(entryId.size()), copy.get()});
    copy.release();
    ++group->Count;
}

TMdoEntryList* TMdoEntryIdList::GetEntryList(TMdoFolderEntry& group) {
    // Refilled on each call, because adding an item can move the records to new memory.
    group.EntryList.cValues = static_cast<uint32_t>(group.Items.size());
    group.EntryList.lpbin = group.Items.empty() ? nullptr : group.Items.data();
    return &group.EntryList;
}
