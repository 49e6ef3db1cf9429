#pragma once
// HTML bodies before display: the BASE and META elements of the document's head, and the bytes
// decoded to text by the body's charset (else the META charset, else UTF-8 when valid, else the
// Western code page).

#include <string>
#include <string_view>

struct TMdoHtmlHead {
    // The href of the first BASE element.
    std::string Base;
    // The charset named by a META element (charset= or a Content-Type http-equiv).
    std::string Charset;
};

// Scans the document up to its BODY element.
TMdoHtmlHead ScanHtmlHead(std::string_view html);
std::u16string DecodeHtmlBody(std::string_view html, const std::string& bodyCharset, const std::string& metaCharset);
// Plain text from a store or an attachment: UTF-8 when it is valid UTF-8, else the Western code page.
std::u16string DecodePlainText(std::string_view text);
// The viewer's default font size for a size index (its low seven bits): 6, 10, 12, 14 or 18 points.
int HtmlFontPoints(int sizeIndex);
