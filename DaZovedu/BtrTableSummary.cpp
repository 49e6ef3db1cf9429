/*
 * Keeps the summary records of messages and offers two special reads over them. ReadForDisplay
 * fetches one record by message number, turns it back into slots with StoreSlots and packs the
 * texts a list shows into one block owned by the client summary. ReadIndexRun walks the index
 * number key with extended gets and loads just the fixed parts. The field table, the slot order
 * and kDisplaySlots describe the same stored record, so a change to one has to be carried to the
 * others.
 */
#include "BtrTableSummary.h"

#include <cstring>

namespace {

using F = TDbFieldType;

constexpr std::array<TDbField<TDbDataSummary>, 46> kSummaryFields{{
    {0, 4, F::UInt32, &TDbDataSummary::MessageId},
    {4, 4, F::UInt32, &TDbDataSummary::IndexId},
    {8, 4, F::UInt32, &TDbDataSummary::SourceNumber},
    {12, 4, F::UInt32, &TDbDataSummary::EntryIdKey},
    {16, 4, F::UInt32, &TDbDataSummary::BodyInfoCrc},
    {20, 4, F::UInt32, &TDbDataSummary::MessageIdKey},
    {24, 4, F::UInt32, &TDbDataSummary::ParentKey},
    {28, 1, F::Byte, &TDbDataSummary::Category},
    {29, 1, F::Byte, &TDbDataSummary::ReportKind},
    {30, 1, F::Byte, &TDbDataSummary::MessageKind},
    {31, 1, F::Byte, &TDbDataSummary::Archived},
    {32, 1, F::Byte, &TDbDataSummary::EntryIdKind},
    {33, 1, F::Byte, &TDbDataSummary::SummaryByte33},
    {34, 1, F::Byte, &TDbDataSummary::Direction},
    {35, 1, F::Byte, &TDbDataSummary::NoSortKey},
    {36, 1, F::Byte, &TDbDataSummary::Recycled},
    {37, 1, F::Byte, &TDbDataSummary::Modified},
    {38, 1, F::Byte, &TDbDataSummary::Unread},
    {39, 1, F::Byte, &TDbDataSummary::Unsent},
    {40, 1, F::Byte, &TDbDataSummary::Submitted},
    {41, 1, F::Byte, &TDbDataSummary::Replied},
    {42, 1, F::Byte, &TDbDataSummary::Forwarded},
    {43, 1, F::Byte, &TDbDataSummary::Priority},
    {44, 1, F::Byte, &TDbDataSummary::Importance},
    {45, 1, F::Byte, &TDbDataSummary::Sensitivity},
    {46, 1, F::Byte, &TDbDataSummary::Tag},
    {47, 1, F::Byte, &TDbDataSummary::SummaryByte47},
    {48, 1, F::Byte, &TDbDataSummary::Keep},
    {49, 1, F::Byte, &TDbDataSummary::HasAttachments},
    {50, 1, F::Byte, &TDbDataSummary::Unsorted},
    {51, 1, F::Byte, &TDbDataSummary::WordsTruncated},
    {60, 4, F::UInt32, &TDbDataSummary::HomeFolderId},
    {64, 4, F::UInt32, &TDbDataSummary::ToDoFolderId},
    {68, 8, F::DateTime, &TDbDataSummary::DueDate},
    {76, 1, F::Byte, &TDbDataSummary::ToDoMark},
    {78, 2, F::UInt16, &TDbDataSummary::SummaryByte78},
    {80, 8, F::DateTime, &TDbDataSummary::SentDate},
    {88, 8, F::DateTime, &TDbDataSummary::Date},
    {96, 16, F::Bytes, &TDbDataSummary::ModifyTime},
    {112, 4, F::UInt32, &TDbDataSummary::SummaryValue112},
    {116, 4, F::UInt32, &TDbDataSummary::SummaryValue116},
    {120, 8, F::DateTime, &TDbDataSummary::PassTime},
    {128, 4, F::UInt32, &TDbDataSummary::TotalSize},
    {132, 2, F::Int16, &TDbDataSummary::SubjectPrefixLength},
    {134, 4, F::UInt32, &TDbDataSummary::BodyCrc32},
    {138, 4, F::UInt32, &TDbDataSummary::AttachInfoCrc},
}};
static_assert(DbCheckLayout(kSummaryFields, 150));

constexpr TDbKeySegment kSummaryKeys[] = {
    {KeySummaryMessage, 0, 0, 4, BtrSegAutoInc, 0x00},        {KeySummarySource, 1, 8, 4, BtrSegUnsigned, 0x03},
    {KeySummaryIndex, 2, 4, 4, BtrSegUnsigned, 0x83},         {KeySummaryEntryId, 3, 8, 4, BtrSegUnsigned, 0x93},
    {KeySummaryEntryId, 3, 12, 4, BtrSegUnsigned, 0x83},      {KeySummaryBodyInfo, 4, 16, 4, BtrSegUnsigned, 0x83},
    {KeySummaryMessageIdKey, 5, 20, 4, BtrSegUnsigned, 0x8B}, {KeySummaryParent, 6, 24, 4, BtrSegUnsigned, 0x8B},
};

// The slots of the display texts, in TDbDisplayText order.
constexpr int kDisplaySlots[dtCount] = {1, 2, 3, 4, 5, 6, 10, 11};

constexpr uint16_t kRunRecords = 256;
// 2 bytes for the record count and, per record, 6 bytes ahead of its 154 fixed bytes: 2 + 256 *
// 160 = 40962. The sum must fit uint16_t, which 410 records would exceed, and the 154 must follow
// the fixed length in Layout.
constexpr uint16_t kRunBuffer = 2 + kRunRecords * (6 + 154);

}  // namespace

