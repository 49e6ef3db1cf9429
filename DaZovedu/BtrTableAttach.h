#pragma once
// The attachment file (Tat.dat): the attachments of a message, numbered in their order.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"

inline constexpr TDbKeyId KeyAttachMessage{5};

class TBtrTableAttach : public TBtrRecordTable<TDbDataAttach> {
public:
    static const TBtrFileLayout Layout;

    TBtrTableAttach();

protected:
    size_t VariableSlotCount() const override { return 7; }
    void StoreSlots(const TDbData& data, std::vector<std::string>& slots) const override;
    void LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const override;
};
