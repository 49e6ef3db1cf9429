/*
 * Checks the status bar's text codes, its panel geometry and its activity icon. The parsing and
 * width functions are fed literals, while the panel test resizes a real TCltStatusBar and measures
 * with that bar's own font. The icon is handed the current time by its caller, so its pace is
 * checked with invented tick values and no waiting.
 */
#include "CltStatusBar.h"
#include "CltStatusBarView.h"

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
    // 600 - 100 - 40 leaves 460, so a further 20 is held back; at 100 the remainder is negative
    // and the width stops at 0.
    EXPECT_EQ(StatusMessagePanelWidth(600, 100, 40), 440);
    EXPECT_EQ(StatusMessagePanelWidth(100, 100, 40), 0);
}

// Five- and six-digit counts are read whole: the count panel widens for them and the message panel
// starts where it ends.
TEST(CltStatusBarTest, TheCountPanelHoldsItsWholeText) {
    TCltStatusBar bar;
    bar.resize(700, 24);
    for (const char* text : {"12345 messages", "12345 of 123456", "7 messages"}) {
        SCOPED_TRACE(text);
        bar.SetPanelText(0, text);
        EXPECT_GE(bar.PanelWidth(0), bar.fontMetrics().horizontalAdvance(text) + 2 * 4);
        // QRect::right() is left + width - 1, hence the + 1 for adjoining panels.
        EXPECT_EQ(bar.PanelRect(1).left(), bar.PanelRect(0).right() + 1);
        EXPECT_EQ(bar.PanelRect(2).right(), bar.PanelRect(1).right() + TCltStatusBar::IconPanelWidth);
    }
    // The loop ends with the short text, so this also proves the panel shrinks back after the wide
    // ones.
    EXPECT_EQ(bar.PanelWidth(0), TCltStatusBar::CountPanelWidth) << "a short count keeps the panel's width";
}

TEST(CltStatusBarTest, IconStepsAtMostEvery300msAndWraps) {
    TCltActivityIcon icon;
    EXPECT_EQ(icon.ImageIndex(), -1);
    EXPECT_TRUE(icon.Animate(true, 3, 1000));
    EXPECT_EQ(icon.ImageIndex(), 0);
    EXPECT_FALSE(icon.Animate(true, 3, 1200));  // within 300 ms: one step only
    EXPECT_FALSE(icon.Animate(true, 3, 1300));
    // The last step was at 1000. A gap of exactly 300 is refused and 301 accepted, so the interval
    // must be exceeded.
    EXPECT_TRUE(icon.Animate(true, 3, 1301));
    EXPECT_TRUE(icon.Animate(true, 3, 1700));
    EXPECT_EQ(icon.Step(), 3);
    EXPECT_TRUE(icon.Animate(true, 3, 2100));
    EXPECT_EQ(icon.Step(), 1);  // wrapped
    // Switching off ignores the interval, being only 50 after the last step, and a repeat reports
    // no change.
    EXPECT_TRUE(icon.Animate(false, 3, 2150));
    EXPECT_EQ(icon.ImageIndex(), -1);
    EXPECT_FALSE(icon.Animate(false, 3, 2200));
}
