/*
 * Describes the cross-reference records and gathers the index numbers one source holds into a
 * bitmap. SourceBitmap reads the last record to size the bitmap, goes back to the first and scans
 * forward from there, so both reads must precede the scan and the table's position is changed.
 */
#include "BtrTableIndexXref.h"

namespace {

using F = TDbFieldType;

constexpr std::array<TDbField<TDbDataIndexXref>, 5> kIndexXrefFields{{
    {0, 4, F::UInt32, &TDbDataIndexXref::IndexId},
    {4, 4, F::UInt32, &TDbDataIndexXref::MessageId},
    {8, 4, F::UInt32, &TDbDataIndexXref::SourceNumber},
    {12, 8, F::DateTime, &TDbDataIndexXref::FreedTime},
    {20, 6, F::Bytes, &TDbDataIndexXref::DateKey},
}};
static_assert(DbCheckLayout(kIndexXrefFields, 26));

constexpr TDbKeySegment kIndexXrefKeys[] = {
    {KeyIndexXrefId, 0, 0, 4, BtrSegAutoInc, 0x00},
    {KeyIndexXrefMessage, 1, 4, 4, BtrSegUnsigned, 0x8B},
    {KeyIndexXrefFreed, 2, 12, 8, BtrSegUnsigned, 0x8B},
};

// Room for 1000 records of 4 extracted bytes with 6 bytes of framing each, after a 2-byte count:
// 1000 * 10 + 2 = 10002. It must grow with Records or Fields.
constexpr uint16_t kSourceScanBuffer = 10002;

}  // namespace

constinit const TBtrFileLayout TBtrTableIndexXref::Layout{DbTableIndexXref, 512, 0x420, 26, 26, kIndexXrefKeys};

TBtrTableIndexXref::TBtrTableIndexXref() : TBtrRecordTable(Layout, kIndexXrefFields) {}

std::unique_ptr<TDbIndexBitmap> TBtrTableIndexXref::SourceBitmap(uint32_t SourceNumber,
                                                                 const TDbIndexBitmapFactory& MakeBitmap) {
    TDbDataIndexXref record;
    Read(record, KeyIndexXrefId, BtrLockNone, BtrGetLast);
    if (EndOrCheck()) return MakeBitmap(1);
    std::unique_ptr<TDbIndexBitmap> bitmap = MakeBitmap(record.IndexId);
    Read(record, KeyIndexXrefId, BtrLockNone, BtrGetFirst);
    // The file may have become empty since the last record was read; the bitmap is then returned
    // with nothing included.
    if (EndOrCheck()) return bitmap;

    TBtrFilter filter;
    filter.MaxReject = 0xFFFF;
    // Offset 8 is SourceNumber and offset 12 FreedTime; eight zero bytes there leave out numbers
    // that have been freed.
    filter.Terms = {{BtrFilterUnsigned, 8, BtrCompareEqual, BtrLittleEndian(SourceNumber, 4)},
                    {BtrFilterUnsigned, 12, BtrCompareEqual, std::string(8, '\0')}};
    filter.Records = 1000;
    // Only the 4 bytes at offset 0, the IndexId, are extracted.
    filter.Fields = {{4, 0}};
    const uint32_t highest = bitmap->HighestIndex();
    Scan(filter, kSourceScanBuffer, true, [&](const std::vector<TBtrExtractedRecord>& records) {
        for (const TBtrExtractedRecord& r : records) {
            uint32_t id = BtrFromLittleEndian(r.Bytes);
            // A number given out since the last one was read lies beyond the bitmap.
            if (id >= 1 && id <= highest) bitmap->Include(id);
        }
        return true;
    });
    return bitmap;
}
