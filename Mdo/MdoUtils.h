#pragma once
// Text and URL routines of the message views: the base and scheme of a URL, and the header
// panel's wrapped value text drawn on a small canvas interface that the views implement.

#include <cstdint>
#include <string>

// The url up to and including its last "/"; without one, its first character.
std::string UrlBase(const std::string& url);
// No ":" in the url.
bool IsRelativeUrl(const std::string& url);
// The part before the first ":" in lower case; scheme stays as it was when there is no ":".
void GetUrlScheme(const std::string& url, std::string& scheme);

// Font style bits of the canvas.
using TMdoFontStyles = uint8_t;
inline constexpr TMdoFontStyles mfsBold = 1;
inline constexpr TMdoFontStyles mfsItalic = 2;
inline constexpr TMdoFontStyles mfsUnderline = 4;
inline constexpr TMdoFontStyles mfsStrikeOut = 8;

inline constexpr uint32_t kMdoColorBlack = 0x000000;

// Where DrawWrappedText draws: measures in pixels of the current font.
class TMdoCanvas {
public:
    virtual ~TMdoCanvas() = default;
    virtual void SetFontStyle(TMdoFontStyles style) = 0;
    // 0xBBGGRR.
    virtual void SetFontColor(uint32_t color) = 0;
    virtual int TextWidth(const std::string& text) = 0;
    virtual int TextHeight(const std::string& text) = 0;
    virtual void TextOut(int x, int y, const std::string& text) = 0;
};

// Continuation lines of a header value start here.
inline constexpr int kMdoWrapIndent = 120;
inline constexpr int kMdoMaxWrappedLines = 7;

// Draws one header value at (x, y) in black: with wrap, words separated by blanks fill lines no
// wider than maxWidth, each further line starting at x = 120 one line lower, at most 7 lines;
// without, the whole text on one line. x and y end after the last text drawn.
void DrawWrappedText(TMdoCanvas& canvas, int& x, int& y, bool wrap, int maxWidth, const std::string& text,
                     TMdoFontStyles style);
