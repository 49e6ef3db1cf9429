#include "RtlMailDate.h"

#include "RtlText.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace Rtl {

namespace {

constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};

// The text's words (runs of letters, digits, "+", "-" and ":"), comments left out.
std::vector<std::string> DateWords(std::string_view text) {
    // "Tue, 5 Mar 2024 10:15 +0100 (CET)" gives tue, 5, mar, 2024, 10:15 and +0100, all in lower
    // case.
    std::vector<std::string> words;
    std::string word;
    // A count rather than a flag, because comments can be nested.
    int depth = 0;
    auto flush = [&] {
        if (!word.empty()) words.push_back(Rtl::LowerCase(word));
        word.clear();
    };
    for (char c : text) {
        if (c == '(') {
            flush();
            ++depth;
        } else if (c == ')') {
            // A stray ')' must not take the depth below zero, or the words after it would be lost.
            if (depth > 0) --depth;
        } else if (depth == 0 && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == ':')) {
            word.push_back(c);
        } else {
            flush();
        }
    }
    flush();
    return words;
}

// Callers test this, along with the length, before std::stoi, which would throw on a word without
// digits or on overflow.
bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Minutes east of UTC of a zone word; false for a word that is no zone.
bool ZoneMinutes(const std::string& word, int& minutes) {
    if ((word[0] == '+' || word[0] == '-') && word.size() == 5 && AllDigits(word.substr(1))) {
        int value = std::stoi(word.substr(1));
        // "-0530" reads as 530, which is 5 hours and 30 minutes, so -330.
        minutes = (value / 100 * 60 + value % 100) * (word[0] == '-' ? -1 : 1);
        return true;
    }
    struct TZone {
        const char* Name;
        int Hours;
    };
    static const TZone zones[] = {{"ut", 0},   {"gmt", 0},  {"z", 0},    {"utc", 0},  {"edt", -4}, {"est", -5},
                                  {"cdt", -5}, {"cst", -6}, {"mdt", -6}, {"mst", -7}, {"pdt", -7}, {"pst", -8}};
    for (const TZone& zone : zones)
        if (word == zone.Name) {
            minutes = zone.Hours * 60;
            return true;
        }
    return false;
}

// Matches on the first three letters, so "march" counts as "mar"; 0 means no month.
int MonthOf(const std::string& word) {
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (word.rfind(kMonths[i], 0) == 0) return static_cast<int>(i) + 1;
    return 0;
}

}  // namespace

// Sets utc only on success.
bool ReadMailDate(std::string_view text, TDateTime& utc) {
    std::vector<std::string> words = DateWords(text);
    size_t at = 0;
    // The weekday, when there is one.
    if (at < words.size() && !AllDigits(words[at])) ++at;
    // Day, month, year and time must all be there; only the zone may be missing.
    if (at + 3 >= words.size() || !AllDigits(words[at]) || words[at].size() > 2) return false;
    int day = std::stoi(words[at]);
    int month = MonthOf(words[at + 1]);
    const std::string& yearText = words[at + 2];
    if (month == 0 || !AllDigits(yearText) || yearText.size() > 4) return false;
    int year = std::stoi(yearText);
    // Obsolete years: two digits below 50 are 20xx, other two and three digits count from 1900.
    if (yearText.size() == 2) year += year < 50 ? 2000 : 1900;
    else if (yearText.size() == 3) year += 1900;
    int hour = 0, minute = 0, second = 0;
    const std::string& time = words[at + 3];
    // Seconds are optional: "10:15" fills two fields and leaves second at 0.
    if (std::sscanf(time.c_str(), "%2d:%2d:%2d", &hour, &minute, &second) < 2) return false;
    int zone = 0;
    // The result is ignored on purpose of the flow: an unknown zone leaves 0, so the time counts
    // as UTC.
    if (at + 4 < words.size()) ZoneMinutes(words[at + 4], zone);
    Rtl::TDateTime date = 0, clock = 0;
    if (!Rtl::TryEncodeDate(year, month, day, date) || !Rtl::TryEncodeTime(hour, minute, second, 0, clock))
        return false;
    // The zone is east of UTC, so it is subtracted: 10:15 +0100 becomes 09:15.
    utc = date + clock - zone / (24.0 * 60.0);
    return true;
}

TDateTime NewestReceivedTime(std::string_view headers) {
    // Zero stands for no date found, and only later times replace it.
    Rtl::TDateTime newest = 0;
    std::string field;
    auto take = [&] {
        if (field.size() > 9 && Rtl::SameText(field.substr(0, 9), "received:")) {
            // The date follows the last semicolon of the field.
            size_t semicolon = field.rfind(';');
            Rtl::TDateTime time = 0;
            if (semicolon != std::string::npos && ReadMailDate(std::string_view(field).substr(semicolon + 1), time) &&
                time > newest)
                newest = time;
        }
        field.clear();
    };
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find('\n', start);
        if (end == std::string_view::npos) end = headers.size();
        std::string_view line = headers.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        // The first empty line ends the headers, so the body is not searched.
        if (line.empty()) break;
        if (line[0] == ' ' || line[0] == '\t') {
            // A line starting with a blank continues the field before it, which is why a field is
            // judged only when the next one starts.
            field += ' ';
            field += line;
        } else {
            take();
            field = line;
        }
    }
    // The last field has no successor to trigger this.
    take();
    return newest;
}

bool IsUsableMailTime(const SYSTEMTIME& time) {
    return time.wYear >= kMailFirstYear && time.wYear <= kMailLastYear && time.wMonth >= 1 && time.wMonth <= 12 &&
           time.wDay >= 1;
}

// A usable time is returned unchanged without reading the headers; if they yield nothing either,
// the result is all zeros.
SYSTEMTIME UsableOrReceivedTime(const SYSTEMTIME& time, std::string_view headers) {
    if (IsUsableMailTime(time)) return time;
    TDateTime received = NewestReceivedTime(headers);
    return received > 0 ? DateTimeToSystemTime(received) : SYSTEMTIME{};
}

}  // namespace Rtl
