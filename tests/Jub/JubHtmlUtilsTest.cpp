#include "JubHtmlUtils.h"

#include "RtlFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

std::string HtmlToText(std::string_view html, int64_t startPosition = 0) {
    TMemoryStream stream;
    stream.Write(html);
    stream.SetPosition(startPosition);
    TJubHtmlUtils utils;
    utils.HtmlToText(stream);
    EXPECT_EQ(stream.Position(), 0);
    // HTML held outside the stream gives the same text, replacing what the stream held.
    TMemoryStream other;
    other.Write(std::string_view("content longer than most texts here"));
    utils.HtmlToText(html, other);
    EXPECT_EQ(other.Position(), 0);
    EXPECT_EQ(other.ToString(), stream.ToString());
    return stream.ToString();
}

TEST(JubHtmlUtilsTest, MailHtmlBecomesItsText) {
    // Tables, entities, comments, conditional comments, a script, style sheets, broken markup.
    std::string html = Rtl::ReadFileText(TestSupport::DataPath("html/order-confirmation.html"));
    std::string expected = Rtl::ReadFileText(TestSupport::DataPath("html/order-confirmation.txt"));
    ASSERT_FALSE(html.empty());
    EXPECT_EQ(HtmlToText(html), expected);
}

TEST(JubHtmlUtilsTest, TextPiecesEachEndInOneBlank) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p><b>two</b> words</p>", "two words "},
        {"<td>&nbsp;</td><td> &nbsp; </td><td>&nbsp;&nbsp;</td>", "\xC2\xA0\xC2\xA0 "},  // a lone one is dropped
        {"<td>\xA0</td>", ""},                                                           // also as the Western byte
        {"<p>1 > 0</p><p>kept</p>", "kept "},
        {"<style>p { x: y }</style>shown<STYLE>b {}</STYLE>", "shown "},
        {"<!-- hidden --><script>hidden()</script><!DOCTYPE html>", ""},
        {"plain text only", "plain text only "},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

TEST(JubHtmlUtilsTest, ConvertsTheWholeStreamWhateverItsPosition) {
    EXPECT_EQ(HtmlToText("<p>from the start</p>", 7), "from the start ");
    // The text is shorter than the HTML: the stream is cut after it.
    TMemoryStream stream;
    stream.Write(std::string_view("<html><body>a</body></html>"));
    TJubHtmlUtils utils;
    utils.HtmlToText(stream);
    EXPECT_EQ(stream.Size(), 2);
    utils.HtmlToText(stream);  // the same object converts again
    EXPECT_EQ(stream.ToString(), "a ");
}

}  // namespace
