#pragma once
// The variable part of a catalog record: a slot count, a presence bitmap, then each present
// field as a 16-bit little-endian length and its bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TDbVRec {
public:
    static constexpr size_t MaxSlots = 255;
    static constexpr size_t MaxFieldLength = 0xFFFF;

    // Packs the slots; an empty slot takes no space. Fields longer than MaxFieldLength and more
    // than MaxSlots slots are refused with EQoException.
    static std::string Pack(const std::vector<std::string_view>& slots);

    // Gives each of `slotCount` slots its bytes (views into `data`); absent slots are empty. False
    // when a count, bitmap or length runs past the data; the slots are then all empty.
    static bool Unpack(std::string_view data, size_t slotCount, std::vector<std::string_view>& slots);

    // Cuts a text that a field cannot hold to the longest prefix that it can, at a character
    // boundary (UTF-8, or UTF-16 stored two bytes a unit); true when the text was cut.
    static bool CutToField(std::string& text);
    static bool CutToField(std::u16string& text);
    // The same for a UTF-8 text that is also stored in its UTF-16 form: cut where either would not fit.
    static bool CutToWideField(std::string& text);
};
