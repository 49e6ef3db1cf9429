/*
 * Reads the date forms found in mail into UTC day numbers and picks the latest time from the
 * Received fields of a header block. ReadMailDate tells success by its result and hands the date
 * out by reference, while NewestReceivedTime returns 0 when it finds none. Dates compare within
 * half a second because day numbers are floating-point.
 */
#include "RtlMailDate.h"

#include "RtlDateTime.h"

#include <gtest/gtest.h>

namespace {

Rtl::TDateTime Utc(int year, int month, int day, int hour, int minute, int second) {
    return Rtl::EncodeDate(year, month, day) + Rtl::EncodeTime(hour, minute, second, 0);
}

TEST(RtlMailDate, ReadsTheFormsMailWrites) {
    struct TCase {
        const char* Text;
        Rtl::TDateTime Expected;  // 0: no date
    } cases[] = {
        {"Wed, 4 Dec 2002 10:00:00 +0100", Utc(2002, 12, 4, 9, 0, 0)},
        {"4 Dec 2002 10:00 -0130", Utc(2002, 12, 4, 11, 30, 0)},
        {" Wed,  04 Dec 2002 10:00:05 GMT (comment, with a comma)", Utc(2002, 12, 4, 10, 0, 5)},
        {"Wed, 4 Dec 2002 10:00:00 EST", Utc(2002, 12, 4, 15, 0, 0)},
        // Mailers of the time wrote the year less 1900, or two digits.
        {"Wed, 4 Dec 102 10:00:00 +0000", Utc(2002, 12, 4, 10, 0, 0)},
        {"Wed, 4 Dec 02 10:00:00 +0000", Utc(2002, 12, 4, 10, 0, 0)},
        {"Fri, 31 Dec 99 23:59:59 +0000", Utc(1999, 12, 31, 23, 59, 59)},
        // An unknown zone counts as UTC.
        {"4 Dec 2002 10:00:00 XYZ", Utc(2002, 12, 4, 10, 0, 0)},
        {"", 0},
        {"yesterday", 0},
        {"31 Feb 2002 10:00:00 +0000", 0},
        {"4 Dez 2002 10:00:00", 0},
        {"4 Dec 2002", 0},
    };
    for (const TCase& c : cases) {
        Rtl::TDateTime utc = 0;
        EXPECT_EQ(Rtl::ReadMailDate(c.Text, utc), c.Expected != 0) << c.Text;
        if (c.Expected != 0) {
            // The zone offset is subtracted to reach UTC: 10:00 at +0100 is 09:00, and 10:00 at
            // -0130 is 11:30.
            EXPECT_NEAR(utc, c.Expected, 0.5 / 86400) << c.Text;
        }
    }
}

TEST(RtlMailDate, NewestReceivedTimeOfFoldedFields) {
    // X-Received, Date and the line after the blank one all carry later times and must not count.
    // The semicolon inside the parentheses must not start the date either. Of the two usable
    // fields, 12:30 at +0100 is 11:30 UTC and beats 10:00.
    const char* headers =
        "Received: from a by b;\r\n\tWed, 4 Dec 2002 10:00:00 +0000\r\n"
        "Received: from c (by d; not a date) by e; Wed, 4 Dec 2002 12:30:00 +0100\r\n"
        "X-Received: by f; Thu, 5 Dec 2002 00:00:00 +0000\r\n"
        "Received: by g; broken\r\n"
        "Date: Wed, 4 Dec 102 23:00:00 +0000\r\n"
        "\r\n"
        "Received: in the body; Fri, 6 Dec 2002 00:00:00 +0000\r\n";
    EXPECT_NEAR(Rtl::NewestReceivedTime(headers), Utc(2002, 12, 4, 11, 30, 0), 0.5 / 86400);
    // Field names match in any letter case, and a bare line feed also ends a line.
    EXPECT_EQ(Rtl::NewestReceivedTime("From: a@b\nreceived: by x; 4 Dec 2002 10:00:00 +0000\n") > 0, true);
    EXPECT_EQ(Rtl::NewestReceivedTime("From: a@b\r\nTo: c@d\r\n"), 0);
}

}  // namespace
