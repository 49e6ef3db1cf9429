#pragma once
// What an HTML body may make the layout engine do, bounded before the engine sees it:
//  1. Layout time grows more than twofold with every level of table nesting (each cell is laid
//     out for its widths and again for real inside every enclosing table), and a few thousand
//     levels exhaust the stack. Tables nested deeper than kMdoMaxTableDepth are flattened into the
//     cell that holds them: their cells become blanks, their rows line breaks.
//  2. The parser's time grows with the square of any element's nesting. Elements nested deeper
//     than kMdoMaxElementDepth lose their tags; their text stays.
//  3. The text is cut where its layout weight (each character, and each tag as a few characters,
//     weighs more the deeper its table) passes the limit; the elements still open are closed and a note with a link to
//     the whole message follows.
//  4. Link elements are left out: the engine would hold the rest of the body inside one.
// The engine never sees a tag that the scan did not count: a "<" inside a tag or a comment
// reaches it as "&lt;".

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr int kMdoMaxTableDepth = 6;
inline constexpr int kMdoMaxElementDepth = 100;
// About 100 ms of layout here for a flat body; a body past it shows its first part.
inline constexpr size_t kMdoMaxHtmlWeight = 96 * 1024;
// The link of the note under a cut body; the view shows the whole body when it is clicked.
inline constexpr const char* kMdoShowWholeLink = "pelmara-show-whole:";

struct TMdoBoundedHtml {
    std::u16string Html;
    // Only the first part is shown.
    bool Cut = false;
};

// maxWeight 0 keeps the whole text (nesting is bounded all the same).
TMdoBoundedHtml BoundHtml(std::u16string_view html, size_t maxWeight = kMdoMaxHtmlWeight);
