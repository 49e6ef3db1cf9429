/*
 * Checks how rich text source becomes a QTextDocument: the text it yields, the character and
 * paragraph formats, and the reasons given when input is refused. The tests feed literal sources
 * through the reader into a new document and inspect its blocks and formats; the last one drives
 * the scanner alone and checks the bounds of its tokens. A GUI application object shared by the
 * tests is set up before the first of them runs.
 */
#include "RichEditReader.h"
#include "RichEditScanner.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Keeps one QGuiApplication alive for the whole run, as Qt's font handling needs it. The argument
// variables are static because the application keeps referring to argc and argv after the
// constructor returns.
class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "richedittest";
        static char* argv[] = {name, nullptr};
        FApp = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<QGuiApplication> FApp;
};
// Registers the environment during static initialisation, before the tests start. GoogleTest takes
// ownership of the object, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new GuiEnvironment);

std::string Utf8(const QString& text) { return text.toStdString(); }

// The blocks' texts joined by line feeds; unlike the plain-text export, it keeps no-break spaces
// and line separators as they are.
std::string Read(const std::string& rtf, QTextDocument& document) {
    std::string error;
    // An EXPECT, because ASSERT macros need a function that returns void; after a failure the text
    // read so far is still compared.
    EXPECT_TRUE(ReadRichText(rtf, document, error)) << rtf << ": " << error;
    QStringList blocks;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) blocks << block.text();
    return Utf8(blocks.join('\n'));
}

// The character format at the first character of the first occurrence of text.
QTextCharFormat FormatOf(QTextDocument& document, const QString& text) {
    QTextCursor found = document.find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor at(&document);
    // A cursor's charFormat describes the character before it, hence the step past the first one:
    // "bold" found at 6 is read from position 7.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

}  // namespace

TEST(RichEditReaderTest, TextOfFixtures) {
    struct Case {
        const char* Name;
        std::string Rtf;
        std::string Text;
    };
    const Case cases[] = {
        {"paragraphs and line breaks", "{\\rtf1\\ansi Hello\\par World\\line again}", "Hello\nWorld\u2028again"},
        {"line ends in the source are not text", "{\\rtf1 Hel\r\nlo\\\r\nnext}", "Hello\nnext"},
        {"nested groups", "{\\rtf1 a{b{c{d}e}f}g}", "abcdefg"},
        {"escaped braces and backslash", "{\\rtf1 \\{x\\}\\\\}", "{x}\\"},
        {"special characters", "{\\rtf1 a\\~b\\emdash c\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\-}",
         "a\u00A0b\u2014c\u2013\u2022\u2018\u2019\u201C\u201D"},
        {"unicode with one fallback", "{\\rtf1\\uc1\\u233?t\\u233\\'e9}", "\u00E9t\u00E9"},
        {"unicode with two fallbacks", "{\\rtf1\\uc2\\u8364\\'80\\'80x\\u8364 ab}", "\u20ACx\u20AC"},
        {"negative unicode, surrogate pair", "{\\rtf1\\u-10179?\\u-8694?}", "\U0001F60A"},
        {"group end stops the fallback", "{\\rtf1{\\uc3\\u233}ab}", "\u00E9ab"},
        {"fallback counts a control word", "{\\rtf1\\uc1\\u233\\emdash x}", "\u00E9x"},
        {"document code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", "\u041F\u0440\u0438"},
        {"font charsets", "{\\rtf1{\\fonttbl{\\f0\\fcharset204 Arial;}{\\f1\\fcharset0 Times;}}\\f0\\'c0\\f1\\'c0}",
         "\u0410\u00C0"},
        {"double-byte code page", "{\\rtf1\\ansicpg932 \\'82\\'a0}", "\u3042"},
        {"font code page", "{\\rtf1{\\fonttbl{\\f0\\cpg1253 Greek;}}\\f0 \\'e1}", "\u03B1"},
        {"unknown code page falls back", "{\\rtf1\\ansicpg99999 \\'e9}", "\u00E9"},
        {"skipped destinations",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{Normal;}}"
         "{\\info{\\title T}}{\\*\\generator G;}{\\*\\unknown x}{\\header H}A}",
         "A"},
        {"pictures and binary data", "{\\rtf1 a{\\pict\\pngblip 89504e47}b{\\pict\\bin4 {}\\}}c}", "abc"},
        {"fields show their result", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x.example\"}{\\fldrslt site}}}",
         "site"},
        {"encapsulated html shows its rich text",
         "{\\rtf1\\fromhtml1{\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 text}\\htmlrtf0}", "text"},
        {"table rows", "{\\rtf1\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row\\trowd c\\cell d\\cell\\row}",
         "a\tb\nc\td\n"},
        {"hidden text", "{\\rtf1 a{\\v hidden}b}", "ab"},
        {"no closing brace", "{\\rtf1 abc", "abc"},
        {"text after the document", "{\\rtf1 abc}def", "abc"},
        {"one hex digit and a lone backslash", "{\\rtf1 a\\'4x\\", "ax"},
        {"huge parameters", "{\\rtf1\\fs99999999999 a\\u99999999999?b\\uc-5 c}", "abc"},
        {"leading blanks", "\r\n {\\rtf1 x}", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTextDocument document;
        EXPECT_EQ(Read(c.Rtf, document), c.Text);
    }
}

