#include "BtrTableContent.h"

namespace {

using D = TDbDataContent;
using F = TDbFieldType;

constexpr std::array<TDbField<D>, 6> kFields{{
    {0, 4, F::UInt32, &D::MessageId},
    {4, 2, F::Int16, &D::Part},
    {6, 4, F::UInt32, &D::ContentId},
    {10, 8, F::DateTime, &D::CreatedTime},
    {34, 4, F::UInt32, &D::Crc},
    {38, 4, F::UInt32, &D::Length},
}};
static_assert(DbCheckLayout(kFields, 42));

constexpr TDbKeySegment kKeys[] = {
    {KeyContentMessage, 0, 0, 4, BtrSegUnsigned, 0x93},
    {KeyContentMessage, 0, 4, 2, BtrSegUnsigned, 0x83},
    {KeyContentId, 1, 6, 4, BtrSegAutoInc, 0x00},
};

}  // namespace

constinit const TBtrFileLayout TBtrTableContent::Layout{DbTableContent, 4096, 0x421, 42, 42, kKeys};

TBtrTableContent::TBtrTableContent() : TBtrRecordTable(Layout, kFields) {}

void TBtrTableContent::Read(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind) {
    ReadFixed(data, keyId, lockMode, getKind);
}

int32_t TBtrTableContent::RecordSize(const TDbData& data) const {
    return static_cast<int32_t>(FixedLength() + static_cast<const D&>(data).Length);
}
