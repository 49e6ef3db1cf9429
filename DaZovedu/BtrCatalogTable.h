#pragma once
// A catalog file described by tables: its file specification and key segments, and the fields of
// its fixed part. Key ids, key filling, file creation, identifiers and the extended scans come from
// the description; each table class gives its layout and its variable slots.

#include "BtrFilter.h"
#include "BtrTable.h"
#include "DbLayout.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

class TBtrSession;

// One key segment: the global key id, the file's key number, where the segment lies in the record,
// its type and its key flags.
struct TDbKeySegment {
    uint8_t KeyId;
    uint8_t KeyNumber;
    uint16_t Offset;
    uint16_t Length;
    TBtrSegmentKind Kind;
    uint16_t Flags;
};

struct TBtrFileLayout {
    int TableIndex;
    uint16_t PageSize;
    uint16_t FileFlags;
    uint16_t FixedLength;
    uint32_t ReadBufferSize;
    std::span<const TDbKeySegment> Keys;
};

class TBtrCatalogTable : public TBtrTable {
public:
    explicit TBtrCatalogTable(const TBtrFileLayout& layout);

    const TBtrFileLayout& Layout() const { return FLayout; }

    // 0 gives 255 (no key); an id of another file raises EQoException.
    uint8_t SetKey(TDbKeyId keyId) override;

    // Creates the file with the layout's specification and keys; an existing file is kept unless
    // `overwrite`. True when a file was made.
    static bool CreateFile(TBtrSession* session, const std::string& fileName, bool overwrite,
                           const TBtrFileLayout& layout);

protected:
    // The key value: the key's segments taken from the stored form of the record object.
    void FillKey(const TDbData& data, uint8_t keyNumber, uint8_t* keyBuffer) const override;
    size_t KeyLength(uint8_t keyNumber) const override;

    // Extended gets with the current key from the current position, repeated until the end of the
    // range (status 9 or 64; the result is then true) or until `take` gives false. `take` may
    // change the filter for the next call. A new scan examines the current record too; one that goes
    // on after an earlier scan (`resume`) starts behind it. Other statuses raise through
    // CheckStatus; a result that does not agree with its own counts raises as a corrupt read.
    bool Scan(TBtrFilter& filter, uint16_t dataBufferSize, bool forward,
              const std::function<bool(const std::vector<TBtrExtractedRecord>&)>& take, bool resume = false);

private:
    const TBtrFileLayout& FLayout;
    mutable std::vector<uint8_t> FKeyRecord;  // FillKey's stored form, kept from one key to the next
};

// The typed half: the fixed part through the codec.
template <class D>
class TBtrRecordTable : public TBtrCatalogTable {
public:
    TBtrRecordTable(const TBtrFileLayout& layout, std::span<const TDbField<D>> fields)
        : TBtrCatalogTable(layout), FFields(fields) {}

protected:
    void LoadFixed(const uint8_t* fixed, TDbData& data) const override {
        DbLoadFields(FFields, fixed, static_cast<D&>(data));
    }
    void StoreFixed(const TDbData& data, uint8_t* fixed) const override {
        DbStoreFields(FFields, static_cast<const D&>(data), fixed);
    }
    // The engine has filled in the autoincrement number.
    // Most tables have no such number: the key segments are looked at first.
    void TakeIdentifier(const uint8_t* fixed, TDbData& data) const override {
        for (const TDbKeySegment& s : Layout().Keys) {
            if (s.Kind != BtrSegAutoInc) continue;
            for (size_t i = 0; i < FFields.size(); ++i)
                if (FFields[i].Offset == s.Offset) DbLoadFields(FFields.subspan(i, 1), fixed, static_cast<D&>(data));
        }
    }

    std::span<const TDbField<D>> FFields;
};

// Text slots: single-byte texts as they stand, wide texts as UTF-16LE bytes.
std::string DbWideSlot(const std::u16string& text);
std::u16string DbWideFromSlot(std::string_view bytes);
