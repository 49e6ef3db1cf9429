#include "BtrTableAddress.h"

namespace {

using D = TDbDataAddress;
using F = TDbFieldType;

constexpr std::array<TDbField<D>, 11> kFields{{
    {0, 4, F::UInt32, &D::AddressId},
    {4, 4, F::UInt32, &D::FolderId},
    {8, 4, F::UInt32, &D::MoveTargetId},
    {12, 48, F::Bytes, &D::AddressKey},
    {60, 4, F::UInt32, &D::Value60},
    {64, 4, F::UInt32, &D::Value64},
    {68, 1, F::Byte, &D::AddressClass},
    {69, 1, F::Byte, &D::Tentative},
    {70, 1, F::Byte, &D::Flag70},
    {71, 1, F::Byte, &D::Flag71},
    {86, 4, F::UInt32, &D::Value86},
}};
static_assert(DbCheckLayout(kFields, 90));

constexpr TDbKeySegment kKeys[] = {
    {KeyAddressId, 0, 0, 4, BtrSegAutoInc, 0x00},
    {KeyAddressKey, 1, 12, 48, BtrSegUnsigned, 0x00},
    {KeyAddressFolder, 2, 4, 4, BtrSegUnsigned, 0x12},
    {KeyAddressFolder, 2, 0, 4, BtrSegUnsigned, 0x02},
    {KeyAddressMoveTarget, 3, 8, 4, BtrSegUnsigned, 0x0B},
};

}  // namespace

constinit const TBtrFileLayout TBtrTableAddress::Layout{DbTableAddress, 1024, 0x461, 94, 606, kKeys};

TBtrTableAddress::TBtrTableAddress() : TBtrRecordTable(Layout, kFields) {}

void TBtrTableAddress::StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {
    const auto& d = static_cast<const D&>(data);
    slots = {d.AddrType, d.EmailAddress, DbWideSlot(d.DisplayName)};
}

void TBtrTableAddress::LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {
    auto& d = static_cast<D&>(data);
    d.AddrType = slots[0];
    d.EmailAddress = slots[1];
    d.DisplayName = DbWideFromSlot(slots[2]);
}
