#pragma once
// Which folders of a view are expanded and which one is selected, by folder number, with the text
// form stored in the view's settings: "12,-12,7," is folder 12 expanded and selected and folder 7
// expanded.

#include <cstdint>
#include <map>
#include <string>

enum : uint8_t { esExpanded = 1, esSelected = 2 };

class TCltExpandState {
public:
    void Clear() { FEntries.clear(); }
    // Combines flags into the folder's entry.
    void Add(int32_t folder, uint8_t flags);
    // 0 when the folder has no entry.
    uint8_t Flags(int32_t folder) const;
    bool Empty() const { return FEntries.empty(); }

    std::string Text() const;
    // Replaces the table with the words of text (separated by commas and blanks): a positive
    // number marks expanded, a negative one selected; reading stops at the first word that is not
    // a whole number.
    void SetText(const std::string& text);

private:
    // In the order the entries were first made, as the text lists them.
    std::map<int32_t, uint8_t> FEntries;
    std::map<int32_t, size_t> FOrder;
};
