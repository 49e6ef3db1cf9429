/*
 * Describes the fixed part of a content record and keeps the raw content out of whole-record
 * reads. No slots are declared, so the content passes only through the variable-part calls, and
 * its size is known from the Length field.
 */
#include "BtrTableContent.h"

namespace {

using F = TDbFieldType;

constexpr std::array<TDbField<TDbDataContent>, 6> kContentFields{{
    {0, 4, F::UInt32, &TDbDataContent::MessageId},
    {4, 2, F::Int16, &TDbDataContent::Part},
    {6, 4, F::UInt32, &TDbDataContent::ContentId},
    {10, 8, F::DateTime, &TDbDataContent::CreatedTime},
    {34, 4, F::UInt32, &TDbDataContent::Crc},
    {38, 4, F::UInt32, &TDbDataContent::Length},
}};
static_assert(DbCheckLayout(kContentFields, 42));

constexpr TDbKeySegment kContentKeys[] = {
    {KeyContentMessage, 0, 0, 4, BtrSegUnsigned, 0x93},
    {KeyContentMessage, 0, 4, 2, BtrSegUnsigned, 0x83},
    {KeyContentId, 1, 6, 4, BtrSegAutoInc, 0x00},
};

}  // namespace

constinit const TBtrFileLayout TBtrTableContent::Layout{DbTableContent, 4096, 0x421, 42, 42, kContentKeys};

TBtrTableContent::TBtrTableContent() : TBtrRecordTable(Layout, kContentFields) {}

void TBtrTableContent::Read(TDbData& data, TDbKeyId keyId, TBtrLockMode lockMode, TBtrGetKind getKind) {
    ReadFixed(data, keyId, lockMode, getKind);
}

// The record object has no content to measure, so Length must be filled in first: a Length of 1000
// gives 42 + 1000 = 1042.
int32_t TBtrTableContent::RecordSize(const TDbData& data) const {
    return static_cast<int32_t>(FixedLength() + static_cast<const TDbDataContent&>(data).Length);
}
