#pragma once
// The dates that mail headers write: an RFC 822 date (obsolete forms included) read as UTC, the
// newest delivery time that a message's Received fields record, and the rule that gives mail whose
// own date is unusable the time of its Received fields. The MAPI driver and the mail import share it.

#include "RtlDateTime.h"

#include <string_view>

namespace Rtl {

// The first and last years of a usable mail time: the catalog's date keys hold no later year, and
// mail from before 1980 does not exist.
inline constexpr int kMailFirstYear = 1980;
inline constexpr int kMailLastYear = 2155;

// "Wed, 4 Dec 2002 10:00:00 +0100" and its variants (no weekday, no seconds, two- or three-digit
// years, zone names, comments) as UTC; false when the text holds no such date.
bool ReadMailDate(std::string_view text, TDateTime& utc);
// The newest date after the ";" of the Received fields of transport headers (folded or not, CR LF
// or bare line feeds); 0 when no field has a readable one.
TDateTime NewestReceivedTime(std::string_view headers);
// A time from kMailFirstYear to kMailLastYear; a zero time (none) is not usable.
bool IsUsableMailTime(const SYSTEMTIME& time);
// The time when it is usable, else the newest time of the headers' Received fields, else the zero
// time (none), and the caller takes the message's other time.
SYSTEMTIME UsableOrReceivedTime(const SYSTEMTIME& time, std::string_view headers);

}  // namespace Rtl
