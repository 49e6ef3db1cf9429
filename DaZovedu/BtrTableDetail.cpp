/*
 * Describes the fixed fields and keys of a detail record, maps its texts to 18 variable slots and
 * computes the hash by which report tags are indexed. The base class calls StoreSlots and
 * LoadSlots around its writes and reads. The hash is not computed while storing: a caller puts the
 * result of ReportTagKey into the field of that name before the record is written.
 */
#include "BtrTableDetail.h"

#include "JubCrc32.h"

namespace {

using F = TDbFieldType;

constexpr std::array<TDbField<TDbDataDetail>, 15> kDetailFields{{
    {0, 4, F::UInt32, &TDbDataDetail::MessageId},
    {4, 2, F::Int16, &TDbDataDetail::Version},
    {6, 4, F::UInt32, &TDbDataDetail::ReportTagKey},
    {10, 1, F::Byte, &TDbDataDetail::Category},
    {11, 1, F::Byte, &TDbDataDetail::PurgePending},
    {12, 1, F::Byte, &TDbDataDetail::MessageKind},
    {13, 1, F::Byte, &TDbDataDetail::Archived},
    {14, 1, F::Byte, &TDbDataDetail::NoSortKey},
    {50, 10, F::Timestamp, &TDbDataDetail::Sent},
    {60, 10, F::Timestamp, &TDbDataDetail::Received},
    {70, 8, F::DateTime, &TDbDataDetail::CreatedTime},
    {78, 8, F::DateTime, &TDbDataDetail::UpdatedTime},
    {86, 4, F::UInt32, &TDbDataDetail::BodySize},
    {90, 4, F::UInt32, &TDbDataDetail::AttachSize},
    {94, 2, F::Int16, &TDbDataDetail::AttachCount},
}};
static_assert(DbCheckLayout(kDetailFields, 96));

// Key 1 joins the hash at offset 6 with Category at 10, so equal tags are found within one
// category.
constexpr TDbKeySegment kDetailKeys[] = {
    {KeyDetailMessage, 0, 0, 4, BtrSegUnsigned, 0x00},
    {KeyDetailReportTag, 1, 6, 4, BtrSegUnsigned, 0x1B},
    {KeyDetailReportTag, 1, 10, 1, BtrSegString, 0x0B},
    {KeyDetailPurge, 2, 11, 1, BtrSegString, 0x8B},
};

}  // namespace

constinit const TBtrFileLayout TBtrTableDetail::Layout{DbTableDetail, 4096, 0x461, 100, 8292, kDetailKeys};

TBtrTableDetail::TBtrTableDetail() : TBtrRecordTable(Layout, kDetailFields) {}

void TBtrTableDetail::StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {
    const auto& d = static_cast<const TDbDataDetail&>(data);
    // A word stream takes precedence over IndexedWords. Only the bytes before its position count,
    // and they are stored as they are, so they must already have the form DbWideSlot gives.
    std::string words = d.WordStream
                            ? std::string(d.WordStream->View().substr(0, static_cast<size_t>(d.WordStream->Position())))
                            : DbWideSlot(d.IndexedWords);
    // HeaderText5 stands between the fifth and sixth address lists. Slots 11 and 17 are written
    // empty to keep the numbering, so storing a record again drops whatever they held.
    slots = {d.AddressLists[0],
             d.AddressLists[1],
             d.AddressLists[2],
             d.AddressLists[3],
             d.AddressLists[4],
             d.HeaderText5,
             d.AddressLists[5],
             d.Subject,
             d.SubjectCharset,
             d.ModifiedSubject,
             d.ModifiedSubjectCharset,
             std::string(),
             d.ReportTag,
             d.HeaderText13,
             d.ExtraText,
             d.RecycledShortcuts,
             std::move(words),
             std::string()};
}

void TBtrTableDetail::LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {
    // WordStream is left untouched: an object that still has one will store the stream, not the
    // words loaded here.
    auto& d = static_cast<TDbDataDetail&>(data);
    for (size_t i = 0; i < 5; ++i) d.AddressLists[i] = slots[i];
    d.HeaderText5 = slots[5];
    d.AddressLists[5] = slots[6];
    d.Subject = slots[7];
    d.SubjectCharset = slots[8];
    d.ModifiedSubject = slots[9];
    d.ModifiedSubjectCharset = slots[10];
    d.ReportTag = slots[12];
    d.HeaderText13 = slots[13];
    d.ExtraText = slots[14];
    d.RecycledShortcuts = slots[15];
    d.IndexedWords = DbWideFromSlot(slots[16]);
    // Slot 17 held the word order before the order had a file of its own; it is no longer read.
}

uint32_t ReportTagKey(std::string_view ReportTag, uint8_t MessageKind) {
    if (ReportTag.empty() && MessageKind != 0 && MessageKind != 3) return 0;
    // The kind is added as decimal digits, so an empty tag with kind 3 hashes "3". Different
    // inputs can share a key, as tag "A1" with kind 0 and tag "A" with kind 10 both hash "A10"; a
    // match must be confirmed on the tag and kind themselves.
    return Crc32Update(Crc32(ReportTag), std::to_string(MessageKind));
}
