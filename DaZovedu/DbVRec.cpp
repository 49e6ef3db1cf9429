#include "DbVRec.h"

#include "QoExceptions.h"

std::string TDbVRec::Pack(const std::vector<std::string_view>& slots) {
    if (slots.size() > MaxSlots) throw EQoException("Too many fields in a variable record.");
    size_t bitmapBytes = (slots.size() + 7) / 8;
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
    for (size_t i = 0; i < stored; ++i) {
        if ((static_cast<uint8_t>(data[1 + i / 8]) & (1u << (i % 8))) == 0) continue;
        if (at + 2 > data.size()) {
            slots.assign(slotCount, std::string_view());
            return false;
        }
        size_t length = static_cast<uint8_t>(data[at]) | static_cast<size_t>(static_cast<uint8_t>(data[at + 1])) << 8;
        at += 2;
        if (length > data.size() - at) {
            slots.assign(slotCount, std::string_view());
            return false;
        }
        if (i < slotCount) slots[i] = data.substr(at, length);
        at += length;
    }
    return true;
}
