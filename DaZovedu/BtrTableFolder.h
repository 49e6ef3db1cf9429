/*
 * Declares the folder table: its key ids, file layout and the hooks that carry its texts.
 */
#pragma once
// The folder file (Tfl.dat): the catalog's folder tree.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"

inline constexpr TDbKeyId KeyFolderId{13}, KeyFolderParent{14}, KeyFolderName{15}, KeyFolderEntryId{16},
    KeyFolderHot{17}, KeyFolderNameClass{18}, KeyFolderSearchFilled{19};

class TBtrTableFolder : public TBtrRecordTable<TDbDataFolder> {
public:
    static const TBtrFileLayout Layout;

    TBtrTableFolder();

protected:
    // Must equal the number of slots StoreSlots fills and LoadSlots reads, whose highest index is
    // 13.
    size_t VariableSlotCount() const override { return 14; }
    void StoreSlots(const TDbData& data, std::vector<std::string>& slots) const override;
    void LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const override;
};
