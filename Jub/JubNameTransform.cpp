/*
 * Sorts the words of a display name into first, middle and last name, or leaves the name whole.
 * SetName trims the text into OtherName, and Split then works on that member: it first rules out
 * possessives and quoted names, then decides by the number of words. The comma form is tried
 * before the company and connector tests, so a comma after the first word wins over them. A
 * successful split empties OtherName, which is how a caller can tell the two outcomes apart.
 */
#include "JubNameTransform.h"

#include "RtlText.h"

#include <array>
#include <vector>

namespace {

// Matched when the word begins with the entry.
constexpr std::array<std::string_view, 51> kCompanyWords{
    "limited",    "group",        "agency",      "shop",          "incorporated", "school",
    "service",    "services",     "enterprises", "society",       "corporation",  "hotel",
    "motel",      "inn",          "supplies",    "supply",        "company",      "systems",
    "sales",      "electronics",  "computer",    "computers",     "towing",       "md",
    "rn",         "phd",          "peng",        "mba",           "consultants",  "consulting",
    "resort",     "club",         "realty",      "realtors",      "radio",        "magazine",
    "restaurant", "gas",          "plumbing",    "graphics",      "printing",     "university",
    "college",    "polytechnic",  "photography", "international", "union",        "bank",
    "global",     "distributors", "industries"};

// Matched when the word is the beginning of the entry or of the entry with a "." appended.
constexpr std::array<std::string_view, 19> kCompanyAbbreviations{"co",  "inc", "ltd",  "corp", "pvt", "sas", "srl",
                                                                 "snc", "spa", "gmbh", "mbh",  "gbr", "ag",  "bv",
                                                                 "ste", "plc", "nv",   "llc",  "ssa"};

// Matched when the word is the beginning of the entry.
constexpr std::array<std::string_view, 3> kConnectors{"and", "+", "&"};

// substr stops at the end of the text, so a text shorter than the prefix compares unequal. An
// empty prefix fits any text, which is why the callers below turn empty words away first.
bool IsPrefixOf(std::string_view prefix, std::string_view text) { return text.substr(0, prefix.size()) == prefix; }

std::vector<std::string> SplitWords(std::string_view name) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < name.size()) {
        while (i < name.size() && name[i] == ' ') ++i;
        size_t start = i;
        while (i < name.size() && name[i] != ' ') ++i;
        // Runs of blanks give no empty words, and SplitCommaForm relies on that when it looks at
        // the last character of the first word.
        if (i > start) words.emplace_back(name.substr(start, i - start));
    }
    return words;
}

}  // namespace

void TJubNameTransform::SetName(std::string_view Name) {
    OtherName = Rtl::Trim(Name);
    Split();
}

bool TJubNameTransform::IsCompanyWord(std::string_view Word) {
    if (Word.empty()) return false;
    std::string word = Rtl::LowerCase(Word);
    // The two tables are compared in opposite directions: "hotels" matches because it begins with
    // "hotel", while "gm" matches because "gmbh" begins with it.
    for (std::string_view entry : kCompanyWords)
        if (IsPrefixOf(entry, word)) return true;
    for (std::string_view entry : kCompanyAbbreviations)
        if (IsPrefixOf(word, entry) || IsPrefixOf(word, std::string(entry) + ".")) return true;
    return false;
}

bool TJubNameTransform::IsNameConnector(std::string_view Word) {
    if (Word.empty()) return false;
    std::string word = Rtl::LowerCase(Word);
    for (std::string_view entry : kConnectors)
        if (IsPrefixOf(word, entry)) return true;
    return false;
}

bool TJubNameTransform::IsQuotedName(std::string_view Name) {
    // A single quote mark would otherwise count as both ends, and Split would then subtract 2 from
    // a length of 1.
    if (Name.size() < 2) return false;
    char first = Name.front();
    return (first == '"' || first == '\'') && Name.back() == first;
}

bool TJubNameTransform::SplitCommaForm() {
    std::vector<std::string> words = SplitWords(OtherName);
    return SplitCommaForm(words);
}

bool TJubNameTransform::SplitCommaForm(const std::vector<std::string>& Words) {
    // Nothing is changed when the form does not apply, so Split can go on with its other rules.
    if (Words.empty() || Words[0].back() != ',') return false;
    LastName = Words[0].substr(0, Words[0].size() - 1);
    FirstName = Words.size() > 1 ? Words[1] : std::string();
    MiddleName.clear();
    // "Smith, John Quincy Adams" gives the last name "Smith", the first name "John" and the middle
    // name "Quincy Adams".
    for (size_t i = 2; i < Words.size(); ++i) {
        if (!MiddleName.empty()) MiddleName += ' ';
        MiddleName += Words[i];
    }
    OtherName.clear();
    return true;
}

void TJubNameTransform::Split() {
    // Cleared before the early returns, so that no parts of an earlier name remain beside a name
    // kept whole.
    FirstName.clear();
    MiddleName.clear();
    LastName.clear();
    // A possessive names a business ("Mary's Kitchen").
    if (OtherName.find("'s ") != std::string::npos) return;
    if (IsQuotedName(OtherName)) {
        // The text inside the quotes is kept whole and is not split further.
        OtherName = OtherName.substr(1, OtherName.size() - 2);
        return;
    }
    std::vector<std::string> words = SplitWords(OtherName);
    switch (words.size()) {
        case 1:
            FirstName = words[0];
            OtherName.clear();
            break;
        case 2:
            if (SplitCommaForm(words)) break;
            // "Acme Ltd" stays in OtherName, while "John Smith" is split.
            if (!IsCompanyWord(words[1])) {
                FirstName = words[0];
                LastName = words[1];
                OtherName.clear();
            }
            break;
        case 3:
            if (SplitCommaForm(words)) break;
            // The last word is tested for a company and the middle one for a connector, so "John
            // and Mary" stays whole.
            if (!IsCompanyWord(words[2]) && !IsNameConnector(words[1])) {
                FirstName = words[0];
                MiddleName = words[1];
                LastName = words[2];
                OtherName.clear();
            }
            break;
        // Four or more words are split in the comma form alone. An empty name also ends here and
        // is turned away by the empty list.
        default: SplitCommaForm(words); break;
    }
}
