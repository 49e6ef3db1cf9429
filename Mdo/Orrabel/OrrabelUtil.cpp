/*
 * Serves the exports in two directions: texts are cut to fit a caller's buffer, and values are
 * looked up in row sets owned elsewhere. The lookups pass null along, so FirstRow, RowProp and
 * SetText can be strung together without checks between them, and a missing value ends as length
 * 0. The time conversion is plain integer arithmetic and fills its result only once the date is
 * known to fit.
 */
#include "OrrabelUtil.h"

#include "RtlText.h"

#include <cstring>

namespace Orrabel {

int32_t CopyToBuffer(std::string_view text, char* buffer, int32_t size) {
    if (!buffer || size < 1) return 0;
    std::string cut = Rtl::Utf8TruncateBytes(text, static_cast<size_t>(size) - 1);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
    return static_cast<int32_t>(cut.size());
}

const Mapi::SPropValue* PropAt(const Mapi::SPropValue* values, size_t count, size_t position, Mapi::ULONG tag) {
    // The low 16 bits of a tag are the property type, so a column that MAPI answers with an error
    // value fails this comparison and counts as missing.
    if (!values || position >= count || values[position].ulPropTag != tag) return nullptr;
    return &values[position];
}

const Mapi::SRow* FirstRow(const Mapi::SRowSet* rows) { return rows && rows->cRows > 0 ? &rows->aRow[0] : nullptr; }

const Mapi::SPropValue* RowProp(const Mapi::SRow* row, size_t position, Mapi::ULONG tag) {
    return row ? PropAt(row->lpProps, row->cValues, position, tag) : nullptr;
}

void SetText(TextParam& param, const Mapi::SPropValue* value) {
    param.Length = value ? TextLength(value->Value.lpszA) : 0;
    if (value) param.Text = value->Value.lpszA;
}

bool FileTimeToSystemTime(const Mapi::FILETIME& time, Mapi::SYSTEMTIME& result) {
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    if (ticks >= 0x8000000000000000ULL) return false;
    uint64_t ms = ticks / 10000;
    int64_t days = static_cast<int64_t>(ms / 86400000ULL);
    uint64_t msOfDay = ms % 86400000ULL;
    // Days since 1601-01-01 to a civil date, counted from 0000-03-01 in eras of 400 years.
    int64_t z = days + 584694;
    // Years start in March here. For 0 ticks z is 584694, so era is 4, doe 306, yoe 0 and mp 10:
    // January 1, with 1600 raised to 1601 below.
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    // Ticks that pass the first check still reach into the year 30828.
    if (y > 30827) return false;
    result.wYear = static_cast<uint16_t>(y);
    result.wMonth = static_cast<uint16_t>(m);
    result.wDay = static_cast<uint16_t>(d);
    result.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    result.wHour = static_cast<uint16_t>(msOfDay / 3600000);
    result.wMinute = static_cast<uint16_t>(msOfDay / 60000 % 60);
    result.wSecond = static_cast<uint16_t>(msOfDay / 1000 % 60);
    result.wMilliseconds = static_cast<uint16_t>(msOfDay % 1000);
    return true;
}

}  // namespace Orrabel
