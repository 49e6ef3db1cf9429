/*
 * Turns numbers, strings and dates into text from patterns, taking separators, names and date
 * layouts from a TFormatSettings. Format walks its pattern once, reads the counts with ReadCount,
 * checks the argument's kind, hands it to a text helper and lets Pad apply the width.
 * FormatDateTime and the date shortcuts go through AppendDateTime, which calls itself for tokens
 * that stand for a whole settings pattern. The process-wide settings come from the locale on first
 * use, unless SetFormatSettings was called first, and are created and replaced under one lock.
 */
#include "RtlFormat.h"

#include "RtlException.h"
#include "RtlText.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

namespace Rtl {

namespace {

// Held while gSettings is created, looked up or replaced.
std::mutex gSettingsLock;
// Empty until the first FormatSettings or SetFormatSettings call; after that the object is
// assigned to but not reallocated.
std::unique_ptr<TFormatSettings> gSettings;

// Being noreturn, it can end a branch, such as the default case in Format, with no return or break
// after it. The message quotes the whole pattern.
[[noreturn]] void FormatError(std::string_view format) {
    throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

// The width is compared with Utf8Length, not with the byte count, so multi-byte text lines up.
// Text that is already wide enough is returned whole: "12.50" at width 8 gets three spaces, at
// width 3 none.
std::string Pad(std::string text, int width, bool left) {
    size_t len = Utf8Length(text);
    // The sign is tested first, since a width of -1 (none given) would turn into a huge size_t in
    // the cast.
    if (width > 0 && len < static_cast<size_t>(width)) {
        std::string fill(static_cast<size_t>(width) - len, ' ');
        text = left ? text + fill : fill + text;
    }
    return text;
}

// Expects bare digits without a sign. A separator goes in front of a digit when the digits left,
// itself included, are a multiple of three: "1234567" gets one at i = 1 (six left) and i = 4
// (three left), giving 1,234,567.
std::string GroupThousands(const std::string& digits, const std::string& separator) {
    std::string out;
    size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // Without i > 0, "123" would start with a separator.
        if (i > 0 && (n - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

// Formats the magnitude and adds the sign itself, so grouping sees digits only. With two decimals
// and thousands, -1234.5 becomes "1234.50", splits into "1234" and "50", and ends as "-1,234.50"
// under the default settings.
std::string FixedText(double value, int decimals, bool thousands, const TFormatSettings& fs) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // Room for the 309 whole digits of the largest double, the point and 89 decimals; snprintf
    // cuts anything longer at the end of the buffer.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
    std::string text = buffer;
    std::string whole = text, fraction;
    auto dot = text.find('.');
    if (dot != std::string::npos) {
        whole = text.substr(0, dot);
        fraction = text.substr(dot + 1);
    }
    // Judged on the rounded text, not on the value, so that -0.004 with two decimals gives "0.00"
    // and not "-0.00".
    bool isZero = text.find_first_not_of("0.") == std::string::npos;
    std::string out = (value < 0 && !isZero) ? "-" : "";
    out += thousands ? GroupThousands(whole, fs.ThousandSeparator) : whole;
    // With zero decimals there is no fraction, and then no separator is written either.
    if (!fraction.empty()) out += fs.DecimalSeparator + fraction;
    return out;
}

// Precision counts significant digits, so one less goes after the point: 12345.678 at precision 4
// prints as "1.235E+04" and leaves as "1.235E+004", the exponent being filled to three digits.
std::string ScientificText(double value, int precision, const TFormatSettings& fs) {
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*E", precision - 1, value);
    std::string text = buffer;
    auto e = text.find('E');
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    // For a finite value, printf puts a sign after the E even when the exponent is positive, so
    // the first character is the sign and the rest are digits.
    char sign = exponent[0];
    std::string digits = exponent.substr(1);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    auto dot = mantissa.find('.');
    if (dot != std::string::npos) mantissa.replace(dot, 1, fs.DecimalSeparator);
    return mantissa + "E" + sign + digits;
}

// A precision outside 1 to 15 falls back to 15 and is not clamped to the nearer end as in
// ScientificText. %G drops trailing zeros and changes to an exponent for large values: 1234567 at
// precision 3 gives "1.23E+06".
std::string GeneralText(double value, int precision, const TFormatSettings& fs) {
    if (precision < 1 || precision > 15) precision = 15;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*G", precision, value);
    std::string text = buffer;
    auto dot = text.find('.');
    if (dot != std::string::npos) text.replace(dot, 1, fs.DecimalSeparator);
    return text;
}

// Reads a number or '*' at format[i]; returns -1 when neither is there.
int ReadCount(std::string_view format, size_t& i, const TFormatArgs& args, size_t& argIndex) {
    // A '*' uses up the next argument, so counts stand before the value they belong to: "%*.*f"
    // with 8, 2 and 3.14159 takes width 8 and precision 2, then prints "3.14" behind four spaces.
    if (i < format.size() && format[i] == '*') {
        ++i;
        if (argIndex >= args.size()) FormatError(format);
        const TFormatArg& a = args[argIndex++];
        if (a.GetKind() != TFormatArg::Kind::Int && a.GetKind() != TFormatArg::Kind::UInt) FormatError(format);
        return static_cast<int>(a.AsInt());
    }
    // The -1 lets Format tell a missing count from a written 0.
    if (i >= format.size() || !std::isdigit(static_cast<unsigned char>(format[i]))) return -1;
    int value = 0;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
        value = value * 10 + (format[i] - '0');
        // Tested after each digit, so value can reach at most 1000009 before the error and cannot
        // overflow an int.
        if (value > 100000) FormatError(format);
        ++i;
    }
    return value;
}

bool IsInteger(const TFormatArg& a) {
    return a.GetKind() == TFormatArg::Kind::Int || a.GetKind() == TFormatArg::Kind::UInt;
}

// The floating-point types take integers as well, and AsFloat widens them; the reverse does not
// hold, so a double given to %d raises an error.
bool IsNumber(const TFormatArg& a) { return IsInteger(a) || a.GetKind() == TFormatArg::Kind::Float; }

// strftime form of the locale -> VCL form; the first separator found becomes `separator`.
std::string ConvertLocaleFormat(const char* posix, char placeholder, std::string& separator) {
    // For a date, "%d.%m.%Y" gives "dd/mm/yyyy" with separator ".": the pattern keeps the
    // placeholder, and AppendDateTime puts the real separator back when it prints.
    std::string out;
    // A null pattern gives an empty result.
    for (const char* p = posix; p && *p; ++p) {
        if (*p != '%') {
            if (std::isalpha(static_cast<unsigned char>(*p))) {
                // Quoted, because AppendDateTime would read a bare letter such as d or h as a
                // token.
                out += '"';
                out += *p;
                out += '"';
            } else if (*p == ' ' || *p == ',') {
                // Spaces and commas cannot become the separator, so "%a, %d/%m" still finds '/'.
                out += *p;
            } else {
                // Later characters equal to this one become the placeholder too; different ones
                // stay literal.
                if (separator.empty()) separator = std::string(1, *p);
                out += std::string(1, *p) == separator ? std::string(1, placeholder) : std::string(1, *p);
            }
            continue;
        }
        // Steps over the '%'; the flags and modifiers skipped next have no counterpart in the
        // target form, so "%-d" comes out like "%d".
        ++p;
        while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0') ++p;
        switch (*p) {
            case 'd': out += "dd"; break;
            case 'e': out += "d"; break;
            case 'm': out += "mm"; break;
            case 'y': out += "yy"; break;
            case 'Y': out += "yyyy"; break;
            case 'b':
            case 'h': out += "mmm"; break;
            case 'B': out += "mmmm"; break;
            case 'a': out += "ddd"; break;
            case 'A': out += "dddd"; break;
            case 'H': out += "hh"; break;
            // The same token as for %H: AppendDateTime picks the 12-hour clock by finding an AM/PM
            // marker in the pattern.
            case 'I': out += "hh"; break;
            case 'l': out += "h"; break;
            // Minutes use n, since m stands for the month except right after an hour.
            case 'M': out += "nn"; break;
            case 'S': out += "ss"; break;
            case 'p':
            case 'P': out += "AMPM"; break;
            case 'D':
                out += "mm/dd/yy";
                // A separator seen earlier wins. The '/' and ':' inside these expansions are
                // placeholders like the others.
                if (separator.empty()) separator = "/";
                break;
            case 'T':
                out += "hh:nn:ss";
                if (separator.empty()) separator = ":";
                break;
            case 'R':
                out += "hh:nn";
                if (separator.empty()) separator = ":";
                break;
            case 'r':
                out += "hh:nn:ss AMPM";
                if (separator.empty()) separator = ":";
                break;
            // The pattern ended after a '%'. Returning here keeps the loop's ++p from stepping
            // past the terminator.
            case '\0': return out;
            // Any other specifier is dropped without output.
            default: break;
        }
    }
    return out;
}

// Searched over the whole pattern up front, because the hour usually comes before the marker: in
// "h:nn am/pm" the h must already be on the 12-hour clock when it is reached.
bool HasAmPm(std::string_view format) {
    std::string lower = LowerCase(format);
    return lower.find("am/pm") != std::string::npos || lower.find("a/p") != std::string::npos ||
           lower.find("ampm") != std::string::npos;
}

std::string TwoDigits(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// Scans from left to right; the length of a run of one letter, in either case, picks the form.
// Nested calls work out twelveHour and afterHour from their own pattern.
void AppendDateTime(std::string& out, std::string_view format, TDateTime value, const TFormatSettings& fs, int depth) {
    // A settings pattern may hold a token that leads back to itself, such as "c" in
    // ShortDateFormat. Depths 0 to 2 write text and deeper calls add nothing, which ends the
    // recursion.
    if (depth > 2) return;
    int year, month, day, hour, minute, second, msec;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    bool twelveHour = HasAmPm(format);
    // Set by h and cleared by n or m; separators leave it alone. That is how "hh:mm" at 14:05
    // prints the minutes, while a later mm prints the month.
    bool afterHour = false;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Called with the letter at i itself, so the result is at least 1 and i moves on.
        auto run = [&](char letter) {
            size_t n = 0;
            while (i + n < format.size() && std::tolower(static_cast<unsigned char>(format[i + n])) == letter) ++n;
            return n;
        };
        if (c == '"' || c == '\'') {
            // Looks for the same kind of quote, so an apostrophe may stand inside double quotes.
            size_t end = format.find(c, i + 1);
            // An unclosed quote takes in the rest of the pattern.
            if (end == std::string_view::npos) end = format.size();
            out.append(format.substr(i + 1, end - i - 1));
            i = end < format.size() ? end + 1 : end;
            continue;
        }
        switch (lc) {
            case 'c': {
                AppendDateTime(out, fs.ShortDateFormat, value, fs, depth + 1);
                // An exact midnight prints the date alone.
                if (hour != 0 || minute != 0 || second != 0 || msec != 0) {
                    out += ' ';
                    AppendDateTime(out, fs.LongTimeFormat, value, fs, depth + 1);
                }
                ++i;
                break;
            }
            case 'd': {
                // One or two letters give the number, three or four the name, five the short date
                // and six or more the long date. The name tables start with Sunday at index 0,
                // hence the - 1 on DayOfWeek.
                size_t n = run('d');
                if (n == 1) out += std::to_string(day);
                else if (n == 2) out += TwoDigits(day);
                else if (n == 3) out += fs.ShortDayNames[DayOfWeek(value) - 1];
                else if (n == 4) out += fs.LongDayNames[DayOfWeek(value) - 1];
                else if (n == 5) AppendDateTime(out, fs.ShortDateFormat, value, fs, depth + 1);
                else AppendDateTime(out, fs.LongDateFormat, value, fs, depth + 1);
                i += n;
                break;
            }
            case 'm': {
                size_t n = run('m');
                // Only m and mm can mean minutes; mmm after an hour is still a month name.
                if (n <= 2 && afterHour) {
                    out += n == 1 ? std::to_string(minute) : TwoDigits(minute);
                } else if (n == 1) {
                    out += std::to_string(month);
                } else if (n == 2) {
                    out += TwoDigits(month);
                } else if (n == 3) {
                    out += fs.ShortMonthNames[month - 1];
                } else {
                    out += fs.LongMonthNames[month - 1];
                }
                afterHour = false;
                i += n;
                break;
            }
            case 'y': {
                size_t n = run('y');
                // Both y and yy give two digits, 2024 becoming 24; longer runs give at least four.
                if (n <= 2) out += TwoDigits(year % 100);
                else {
                    char b[16];
                    std::snprintf(b, sizeof b, "%04d", year);
                    out += b;
                }
                i += n;
                break;
            }
            case 'h': {
                size_t n = run('h');
                int h = hour;
                if (twelveHour) {
                    // 15 becomes 3, while 0 and 12 both leave remainder 0 and are shown as 12.
                    h = hour % 12;
                    if (h == 0) h = 12;
                }
                out += n == 1 ? std::to_string(h) : TwoDigits(h);
                afterHour = true;
                i += n;
                break;
            }
            case 'n': {
                size_t n = run('n');
                out += n == 1 ? std::to_string(minute) : TwoDigits(minute);
                afterHour = false;
                i += n;
                break;
            }
            case 's': {
                size_t n = run('s');
                out += n == 1 ? std::to_string(second) : TwoDigits(second);
                i += n;
                break;
            }
            case 'z': {
                size_t n = run('z');
                char b[16];
                // At 7 milliseconds, zzz gives "007" and shorter runs give "7".
                std::snprintf(b, sizeof b, n >= 3 ? "%03d" : "%d", msec);
                out += b;
                i += n;
                break;
            }
            case 't': {
                size_t n = run('t');
                AppendDateTime(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, fs, depth + 1);
                i += n;
                break;
            }
            case 'a': {
                std::string_view rest = format.substr(i);
                // Five characters cover the longest marker; substr shortens the request near the
                // end of the pattern.
                std::string lower = LowerCase(rest.substr(0, 5));
                if (lower.rfind("am/pm", 0) == 0) {
                    // The case of the marker's first letter decides the case of the output.
                    bool upper = std::isupper(static_cast<unsigned char>(rest[0]));
                    out += hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
                    i += 5;
                } else if (lower.rfind("a/p", 0) == 0) {
                    bool upper = std::isupper(static_cast<unsigned char>(rest[0]));
                    out += hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
                    i += 3;
                } else if (lower.rfind("ampm", 0) == 0) {
                    // Only this form uses the texts from the settings; the two above write fixed
                    // letters.
                    out += hour < 12 ? fs.TimeAMString : fs.TimePMString;
                    i += 4;
                } else {
                    out += c;
                    ++i;
                }
                break;
            }
            case '/':
                out += fs.DateSeparator;
                ++i;
                break;
            case ':':
                out += fs.TimeSeparator;
                ++i;
                break;
            default:
                // Copied byte by byte, which carries multi-byte UTF-8 characters through
                // unchanged.
                out += c;
                ++i;
                break;
        }
    }
}

}  // namespace

// Converted on construction, so that Format deals with UTF-8 strings only.
TFormatArg::TFormatArg(const std::u16string& v) : FKind(Kind::String), FString(Utf16ToUtf8(v)) {}

// The integer kinds leave FFloat at 0, so each is read from its own field. Strings and pointers
// yield 0; Format rejects them beforehand with IsNumber.
double TFormatArg::AsFloat() const {
    switch (FKind) {
        case Kind::Int: return static_cast<double>(FInt);
        case Kind::UInt: return static_cast<double>(FUInt);
        default: return FFloat;
    }
}

// Works on a locale object of its own, so the process's current locale is not changed.
// LongDateFormat is not set here and keeps its default layout, filled with the locale's names.
TFormatSettings LocaleFormatSettings() {
    TFormatSettings fs;
    locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    // The environment may name a locale that is not installed; "C" is tried next, and failing that
    // the struct's defaults are returned.
    if (loc == static_cast<locale_t>(0)) loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return fs;
    // Copies the text at once, because it belongs to loc and may be overwritten by a later query.
    auto info = [&](nl_item item) { return std::string(nl_langinfo_l(item, loc)); };
    if (!info(RADIXCHAR).empty()) fs.DecimalSeparator = info(RADIXCHAR);
    // A locale without grouping, such as "C", still gets a comma.
    fs.ThousandSeparator = info(THOUSEP).empty() ? "," : info(THOUSEP);
    // Kept apart so that a '.' found in the date does not become the time separator.
    std::string dateSep, timeSep;
    fs.ShortDateFormat = ConvertLocaleFormat(nl_langinfo_l(D_FMT, loc), '/', dateSep);
    fs.LongTimeFormat = ConvertLocaleFormat(nl_langinfo_l(T_FMT, loc), ':', timeSep);
    if (!dateSep.empty()) fs.DateSeparator = dateSep;
    if (!timeSep.empty()) fs.TimeSeparator = timeSep;
    std::string shortTime = fs.LongTimeFormat;
    // ConvertLocaleFormat has already turned the separator into ':', so this also matches locales
    // that write "%H.%M.%S". "hh:nn:ss AMPM" becomes "hh:nn AMPM"; without ":ss" the short form
    // equals the long one.
    auto secs = shortTime.find(":ss");
    if (secs != std::string::npos) shortTime.erase(secs, 3);
    fs.ShortTimeFormat = shortTime;
    static constexpr nl_item kMon[] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                       MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    static constexpr nl_item kAbMon[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                         ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    // DAY_1 is Sunday, which matches the order of the default name tables.
    static constexpr nl_item kDay[] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
    static constexpr nl_item kAbDay[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
    for (int m = 0; m < 12; ++m) {
        fs.LongMonthNames[m] = info(kMon[m]);
        fs.ShortMonthNames[m] = info(kAbMon[m]);
    }
    for (int d = 0; d < 7; ++d) {
        fs.LongDayNames[d] = info(kDay[d]);
        fs.ShortDayNames[d] = info(kAbDay[d]);
    }
    // Locales with a 24-hour clock often leave these empty; the defaults then stay.
    if (!info(AM_STR).empty()) fs.TimeAMString = info(AM_STR);
    if (!info(PM_STR).empty()) fs.TimePMString = info(PM_STR);
    freelocale(loc);
    return fs;
}

// The lock keeps two first callers from both building the settings. The reference points at the
// shared object, so a later SetFormatSettings shows through it.
const TFormatSettings& FormatSettings() {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    if (!gSettings) gSettings = std::make_unique<TFormatSettings>(LocaleFormatSettings());
    return *gSettings;
}

// Called before any use of FormatSettings, it keeps the locale from being read at all.
void SetFormatSettings(const TFormatSettings& settings) {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    // Replaced in place so that references handed out stay valid.
    if (!gSettings) gSettings = std::make_unique<TFormatSettings>(settings);
    else *gSettings = settings;
}

std::string Format(std::string_view format, std::initializer_list<TFormatArg> args) {
    return Format(format, TFormatArgs(args));
}

// argIndex is shared by '*' counts and values, and arguments left over are ignored. "%-6s|%4d"
// with "ab" and 7 gives "ab", four spaces, "|", three spaces and "7". An error throws, so no
// partial text is returned.
std::string Format(std::string_view format, const TFormatArgs& args) {
    const TFormatSettings& fs = FormatSettings();
    std::string out;
    size_t argIndex = 0;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i >= format.size()) FormatError(format);
        if (format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Whether this number is an index or a width shows only at the next character: "%1:5d" has
        // index 1 and width 5, "%5d" has width 5.
        int first = ReadCount(format, i, args, argIndex);
        if (i < format.size() && format[i] == ':') {
            if (first < 0) first = 0;
            // Moves the running position too: after "%0:d" a plain "%d" takes argument 1. The
            // range is checked where the argument is fetched.
            argIndex = static_cast<size_t>(first);
            ++i;
            first = -1;
        }
        bool left = false;
        if (i < format.size() && format[i] == '-') {
            left = true;
            ++i;
        }
        int width = first >= 0 ? first : ReadCount(format, i, args, argIndex);
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            precision = ReadCount(format, i, args, argIndex);
            // A dot without digits means 0, whereas no dot leaves -1 and so the type's own
            // default.
            if (precision < 0) precision = 0;
        }
        if (i >= format.size()) FormatError(format);
        char type = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i++])));
        // Checked after the counts, since each '*' has already used up an argument.
        if (argIndex >= args.size()) FormatError(format);
        const TFormatArg& arg = args[argIndex++];
        std::string text;
        switch (type) {
            case 'd': {
                if (!IsInteger(arg)) FormatError(format);
                bool negative = arg.GetKind() == TFormatArg::Kind::Int && arg.AsInt() < 0;
                // Negating as unsigned also works for the lowest int64_t, whose magnitude does not
                // fit the signed type.
                uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(arg.AsInt()) : arg.AsUInt();
                text = std::to_string(magnitude);
                // For integers, precision is a minimum number of digits. The zeros go in before
                // the sign, so "%.3d" of -7 gives "-007".
                if (precision > static_cast<int>(text.size()))
                    text.insert(0, static_cast<size_t>(precision) - text.size(), '0');
                if (negative) text.insert(0, "-");
                break;
            }
            case 'u': {
                if (!IsInteger(arg)) FormatError(format);
                uint64_t v = arg.AsUInt();
                // A negative value that fits 32 bits shows as a 32-bit unsigned number, -1 as
                // 4294967295; lower ones keep all 64 bits.
                if (arg.GetKind() == TFormatArg::Kind::Int && arg.AsInt() < 0 && arg.AsInt() >= INT32_MIN)
                    v &= 0xFFFFFFFFu;
                text = std::to_string(v);
                if (precision > static_cast<int>(text.size()))
                    text.insert(0, static_cast<size_t>(precision) - text.size(), '0');
                break;
            }
            case 'x': {
                if (!IsInteger(arg)) FormatError(format);
                uint64_t v = arg.AsUInt();
                // Negative 32-bit values show their two's complement in eight digits.
                if (arg.GetKind() == TFormatArg::Kind::Int && arg.AsInt() < 0 && arg.AsInt() >= INT32_MIN)
                    v &= 0xFFFFFFFFu;
                text = IntToHex(v, precision > 0 ? precision : 1);
                break;
            }
            case 's': {
                if (arg.GetKind() != TFormatArg::Kind::String) FormatError(format);
                // Here precision is an upper limit that shortens the text.
                text = precision >= 0 ? Utf8Left(arg.AsString(), static_cast<size_t>(precision)) : arg.AsString();
                break;
            }
            case 'f':
                if (!IsNumber(arg)) FormatError(format);
                text = FixedText(arg.AsFloat(), precision >= 0 ? precision : 2, false, fs);
                break;
            case 'n':
                if (!IsNumber(arg)) FormatError(format);
                text = FixedText(arg.AsFloat(), precision >= 0 ? precision : 2, true, fs);
                break;
            case 'e':
                if (!IsNumber(arg)) FormatError(format);
                text = ScientificText(arg.AsFloat(), precision >= 0 ? precision : 15, fs);
                break;
            case 'g':
                if (!IsNumber(arg)) FormatError(format);
                text = GeneralText(arg.AsFloat(), precision >= 0 ? precision : 15, fs);
                break;
            case 'p':
                if (arg.GetKind() != TFormatArg::Kind::Pointer && !IsInteger(arg)) FormatError(format);
                text = IntToHex(arg.AsUInt(), 16);
                break;
            default: FormatError(format);
        }
        // Padding comes last, so the width counts the sign, separators and leading zeros.
        out += Pad(std::move(text), width, left);
    }
    return out;
}

std::string FormatNumber(double value, int decimals, const TFormatSettings& settings) {
    return FixedText(value, decimals, true, settings);
}

// An empty pattern means "c", the short date plus any time of day.
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
    std::string out;
    AppendDateTime(out, format.empty() ? std::string_view("c") : format, value, settings, 0);
    return out;
}

// Both the pattern and, through the default argument, the separators and names come from the
// process-wide settings.
std::string DateToStr(TDateTime value) { return FormatDateTime(FormatSettings().ShortDateFormat, value); }
std::string TimeToStr(TDateTime value) { return FormatDateTime(FormatSettings().LongTimeFormat, value); }
std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }

}  // namespace Rtl
