/*
 * Describes the shortcut records and reads folders in bulk through filtered scans. Both methods
 * first position the table on the folder key and then scan from there, so they depend on that
 * key's segment order. FolderIndexBitmap gathers index numbers; ReadFolderPage gives a page of
 * entries and a continuation from which the next call goes on. A page never divides a run of equal
 * sort keys, so it can be shorter or longer than asked.
 */
#include "BtrTableShortcut.h"

#include <algorithm>
#include <limits>

namespace {

using F = TDbFieldType;

// Unread and Manual share byte 39, as bits 0 and 2.
constexpr std::array<TDbField<TDbDataShortcut>, 12> kShortcutFields{{
    {0, 2, F::UInt16, &TDbDataShortcut::CatalogNumber},
    {2, 4, F::UInt32, &TDbDataShortcut::MessageId},
    {6, 2, F::UInt16, &TDbDataShortcut::AttachNumber},
    {8, 4, F::UInt32, &TDbDataShortcut::FolderId},
    {12, 4, F::UInt32, &TDbDataShortcut::IndexId},
    {16, 4, F::UInt32, &TDbDataShortcut::DueTime},
    {20, 16, F::Bytes, &TDbDataShortcut::SortKey},
    {36, 1, F::Byte, &TDbDataShortcut::SortKind},
    {37, 1, F::Byte, &TDbDataShortcut::Kind},
    {38, 1, F::Byte, &TDbDataShortcut::Unsorted},
    {39, 1, F::Flag, &TDbDataShortcut::Unread, 0},
    {39, 1, F::Flag, &TDbDataShortcut::Manual, 2},
}};
static_assert(DbCheckLayout(kShortcutFields, 40));

// Key 1 sorts by folder, kind and sort key, then by catalog, message and attachment number, which
// set apart rows with equal sort keys.
constexpr TDbKeySegment kShortcutKeys[] = {
    {KeyShortcutIdentity, 0, 0, 2, BtrSegUnsigned, 0x10}, {KeyShortcutIdentity, 0, 2, 4, BtrSegUnsigned, 0x10},
    {KeyShortcutIdentity, 0, 6, 2, BtrSegUnsigned, 0x10}, {KeyShortcutIdentity, 0, 8, 4, BtrSegUnsigned, 0x00},
    {KeyShortcutFolder, 1, 8, 4, BtrSegUnsigned, 0x12},   {KeyShortcutFolder, 1, 37, 1, BtrSegString, 0x12},
    {KeyShortcutFolder, 1, 20, 16, BtrSegString, 0x12},   {KeyShortcutFolder, 1, 0, 2, BtrSegUnsigned, 0x12},
    {KeyShortcutFolder, 1, 2, 4, BtrSegUnsigned, 0x12},   {KeyShortcutFolder, 1, 6, 2, BtrSegUnsigned, 0x02},
    {KeyShortcutDue, 2, 16, 4, BtrSegUnsigned, 0x8B},
};

constexpr uint16_t kRecordLength = 40;
constexpr uint16_t kBitmapScanBuffer = 10002;
// Room for 300 whole records: 300 * (40 + 6) + 2 = 13802, the 6 and 2 being the engine's framing
// and count. Keep it in step with kPageScanRecords and kRecordLength.
constexpr uint16_t kPageScanBuffer = 13802;
constexpr uint16_t kPageScanRecords = 300;

// The offsets in these terms repeat those of kShortcutFields and must move with them.
TBtrFilterTerm FolderTerm(uint32_t folderId) {
    return {BtrFilterUnsigned, 8, BtrCompareEqual, BtrLittleEndian(folderId, 4)};
}

TBtrFilterTerm KindTerm(uint8_t kind) { return {BtrFilterString, 37, BtrCompareEqual, std::string(1, char(kind))}; }

}  // namespace

constinit const TBtrFileLayout TBtrTableShortcut::Layout{DbTableShortcut, 2048,          0x420,
                                                         kRecordLength,   kRecordLength, kShortcutKeys};

TBtrTableShortcut::TBtrTableShortcut() : TBtrRecordTable(Layout, kShortcutFields) {}

// Bits are only added, so what Bitmap already holds stays.
void TBtrTableShortcut::FolderIndexBitmap(TDbIndexBitmap& Bitmap, uint32_t FolderId) {
    TDbDataShortcut start;
    start.FolderId = FolderId;
    Read(start, KeyShortcutFolder, BtrLockNone, BtrGetGreater);
    // Nothing follows the start key, so the folder has no rows. A read that lands in a later
    // folder passes here, and the filter rejects its rows.
    if (EndOrCheck()) return;

    TBtrFilter filter;
    filter.Terms = {FolderTerm(FolderId), KindTerm(0)};
    filter.Records = 1000;
    // Extracts 4 bytes at offset 12, the IndexId.
    filter.Fields = {{4, 12}};
    const uint32_t highest = Bitmap.HighestIndex();
    Scan(filter, kBitmapScanBuffer, true, [&](const std::vector<TBtrExtractedRecord>& records) {
        for (const TBtrExtractedRecord& r : records) {
            uint32_t id = BtrFromLittleEndian(r.Bytes);
            // Leaves out rows with index number 0 and numbers beyond the size of the caller's
            // bitmap.
            if (id >= 1 && id <= highest) Bitmap.Include(id);
        }
        return true;
    });
}

