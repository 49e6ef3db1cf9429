/*
 * Cuts URLs by plain string search, and draws header values on a canvas. A wrapped value is split
 * at blanks, then its words are packed into lines by measured width, with the caller's x and y
 * moving along as the pen. The font style is set before any measuring.
 */
#include "MdoUtils.h"

#include "RtlText.h"

#include <optional>
#include <vector>

std::string UrlBase(const std::string& url) {
    size_t slash = url.rfind('/');
    if (slash != std::string::npos) return url.substr(0, slash + 1);
    // "c.htm" gives "c", and an empty url gives an empty string.
    return url.substr(0, 1);
}

bool IsRelativeUrl(const std::string& url) { return url.find(':') == std::string::npos; }

void GetUrlScheme(const std::string& url, std::string& scheme) {
    size_t colon = url.find(':');
    if (colon != std::string::npos) scheme = Rtl::LowerCase(url.substr(0, colon));
}

namespace {

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

}  // namespace

void DrawWrappedText(TMdoCanvas& canvas, int& x, int& y, bool wrap, int maxWidth, const std::string& text,
                     TMdoFontStyles style) {
    canvas.SetFontStyle(style);
    canvas.SetFontColor(kMdoColorBlack);
    std::vector<std::string> words = Words(text);
    size_t next = 0;
    // This blank is taken first, which fetches the first word; Trim drops it before drawing.
    std::optional<std::string> pending = std::string(" ");
    std::string line;
    for (int drawn = 0; drawn < kMdoMaxWrappedLines;) {
        if (wrap) {
            // The trailing blank counts towards the width, so a word may move down although the
            // trimmed line would fit.
            while (pending && canvas.TextWidth(line + *pending + " ") <= maxWidth) {
                line += *pending + " ";
                pending = next < words.size() ? std::optional<std::string>(words[next++]) : std::nullopt;
            }
        } else {
            line = text;
            pending.reset();
        }
        std::string shown = Rtl::Trim(line);
        canvas.TextOut(x, y, shown);
        x += canvas.TextWidth(shown);
        ++drawn;
        if (!pending) break;
        x = kMdoWrapIndent;
        y += canvas.TextHeight(shown);
        line.clear();
    }
}
