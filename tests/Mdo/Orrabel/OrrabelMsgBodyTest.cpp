// Message bodies and the HTML taken out of encapsulated rich text.

#include "OrrabelTestSupport.h"

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "MapiMimeImport.h"
#include "MapiRtf.h"
#include "MapiStream.h"
#include "MapiTags.h"
#include "OrrabelRtfHtml.h"
#include "TestSupport.h"

using namespace Mapi;
using namespace OrrabelTest;

namespace {

// The line that the conversion puts in front of the HTML for code page 1252. Expected texts are
// built as this line plus the bare HTML.
const std::string kMeta1252 = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=windows-1252\">";

// The HTML of one RTF text in one chunk; "FAILED" when the scanner refuses it.
std::string Extract(const std::string& rtf, int codePage) {
    // A new scanner for each text, so nothing carries over from one case to the next.
    Orrabel::TRtfHtmlScanner scanner;
    // The output may be longer than the input because of the added META line. The extra 2000 bytes
    // leave room for it even when the RTF is very short.
    std::string output(rtf.size() + 2000, '\0');
    size_t length = 0;
    // Turning a refusal into a text lets the case table list it beside the ordinary results.
    if (scanner.Extract(true, codePage, rtf.data(), rtf.size(), output.data(), output.size(), length) != 0)
        return "FAILED";
    return output.substr(0, length);
}

// Wraps the text in a header with \fromhtml1, without which the scanner refuses it.
std::string Body(const std::string& text) { return "{\\rtf1\\fromhtml1 " + text + "}"; }

TEST(RtfHtmlTest, TagsAndTextRunsComeOut) {
    const std::string rtf =
        "{\\rtf1\\fromhtml1 {\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 Hi\\htmlrtf }\\htmlrtf0 \\par}";
    // The tag group gives <p> and the run gives Hi. What stands between \htmlrtf and \htmlrtf0 is
    // left out, here the braces around the run. The \par comes after the last \htmlrtf0 and
    // becomes a line break.
    EXPECT_EQ(Extract(rtf, 1252), kMeta1252 + "<p>Hi\r\n");
    // Code page 0 gives no charset, so the META line is missing and the rest is the same.
    EXPECT_EQ(Extract(rtf, 0), "<p>Hi\r\n");
}

TEST(RtfHtmlTest, ScannerCases) {
    struct TCase {
        const char* Name;
        std::string Rtf;
        int CodePage;
        std::string Html;
    };
    // Text counts as HTML only inside such a run, a group whose braces are hidden from the HTML.
    // The font table case has no run, and its font name does not come out.
    const std::string run = "\\htmlrtf {\\htmlrtf0 ";
    const std::string end = "\\htmlrtf }\\htmlrtf0 ";
    const TCase cases[] = {
        {"unicode as UTF-8", Body(run + "\\u233?x" + end), 65001,
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=utf-8\">\xC3\xA9"},
        {"unicode elsewhere", Body(run + "\\u233?x" + end), 1252, kMeta1252 + "?"},
        {"surrogate pair", Body(run + "\\u-10179?\\u-8704?" + end), 65001,
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=utf-8\">\xF0\x9F\x98\x80"},
        {"dos-852", Body(""), 852, "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=dos-852\">"},
        {"no charset for 437", Body(run + "a" + end), 437, "a"},
        {"escapes", Body("{\\*\\htmltag64 <a \\\\\\{\\}>}"), 0, "<a \\{}>"},
        {"tab and line", Body(run + "a\\tab b\\line c" + end), 0, "a\tb\r\nc"},
        {"field instructions skipped to \\ul", Body(run + "a{\\*\\fldinst HYPERLINK x}\\ul b" + end), 0, "ab"},
        {"group text outside runs", Body("{\\fonttbl{\\f0 Arial;}}"), 0, ""},
        {"no fromhtml", "{\\rtf1\\ansi plain}", 0, "FAILED"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Extract(c.Rtf, c.CodePage), c.Html) << c.Name;
}

TEST(RtfHtmlTest, HeaderMustShowWithin502Bytes) {
    // "{\rtf1" is 6 bytes long, so the 600 spaces move \fromhtml1 to offset 606, beyond the 502
    // bytes searched.
    std::string late = "{\\rtf1" + std::string(600, ' ') + "\\fromhtml1 }";
    EXPECT_EQ(Extract(late, 0), "FAILED");
    // The same padding after the keyword does no harm, since only the place of the header counts.
    std::string early = "{\\rtf1\\fromhtml1" + std::string(600, ' ') + "}";
    EXPECT_EQ(Extract(early, 0), "");
}

TEST(RtfHtmlTest, LargeBodiesConvertInChunksWithOneMetaLine) {
    std::string text;
    // The words are numbered, so a piece lost, doubled or swapped at a chunk border would show in
    // the comparison.
    for (int i = 0; text.size() < 2500000; ++i) text += "word" + std::to_string(i) + " ";
    std::string rtf = Body("\\htmlrtf {\\htmlrtf0 " + text + "\\htmlrtf }\\htmlrtf0 ");
    auto* stream = new TMapiMemoryStream(rtf, false);
    IStream* html = nullptr;
    ASSERT_EQ(Orrabel::ConvertRtfStreamToHtml(stream, 1252, &html), 0);
    std::string out;
    ASSERT_EQ(ReadWholeStream(html, out), S_OK);
    // The META line stands once at the front. A conversion that started afresh for each chunk
    // would repeat it inside the text.
    EXPECT_EQ(out, kMeta1252 + text);
    html->Release();
    stream->Release();
}

// Fixture for message bodies. It holds one open message at a time in FMessage and releases it
// before the bridge stops.
class MsgBodyTest : public TBridgeTest {
protected:
    void SetUp() override {
        TBridgeTest::SetUp();
        Logon();
    }
    void TearDown() override {
        if (FMessage) OrrabelReleaseMsg(FMessage);
        OrrabelStop();
        TBridgeTest::TearDown();
    }
    IMessage* Message(const TMapiMessageDesc& desc) {
        std::string id = AddMessage("Inbox", desc);
        // The message replaces whatever FMessage held. A test that opens several has to release
        // the old one first, or it is lost to TearDown.
        EXPECT_EQ(OrrabelMsgGet(Folder("Inbox"), Length(id), Bytes(id), &FMessage), 0);
        return FMessage;
    }
    // Reads the stream to its end and then releases it, so the caller's pointer is dead
    // afterwards.
    static std::string Take(IStream* stream) {
        std::string content;
        EXPECT_EQ(ReadWholeStream(stream, content), S_OK);
        OrrabelReleaseStream(stream);
        return content;
    }
    IMessage* FMessage = nullptr;
};

TEST_F(MsgBodyTest, EncapsulatedHtmlComesOutOfTheRichText) {
    TMapiMessageDesc desc;
    desc.Html = "<p>Caf\xC3\xA9</p>";
    desc.HtmlAsRtf = true;
    IMessage* message = Message(desc);
    IStream* stream = nullptr;
    ASSERT_EQ(OrrabelMsgGetBodyHTMLStream(message, 65001, &stream), 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Take(stream), "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=utf-8\"><p>Caf\xC3\xA9</p>");
    uint32_t size = 0;
    ASSERT_EQ(OrrabelMsgGetBodyRTFStream(message, &stream, &size), 0);
    EXPECT_GT(size, 0u);
    // The body is really stored as rich text, so the HTML above was taken out of it and not read
    // from an HTML property.
    EXPECT_EQ(Take(stream).rfind("{\\rtf1", 0), 0u);
}

const std::string kMetaUtf8 = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;charset=utf-8\">";

// The HTML bodies of the bundled sample mail.
std::vector<std::string> SampleHtmlBodies() {
    std::vector<std::string> bodies;
    for (const char* folder : {"Inbox/cur", "Inbox/new", "Projects/cur", "Projects/new", "Sent/cur"}) {
        std::string dir = TestSupport::DataPath(std::string("mail/sample/") + folder);
        DIR* handle = ::opendir(dir.c_str());
        // A mail folder that is not there is passed over, so the sample set may have fewer folders
        // than this list.
        if (!handle) continue;
        while (dirent* entry = ::readdir(handle)) {
            // Leaves out the directory entries "." and ".." along with hidden files.
            if (entry->d_name[0] == '.') continue;
            // Binary mode keeps the line ends of the mail as they are on disk.
            std::ifstream in(dir + "/" + entry->d_name, std::ios::binary);
            std::ostringstream mime;
            mime << in.rdbuf();
            TMapiMessageDesc desc;
            std::string error;
            // Mail that cannot be parsed, or that has no HTML part, adds nothing to the list.
            if (MimeToMessageDesc(mime.str(), {}, desc, error) && !desc.Html.empty()) bodies.push_back(desc.Html);
        }
        ::closedir(handle);
    }
    return bodies;
}

TEST_F(MsgBodyTest, EncapsulatedHtmlComesBackAsItWent) {
    // The cases cover what rich text has to escape or could change: characters outside ASCII and
    // outside 16 bits, tabs in tags and in text, all three kinds of line end, braces and
    // backslashes, a comment with angle brackets, and runs of thousands of characters.
    std::vector<std::string> bodies = {
        "<p>français £6.50 © 2002 naïve</p>",
        "<img height=12\tborder=0 src=\"x.gif\">\tafter\ttabs",
        "<p>三菱化学 エンジニア <span title=\"日本語\">x</span></p>",
        "<p>emoji 😀 and € — “quoted”</p>",
        "<pre>line one\r\nline two\nline three\rend</pre>\r\n<a\r\nhref=\"x\"\n>link</a>",
        "<p>braces {} and back\\slash \\par not a word</p><!-- a comment\nwith < and > -->",
        "<p>" + std::string(5000, 'w') + " é" + std::string(3000, 'x') + "</p>",
    };
    std::vector<std::string> samples = SampleHtmlBodies();
    // Without this check, missing sample data would leave the test passing on the handwritten
    // cases alone.
    EXPECT_FALSE(samples.empty());
    bodies.insert(bodies.end(), samples.begin(), samples.end());
    for (const std::string& html : bodies) {
        TMapiMessageDesc desc;
        desc.Html = html;
        desc.HtmlAsRtf = true;
        desc.CodePage = 65001;
        IMessage* message = Message(desc);
        IStream* stream = nullptr;
        ASSERT_EQ(OrrabelMsgGetBodyHTMLStream(message, 65001, &stream), 0);
        // The comparison is byte for byte, so even mixed line ends have to come back unchanged
        // behind the META line.
        EXPECT_EQ(Take(stream), kMetaUtf8 + html);
        OrrabelReleaseMsg(FMessage);
        // Cleared after the release, otherwise TearDown would release the last message a second
        // time.
        FMessage = nullptr;
    }
}

TEST_F(MsgBodyTest, PlainRichTextFallsBackToTheHtmlBody) {
    TMapiMessageDesc desc;
    desc.Html = "<b>stored</b>";
    desc.Rtf = "{\\rtf1\\ansi not html}";
    IStream* stream = nullptr;
    ASSERT_EQ(OrrabelMsgGetBodyHTMLStream(Message(desc), 1252, &stream), 0);
    // This rich text has no \fromhtml1, so the scanner refuses it and the stored HTML is used. It
    // comes back as stored, with no META line added although a code page was given.
    EXPECT_EQ(Take(stream), "<b>stored</b>");
}

TEST_F(MsgBodyTest, MessageWithoutBodies) {
    IMessage* message = Message(TMapiMessageDesc{});
    // The marker address and the size 7 show that the call itself resets both outputs.
    IStream* stream = reinterpret_cast<IStream*>(0x1);
    uint32_t size = 7;
    // A missing rich text body is a success with a null stream and size 0. A missing HTML or plain
    // text stream, in contrast, gives -1, so callers have to treat them differently.
    EXPECT_EQ(OrrabelMsgGetBodyRTFStream(message, &stream, &size), 0);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(OrrabelMsgGetBodyHTMLStream(message, 0, &stream), -1);
    EXPECT_EQ(OrrabelMsgGetBodyTextStream(message, &stream), -1);
    char text[8];
    EXPECT_EQ(OrrabelMsgGetBodyText(message, sizeof text, text), 0);
    EXPECT_EQ(OrrabelMsgGetBodyHTMLStream(nullptr, 0, &stream), -1);
    EXPECT_NE(LastReport().find("pMessage is NULL"), std::string::npos);
}

TEST_F(MsgBodyTest, PlainTextStreamAndCopy) {
    TMapiMessageDesc desc;
    desc.Body = "Hello there";
    IMessage* message = Message(desc);
    IStream* stream = nullptr;
    ASSERT_EQ(OrrabelMsgGetBodyTextStream(message, &stream), 0);
    EXPECT_EQ(Take(stream), "Hello there");
    // Room for five characters and the null: the text is cut to "Hello", and the result is the
    // length copied, not the full length of 11.
    char text[6];
    EXPECT_EQ(OrrabelMsgGetBodyText(message, sizeof text, text), 5);
    EXPECT_STREQ(text, "Hello");
}

}  // namespace
