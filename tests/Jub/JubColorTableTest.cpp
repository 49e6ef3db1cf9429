/*
 * Checks colour names, byte order and swatch widths.
 */
#include "JubColorTable.h"

#include <gtest/gtest.h>

TEST(ColorTableTest, NamesAndLookups) {
    // Red is the lowest byte, so 0x000080 is a dark red. An unlisted colour is named Black but has
    // index -1.
    EXPECT_EQ(ColorName(0x000080), "Maroon");
    EXPECT_EQ(ColorName(0xFFFF00), "Aqua");
    EXPECT_EQ(ColorName(0x123456), "Black");
    EXPECT_EQ(ColorName(clWindowText), "Black");
    EXPECT_EQ(IndexOfStandardColor(0x000080), 1);
    EXPECT_EQ(IndexOfStandardColor(0x123456), -1);
    EXPECT_EQ(StandardColors[15].Color, 0xFFFFFFu);
    EXPECT_EQ(RGB(0x80, 0, 0), 0x000080u);
    EXPECT_EQ(BlueOf(0x800000), 0x80);
}

TEST(ColorTableTest, SwatchWidth) {
    // 200 less 80 for the names.
    EXPECT_EQ(ColorSwatchWidth(200, true, 80), 120);
    // Narrower than its names: the swatch keeps 25 pixels.
    EXPECT_EQ(ColorSwatchWidth(60, true, 80), 25);
    EXPECT_EQ(ColorSwatchWidth(60, false, 80), 59);
}
