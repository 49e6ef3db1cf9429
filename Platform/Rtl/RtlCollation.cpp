#include "RtlCollation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <memory>

namespace Rtl {

namespace {

struct TCollatorClose {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// The user's collation without case; one per thread, as collators are not shared between threads.
UCollator* UserCollator() {
    thread_local std::unique_ptr<UCollator, TCollatorClose> collator = [] {
        // The C locale orders by code point, which splits upper from lower case: it takes the
        // root order instead.
        std::string locale = uloc_getDefault();
        if (locale.find("POSIX") != std::string::npos) locale.clear();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCollator, TCollatorClose> made(ucol_open(locale.c_str(), &status));
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            made.reset(ucol_open("", &status));
        }
        if (made) ucol_setStrength(made.get(), UCOL_SECONDARY);
        return made;
    }();
    return collator.get();
}

}  // namespace

std::string UserCollationKey(std::u16string_view text) {
    UCollator* collator = UserCollator();
    if (!collator) return {};
    std::string key(64, '\0');
    for (;;) {
        const int32_t needed =
            ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                            reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        if (needed <= 0) return {};
        // The length includes the key's closing zero byte, which is left out.
        if (static_cast<size_t>(needed) <= key.size()) {
            key.resize(static_cast<size_t>(needed) - 1);
            return key;
        }
        key.assign(static_cast<size_t>(needed), '\0');
    }
}

int CompareUserText(std::u16string_view a, std::u16string_view b) {
    UCollator* collator = UserCollator();
    if (!collator) return 0;
    switch (ucol_strcoll(collator, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                         reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()))) {
        case UCOL_LESS: return -1;
        case UCOL_GREATER: return 1;
        default: return 0;
    }
}

}  // namespace Rtl
