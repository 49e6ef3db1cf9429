#pragma once
// Windows colour references (blue in the high byte) and system colours (0x80000000 + index), and
// the 16 standard colours the colour combo box offers.

#include <cstdint>
#include <string>

using TColor = uint32_t;

// A system colour: the high bit set, the index of the system colour in the low byte.
inline constexpr TColor SystemColorBase = 0x80000000u;
inline constexpr TColor clWindowText = 0x80000008u;
inline constexpr TColor clWindow = 0x80000005u;
inline constexpr TColor clBtnFace = 0x8000000Fu;
inline constexpr TColor clHighlight = 0x8000000Du;
inline constexpr TColor clHighlightText = 0x8000000Eu;
inline constexpr TColor clBtnShadow = 0x80000010u;
inline constexpr TColor clBtnHighlight = 0x80000014u;

inline bool IsSystemColor(TColor color) { return (color & SystemColorBase) != 0; }
inline int RedOf(TColor color) { return static_cast<int>(color & 0xFF); }
inline int GreenOf(TColor color) { return static_cast<int>((color >> 8) & 0xFF); }
inline int BlueOf(TColor color) { return static_cast<int>((color >> 16) & 0xFF); }
inline TColor RGB(int red, int green, int blue) {
    return static_cast<TColor>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}

struct TJubStandardColor {
    const char* Name;
    TColor Color;
};

inline constexpr int StandardColorCount = 16;
extern const TJubStandardColor StandardColors[StandardColorCount];

// The standard name of a colour; "Black" for any colour not among them.
std::string ColorName(TColor color);
// The first standard colour with this value, -1 when none.
int IndexOfStandardColor(TColor color);
// Swatch width of a colour box of this client width: with names, what the widest name plus "X"
// leaves, but at least 25; without names the whole width but one pixel.
int ColorSwatchWidth(int clientWidth, bool showNames, int widestNameWidth);
