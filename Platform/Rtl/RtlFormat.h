#pragma once
// Delphi-style Format and FormatDateTime with process-wide format settings.

#include "RtlDateTime.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Rtl {

struct TFormatSettings {
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
    std::string DateSeparator = "/";
    std::string TimeSeparator = ":";
    std::string ShortDateFormat = "m/d/yyyy";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    std::string ShortTimeFormat = "h:nn AMPM";
    std::string LongTimeFormat = "h:nn:ss AMPM";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
};

// The settings derived from the process locale (LC_TIME, LC_NUMERIC).
TFormatSettings LocaleFormatSettings();
// The process-wide settings: the locale's until SetFormatSettings replaces them (tests, start-up).
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

// One argument of Format.
class TFormatArg {
public:
    enum class Kind { Int, UInt, Float, String, Pointer };

    TFormatArg(int v) : FKind(Kind::Int), FInt(v) {}
    TFormatArg(long v) : FKind(Kind::Int), FInt(v) {}
    TFormatArg(long long v) : FKind(Kind::Int), FInt(v) {}
    TFormatArg(unsigned v) : FKind(Kind::UInt), FUInt(v) {}
    TFormatArg(unsigned long v) : FKind(Kind::UInt), FUInt(v) {}
    TFormatArg(unsigned long long v) : FKind(Kind::UInt), FUInt(v) {}
    TFormatArg(double v) : FKind(Kind::Float), FFloat(v) {}
    TFormatArg(const char* v) : FKind(Kind::String), FString(v ? v : "") {}
    TFormatArg(std::string v) : FKind(Kind::String), FString(std::move(v)) {}
    TFormatArg(std::string_view v) : FKind(Kind::String), FString(v) {}
    TFormatArg(const std::u16string& v);
    TFormatArg(const void* v) : FKind(Kind::Pointer), FUInt(reinterpret_cast<uintptr_t>(v)) {}

    Kind GetKind() const { return FKind; }
    int64_t AsInt() const { return FKind == Kind::UInt ? static_cast<int64_t>(FUInt) : FInt; }
    uint64_t AsUInt() const { return FKind == Kind::Int ? static_cast<uint64_t>(FInt) : FUInt; }
    double AsFloat() const;
    const std::string& AsString() const { return FString; }

private:
    Kind FKind;
    int64_t FInt = 0;
    uint64_t FUInt = 0;
    double FFloat = 0;
    std::string FString;
};

using TFormatArgs = std::vector<TFormatArg>;

// %[index:][-][width][.precision]type with the types d u x s n f e g p and %%; widths and
// precisions may be *. A bad format or an argument of the wrong kind raises EConvertError.
std::string Format(std::string_view format, const TFormatArgs& args);
std::string Format(std::string_view format, std::initializer_list<TFormatArg> args);

// Number with thousands separators and `decimals` fraction digits.
std::string FormatNumber(double value, int decimals, const TFormatSettings& settings = FormatSettings());

// The date and time tokens of the VCL (c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh
// n nn s ss z zzz t tt am/pm a/p ampm / : and quoted text).
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);

}  // namespace Rtl
