#pragma once
// Rich text read into a text document, as the rich-edit control shows it: paragraphs with their
// alignment and indents, fonts, sizes, bold, italic, underline, strike-through, colours, text in
// the code page of its font or document (\'xx) and Unicode (\u with its fallback characters),
// table cells as tab-separated rows. Pictures, objects, fields' instructions and other
// destinations that show nothing are skipped.
//
// Outside input is bounded: groups nest at most MaxGroupDepth deep, \bin data and picture data
// stay within their limits, and nothing is read past the end of the input.

#include <cstddef>
#include <string>
#include <string_view>

class QTextDocument;

struct TRichEditLimits {
    size_t MaxGroupDepth = 256;
    size_t MaxBinaryBytes = 16 * 1024 * 1024;
    size_t MaxPictureBytes = 32 * 1024 * 1024;
};

// Replaces the document's content with the rich text. On bad input (no "{\rtf" at the start, a
// limit exceeded, \bin data running past the end) the answer is false with a text in error and
// the document holds what was read before the fault.
bool ReadRichText(std::string_view rtf, QTextDocument& document, std::string& error,
                  const TRichEditLimits& limits = TRichEditLimits());

// The code page of a font's \fcharset; 0 for the default charset (the document's code page).
int CharsetCodePage(int charset);
