/*
 * Tests cutting text to a pixel width with a measurer that has simple fixed widths, so each
 * expected result can be worked out by hand.
 */
#include "JubControlUtils.h"

#include <gtest/gtest.h>

namespace {

// Every character is 10 pixels wide, so "..." takes 30.
class TFixedWidth : public TJubTextMeasurer {
public:
    // Low surrogates are skipped, so a surrogate pair counts as one character of 10 pixels. Calls
    // is mutable because this method is const.
    int TextWidth(std::u16string_view text) const override {
        int chars = 0;
        for (char16_t c : text)
            if (c < 0xDC00 || c > 0xDFFF) ++chars;
        ++Calls;
        return chars * 10;
    }
    mutable int Calls = 0;
};

TEST(JubControlUtilsTest, ShortensToTheWidthWithDots) {
    TFixedWidth canvas;
    // At 109 pixels the dots leave 79, room for 7 characters. With a minimum of 7 and 90 pixels,
    // the text takes 70 and two dots fill the rest. In the last two cases the symbol is one
    // character: ten characters and the dots make 130, and 140 lets the symbol in.
    const struct {
        const char* text;
        int minChars;
        int maxWidth;
        const char* expected;
    } cases[] = {
        {"Quarterly report", 0, 160, "Quarterly report"},  // fits exactly
        {"Quarterly report", 0, 500, "Quarterly report"},
        {"", 3, 0, ""},
        {"Quarterly report", 0, 100, "Quarter..."},
        {"Quarterly report", 0, 109, "Quarter..."},
        {"Quarterly report", 7, 90, "Quarter.."},  // the minimum stays, only the dots are cut
        {"Quarterly report", 9, 115, "Quarterly.."},
        {"Quarterly report", 12, 50, "Qua.."},  // the estimate is kept below the minimum
        {"Quarterly report", 0, 20, ".."},      // narrower than the dots
        {"Quarterly report", 1, 20, "Q."},      // not even the minimum and the dots fit
        {"Quarterly report", 3, 5, ""},
        {"Quarterly report", 0, 0, ""},
        {"Quarterly report", 0, -5, ""},
        {"\xC3\x9C"
         "bersicht \xF0\x9F\x93\x8E"
         "Anhang",
         0, 130,
         "\xC3\x9C"
         "bersicht ..."},
        {"\xC3\x9C"
         "bersicht \xF0\x9F\x93\x8E"
         "Anhang",
         0, 140,
         "\xC3\x9C"
         "bersicht \xF0\x9F\x93\x8E..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenText(canvas, c.text, c.minChars, c.maxWidth), c.expected)
            << '"' << c.text << "\" min " << c.minChars << " width " << c.maxWidth;
}

TEST(JubControlUtilsTest, WideTextShortensByCharactersNotCodeUnits) {
    TFixedWidth canvas;
    // Five symbols are ten code units. 40 pixels hold one symbol and the dots, and no pair is
    // split.
    EXPECT_EQ(ShortenWideText(canvas, u"\U0001F4CE\U0001F4CE\U0001F4CE\U0001F4CE\U0001F4CE", 0, 40), u"\U0001F4CE...");
    EXPECT_EQ(ShortenWideText(canvas, u"abc", 0, 30), u"abc");
}

TEST(JubControlUtilsTest, LongTextsAreMeasuredFromTheirFirst8912Characters) {
    TFixedWidth canvas;
    std::string text(20000, 'x');
    // 8912 characters take exactly 89120 pixels, so they count as fitting and get no dots,
    // although the text goes on.
    EXPECT_EQ(ShortenText(canvas, text, 0, 89120), std::string(8912, 'x'));
    std::string cut = ShortenText(canvas, text, 0, 1000);
    EXPECT_EQ(cut, std::string(97, 'x') + "...");
    // The estimate starts near the answer: a few widths are measured, not one per character.
    canvas.Calls = 0;
    ShortenText(canvas, text, 0, 50000);
    EXPECT_LT(canvas.Calls, 10);
}

TEST(JubControlUtilsTest, TextWidthOfTheFirstCharacters) {
    TFixedWidth canvas;
    // The count is in characters, not bytes: the first two take three bytes but 20 pixels. A count
    // past the end measures the whole text.
    EXPECT_EQ(GetTextWidth(canvas, std::string_view("\xC3\xA9t\xC3\xA9"), 2), 20);
    EXPECT_EQ(GetTextWidth(canvas, std::string_view("abc"), 10), 30);
    EXPECT_EQ(GetTextWidth(canvas, std::u16string_view(u"\U0001F4CEab"), 1), 10);
    EXPECT_EQ(GetTextWidth(canvas, std::u16string_view(u"ab"), 0), 0);
}

}  // namespace
