#pragma once
// The dates that mail headers write: an RFC 822 date (obsolete forms included) read as UTC, and the
// newest delivery time that a message's Received fields record, for mail whose own date is unusable.

#include "RtlDateTime.h"

#include <string_view>

// "Wed, 4 Dec 2002 10:00:00 +0100" and its variants (no weekday, no seconds, two- or three-digit
// years, zone names, comments) as UTC; false when the text holds no such date.
bool MdoReadMailDate(std::string_view text, Rtl::TDateTime& utc);
// The newest date after the ";" of the Received fields of transport headers (folded or not, CR LF
// or bare line feeds); 0 when no field has a readable one.
Rtl::TDateTime MdoNewestReceivedTime(std::string_view headers);
