#pragma once
// Text routines of the controls: the width of a text in a canvas's font, and texts shortened with
// "..." to fit a width (column cells, the status bar, the header panel).

#include <string>
#include <string_view>

// What these routines need of a canvas: the width of a text in its current font, in pixels.
class TJubTextMeasurer {
public:
    virtual ~TJubTextMeasurer() = default;
    virtual int TextWidth(std::u16string_view text) const = 0;
};

// The width of the first n characters.
int GetTextWidth(const TJubTextMeasurer& canvas, std::string_view text, int n);
int GetTextWidth(const TJubTextMeasurer& canvas, std::u16string_view text, int n);

// The text as it is when it fits maxWidth; otherwise cut, keeping at least minChars characters
// where they fit, and ended with "..." (the dots too are cut when even those do not fit).
std::string ShortenText(const TJubTextMeasurer& canvas, std::string_view text, int minChars, int maxWidth);
std::u16string ShortenWideText(const TJubTextMeasurer& canvas, std::u16string_view text, int minChars, int maxWidth);
