#pragma once
// Texts in the order the user's language sorts them: ICU collation of the user's locale, without
// case; the C locale takes the root order, as code points would split upper from lower case.

#include <string>
#include <string_view>

namespace Rtl {

// The text's sort key: keys compare as unsigned bytes (memcmp, std::string) in the order the texts
// sort. One collator per thread.
std::string UserCollationKey(std::u16string_view text);
// -1, 0 or 1 as the two texts sort in that order; the same order as their keys, without building them.
int CompareUserText(std::u16string_view a, std::u16string_view b);

}  // namespace Rtl
