/*
 * Describes the fixed fields and seven keys of a folder record and maps its names and other texts
 * to 14 variable slots. The field table serves both loading and storing of the fixed part, while
 * StoreSlots and LoadSlots do the same for the texts. Offsets appear again in the key segments,
 * and slot numbers in both slot methods, so a change in one place must be carried to the other.
 */
#include "BtrTableFolder.h"

namespace {

using F = TDbFieldType;

// Bytes 70 to 77 and 130 to 141 have no field. They still count in the record's length, so the
// offsets after a gap must not be closed up.
constexpr std::array<TDbField<TDbDataFolder>, 27> kFolderFields{{
    {0, 4, F::UInt32, &TDbDataFolder::FolderId},
    {4, 2, F::Int16, &TDbDataFolder::Version},
    {6, 4, F::UInt32, &TDbDataFolder::ParentId},
    {10, 48, F::Bytes, &TDbDataFolder::NameKey},
    {58, 4, F::UInt32, &TDbDataFolder::EntryIdKey},
    {62, 1, F::Byte, &TDbDataFolder::FolderType},
    {63, 1, F::Byte, &TDbDataFolder::FolderKind},
    {64, 1, F::Byte, &TDbDataFolder::PreRecycleType},
    {65, 1, F::Byte, &TDbDataFolder::Hot},
    {66, 1, F::Byte, &TDbDataFolder::NameClass},
    {67, 1, F::Byte, &TDbDataFolder::NameState},
    {68, 1, F::Byte, &TDbDataFolder::SearchFilled},
    {69, 1, F::Byte, &TDbDataFolder::EntryIdKind},
    {78, 1, F::Byte, &TDbDataFolder::FolderByte78},
    {79, 1, F::Byte, &TDbDataFolder::DeleteWhenEmpty},
    {80, 2, F::UInt16, &TDbDataFolder::NameNumber},
    {82, 1, F::Byte, &TDbDataFolder::ShortcutOrder},
    {83, 1, F::Byte, &TDbDataFolder::SortDirection},
    {84, 8, F::DateTime, &TDbDataFolder::NewestDate},
    {92, 8, F::DateTime, &TDbDataFolder::UserChanged},
    {100, 8, F::DateTime, &TDbDataFolder::ResetTime},
    {108, 2, F::Int16, &TDbDataFolder::FolderValue108},
    {110, 4, F::Int32, &TDbDataFolder::MessageCount},
    {114, 4, F::Int32, &TDbDataFolder::UnreadCount},
    {118, 4, F::Int32, &TDbDataFolder::SortedCount},
    {122, 4, F::Int32, &TDbDataFolder::SortedUnreadCount},
    {126, 4, F::Int32, &TDbDataFolder::OtherCount},
}};
static_assert(DbCheckLayout(kFolderFields, 142));

// Key 2 sorts by ParentId and then NameKey, so the children of one folder form one run in name-key
// order. Key 5 likewise groups by NameClass before NameState. In both, the segments share a key
// number and follow each other in sort order.
constexpr TDbKeySegment kFolderKeys[] = {
    {KeyFolderId, 0, 0, 4, BtrSegAutoInc, 0x00},           {KeyFolderParent, 1, 6, 4, BtrSegUnsigned, 0x03},
    {KeyFolderName, 2, 6, 4, BtrSegUnsigned, 0x12},        {KeyFolderName, 2, 10, 48, BtrSegString, 0x02},
    {KeyFolderEntryId, 3, 58, 4, BtrSegUnsigned, 0x8B},    {KeyFolderHot, 4, 65, 1, BtrSegString, 0x8B},
    {KeyFolderNameClass, 5, 66, 1, BtrSegString, 0x9B},    {KeyFolderNameClass, 5, 67, 1, BtrSegString, 0x8B},
    {KeyFolderSearchFilled, 6, 68, 1, BtrSegString, 0x8B},
};

}  // namespace

// The fixed length 146 is the 142 bytes checked above plus 4 for the variable length.
constinit const TBtrFileLayout TBtrTableFolder::Layout{DbTableFolder, 1024, 0x461, 146, 2194, kFolderKeys};

TBtrTableFolder::TBtrTableFolder() : TBtrRecordTable(Layout, kFolderFields) {}

void TBtrTableFolder::StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {
    const auto& d = static_cast<const TDbDataFolder&>(data);
    // The first seven slots are wide texts and go through DbWideSlot; the other seven are stored
    // as plain bytes.
    slots = {DbWideSlot(d.Name),
             DbWideSlot(d.First),
             DbWideSlot(d.Middle),
             DbWideSlot(d.Last),
             DbWideSlot(d.Title),
             DbWideSlot(d.Suffix),
             DbWideSlot(d.Other),
             d.StoreId,
             d.FolderEntryId,
             d.SummaryNameFormat,
             d.Text1,
             d.OrderText,
             d.Text3,
             d.Text2};
}

void TBtrTableFolder::LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {
    // Each wide slot needs DbWideFromSlot, the reverse of the conversion used in StoreSlots.
    auto& d = static_cast<TDbDataFolder&>(data);
    d.Name = DbWideFromSlot(slots[0]);
    d.First = DbWideFromSlot(slots[1]);
    d.Middle = DbWideFromSlot(slots[2]);
    d.Last = DbWideFromSlot(slots[3]);
    d.Title = DbWideFromSlot(slots[4]);
    d.Suffix = DbWideFromSlot(slots[5]);
    d.Other = DbWideFromSlot(slots[6]);
    d.StoreId = slots[7];
    d.FolderEntryId = slots[8];
    d.SummaryNameFormat = slots[9];
    d.Text1 = slots[10];
    d.OrderText = slots[11];
    // Text3 has slot 12 and Text2 slot 13, against the order of their names; swapping them would
    // exchange the two texts of existing records.
    d.Text3 = slots[12];
    d.Text2 = slots[13];
}
