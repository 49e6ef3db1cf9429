/*
 * Turns per-folder flags into a comma-separated text and back. Flags sit in one map and first-seen
 * positions in another, so the text follows those positions and not the folder numbers. SetText
 * feeds each word to Add, and Text sorts by position before writing.
 */
#include "CltExpandState.h"

#include "RtlText.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

void TCltExpandState::Add(int32_t folder, uint8_t flags) {
    // The right side is evaluated first since C++17, so the first folder gets position 0.
    if (FOrder.find(folder) == FOrder.end()) FOrder[folder] = FOrder.size();
    FEntries[folder] |= flags;
}

uint8_t TCltExpandState::Flags(int32_t folder) const {
    auto found = FEntries.find(folder);
    return found == FEntries.end() ? 0 : found->second;
}

std::string TCltExpandState::Text() const {
    std::vector<std::pair<size_t, int32_t>> ordered;
    for (auto& [folder, position] : FOrder) ordered.emplace_back(position, folder);
    std::sort(ordered.begin(), ordered.end());
    std::string text;
    for (auto& [position, folder] : ordered) {
        uint8_t flags = Flags(folder);
        if (flags & esExpanded) text += Rtl::IntToStr(folder) + ",";
        if (flags & esSelected) text += "-" + Rtl::IntToStr(folder) + ",";
    }
    return text;
}

void TCltExpandState::SetText(const std::string& text) {
    Clear();
    size_t at = 0;
    while (at < text.size()) {
        size_t start = text.find_first_not_of(", ", at);
        if (start == std::string::npos) break;
        size_t end = text.find_first_of(", ", start);
        if (end == std::string::npos) end = text.size();
        at = end;
        int64_t value = 0;
        auto [last, error] = std::from_chars(text.data() + start, text.data() + end, value);
        // The lower bound leaves out the smallest int32_t, whose negation would not fit; words too
        // large for int64_t end the reading through error. Zero passes but adds nothing.
        if (error != std::errc() || last != text.data() + end || value < -std::numeric_limits<int32_t>::max() ||
            value > std::numeric_limits<int32_t>::max())
            break;
        if (value > 0) Add(static_cast<int32_t>(value), esExpanded);
        else if (value < 0) Add(static_cast<int32_t>(-value), esSelected);
    }
}
