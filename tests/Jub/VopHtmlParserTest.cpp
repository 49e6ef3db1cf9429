/*
 * Feeds HTML to an event-driven parser and compares the events with expected lists. TRecorder
 * turns each callback into a line of text in Seen and keeps the source pieces apart in Raw, so
 * order and content are checked together. Broken input must produce an error event and let the
 * parse go on, unless the handler asks to abort. The decoding of character references is also
 * tested on its own.
 */
#include "VopHtmlParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Every event as one line: "tag:name a=1 b=2", "text:...", "error:kind@position".
struct TRecorder {
    TVopHtmlParser Parser;
    Events Seen;
    Events Raw;
    bool AbortOnError = false;

    // The handlers hold a pointer to this recorder, so it must not be copied or moved once it is
    // built.
    TRecorder() {
        Parser.OnTag = [this](TVopHtmlParser&, std::string_view name, const Rtl::TStringList& attributes) {
            std::string line = "tag:" + std::string(name);
            for (const std::string& a : attributes) line += " " + a;
            Seen.push_back(line);
        };
        Parser.OnText = [this](TVopHtmlParser&, std::string_view t) { Seen.push_back("text:" + std::string(t)); };
        Parser.OnComment = [this](TVopHtmlParser&, std::string_view t) { Seen.push_back("comment:" + std::string(t)); };
        Parser.OnScript = [this](TVopHtmlParser&, std::string_view t) { Seen.push_back("script:" + std::string(t)); };
        Parser.OnDeclaration = [this](TVopHtmlParser&, std::string_view t) {
            Seen.push_back("decl:" + std::string(t));
        };
        Parser.OnError = [this](TVopHtmlParser&, int kind, bool& abort, int64_t position) {
            // Positions count from 1, so an error at the end of the input is reported at its
            // length plus 1.
            Seen.push_back("error:" + std::to_string(kind) + "@" + std::to_string(position));
            abort = AbortOnError;
        };
        Parser.OnRaw = [this](TVopHtmlParser&, std::string_view t) { Raw.emplace_back(t); };
    }
    // The events add up over several calls, so each document needs a new recorder.
    Events Parse(std::string_view html) {
        Parser.Parse(html);
        return Seen;
    }
};

TEST(VopHtmlParserTest, ReportsTokensInDocumentOrder) {
    TRecorder r;
    // A ">" inside quotes does not end the tag, and an attribute without a value, like hidden, is
    // left out. The "--" inside the comment does not close it, but "--- >" does, with its extra
    // dash and blank. The blanks before the comment show up among the raw pieces but give no text
    // event.
    EXPECT_EQ(r.Parse("<!DOCTYPE html>\r\n<HTML><body class=\"a b\" id='x>y' data=z hidden dir = rtl>\r\n"
                      "<p>Hello  &amp; welcome\r\n</p>  <!-- a -- b --- >\r\n<br/></body>"),
              (Events{"decl:DOCTYPE html", "tag:HTML", "tag:body class=a b id=x>y data=z dir=rtl", "tag:p",
                      "text:Hello  & welcome", "tag:/p", "comment: a -- b ", "tag:br/", "tag:/body"}));
    // Raw pieces are the source: tags with brackets, the comment whole, the text without its
    // last line break; the line break after a tag is skipped.
    EXPECT_EQ(r.Raw, (Events{"<!DOCTYPE html>", "<HTML>", "<body class=\"a b\" id='x>y' data=z hidden dir = rtl>",
                             "<p>", "Hello  &amp; welcome", "</p>", "  ", "<!-- a -- b --- >", "<br/>", "</body>"}));
}

TEST(VopHtmlParserTest, AttributesAreDecodedAndBareNamesDropped) {
    TRecorder r;
    EXPECT_EQ(r.Parse("<a href=\"x?a=1&amp;b=2\" title=&lt;T&gt; nowrap>"), (Events{"tag:a href=x?a=1&b=2 title=<T>"}));
    TRecorder empty;
    // A value without a name is dropped, and an empty pair of brackets gives a tag with an empty
    // name.
    EXPECT_EQ(empty.Parse("<td =5 width=3><>"), (Events{"tag:td", "tag:"}));
    // Without attributes the tags still end where they did, quoted ">" and all.
    TRecorder names;
    names.Parser.TagAttributes = false;
    EXPECT_EQ(names.Parse("<a href=\"x>y\" title=T>link</a>"), (Events{"tag:a", "text:link", "tag:/a"}));
}

