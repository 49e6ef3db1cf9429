/*
 * Describes the fixed fields and the one key of an attachment record and moves its seven texts to
 * and from the variable slots. The base class works from the field table and Layout; StoreSlots
 * and LoadSlots only fix which text has which slot, and must change together.
 */
#include "BtrTableAttach.h"

namespace {

using F = TDbFieldType;

constexpr std::array<TDbField<TDbDataAttach>, 8> kAttachFields{{
    {0, 4, F::UInt32, &TDbDataAttach::MessageId},
    {4, 2, F::Int16, &TDbDataAttach::AttachNumber},
    {8, 4, F::UInt32, &TDbDataAttach::AttachValue8},
    {12, 1, F::Byte, &TDbDataAttach::AttachFlag},
    {13, 1, F::Byte, &TDbDataAttach::AttachKind},
    {22, 4, F::UInt32, &TDbDataAttach::AttachValue22},
    {26, 4, F::UInt32, &TDbDataAttach::Size},
    {30, 4, F::Int32, &TDbDataAttach::EmbeddedMessageId},
}};
// The last field ends at 34; the 46 bytes checked take in 12 more that no field names.
static_assert(DbCheckLayout(kAttachFields, 46));

// Sorting by MessageId and then AttachNumber keeps the attachments of a message together and in
// number order.
constexpr TDbKeySegment kAttachKeys[] = {
    {KeyAttachMessage, 0, 0, 4, BtrSegUnsigned, 0x10},
    {KeyAttachMessage, 0, 4, 2, BtrSegUnsigned, 0x00},
};

}  // namespace

constinit const TBtrFileLayout TBtrTableAttach::Layout{DbTableAttach, 1024, 0x421, 50, 1074, kAttachKeys};

TBtrTableAttach::TBtrTableAttach() : TBtrRecordTable(Layout, kAttachFields) {}

void TBtrTableAttach::StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {
    const auto& d = static_cast<const TDbDataAttach&>(data);
    slots = {d.MediaType, d.MediaSubtype, d.ThirdName, d.Name, d.FileName, d.Reference, d.FurtherText};
}

void TBtrTableAttach::LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {
    auto& d = static_cast<TDbDataAttach&>(data);
    d.MediaType = slots[0];
    d.MediaSubtype = slots[1];
    d.ThirdName = slots[2];
    d.Name = slots[3];
    d.FileName = slots[4];
    d.Reference = slots[5];
    d.FurtherText = slots[6];
}
