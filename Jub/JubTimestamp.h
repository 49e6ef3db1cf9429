#pragma once
// A calendar date and time to the second: UTC, or a sender's local time with the zone offset of
// its RFC 822 date. Stored in catalog records in a 10-byte form; a 6-byte key of the UTC time
// sorts chronologically as an unsigned byte string.

#include "RtlDateTime.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

inline constexpr size_t kJubTimestampRecordSize = 10;
inline constexpr size_t kJubTimestampKeySize = 6;
// The last year a packed key can hold.
inline constexpr int kJubTimestampMaxYear = 2155;

// Indexed by month; month 0 (no date) is "???".
extern const std::array<const char*, 13> MonthAbbreviations;

class TJubTimestamp {
public:
    uint16_t Year = 0;
    uint8_t Month = 0;  // 0: no date
    uint8_t Day = 0;    // 0: no date
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;
    // Signed decimal hhmm as written in the date (-0500 is -500); 0 when the fields are UTC.
    int16_t Zone = 0;
    // The fields are the sender's local time with an RFC 822 zone; otherwise UTC.
    bool HasZone = false;

    // The fields, ignoring the zone; 0 when Month or Day is 0.
    Rtl::TDateTime AsDateTime() const;
    Rtl::TDateTime AsUtcDateTime() const;
    // Local time of this computer, its daylight-saving rule included.
    Rtl::TDateTime AsLocalDateTime() const;
    Rtl::SYSTEMTIME GetUtcSystemTime() const;
    Rtl::SYSTEMTIME GetLocalSystemTime() const;
    Rtl::FILETIME GetUtcFileTime() const;
    Rtl::FILETIME GetLocalFileTime() const;

    // std::out_of_range when the UTC year is above kJubTimestampMaxYear or a field does not fit.
    void GetPackedKey(std::span<uint8_t, kJubTimestampKeySize> Key) const;
    void SaveToRecord(std::span<uint8_t, kJubTimestampRecordSize> Record) const;
    // With a zone the sender's own clock and offset, otherwise the local time.
    std::string GetDisplayText() const;
    // "5 Mar 1999 14:02:09 -0500"
    std::string GetRfc822Text() const;

    // Record contents are outside input: EConvertError for a field that no conversion or key can
    // take (month 13, zone minutes of 60, a UTC year past the key's range); nothing is changed then.
    void LoadFromRecord(std::span<const uint8_t, kJubTimestampRecordSize> Record);
    // The value as UTC: Zone 0, HasZone false, milliseconds dropped; EConvertError as above.
    void SetDateTime(Rtl::TDateTime Value);
    void SetFileTime(const Rtl::FILETIME& Value);
    void SetSystemTime(const Rtl::SYSTEMTIME& Value);

private:
    // EConvertError when the fields cannot be converted or keyed.
    void Validate() const;
    // The UTC time in seconds since 1899-12-30; the encoders' EConvertError for impossible fields.
    int64_t UtcSeconds() const;
    void SetUtcSeconds(int64_t Seconds);
};