constinit const TBtrFileLayout TBtrTableSummary::Layout{DbTableSummary, 2048, 0x461, 154, 2202, kSummaryKeys};

TBtrTableSummary::TBtrTableSummary() : TBtrRecordTable(Layout, kSummaryFields) {}

void TBtrTableSummary::StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {
    const auto& d = static_cast<const TDbDataSummary&>(data);
    // The three empty strings hold slots 7 to 9, so that MessageClass stays at slot 10, where
    // LoadSlots and kDisplaySlots look for it.
    slots = {d.AddressIds,
             DbWideSlot(d.NameText),
             DbWideSlot(d.RepresentingText),
             DbWideSlot(d.Subject),
             d.EntryId,
             d.FolderEntryId,
             DbWideSlot(d.TagText),
             std::string(),
             std::string(),
             std::string(),
             d.MessageClass,
             d.ExtraText,
             d.Keywords,
             d.KeywordsCharset,
             d.ParentEntryId,
             d.FurtherText,
             d.InternetMessageId,
             d.FolderPath,
             d.BodyInfoText};
}

void TBtrTableSummary::LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {
    auto& d = static_cast<TDbDataSummary&>(data);
    d.AddressIds = slots[0];
    d.NameText = DbWideFromSlot(slots[1]);
    d.RepresentingText = DbWideFromSlot(slots[2]);
    d.Subject = DbWideFromSlot(slots[3]);
    d.EntryId = slots[4];
    d.FolderEntryId = slots[5];
    d.TagText = DbWideFromSlot(slots[6]);
    d.MessageClass = slots[10];
    d.ExtraText = slots[11];
    d.Keywords = slots[12];
    d.KeywordsCharset = slots[13];
    d.ParentEntryId = slots[14];
    d.FurtherText = slots[15];
    d.InternetMessageId = slots[16];
    d.FolderPath = slots[17];
    d.BodyInfoText = slots[18];
}

// Decodes a new copy on each call. A text can begin at an odd address in the block, since each one
// before it adds a single zero byte, so the bytes can't simply be viewed as char16_t.
std::u16string TDbSummaryDisplay::WideText(TDbDisplayText text) const { return DbWideFromSlot(Texts[text]); }

