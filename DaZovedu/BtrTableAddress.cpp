/*
 * Describes the fixed fields and keys of an address record and packs its three texts into variable
 * slots and back. The constructor hands the field table and Layout to the base class, whose record
 * reads and writes reach StoreSlots and LoadSlots as hooks. Both must keep the same slot order,
 * since the order is part of the file format.
 */
#include "BtrTableAddress.h"

namespace {

using F = TDbFieldType;

constexpr std::array<TDbField<TDbDataAddress>, 11> kAddressFields{{
    {0, 4, F::UInt32, &TDbDataAddress::AddressId},
    {4, 4, F::UInt32, &TDbDataAddress::FolderId},
    {8, 4, F::UInt32, &TDbDataAddress::MoveTargetId},
    {12, 48, F::Bytes, &TDbDataAddress::AddressKey},
    {60, 4, F::UInt32, &TDbDataAddress::Value60},
    {64, 4, F::UInt32, &TDbDataAddress::Value64},
    {68, 1, F::Byte, &TDbDataAddress::AddressClass},
    {69, 1, F::Byte, &TDbDataAddress::Tentative},
    {70, 1, F::Byte, &TDbDataAddress::Flag70},
    {71, 1, F::Byte, &TDbDataAddress::Flag71},
    {86, 4, F::UInt32, &TDbDataAddress::Value86},
}};
static_assert(DbCheckLayout(kAddressFields, 90));

// Key 2 sorts by FolderId (offset 4) and then AddressId (offset 0), so the addresses of one folder
// lie together in id order.
constexpr TDbKeySegment kAddressKeys[] = {
    {KeyAddressId, 0, 0, 4, BtrSegAutoInc, 0x00},          {KeyAddressKey, 1, 12, 48, BtrSegUnsigned, 0x00},
    {KeyAddressFolder, 2, 4, 4, BtrSegUnsigned, 0x12},     {KeyAddressFolder, 2, 0, 4, BtrSegUnsigned, 0x02},
    {KeyAddressMoveTarget, 3, 8, 4, BtrSegUnsigned, 0x0B},
};

}  // namespace

// 94 is the 90 bytes checked above plus 4 for the variable length at the end of the fixed part.
constinit const TBtrFileLayout TBtrTableAddress::Layout{DbTableAddress, 1024, 0x461, 94, 606, kAddressKeys};

TBtrTableAddress::TBtrTableAddress() : TBtrRecordTable(Layout, kAddressFields) {}

void TBtrTableAddress::StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {
    const auto& d = static_cast<const TDbDataAddress&>(data);
    slots = {d.AddrType, d.EmailAddress, DbWideSlot(d.DisplayName)};
}

void TBtrTableAddress::LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {
    auto& d = static_cast<TDbDataAddress&>(data);
    d.AddrType = slots[0];
    d.EmailAddress = slots[1];
    d.DisplayName = DbWideFromSlot(slots[2]);
}
