/*
 * Packs a saved search into one string and reads it back. Nothing in the string marks where a
 * field begins, so builder and parser must keep the same order and widths: the restriction follows
 * its length, the folders follow their count, and the phrase takes whatever is left. The parser
 * moves a cursor through the text and hands over its result only once the whole text has been
 * accepted.
 */
#include "CltSearchSpec.h"

#include "RtlGuid.h"

#include <cstdio>
#include <limits>

namespace {

constexpr size_t kNumberWidth = 11;
constexpr size_t kGuidWidth = 38;

void PutNumber(std::string& out, int64_t value) {
    char buffer[32];
    // The precision pads with zeros and does not count the sign: 42 becomes 00000000042, and -42
    // becomes -00000000042, twelve characters long.
    std::snprintf(buffer, sizeof buffer, "%.11lld", static_cast<long long>(value));
    out += buffer;
}

class TReader {
public:
    explicit TReader(const std::string& text) : FText(text) {}

    bool Number(int64_t& value, int64_t low, int64_t high) {
        bool negative = FAt < FText.size() && FText[FAt] == '-';
        size_t start = FAt + (negative ? 1 : 0);
        if (FText.size() - start < kNumberWidth || start > FText.size()) return false;
        int64_t result = 0;
        for (size_t i = start; i < start + kNumberWidth; ++i) {
            char ch = FText[i];
            if (ch < '0' || ch > '9') return false;
            result = result * 10 + (ch - '0');
        }
        value = negative ? -result : result;
        if (value < low || value > high) return false;
        FAt = start + kNumberWidth;
        return true;
    }
    template <typename T>
    bool Number(T& value) {
        int64_t wide = 0;
        // Eleven digits can exceed a 32-bit field, so the range is checked in 64 bits: 99999999999
        // is refused for an int32_t, not cut down by the cast.
        if (!Number(wide, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())) return false;
        value = static_cast<T>(wide);
        return true;
    }
    bool Text(size_t length, std::string& value) {
        if (FText.size() - FAt < length) return false;
        value = FText.substr(FAt, length);
        FAt += length;
        return true;
    }
    bool Char(char& value) {
        if (FAt >= FText.size()) return false;
        value = FText[FAt++];
        return true;
    }
    size_t Left() const { return FText.size() - FAt; }
    std::string Rest() const { return FText.substr(FAt); }

private:
    // Held by reference, so the text must outlive the reader.
    const std::string& FText;
    size_t FAt = 0;
};

}  // namespace

std::string BuildSearchSpec(const TCltSearchSpec& spec) {
    std::string out;
    PutNumber(out, static_cast<int64_t>(spec.Restriction.size()));
    out += spec.Restriction;
    out += spec.SubjectOnly;
    out += spec.Fuzzy;
    PutNumber(out, spec.RestrictViewKind);
    PutNumber(out, static_cast<int64_t>(spec.Folders.size()));
    for (const TrQoEid& eid : spec.Folders) {
        PutNumber(out, eid.Kind);
        PutNumber(out, eid.Version);
        PutNumber(out, eid.Key1);
        PutNumber(out, eid.Key2);
        PutNumber(out, eid.Key3);
        out += Rtl::GuidToString(eid.Catalog);
    }
    out += spec.Phrase;
    return out;
}

bool ParseSearchSpec(const std::string& text, TCltSearchSpec& spec) {
    if (text.empty()) return false;
    TReader reader(text);
    TCltSearchSpec read;
    int64_t length = 0;
    if (!reader.Number(length, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max())) return false;
    // A zero or negative length reads no characters and leaves the restriction empty. The
    // comparison is made in 64 bits, before the length is narrowed to size_t.
    if (length > 0 &&
        (static_cast<uint64_t>(length) > reader.Left() || !reader.Text(static_cast<size_t>(length), read.Restriction)))
        return false;
    if (!reader.Char(read.SubjectOnly) || !reader.Char(read.Fuzzy)) return false;
    if (!reader.Number(read.RestrictViewKind)) return false;
    int64_t count = 0;
    if (!reader.Number(count, 0, std::numeric_limits<int32_t>::max())) return false;
    // Each folder takes at least five numbers and a GUID: a count the text cannot hold is refused
    // before anything is allocated for it.
    if (static_cast<uint64_t>(count) > reader.Left() / (5 * kNumberWidth + kGuidWidth)) return false;
    // A folder needs at least 5 * 11 + 38 = 93 characters, so with 200 left a count of 2 passes
    // and 3 is refused.
    read.Folders.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        TrQoEid eid;
        std::string guid;
        if (!reader.Number(eid.Kind) || !reader.Number(eid.Version) || !reader.Number(eid.Key1) ||
            !reader.Number(eid.Key2) || !reader.Number(eid.Key3) || !reader.Text(kGuidWidth, guid) ||
            !Rtl::TryStringToGuid(guid, eid.Catalog))
            return false;
        read.Folders.push_back(eid);
    }
    // Being last, the phrase needs no length and may hold any characters or none.
    read.Phrase = reader.Rest();
    // The caller's spec is touched only here, so a failed parse leaves it unchanged.
    spec = std::move(read);
    return true;
}
