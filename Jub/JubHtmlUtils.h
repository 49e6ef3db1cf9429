#pragma once
// Replaces an HTML body by its plain text, for the word index and the text matcher.

#include "MemoryStream.h"
#include "VopHtmlParser.h"

class TJubHtmlUtils {
public:
    TJubHtmlUtils() = default;

    // The stream's content becomes the text pieces of the HTML, each followed by one blank;
    // tags, comments, scripts, style sheets and declarations give nothing. The stream ends after the text and
    // is left at position 0. Character references give UTF-8; other bytes pass unchanged.
    void HtmlToText(TMemoryStream& stream);
    // The same for HTML held elsewhere: its text replaces the stream's content.
    void HtmlToText(std::string_view html, TMemoryStream& stream);

private:
    TVopHtmlParser FParser;
    TMemoryStream* FStream = nullptr;
    int FStyleDepth = 0;
};
