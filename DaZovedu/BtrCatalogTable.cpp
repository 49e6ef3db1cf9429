/*
 * Drives a catalog file from its layout's list of key segments: file creation, key building and
 * key lengths all walk that list, so they agree on which segments form a key and in what order.
 * Scan runs extended gets batch by batch, with the filter building each request and take consuming
 * each result. The two functions at the end turn wide text into slot bytes and back.
 */
#include "BtrCatalogTable.h"

#include "BtrSession.h"
#include "BtrStatus.h"
#include "QoExceptions.h"
#include "QoResourceString.h"

#include "RtlFormat.h"

#include <cstring>

namespace {

constexpr int kEndOfFile = 9;
constexpr int kRejectCountReached = 64;

}  // namespace

TBtrCatalogTable::TBtrCatalogTable(const TBtrFileLayout& layout)
    : TBtrTable(layout.ReadBufferSize, layout.FixedLength), FLayout(layout) {}

uint8_t TBtrCatalogTable::SetKey(TDbKeyId keyId) {
    if (keyId == 0) return 255;
    for (const TDbKeySegment& segment : FLayout.Keys)
        if (segment.KeyId == keyId) return segment.KeyNumber;
    throw EQoException(
        Rtl::Format(QoResourceString::SInvalidKeyId, {keyId, std::string(DbTableFileName(FLayout.TableIndex))}));
}

bool TBtrCatalogTable::CreateFile(TBtrSession* session, const std::string& fileName, bool overwrite,
                                  const TBtrFileLayout& layout) {
    std::vector<TBtrSegment> segments;
    uint16_t keyCount = 0;
    for (const TDbKeySegment& s : layout.Keys) {
        // Layout offsets count from 0 and the engine's positions from 1, so a segment at offset 0
        // is passed as 1.
        segments.push_back({static_cast<uint16_t>(s.Offset + 1), s.Length, s.Flags, s.Kind, s.KeyNumber});
        // A key of several segments repeats its number, so the highest number counts, not the
        // segments: numbers 0, 0, 1 give 2 keys.
        if (s.KeyNumber + 1 > keyCount) keyCount = static_cast<uint16_t>(s.KeyNumber + 1);
    }
    TBtrFileDescription spec{layout.FixedLength, layout.PageSize, keyCount, layout.FileFlags};
    int status = session->Wrapper->CreateFile(fileName, spec, overwrite, segments.data(), segments.size());
    CheckCreateStatus(session, status, fileName);
    return status == 0;
}

void TBtrCatalogTable::FillKey(const TDbData& data, uint8_t keyNumber, uint8_t* keyBuffer) const {
    std::memset(keyBuffer, 0, TBtrWrapper::KeyBufferSize);
    if (keyNumber == 255) return;
    std::vector<uint8_t>& fixed = FKeyRecord;
    // Zeroed each time, since the vector still holds the bytes of the previous key's record.
    fixed.assign(FixedLength(), 0);
    StoreFixed(data, fixed.data());
    uint8_t* out = keyBuffer;
    for (const TDbKeySegment& s : FLayout.Keys) {
        if (s.KeyNumber != keyNumber) continue;
        std::memcpy(out, fixed.data() + s.Offset, s.Length);
        out += s.Length;
    }
}

size_t TBtrCatalogTable::KeyLength(uint8_t keyNumber) const {
    size_t length = 0;
    for (const TDbKeySegment& s : FLayout.Keys)
        if (s.KeyNumber == keyNumber) length += s.Length;
    return length;
}

bool TBtrCatalogTable::Scan(TBtrFilter& filter, uint16_t dataBufferSize, bool forward,
                            const std::function<bool(const std::vector<TBtrExtractedRecord>&)>& take, bool resume) {
    std::vector<TBtrExtractedRecord> records;
    for (bool first = !resume;; first = false) {
        ClearStatus();
        std::string descriptor = filter.Descriptor(first);
        // The same buffer carries the request out and the records back, so it must hold the larger
        // of the two.
        std::string buffer(std::max<size_t>(dataBufferSize, descriptor.size()), '\0');
        std::memcpy(buffer.data(), descriptor.data(), descriptor.size());
        uint16_t length = static_cast<uint16_t>(buffer.size());
        int status = forward ? Wrapper->GetNextExtended(PositionBlock(), buffer.data(), EngineKey(KeyNumber),
                                                        KeyBuffer(), length)
                             : Wrapper->GetPreviousExtended(PositionBlock(), buffer.data(), EngineKey(KeyNumber),
                                                            KeyBuffer(), length);
        // Both statuses end the range but can come with records, so the buffer is still parsed and
        // passed to take before the scan returns.
        bool atEnd = status == kEndOfFile || status == kRejectCountReached;
        if (status != 0 && !atEnd) {
            Status = status;
            CheckStatus();
        }
        if (length > buffer.size() || !filter.ParseResult(std::string_view(buffer.data(), length), records)) {
            Status = BtrStatusVariableLengthMismatch;
            CheckStatus();
        }
        // The result is true even here when take stops on the batch that reached the end.
        if (!take(records)) return atEnd;
        if (atEnd) return true;
    }
}

std::string DbWideSlot(const std::u16string& text) {
    std::string out(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // Low byte first whatever the host's byte order: U+0416 is stored as 16 04.
        out[2 * i] = static_cast<char>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return out;
}

std::u16string DbWideFromSlot(std::string_view bytes) {
    // An odd last byte is dropped: 5 bytes give 2 characters.
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] =
            static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return out;
}
