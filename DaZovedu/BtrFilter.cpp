/*
 * Builds the binary request of an extended get and takes its answer apart. Descriptor lays out the
 * terms and the extracted fields as little-endian bytes; ParseResult walks the returned buffer and
 * checks it against Records and Fields of the same object, so these must not change between the
 * two calls.
 */
#include "BtrFilter.h"

namespace {

void PutU16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// The bytes pass through uint8_t because a plain char may be signed and would spread its sign over
// the high byte. The caller makes sure that at + 1 lies inside the data.
uint16_t GetU16(std::string_view data, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1]) << 8);
}

constexpr uint8_t kConnectLast = 0;
constexpr uint8_t kConnectAnd = 1;

}  // namespace

std::string BtrLittleEndian(uint32_t value, unsigned width) {
    std::string out(width, '\0');
    for (unsigned i = 0; i < width && i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

uint32_t BtrFromLittleEndian(std::string_view bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes.size() && i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
    return v;
}

std::string TBtrFilter::Descriptor(bool firstCall) const {
    std::string out;
    PutU16(out, 0);  // the length, filled in below
    out += firstCall ? "UC" : "EG";
    PutU16(out, MaxReject);
    PutU16(out, static_cast<uint16_t>(Terms.size()));
    for (size_t i = 0; i < Terms.size(); ++i) {
        const TBtrFilterTerm& t = Terms[i];
        out += static_cast<char>(t.Type);
        PutU16(out, static_cast<uint16_t>(t.Value.size()));
        PutU16(out, t.Offset);
        out += static_cast<char>(t.Comparison);
        out += static_cast<char>(i + 1 == Terms.size() ? kConnectLast : kConnectAnd);
        out += t.Value;
    }
    PutU16(out, Records);
    PutU16(out, static_cast<uint16_t>(Fields.size()));
    for (const TBtrExtractField& f : Fields) {
        PutU16(out, f.Length);
        PutU16(out, f.Offset);
    }
    // The length counts its own two bytes: one term with a 2-byte value and one field give 8 + 9 +
    // 4 + 4 = 25.
    out[0] = static_cast<char>(out.size() & 0xFF);
    out[1] = static_cast<char>(out.size() >> 8);
    return out;
}

uint16_t TBtrFilter::ExtractLength() const {
    unsigned length = 0;
    for (const TBtrExtractField& f : Fields) length += f.Length;
    return static_cast<uint16_t>(length);
}

bool TBtrFilter::ParseResult(std::string_view data, std::vector<TBtrExtractedRecord>& records) const {
    records.clear();
    if (data.size() < 2) return false;
    const size_t count = GetU16(data, 0);
    if (count > Records) return false;
    size_t at = 2;
    for (size_t i = 0; i < count; ++i) {
        // Since at stays within data.size(), this subtraction cannot wrap.
        if (data.size() - at < 6) return false;
        const size_t length = GetU16(data, at);
        if (length != ExtractLength() || data.size() - at - 6 < length) return false;
        // Bytes is a view into data, so the records can be used only as long as the caller's
        // buffer stays unchanged.
        records.push_back({BtrFromLittleEndian(data.substr(at + 2, 4)), data.substr(at + 6, length)});
        at += 6 + length;
    }
    return true;
}