TEST(RichEditReaderTest, CharacterAndParagraphFormats) {
    QTextDocument document;
    Read(
        "{\\rtf1\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl;\\red255\\green0\\blue0;}"
        "\\fs20 plain {\\b bold {\\i both}} {\\ul under\\ul0 not} {\\strike gone} {\\f1\\fs32\\cf1 red}"
        "\\par\\pard\\qc\\li720 centre\\par\\pard\\qr right}",
        document);
    EXPECT_FALSE(FormatOf(document, "plain").fontWeight() == QFont::Bold);
    // Font sizes are given in half points, so \fs20 is 10 points and \fs32 below is 16.
    EXPECT_EQ(FormatOf(document, "plain").fontPointSize(), 10.0);
    EXPECT_EQ(FormatOf(document, "plain").fontFamilies().toStringList(), QStringList{"Arial"});
    EXPECT_EQ(FormatOf(document, "bold").fontWeight(), QFont::Bold);
    EXPECT_FALSE(FormatOf(document, "bold").fontItalic());
    EXPECT_TRUE(FormatOf(document, "both").fontItalic());
    // The inner group inherits bold from the one around it and adds italic.
    EXPECT_EQ(FormatOf(document, "both").fontWeight(), QFont::Bold);
    EXPECT_TRUE(FormatOf(document, "under").fontUnderline());
    EXPECT_FALSE(FormatOf(document, "not").fontUnderline());
    EXPECT_TRUE(FormatOf(document, "gone").fontStrikeOut());
    QTextCharFormat red = FormatOf(document, "red");
    EXPECT_EQ(red.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(red.fontPointSize(), 16.0);
    EXPECT_EQ(red.fontFamilies().toStringList(), QStringList{"Courier New"});
    // Text without a colour keeps an unset brush, not an explicit black.
    EXPECT_FALSE(FormatOf(document, "not").foreground().style() != Qt::NoBrush);

    QTextBlock first = document.firstBlock();
    QTextBlock centre = first.next();
    QTextBlock right = centre.next();
    EXPECT_EQ(Utf8(centre.text()), "centre");
    EXPECT_EQ(first.blockFormat().alignment(), Qt::AlignLeft);
    EXPECT_EQ(centre.blockFormat().alignment(), Qt::AlignHCenter);
    // Indents are in twips, 1440 to the inch: 720 is half an inch, or 48 pixels at 96 per inch.
    EXPECT_EQ(centre.blockFormat().leftMargin(), 48.0);
    EXPECT_EQ(right.blockFormat().alignment(), Qt::AlignRight);
    // \pard clears the indent of the paragraph before; without that reset the 48 would carry over.
    EXPECT_EQ(right.blockFormat().leftMargin(), 0.0);
}

TEST(RichEditReaderTest, BadInputIsRefusedWithItsReason) {
    struct Case {
        const char* Name;
        std::string Rtf;
        const char* Error;
    };
    TRichEditLimits limits;
    // Low enough for tiny fixtures to exceed: 40 hex digits decode to 20 bytes, and \bin20
    // announces 20 directly.
    limits.MaxPictureBytes = 16;
    const Case cases[] = {
        {"not rich text", "Hello {\\rtf1 x}", "not rich text"},
        {"empty", "", "not rich text"},
        {"hostile depth", "{\\rtf1 " + std::string(100000, '{') + "x", "nested too deeply"},
        {"binary past the end", "{\\rtf1 a{\\pict\\bin999999 abc}}", "runs past the end"},
        {"picture over its bound", "{\\rtf1 {\\pict " + std::string(40, 'f') + "}}", "Picture data is too large"},
        {"binary picture over its bound", "{\\rtf1 {\\pict\\bin20 " + std::string(20, 'x') + "}}",
         "Picture data is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTextDocument document;
        std::string error;
        EXPECT_FALSE(ReadRichText(c.Rtf, document, error, limits));
        EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
    // Depth within the bound is read.
    QTextDocument document;
    // Read uses the default limits, which therefore have to admit 201 open groups while the 100001
    // of the case above are refused.
    EXPECT_EQ(Read("{\\rtf1 " + std::string(200, '{') + "deep" + std::string(200, '}') + "}", document), "deep");
}

TEST(RichEditReaderTest, ScannerStaysInsideItsInput) {
    // Every token lies inside the input, whatever the input ends with.
    const std::string inputs[] = {"\\", "\\'", "\\'a", "\\bin", "\\bin5 ab", "\\u-", "\\fs-", "{\\x123456789012345"};
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        TRtfScanner scanner(input);
        // Ten tokens are more than these short inputs need; a scanner that never reports the end
        // leaves the loop anyway and fails the AtEnd check.
        for (int i = 0; i < 10; ++i) {
            TRtfToken token = scanner.Next();
            EXPECT_LE(token.Position, input.size());
            // Token text points into the input itself, so its addresses can be compared; an empty
            // one may point anywhere.
            if (!token.Text.empty()) {
                EXPECT_GE(token.Text.data(), input.data());
                EXPECT_LE(token.Text.data() + token.Text.size(), input.data() + input.size());
            }
            if (token.Kind == TRtfTokenKind::End) break;
        }
        EXPECT_TRUE(scanner.AtEnd());
    }
    TRtfScanner scanner("\\bin5 ab");
    TRtfToken token = scanner.Next();
    EXPECT_EQ(token.Kind, TRtfTokenKind::Binary);
    // Five bytes are announced and two are there: the token is marked short and holds just those
    // two.
    EXPECT_TRUE(token.Short);
    EXPECT_EQ(token.Text, "ab");
}
