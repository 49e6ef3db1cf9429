/*
 * Maps the record of one message store between its object and its stored bytes. The field table
 * places the fixed values, and the two slot methods carry the three texts that follow them, while
 * the base class does the reading and writing.
 */
#include "BtrTableSource.h"

namespace {

using F = TDbFieldType;

constexpr std::array<TDbField<TDbDataSource>, 11> kSourceFields{{
    {0, 4, F::UInt32, &TDbDataSource::SourceNumber},
    {4, 2, F::Int16, &TDbDataSource::Version},
    {6, 16, F::Bytes, &TDbDataSource::StoreKey},
    {22, 1, F::Byte, &TDbDataSource::DriverType},
    {23, 1, F::Byte, &TDbDataSource::OpenFlag},
    {24, 1, F::Byte, &TDbDataSource::SourceFlag1},
    {25, 1, F::Byte, &TDbDataSource::SourceFlag2},
    {26, 1, F::Byte, &TDbDataSource::SourceFlag3},
    {78, 4, F::UInt32, &TDbDataSource::RootFolderId},
    {82, 4, F::UInt32, &TDbDataSource::InboxFolderId},
    {86, 4, F::UInt32, &TDbDataSource::RecycleFolderId},
}};
static_assert(DbCheckLayout(kSourceFields, 90));

constexpr TDbKeySegment kSourceKeys[] = {
    {KeySourceNumber, 0, 0, 4, BtrSegAutoInc, 0x00},
    {KeySourceStoreKey, 1, 6, 16, BtrSegUnsigned, 0x02},
};

}  // namespace

constinit const TBtrFileLayout TBtrTableSource::Layout{DbTableSource, 512, 0x421, 94, 606, kSourceKeys};

TBtrTableSource::TBtrTableSource() : TBtrRecordTable(Layout, kSourceFields) {}

// The order here is the stored order. It must match LoadSlots and stay at VariableSlotCount
// entries, or records already in the file would load their texts into the wrong members.
void TBtrTableSource::StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {
    const auto& d = static_cast<const TDbDataSource&>(data);
    slots = {d.Name, d.StoreIdentity, d.StoreEntryId};
}

void TBtrTableSource::LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {
    auto& d = static_cast<TDbDataSource&>(data);
    d.Name = slots[0];
    d.StoreIdentity = slots[1];
    d.StoreEntryId = slots[2];
}
