#include "CltStatusBar.h"

#include <gtest/gtest.h>

TEST(CltStatusBarTest, TextCodes) {
    struct Case {
        std::string Text;
        std::string Drawn;
        bool Red;
    };
    const Case cases[] = {
        {"", "", false},
        {std::string("\x01") + "Failed", "Failed", true},
        {std::string("\x02") + "Plain", "Plain", false},
        {"Ready", "Ready", false},
        {std::string("\x01"), "", true},
        {" leading blank", " leading blank", false},
    };
    for (const Case& c : cases) {
        TCltStatusText parsed = ParseStatusText(c.Text);
        EXPECT_EQ(parsed.Text, c.Drawn) << c.Text;
        EXPECT_EQ(parsed.Red, c.Red) << c.Text;
    }
}

TEST(CltStatusBarTest, MessagePanelTakesTheRest) {
    EXPECT_EQ(StatusMessagePanelWidth(600, 100, 40), 440);
    EXPECT_EQ(StatusMessagePanelWidth(100, 100, 40), 0);
}

TEST(CltStatusBarTest, IconStepsAtMostEvery300msAndWraps) {
    TCltActivityIcon icon;
    EXPECT_EQ(icon.ImageIndex(), -1);
    EXPECT_TRUE(icon.Animate(true, 3, 1000));
    EXPECT_EQ(icon.ImageIndex(), 0);
    EXPECT_FALSE(icon.Animate(true, 3, 1200));  // within 300 ms: one step only
    EXPECT_FALSE(icon.Animate(true, 3, 1300));
    EXPECT_TRUE(icon.Animate(true, 3, 1301));
    EXPECT_TRUE(icon.Animate(true, 3, 1700));
    EXPECT_EQ(icon.Step(), 3);
    EXPECT_TRUE(icon.Animate(true, 3, 2100));
    EXPECT_EQ(icon.Step(), 1);  // wrapped
    EXPECT_TRUE(icon.Animate(false, 3, 2150));
    EXPECT_EQ(icon.ImageIndex(), -1);
    EXPECT_FALSE(icon.Animate(false, 3, 2200));
}
