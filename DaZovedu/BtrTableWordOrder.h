#pragma once
// The word order file (Two.dat): per index number the order in which the index met the words of
// its message, as tags of the words, so that a phrase is checked without reading the message's
// detail. A record lives as long as its message holds the number. Catalogs made before the file
// get it empty at their next start; their messages have no word order until they are indexed
// again. Records written before the body's places were kept hold two fields and read with none.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"

inline constexpr TDbKeyId KeyWordOrderIndex{37};

class TBtrTableWordOrder : public TBtrRecordTable<TDbDataWordOrder> {
public:
    static const TBtrFileLayout Layout;

    TBtrTableWordOrder();

protected:
    size_t VariableSlotCount() const override { return 3; }
    void StoreSlots(const TDbData& data, std::vector<std::string>& slots) const override;
    void LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const override;
};