void TBtrTableSummary::ReadForDisplay(TDbSummaryDisplay& Summary, TMemoryStream* Stream, bool WithExtra,
                                      const std::string& NameFormat) {
    TDbDataSummary record;
    record.MessageId = static_cast<uint32_t>(Summary.SummaryEid.Key2);
    Read(record, KeySummaryMessage, BtrLockNone, BtrGetEqual);
    if (Status != 0) return;

    // The record object holds the texts decoded; the block takes them in their stored form.
    std::vector<std::string> slots;
    StoreSlots(record, slots);
    // dtMessageClass is 6 and dtCount is 8, so the enum order decides which texts are extra:
    // without them the loops stop after dtTagText and the last two views stay empty.
    const int texts = WithExtra ? dtCount : dtMessageClass;
    size_t blockSize = 0;
    for (int i = 0; i < texts; ++i) blockSize += slots[kDisplaySlots[i]].size() + 1;
    auto block = std::make_unique<char[]>(blockSize);
    std::array<std::string_view, dtCount> views{};
    char* at = block.get();
    for (int i = 0; i < texts; ++i) {
        const std::string& text = slots[kDisplaySlots[i]];
        std::memcpy(at, text.data(), text.size());
        at[text.size()] = '\0';
        views[i] = std::string_view(at, text.size());
        at += text.size() + 1;
    }
    // Moving the pointer leaves the characters where they are, so the views made above stay valid.
    // Block and views are replaced together, because the old views point into the block freed
    // here.
    Summary.TextBlock = std::move(block);
    Summary.Texts = views;

    Summary.AddressCount = 0;
    if (Stream && NameFormat != "*N" && !record.AddressIds.empty()) {
        // An address number takes 4 bytes and a shorter remainder is not written: 10 bytes give a
        // count of 2 and 8 bytes in the stream.
        const size_t count = record.AddressIds.size() / 4;
        Stream->Write(std::string_view(record.AddressIds).substr(0, count * 4));
        Summary.AddressCount = static_cast<int32_t>(count);
    }
    // Comes last, so that an override finds the texts and the address count already in place.
    Summary.SetFrom(record);
}

size_t TBtrTableSummary::ReadIndexRun(uint32_t From, uint32_t To, const std::function<bool(uint32_t)>& Wanted,
                                      std::vector<TDbDataSummary>& Summaries, uint32_t& Covered) {
    Covered = To;
    TDbDataSummary first;
    first.IndexId = From;
    // The record found here only sets the place in the key and shows whether the range holds
    // anything. It is not added to Summaries itself.
    ReadFixed(first, KeySummaryIndex, BtrLockNone, BtrGetGreaterOrEqual);
    if (EndOrCheck() || first.IndexId > To) return 0;
    TBtrFilter filter;
    // The first summary past To ends the run.
    filter.MaxReject = 1;
    filter.Terms = {{BtrFilterUnsigned, 4, BtrCompareLessOrEqual, BtrLittleEndian(To, 4)}};
    filter.Records = kRunRecords;
    // The whole fixed part from byte 0, so the offsets of kSummaryFields also hold in the returned
    // bytes and LoadFixed can take them as they are.
    filter.Fields = {{Layout.FixedLength, 0}};
    size_t count = 0;
    uint32_t last = 0;
    Scan(filter, kRunBuffer, true, [&](const std::vector<TBtrExtractedRecord>& records) {
        for (const TBtrExtractedRecord& r : records) {
            // Key order puts the summaries of one number side by side, so comparing with the last
            // one taken is enough. The test for count > 0 is needed because last starts at 0 and
            // index number 0 would otherwise look like a repeat.
            const uint32_t index = BtrFromLittleEndian(r.Bytes.substr(4, 4));
            // Only the first summary of a number counts.
            if ((count > 0 && index == last) || !Wanted(index)) continue;
            if (count == Summaries.size()) Summaries.emplace_back();
            // Reuses an element left from an earlier call where there is one. Elements from the
            // returned count on may still hold older records, so callers must go by the count and
            // not by the size of the vector.
            LoadFixed(reinterpret_cast<const uint8_t*>(r.Bytes.data()), Summaries[count++]);
            last = index;
        }
        // A full call may have left summaries of its last number unread: those past it are.
        if (records.size() == kRunRecords) {
            // With To at 1000 and a full call ending at number 700, Covered becomes 700 and the
            // caller goes on from 701. The test looks at the records received, wanted or not,
            // since skipped ones fill the call too.
            Covered = BtrFromLittleEndian(records.back().Bytes.substr(4, 4));
            return false;
        }
        return true;
    });
    return count;
}
