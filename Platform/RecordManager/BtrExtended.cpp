/*
 * Turns the byte descriptor of an extended read into a filter and an extractor, then applies both
 * to record bytes. Parse checks lengths, offsets and codes once; Matches and Extract index the
 * record without checks of their own. They therefore need a Parse that succeeded and a record
 * holding at least the recordLength given to it. After a failed Parse the output may keep the
 * parts read so far.
 */
#include "BtrExtended.h"

#include "BtrCall.h"

#include <cstring>

namespace Btr {

int TBtrExtended::Parse(std::string_view buffer, uint16_t recordLength, TBtrExtended& out) {
    // A reused output would otherwise keep earlier terms and fields, and IncludeCurrent, which is
    // only ever set to true below.
    out = TBtrExtended();
    const char* p = buffer.data();
    if (buffer.size() < 8) return BTR_ST_INCORRECT_DESCRIPTOR;
    const size_t declared = GetU16(p);
    // From here the declared length is the bound: with 40 bytes given and 30 declared, the last 10
    // are ignored.
    if (declared < 8 || declared > buffer.size()) return BTR_ST_INCORRECT_DESCRIPTOR;
    if (std::memcmp(p + 2, "UC", 2) == 0) out.IncludeCurrent = true;
    else if (std::memcmp(p + 2, "EG", 2) != 0) return BTR_ST_INCORRECT_DESCRIPTOR;
    out.MaxReject = GetU16(p + 4);
    const unsigned terms = GetU16(p + 6);
    size_t at = 8;
    for (unsigned i = 0; i < terms; ++i) {
        if (at + 7 > declared) return BTR_ST_INCORRECT_DESCRIPTOR;
        TBtrFilterTerm t;
        t.Type = uint8_t(p[at]);
        t.Length = GetU16(p + at + 1);
        t.Offset = GetU16(p + at + 3);
        t.Comparison = uint8_t(p[at + 5]);
        t.Connector = uint8_t(p[at + 6]);
        at += 7;
        // The sum is taken as size_t because 16 bits would wrap: offset 65535 with length 2 gives
        // 65537, not 1.
        if (t.Length == 0 || at + t.Length > declared || size_t(t.Offset) + t.Length > recordLength)
            return BTR_ST_INCORRECT_DESCRIPTOR;
        if (t.Comparison < BTR_CMP_EQ || t.Comparison > BTR_CMP_LE) return BTR_ST_INCORRECT_DESCRIPTOR;
        // The closing connector must stand on the final term and on no other. With no terms the
        // loop is skipped, and Matches accepts every record.
        if (t.Connector > BTR_CONNECT_OR || (t.Connector == BTR_CONNECT_LAST) != (i + 1 == terms))
            return BTR_ST_INCORRECT_DESCRIPTOR;
        switch (t.Type) {
            case BTR_TYPE_STRING:
            case BTR_TYPE_UNSIGNED_BINARY: break;
            case BTR_TYPE_INTEGER:
            case BTR_TYPE_AUTOINCREMENT:
                if (t.Length != 1 && t.Length != 2 && t.Length != 4 && t.Length != 8)
                    return BTR_ST_INCORRECT_DESCRIPTOR;
                break;
            default: return BTR_ST_INCORRECT_DESCRIPTOR;
        }
        t.Value.assign(p + at, t.Length);
        at += t.Length;
        out.Terms.push_back(std::move(t));
    }
    if (at + 4 > declared) return BTR_ST_INCORRECT_DESCRIPTOR;
    out.Records = GetU16(p + at);
    const unsigned fields = GetU16(p + at + 2);
    at += 4;
    if (out.Records == 0 || fields == 0) return BTR_ST_INCORRECT_DESCRIPTOR;
    for (unsigned i = 0; i < fields; ++i) {
        if (at + 4 > declared) return BTR_ST_INCORRECT_DESCRIPTOR;
        TBtrExtractField f{GetU16(p + at), GetU16(p + at + 2)};
        at += 4;
        if (size_t(f.Offset) + f.Length > recordLength) return BTR_ST_INCORRECT_DESCRIPTOR;
        // Cannot overflow: 65535 fields of 65535 bytes make 4294836225, just below 2^32.
        out.ExtractLength += f.Length;
        out.Fields.push_back(f);
    }
    return BTR_ST_SUCCESS;
}

namespace {

// <0, 0, >0 as the record's field compares with the term's value.
int CompareField(const TBtrFilterTerm& t, const uint8_t* field) {
    auto v = reinterpret_cast<const uint8_t*>(t.Value.data());
    switch (t.Type) {
        case BTR_TYPE_INTEGER:
        case BTR_TYPE_AUTOINCREMENT: {
            int64_t a = GetInt(field, t.Length), b = GetInt(v, t.Length);
            return a < b ? -1 : a > b ? 1 : 0;
        }
        case BTR_TYPE_UNSIGNED_BINARY:
            // The most significant byte is last, so the scan runs downwards: bytes 01 02 (513)
            // rank above 02 01 (258), where memcmp would say the opposite.
            for (unsigned i = t.Length; i-- > 0;)
                if (field[i] != v[i]) return field[i] < v[i] ? -1 : 1;
            return 0;
        default: return std::memcmp(field, v, t.Length);
    }
}

bool Holds(const TBtrFilterTerm& t, const char* record) {
    const int c = CompareField(t, reinterpret_cast<const uint8_t*>(record + t.Offset));
    switch (t.Comparison) {
        case BTR_CMP_EQ: return c == 0;
        case BTR_CMP_GT: return c > 0;
        case BTR_CMP_LT: return c < 0;
        case BTR_CMP_NE: return c != 0;
        case BTR_CMP_GE: return c >= 0;
        default: return c <= 0;
    }
}

}  // namespace

bool TBtrExtended::Matches(const char* record) const {
    if (Terms.empty()) return true;
    // Terms combine from left to right: each connector joins the result so far with the next term.
    bool result = Holds(Terms[0], record);
    for (size_t i = 1; i < Terms.size(); ++i) {
        // The connector belongs to the term before, and a term that cannot change the result is
        // skipped. AND has no precedence: A OR B AND C with A true and C false skips B, then
        // yields false.
        if (Terms[i - 1].Connector == BTR_CONNECT_AND) {
            if (result) result = Holds(Terms[i], record);
        } else if (!result) {
            result = Holds(Terms[i], record);
        }
    }
    return result;
}

// The caller provides ExtractLength bytes at out; fields are packed in descriptor order without
// gaps, and may overlap or repeat.
void TBtrExtended::Extract(const char* record, char* out) const {
    for (const TBtrExtractField& f : Fields) {
        std::memcpy(out, record + f.Offset, f.Length);
        out += f.Length;
    }
}

int TBtrExtended::RangeTerm(const TBtrKey& key) const {
    if (key.Segments.empty()) return -1;
    // A single OR can admit records that fail the equality, so no term could then bound a scan of
    // the key.
    for (const TBtrFilterTerm& t : Terms)
        if (t.Connector == BTR_CONNECT_OR) return -1;
    const TBtrSegment& lead = key.Segments[0];
    for (size_t i = 0; i < Terms.size(); ++i) {
        const TBtrFilterTerm& t = Terms[i];
        if (t.Comparison == BTR_CMP_EQ && t.Offset == lead.Offset && t.Length == lead.Length) return int(i);
    }
    return -1;
}

}  // namespace Btr