void TBtrTableShortcut::ReadFolderPage(const TDbCatalogGuidOf& CatalogGuid, uint32_t FolderId, bool& AtEnd,
                                       std::vector<TDbShortcutPageItem>& List, int32_t& Count,
                                       std::unique_ptr<TDbDataShortcut>& Continue, bool Backward, bool HideUnsorted,
                                       uint8_t Kind) {
    List.clear();
    AtEnd = false;
    const bool unlimited = Count == -1;
    // Counts below MinimumPage are raised to it. The unlimited size is the largest size_t, which
    // is why no extra row is added to it later: one more would wrap to 0.
    const size_t pageSize = unlimited ? std::numeric_limits<size_t>::max() : size_t(std::max(Count, MinimumPage));

    TDbDataShortcut start;
    // The start comes from Continue but the filter from the parameters, so a caller going on must
    // pass the same folder, kind, direction and HideUnsorted as before.
    if (Continue) {
        start = *Continue;
    } else {
        start.FolderId = FolderId;
        start.Kind = Kind;
        // The highest sort key makes the backward read begin at the end of the folder's rows of
        // this kind.
        if (Backward) start.SortKey.fill(0xFF);
    }
    Read(start, KeyShortcutFolder, BtrLockNone, Backward ? BtrGetLess : BtrGetGreater);
    if (EndOrCheck()) {
        Count = 0;
        AtEnd = true;
        Continue.reset();
        return;
    }

    TBtrFilter filter;
    filter.MaxReject = 0xFFFF;
    // Byte 38 is Unsorted: "less than 1" admits only 0, "less or equal" admits 0 and 1.
    filter.Terms = {FolderTerm(FolderId),
                    KindTerm(Kind),
                    {BtrFilterString, 38, HideUnsorted ? BtrCompareLess : BtrCompareLessOrEqual, std::string(1, '\1')}};
    filter.Fields = {{kRecordLength, 0}};
    std::vector<TDbDataShortcut> rows;
    // Reads on until `wanted` rows are there; true at the end of the folder.
    bool first = true;
    auto readUpTo = [&](size_t wanted) {
        // Never asks for more than the buffer holds or the page still needs: 501 wanted rows are
        // asked for as 300 and then 201.
        auto records = [&] { return uint16_t(std::min<size_t>(kPageScanRecords, wanted - rows.size())); };
        filter.Records = records();
        bool end = Scan(
            filter, kPageScanBuffer, !Backward,
            [&](const std::vector<TBtrExtractedRecord>& batch) {
                for (const TBtrExtractedRecord& r : batch) {
                    rows.emplace_back();
                    LoadFixed(reinterpret_cast<const uint8_t*>(r.Bytes.data()), rows.back());
                }
                // Stopping here also keeps the subtraction in records() from going below zero.
                if (rows.size() >= wanted) return false;
                filter.Records = records();
                return true;
            },
            !first);
        // Later scans go on from rows already taken, and the flag tells Scan so.
        first = false;
        return end;
    };
    // A full page has one row more than its size; that row tells where the page may end.
    size_t wanted = unlimited ? pageSize : pageSize + 1;
    bool end = readUpTo(wanted);
    while (!end) {
        // Taken anew in each round, since readUpTo may reallocate rows. With a page size of 3 and
        // sort keys A B C C, the last row's run begins at index 2, so the page is A B and both C
        // rows wait for the next call. With C C C C nothing can be kept, and the page grows.
        const TDbKey16& next = rows.back().SortKey;
        size_t keep = rows.size() - 1;
        while (keep > 0 && rows[keep - 1].SortKey == next) --keep;
        if (keep > 0) {
            rows.resize(keep);
            break;
        }
        // The whole page is one run: it goes on until the run ends.
        wanted += pageSize;
        end = readUpTo(wanted);
    }

    for (const TDbDataShortcut& row : rows) {
        TDbShortcutPageItem item;
        MakeEid(eidShortcut, 0, CatalogGuid(row.CatalogNumber), item.Eid,
                {int32_t(row.FolderId), int32_t(row.MessageId), int32_t(row.AttachNumber)});
        item.SortKey = row.SortKey;
        item.Kind = row.Kind;
        List.push_back(item);
    }
    if (end) {
        AtEnd = true;
        Continue.reset();
    } else {
        // There is at least one row here: the loop leaves without the end reached only when keep
        // is above 0.
        const TDbDataShortcut& last = rows.back();
        Continue = std::make_unique<TDbDataShortcut>();
        // These six fields are all the segments of the folder key, so the next read, strictly
        // greater or less, starts just past this row. Without one of them rows could be repeated
        // or skipped.
        Continue->CatalogNumber = last.CatalogNumber;
        Continue->MessageId = last.MessageId;
        Continue->AttachNumber = last.AttachNumber;
        Continue->FolderId = last.FolderId;
        Continue->SortKey = last.SortKey;
        Continue->Kind = last.Kind;
    }
    // Count goes in as the size asked for and comes back as the number of rows given.
    Count = int32_t(List.size());
}
