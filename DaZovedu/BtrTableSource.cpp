#include "BtrTableSource.h"

namespace {

using D = TDbDataSource;
using F = TDbFieldType;

constexpr std::array<TDbField<D>, 11> kFields{{
    {0, 4, F::UInt32, &D::SourceNumber},
    {4, 2, F::Int16, &D::Version},
    {6, 16, F::Bytes, &D::StoreKey},
    {22, 1, F::Byte, &D::DriverType},
    {23, 1, F::Byte, &D::OpenFlag},
    {24, 1, F::Byte, &D::SourceFlag1},
    {25, 1, F::Byte, &D::SourceFlag2},
    {26, 1, F::Byte, &D::SourceFlag3},
    {78, 4, F::UInt32, &D::RootFolderId},
    {82, 4, F::UInt32, &D::InboxFolderId},
    {86, 4, F::UInt32, &D::RecycleFolderId},
}};
static_assert(DbCheckLayout(kFields, 90));

constexpr TDbKeySegment kKeys[] = {
    {KeySourceNumber, 0, 0, 4, BtrSegAutoInc, 0x00},
    {KeySourceStoreKey, 1, 6, 16, BtrSegUnsigned, 0x02},
};

}  // namespace

constinit const TBtrFileLayout TBtrTableSource::Layout{DbTableSource, 512, 0x421, 94, 606, kKeys};

TBtrTableSource::TBtrTableSource() : TBtrRecordTable(Layout, kFields) {}

void TBtrTableSource::StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {
    const auto& d = static_cast<const D&>(data);
    slots = {d.Name, d.StoreIdentity, d.StoreEntryId};
}

void TBtrTableSource::LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {
    auto& d = static_cast<D&>(data);
    d.Name = slots[0];
    d.StoreIdentity = slots[1];
    d.StoreEntryId = slots[2];
}
