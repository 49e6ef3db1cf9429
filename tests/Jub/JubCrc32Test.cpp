#include "JubCrc32.h"

#include <gtest/gtest.h>

TEST(JubCrc32, CatalogRegisterIsTheUninvertedCrc) {
    EXPECT_EQ(Crc32("abc"), 0xCADBBE3Du);
    EXPECT_EQ(~Crc32("123456789"), 0xCBF43926u);  // the common check value, inverted
    EXPECT_EQ(Crc32(""), kJubCrc32Start);
    // Chaining over pieces gives the register of the whole.
    EXPECT_EQ(Crc32Update(Crc32("0"), "1"), Crc32("01"));
    EXPECT_EQ(Crc32("01"), 0x30BEDBC9u);
}
