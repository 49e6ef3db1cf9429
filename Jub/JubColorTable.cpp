/*
 * Looks colours up by exact value in a fixed table and works out the swatch width of a colour box.
 */
#include "JubColorTable.h"

#include <algorithm>

const TJubStandardColor StandardColors[StandardColorCount] = {
    {"Black", 0x000000},      {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},       {"Purple", 0x800080},  {"Teal", 0x808000},  {"Dark Gray", 0x808080},
    {"Light Gray", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},       {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

int IndexOfStandardColor(TColor color) {
    for (int i = 0; i < StandardColorCount; ++i)
        if (StandardColors[i].Color == color) return i;
    return -1;
}

std::string ColorName(TColor color) {
    // A miss falls back to entry 0, so 0x123456 or a system colour such as 0x80000008 reads
    // "Black".
    int index = IndexOfStandardColor(color);
    return StandardColors[index < 0 ? 0 : index].Name;
}

int ColorSwatchWidth(int clientWidth, bool showNames, int widestNameWidth) {
    if (!showNames) return std::max(clientWidth - 1, 0);
    // A width of 100 less 60 for names leaves 40; 70 less 60 leaves 10, raised to 25.
    return std::max(clientWidth - widestNameWidth, 25);
}
