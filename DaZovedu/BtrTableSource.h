#pragma once
// The source file (Bso.dat): one record per message store the catalog reads.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"

inline constexpr TDbKeyId KeySourceNumber{26}, KeySourceStoreKey{27};

class TBtrTableSource : public TBtrRecordTable<TDbDataSource> {
public:
    static const TBtrFileLayout Layout;

    TBtrTableSource();

protected:
    size_t VariableSlotCount() const override { return 3; }
    void StoreSlots(const TDbData& data, std::vector<std::string>& slots) const override;
    void LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const override;
};
