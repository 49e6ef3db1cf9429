#pragma once
// The detail file (Tdt.dat): what a summary does not hold of a message, its address lists and the
// words given to the word index.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"

#include <string_view>

inline constexpr TDbKeyId KeyDetailMessage{10}, KeyDetailReportTag{11}, KeyDetailPurge{12};

class TBtrTableDetail : public TBtrRecordTable<TDbDataDetail> {
public:
    static const TBtrFileLayout Layout;

    TBtrTableDetail();

protected:
    size_t VariableSlotCount() const override { return 18; }
    void StoreSlots(const TDbData& data, std::vector<std::string>& slots) const override;
    void LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const override;
};

// The report-tag key: the CRC-32 of the report tag followed by the decimal message kind, when the
// tag is not empty or the kind is 0 or 3; else 0.
uint32_t ReportTagKey(std::string_view ReportTag, uint8_t MessageKind);
