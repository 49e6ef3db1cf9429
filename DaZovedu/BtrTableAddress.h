#pragma once
// The address file (Tad.dat): one record per address, filed under its name folder.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"

// Key ids of the file.
inline constexpr TDbKeyId KeyAddressId{1}, KeyAddressKey{2}, KeyAddressFolder{3}, KeyAddressMoveTarget{4};

class TBtrTableAddress : public TBtrRecordTable<TDbDataAddress> {
public:
    static const TBtrFileLayout Layout;

    TBtrTableAddress();

protected:
    size_t VariableSlotCount() const override { return 3; }
    void StoreSlots(const TDbData& data, std::vector<std::string>& slots) const override;
    void LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const override;
};
