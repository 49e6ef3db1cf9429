/*
 * Packs the variable fields of a record into one string and reads them back as views, so the
 * source bytes must outlive the slots. Both directions walk the slots in ascending order, because
 * a field's place follows only from the lengths before it. The cut functions shorten a text
 * beforehand, so that Pack does not refuse it.
 */
#include "DbVRec.h"

#include "QoExceptions.h"

#include "RtlText.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

std::string TDbVRec::Pack(const std::vector<std::string_view>& slots) {
    if (slots.size() > MaxSlots) throw EQoException("Too many fields in a variable record.");
    size_t bitmapBytes = (slots.size() + 7) / 8;
    // The slots "ab" and "" pack to the bytes 02 01 02 00 61 62: count, bitmap, length, text.
    std::string out(1 + bitmapBytes, '\0');
    out[0] = static_cast<char>(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string_view field = slots[i];
        if (field.empty()) continue;
        if (field.size() > MaxFieldLength) throw EQoException("A field of a variable record is too long.");
        out[1 + i / 8] = static_cast<char>(static_cast<uint8_t>(out[1 + i / 8]) | (1u << (i % 8)));
        out += static_cast<char>(field.size() & 0xFF);
        out += static_cast<char>(field.size() >> 8);
        out.append(field);
    }
    return out;
}

bool TDbVRec::Unpack(std::string_view data, size_t slotCount, std::vector<std::string_view>& slots) {
    slots.assign(slotCount, std::string_view());
    if (data.empty()) return false;
    size_t stored = static_cast<uint8_t>(data[0]);
    size_t bitmapBytes = (stored + 7) / 8;
    if (1 + bitmapBytes > data.size()) return false;
    size_t at = 1 + bitmapBytes;
    // Runs over the stored count, not slotCount: surplus fields are still checked and stepped
    // over, and slots beyond the stored ones stay empty.
    for (size_t i = 0; i < stored; ++i) {
        if ((static_cast<uint8_t>(data[1 + i / 8]) & (1u << (i % 8))) == 0) continue;
        if (at + 2 > data.size()) {
            slots.assign(slotCount, std::string_view());
            return false;
        }
        size_t length = static_cast<uint8_t>(data[at]) | static_cast<size_t>(static_cast<uint8_t>(data[at + 1])) << 8;
        at += 2;
        // Since at never passes the end of the data, the subtraction cannot wrap.
        if (length > data.size() - at) {
            slots.assign(slotCount, std::string_view());
            return false;
        }
        if (i < slotCount) slots[i] = data.substr(at, length);
        at += length;
    }
    return true;
}

bool TDbVRec::CutToField(std::string& text) {
    if (text.size() <= MaxFieldLength) return false;
    text = Rtl::Utf8TruncateBytes(text, MaxFieldLength);
    return true;
}

bool TDbVRec::CutToField(std::u16string& text) {
    size_t units = MaxFieldLength / 2;
    if (text.size() <= units) return false;
    // The limit is 32767 units; a lead surrogate in the last place would lose its trail, so 32766
    // are kept.
    if (U16_IS_LEAD(text[units - 1])) --units;
    text.resize(units);
    return true;
}

bool TDbVRec::CutToWideField(std::string& text) {
    const bool cut = CutToField(text);
    constexpr size_t units = MaxFieldLength / 2;
    // Every UTF-16 unit takes at least one byte of UTF-8.
    if (text.size() <= units) return cut;
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t at = 0;
    for (size_t counted = 0; at < length;) {
        int32_t next = at;
        UChar32 c = 0;
        U8_NEXT(text.data(), next, length, c);
        // A malformed sequence becomes one replacement character.
        counted += c < 0 ? 1 : U16_LENGTH(c);
        // Here at still stands before the character that went over, so a surrogate pair is dropped
        // whole.
        if (counted > units) break;
        at = next;
    }
    if (at == length) return cut;
    text.resize(static_cast<size_t>(at));
    return true;
}
