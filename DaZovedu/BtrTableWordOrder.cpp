/*
 * Maps a word order record between its object and its stored bytes: the index number is the one
 * fixed field and the key, while Tags, Order and Places go into three slots.
 */
#include "BtrTableWordOrder.h"

namespace {

using F = TDbFieldType;

constexpr std::array<TDbField<TDbDataWordOrder>, 1> kWordOrderFields{{
    {0, 4, F::UInt32, &TDbDataWordOrder::IndexId},
}};
static_assert(DbCheckLayout(kWordOrderFields, 4));

constexpr TDbKeySegment kWordOrderKeys[] = {
    {KeyWordOrderIndex, 0, 0, 4, BtrSegUnsigned, 0x00},
};

}  // namespace

constinit const TBtrFileLayout TBtrTableWordOrder::Layout{DbTableWordOrder, 4096, 0x461, 8, 8200, kWordOrderKeys};

TBtrTableWordOrder::TBtrTableWordOrder() : TBtrRecordTable(Layout, kWordOrderFields) {}

void TBtrTableWordOrder::StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {
    const auto& d = static_cast<const TDbDataWordOrder&>(data);
    slots = {d.Tags, d.Order, d.Places};
}

// The vector must hold three views, so a record without places needs an empty third one.
void TBtrTableWordOrder::LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {
    auto& d = static_cast<TDbDataWordOrder&>(data);
    d.Tags = slots[0];
    d.Order = slots[1];
    d.Places = slots[2];
}