TEST(VopHtmlParserTest, ScriptContentAndCommentsNeverBecomeText) {
    TRecorder r;
    // Inside a script, just the closing script tag ends the content, in whatever case, so "a<b"
    // and "</b>" stay part of it. Comment marks around the code are removed along with the white
    // space outside them, and an empty script still gives its event.
    EXPECT_EQ(r.Parse("<script type=text/javascript>if (a<b) s = '</b>';</SCRIPT>after"
                      "<Script>\n  <!-- hide(); -->\n</script><script></script>"),
              (Events{"tag:script type=text/javascript", "script:if (a<b) s = '</b>';", "tag:/SCRIPT", "text:after",
                      "tag:Script", "script: hide(); ", "tag:/script", "tag:script", "script:", "tag:/script"}));
}

TEST(VopHtmlParserTest, SyntaxErrorsAreReportedAndParsingGoesOn) {
    // Kind 5 is a stray ">", which also costs the text around it; kind 4 is a "<" inside a tag,
    // which drops the unfinished tag and starts a new one. Kind 2 is a comment with no closing
    // dashes, and kind 6 a script without its end tag. Kind 1 is input that stops inside a tag or
    // declaration, or after a comment's closing dashes: "<p" has 2 characters, so the position is
    // 3.
    const struct {
        const char* html;
        Events expected;
    } cases[] = {
        {"<b>1 > 0</b>ok", {"tag:b", "error:5@6", "tag:/b", "text:ok"}},
        {"a <b c <i>x</i>", {"text:a", "error:4@8", "tag:i", "text:x", "tag:/i"}},
        {"<p>x<!-- open", {"tag:p", "text:x", "error:2@14"}},
        {"x<!-- a --", {"text:x", "error:1@11"}},
        {"<a href=\"x>y", {"error:1@13"}},
        {"<p", {"error:1@3"}},
        {"<   ", {"error:1@5"}},
        {"<!doctype", {"error:1@10"}},
        {"<script>var a;", {"tag:script", "error:6@15"}},
        {"<script>", {"tag:script", "error:6@9"}},
    };
    for (const auto& c : cases) {
        TRecorder r;
        EXPECT_EQ(r.Parse(c.html), c.expected) << c.html;
    }
}

TEST(VopHtmlParserTest, AbortEndsTheParseAndNoHandlersAreNeeded) {
    TRecorder r;
    r.AbortOnError = true;
    // The abort drops the paragraph after the error as well.
    EXPECT_EQ(r.Parse("a > b<p>more</p>"), (Events{"error:5@3"}));

    TVopHtmlParser bare;
    bare.Parse("<p>x > y <!-- <script>");  // errors without OnError are ignored
}

TEST(VopHtmlParserTest, DecodesCharacterReferences) {
    TVopHtmlParser parser;
    // Names are matched with their case, so &Amp; stays as written, like any malformed reference.
    // A well-formed number that is no valid character becomes U+FFFD: zero, a surrogate, 1114112
    // (one past the last code point, 0x10FFFF) and a number too long for any integer type.
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"&amp;lt;", "&lt;"},  // decoded once
        {"&#65;&#x41;&#X41;", "AAA"},
        {"&#321;&#x20AC;&#128512;", "\xC5\x81\xE2\x82\xAC\xF0\x9F\x98\x80"},  // the character, not its low byte
        {"&eacute;&nbsp;&yuml;&quot;", "\xC3\xA9\xC2\xA0\xC3\xBF\""},
        {"&unknown; &Amp; &EACUTE; &;", "&unknown; &Amp; &EACUTE; &;"},
        {"a & b", "a & b"},
        {"fish & chips; &amp;", "fish & chips; &"},
        {"&&amp;", "&&"},
        {"&#; &#x; &#65a; &#xG1; &#-1;", "&#; &#x; &#65a; &#xG1; &#-1;"},
        {"&#0;&#xD800;&#1114112;&#99999999999999999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"no references", "no references"},
        {"&amp", "&amp"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(parser.DecodeText(c.text), c.decoded) << c.text;

    parser.DecodeEntities = false;
    EXPECT_EQ(parser.DecodeText("&amp;"), "&amp;");
}

TEST(VopHtmlParserTest, ParsesAStreamFromItsStart) {
    TMemoryStream stream;
    // Writing leaves the position at the end, so the parser has to go back to the start by itself.
    stream.Write(std::string_view("<i>one</i>"));
    TRecorder r;
    r.Parser.Parse(stream);
    EXPECT_EQ(r.Seen, (Events{"tag:i", "text:one", "tag:/i"}));
}

TEST(VopHtmlParserTest, ManyReferencesWithoutEndDecodeInLinearTime) {
    TVopHtmlParser parser;
    // A search for the distant ";" from each "&" would take about 2 * 10^12 steps. No time is
    // measured; such a search would show as a test that hardly ends.
    std::string text(2'000'000, '&');
    text += ';';
    EXPECT_EQ(parser.DecodeText(text), text);
}

}  // namespace
