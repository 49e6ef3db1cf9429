/*
 * Measures and shortens texts by characters, where a surrogate pair counts as one, so no cut
 * splits a pair. CharStarts turns a text into character offsets, TCharWidths measures prefixes
 * through them, and Shorten searches for the longest prefix that leaves room for the dots. The
 * UTF-8 entry points convert and then use the same measuring.
 */
#include "JubControlUtils.h"

#include "RtlText.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t MaxShortenChars = 8912;

inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Offsets of the first `limit` characters of the text, and the offset after the last of them.
std::vector<size_t> CharStarts(std::u16string_view text, size_t limit) {
    // The result has one offset more than it has characters. For "a", a surrogate pair and "b"
    // with limit 2, the starts are 0 and 1 and the end moves from 2 to 3 to take in the low
    // surrogate.
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size() && starts.size() < limit; ++i)
        if (i == 0 || !IsLowSurrogate(text[i])) starts.push_back(i);
    size_t end = text.size();
    if (limit == 0) {
        end = 0;
    } else if (starts.size() == limit) {
        end = starts.back() + 1;
        if (end < text.size() && IsLowSurrogate(text[end])) ++end;
    }
    starts.push_back(end);
    return starts;
}

class TCharWidths {
public:
    // Keeps a reference and a view, so the canvas and the text must outlive this object.
    TCharWidths(const TJubTextMeasurer& canvas, std::u16string_view text, std::vector<size_t> starts)
        : FCanvas(canvas), FText(text), FStarts(std::move(starts)) {}
    int Length() const { return static_cast<int>(FStarts.size()) - 1; }
    std::u16string_view Left(int n) const { return FText.substr(0, FStarts[static_cast<size_t>(n)]); }
    int Width(int n) const { return FCanvas.TextWidth(Left(n)); }

private:
    const TJubTextMeasurer& FCanvas;
    std::u16string_view FText;
    std::vector<size_t> FStarts;
};

std::u16string Shorten(const TJubTextMeasurer& canvas, std::u16string_view whole, int minChars, int maxWidth) {
    TCharWidths text(canvas, whole, CharStarts(whole, MaxShortenChars));
    const int length = text.Length();
    const int width = text.Width(length);
    if (width <= maxWidth) return std::u16string(text.Left(length));

    const int room = std::max(0, maxWidth - canvas.TextWidth(u"..."));
    // Guesses n from the average character width, then the loops correct it by measuring. With 20
    // characters of 5 pixels, maxWidth 50 and dots of 15, room is 35 and n starts at 35 * 20 / 100
    // + 1 = 8, then drops to 7. The 64-bit product cannot overflow.
    int n = width > 0 ? static_cast<int>(static_cast<int64_t>(room) * length / width) + 1 : length;
    n = std::clamp(n, 0, length);
    while (n < length && text.Width(n) < room) ++n;
    while (n > 0 && n > minChars && text.Width(n) > room) --n;

    std::u16string result(text.Left(n));
    result += u"...";
    // Measured again as a whole, since minChars may have stopped the shrinking above room;
    // characters then go from the end, dots first.
    TCharWidths shortened(canvas, result, CharStarts(result, static_cast<size_t>(n) + 3));
    int keep = shortened.Length();
    while (keep > 0 && shortened.Width(keep) > maxWidth) --keep;
    return std::u16string(shortened.Left(keep));
}

}  // namespace

int GetTextWidth(const TJubTextMeasurer& canvas, std::u16string_view text, int n) {
    // A negative n counts as 0 and measures an empty text.
    std::vector<size_t> starts = CharStarts(text, static_cast<size_t>(std::max(n, 0)));
    return canvas.TextWidth(text.substr(0, starts.back()));
}

int GetTextWidth(const TJubTextMeasurer& canvas, std::string_view text, int n) {
    return canvas.TextWidth(Rtl::Utf8ToUtf16(Rtl::Utf8Left(text, static_cast<size_t>(std::max(n, 0)))));
}

std::string ShortenText(const TJubTextMeasurer& canvas, std::string_view text, int minChars, int maxWidth) {
    return Rtl::Utf16ToUtf8(Shorten(canvas, Rtl::Utf8ToUtf16(text), minChars, maxWidth));
}

std::u16string ShortenWideText(const TJubTextMeasurer& canvas, std::u16string_view text, int minChars, int maxWidth) {
    return Shorten(canvas, text, minChars, maxWidth);
}
