#pragma once
// The index cross-reference file (Txr.dat): one record per message index number, the bit numbers
// of the word index's bitmaps. Freed numbers are kept for reuse, oldest first in key 2.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"
#include "DbIndexBitmap.h"

inline constexpr TDbKeyId KeyIndexXrefId{20}, KeyIndexXrefMessage{21}, KeyIndexXrefFreed{22};

class TBtrTableIndexXref : public TBtrRecordTable<TDbDataIndexXref> {
public:
    static const TBtrFileLayout Layout;

    TBtrTableIndexXref();

    // The index numbers that messages of the source hold, in a bitmap up to the last number in
    // the file (1 for an empty file).
    std::unique_ptr<TDbIndexBitmap> SourceBitmap(uint32_t SourceNumber, const TDbIndexBitmapFactory& MakeBitmap);
};
