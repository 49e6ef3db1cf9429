// The toolkit-free rules of the views: which body shows, the header's pieces, link targets,
// attachment captions and the clean-up of temporary files at exit.

#include "MdoAttachRules.h"
#include "MdoBodyChoice.h"
#include "MdoHeaderLayout.h"
#include "MdoHtmlText.h"
#include "MdoLinks.h"
#include "MdoMessageViewContext.h"
#include "MdoTempCleanup.h"
#include "TestSupport.h"
#include "ViewsTestSupport.h"

#include "QoGlobal.h"
#include "RtlFiles.h"
#include "WinFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

using namespace MdoFixture;

namespace {

// Every case puts a message into the fixture driver and reads it back by entry id, so the rules
// work on a loaded TMdoMessage and not on the model. The driver has to be logged on before the
// first load, which SetUp does anew for each test.
class BodyChoiceTest : public testing::Test {
protected:
    void SetUp() override { Driver.Logon("", false, false); }
    // The model must have been added to this Driver, because it is found again by its entry id.
    // The caller owns the loaded message.
    std::unique_ptr<TMdoMessage> Load(TFixtureMessage& model) {
        return Driver.GetMessage(Driver.StoreEntryId, model.EntryId);
    }
    // Subtype and text of the choice.
    std::pair<std::string, std::string> Choose(TFixtureMessage& model) {
        // The loaded message stays alive in this local until the chosen stream has been read into
        // the returned pair.
        auto message = Load(model);
        TMdoBodyChoice choice = ChooseMessageBody(*message);
        return {choice.Subtype, choice.Stream ? choice.Stream->ToString() : std::string("<none>")};
    }
    TFixtureDriver Driver;
};

// Every character is 10 pixels wide, bold ones 12.
class TFixedMeasurer : public TJubTextMeasurer {
public:
    explicit TFixedMeasurer(int width) : FWidth(width) {}
    // Counts UTF-16 units, so expected widths can be worked out by hand: "From: " has 6 units and
    // is 72 wide in bold, "Boss" has 4 and is 40 wide in regular.
    int TextWidth(std::u16string_view text) const override { return static_cast<int>(text.size()) * FWidth; }

private:
    int FWidth;
};

std::string Utf8(const std::u16string& text) { return Rtl::Utf16ToUtf8(text); }

}  // namespace

TEST_F(BodyChoiceTest, BodiesAttachmentsAndReports) {
    // With all three bodies present HTML wins. The next message has no HTML, and there RTF wins
    // over plain text.
    auto& html = Driver.AddMessage("Inbox");
    html.HtmlBody = "<p>h</p>";
    html.RtfBody = "{\\rtf1 r}";
    html.PlainBody = "p";
    EXPECT_EQ(Choose(html), std::make_pair(std::string("HTML"), std::string("<p>h</p>")));
    EXPECT_EQ(ViewKindOf("HTML"), TMdoViewKind::Html);

    auto& rtf = Driver.AddMessage("Inbox");
    rtf.RtfBody = "{\\rtf1 r}";
    rtf.PlainBody = "p";
    EXPECT_EQ(Choose(rtf), std::make_pair(std::string("RTF"), std::string("{\\rtf1 r}")));
    EXPECT_EQ(ViewKindOf("RTF"), TMdoViewKind::Rtf);

    auto& notes = Driver.AddMessage("Inbox");
    notes.AddAttachment("notes.txt", "text/plain", "the notes");
    // A lone text attachment goes to the text view.
    EXPECT_EQ(Choose(notes), std::make_pair(std::string("plain"), std::string("the notes")));

    // The subtype is "html" in small letters here, while the message's own HTML body gives "HTML".
    // The comparison is exact, so the two sources can be told apart.
    auto& page = Driver.AddMessage("Inbox");
    page.AddAttachment("page.HTM", "text/html", "<b>page</b>");
    EXPECT_EQ(Choose(page), std::make_pair(std::string("html"), std::string("<b>page</b>")));

    auto& xhtml = Driver.AddMessage("Inbox");
    // A lone attachment is not enough by itself: this one has the media type application/xhtml+xml
    // and no body is chosen.
    xhtml.AddAttachment("page.xhtml", "application/xhtml+xml", "<b>x</b>");
    EXPECT_EQ(Choose(xhtml).second, "<none>");

    // Either of these would be shown if it were alone. With two there is no single candidate, so
    // nothing is chosen.
    auto& two = Driver.AddMessage("Inbox");
    two.AddAttachment("notes.txt", "text/plain", "one");
    two.AddAttachment("more.txt", "text/plain", "two");
    EXPECT_EQ(Choose(two).second, "<none>");

    // These messages have no body and no attachment, so the message class alone decides the text.
    // The third row is in small letters and shows that case does not matter; an ordinary or empty
    // class gives no text.
    const std::pair<const char*, const char*> reports[] = {
        {"REPORT.IPM.Note.NDR", "\r\nYour message did not reach some or all of the intended recipients."},
        {"REPORT.IPM.Note.DR",
         "\r\nMessage content is not viewable in the preview pane. Press Ctrl-O to view in message editor."},
        {"report.ipm.note.ipnrn",
         "\r\nMessage content is not viewable in the preview pane. Press Ctrl-O to view in message editor."},
        {"IPM.Note", "<none>"},
        {"", "<none>"},
    };
    for (const auto& [messageClass, text] : reports) {
        SCOPED_TRACE(messageClass);
        auto& report = Driver.AddMessage("Inbox");
        report.MessageClass = messageClass;
        EXPECT_EQ(Choose(report).second, text);
    }
    // The lengths pin the wording in the table itself: 2 for the line break plus 66 characters
    // here, and 2 plus 92 for the next.
    EXPECT_EQ(std::string(reports[0].second).size(), 68u);
    EXPECT_EQ(std::string(reports[1].second).size(), 94u);
}

TEST(HeaderLayoutTest, TextsOfTheThreeLines) {
    TFixtureDriver driver;
    driver.Logon("", false, false);
    auto& own = driver.AddMessage("Inbox");
    // The second recipient has no name, so its address has to stand in for it in the To line.
    own.SetSender("Ann", "ann@example.com").AddTo("Bob", "bob@example.com").AddTo("", "carl@example.com");
    own.Subject = "Lunch";
    auto& behalf = driver.AddMessage("Inbox");
    // Sender and From differ here, which is what fills SentBy. The first message sets a sender
    // only and leaves SentBy empty.
    behalf.SetSender("Assistant", "assistant@example.com").SetFrom("Boss", "boss@example.com");
    auto ownMessage = driver.GetMessage(driver.StoreEntryId, own.EntryId);
    auto behalfMessage = driver.GetMessage(driver.StoreEntryId, behalf.EntryId);
    TMdoMessageViewContext context;
    // Byte 1 parts the levels of a folder path and is shown as a backslash; byte 2 parts one path
    // from the next and is shown as a semicolon. A hex escape takes in all hex digits that follow,
    // so a name starting with a digit or a letter from A to F could not be written directly after
    // it.
    context.FolderPath = std::string("Inbox\x01Projects\x02Sent");

    TMdoHeaderTexts texts = MessageHeaderTexts(*ownMessage, &context);
    EXPECT_EQ(Utf8(texts.From), "Ann");
    EXPECT_TRUE(texts.SentBy.empty());
    EXPECT_EQ(Utf8(texts.To), "Bob; carl@example.com");
    EXPECT_EQ(Utf8(texts.Subject), "Lunch");
    EXPECT_EQ(Utf8(texts.Folder), "Inbox\\Projects;Sent");
    // The context may be null; sender and From are still worked out from the message alone.
    TMdoHeaderTexts onBehalf = MessageHeaderTexts(*behalfMessage, nullptr);
    EXPECT_EQ(Utf8(onBehalf.From), "Boss");
    EXPECT_EQ(Utf8(onBehalf.SentBy), "Assistant");
}

TEST(HeaderLayoutTest, PiecesAndTheirRoom) {
    TFixedMeasurer bold(12), regular(10);
    // Finds the first piece whose text begins with the given text and returns a copy, so the
    // result stays valid when `pieces` is assigned again. If there is none, the failure is
    // recorded and an empty piece lets the remaining checks run.
    auto find = [](const std::vector<TMdoHeaderPiece>& pieces, const std::string& text) {
        for (const TMdoHeaderPiece& p : pieces)
            if (Rtl::Utf16ToUtf8(p.Text).rfind(text, 0) == 0) return p;
        ADD_FAILURE() << "no piece " << text;
        return TMdoHeaderPiece();
    };
    TMdoHeaderTexts texts;
    texts.From = u"Boss";
    texts.SentBy = u"Assistant";
    // 200 units of 10 pixels make 2000, twice the header's width, so the To text has to be cut in
    // each layout below.
    texts.To.assign(200, u'x');
    texts.Cc = u"Carl";
    texts.Subject = u"Lunch";
    // W = 1000, button 30: c1 = 600, c2 = c3 = 750.
    auto pieces = LayoutMessageHeader(texts, 1000, 30, bold, regular);
    TMdoHeaderPiece from = find(pieces, "From: ");
    EXPECT_EQ(from.X, 3);
    EXPECT_TRUE(from.Bold);
    TMdoHeaderPiece boss = find(pieces, "Boss");
    // The left margin of 3 plus the label "From: ", 6 units of 12 pixels.
    EXPECT_EQ(boss.X, 3 + 72);
    EXPECT_EQ(boss.Room, 600 - 72);
    // Margin 3, label 72, "Boss" 40 and a gap of 7 put the second label at 122.
    EXPECT_EQ(find(pieces, "Sent by: ").X, 3 + 72 + 40 + 7);
    // The long To is cut with "..." within 75 % less its label, and Cc starts at most at 75 %.
    TMdoHeaderPiece to = find(pieces, "xxx");
    // The label "To: " takes 4 times 12 pixels, which leaves 702. At 10 pixels a unit that is room
    // for 70 units, the three dots included.
    EXPECT_EQ(to.Room, 750 - 48);
    EXPECT_EQ(Utf8(to.Text).substr(Utf8(to.Text).size() - 3), "...");
    EXPECT_LE(static_cast<int>(to.Text.size()) * 10, to.Room);
    EXPECT_EQ(find(pieces, "Cc: ").X, 750);
    EXPECT_EQ(find(pieces, "Lunch").Line, 2);

    // Without Cc the To text may use the width left of the button.
    texts.Cc.clear();
    pieces = LayoutMessageHeader(texts, 1000, 30, bold, regular);
    // 51 is the margin of 3 plus the 48 of the label, so 919 pixels are left beside the button.
    EXPECT_EQ(find(pieces, "xxx").Room, 1000 - 51 - 30);
    // The same sender and From: no "Sent by: ".
    texts.SentBy.clear();
    pieces = LayoutMessageHeader(texts, 1000, 0, bold, regular);
    for (const TMdoHeaderPiece& p : pieces) EXPECT_NE(Utf8(p.Text), "Sent by: ");
    // With no "Sent by: " to its right and a button width of 0, From gets all that is left after
    // margin and label: 925 pixels.
    EXPECT_EQ(find(pieces, "Boss").Room, 1000 - 75);
}

TEST(ViewLinksTest, TargetsSchemesAndLinksInText) {
    // Each row is source, base and expected target. A relative source replaces what follows the
    // base's last slash. A leading slash is dropped and does not lead to the root of the host:
    // "/page.html" on ".../a/" stays below "/a/". A source with a scheme of its own ignores the
    // base, and an empty one stays empty.
    const std::tuple<const char*, const char*, const char*> targets[] = {
        {"page.html", "", "page.html"},
        {"/page.html", "", "page.html"},
        {"page.html", "http://x.example/a/b.html", "http://x.example/a/page.html"},
        {"/page.html", "http://x.example/a/", "http://x.example/a/page.html"},
        {"mailto:ann@example.com", "http://x.example/", "mailto:ann@example.com"},
        {"", "http://x.example/", ""},
    };
    for (const auto& [source, base, target] : targets) EXPECT_EQ(LinkTargetText(source, base), target) << source;

    // The scheme is compared without regard to case.
    for (const char* openable : {"http://a", "HTTP://A", "https://a", "ftp://a", "mailto:a@b"})
        EXPECT_TRUE(IsHtmlLinkOpenable(openable)) << openable;
    // Other schemes are refused, and so are texts without one: "page.html" can be opened only
    // after a base has made it absolute.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "#anchor", "page.html", "news:x"})
        EXPECT_FALSE(IsHtmlLinkOpenable(refused)) << refused;

    const std::pair<std::u16string, std::vector<std::string>> texts[] = {
        {u"see http://a.example/x?y=1, then", {"http://a.example/x?y=1"}},
        {u"(www.example.com) and mailto:ann@example.com.", {"www.example.com", "mailto:ann@example.com"}},
        {u"https://w.example/wiki/A_(b) ok", {"https://w.example/wiki/A_(b)"}},
        {u"ftp://f.example/<tag>", {"ftp://f.example/"}},
        {u"xhttp://no file://no http:// alone", {}},
    };
    for (const auto& [text, expected] : texts) {
        std::vector<std::string> found;
        // Start and Length count UTF-16 units, so the part is cut out before it is converted to
        // UTF-8.
        for (const TMdoTextLink& link : FindTextLinks(text))
            found.push_back(Rtl::Utf16ToUtf8(text.substr(link.Start, link.Length)));
        EXPECT_EQ(found, expected) << Rtl::Utf16ToUtf8(text);
    }
    EXPECT_EQ(TextLinkTarget("www.example.com"), "http://www.example.com");
    EXPECT_EQ(TextLinkTarget("file:///etc/passwd"), "");
}

TEST(HtmlTextTest, HeadCharsetsAndFontSizes) {
    // Tag and attribute names are matched in any case and values may stand without quotes. The
    // second base lies in the body and must not replace the one from the head.
    TMdoHtmlHead head = ScanHtmlHead(
        "<html><head><BASE HREF=\"http://x.example/a/\"><meta http-equiv=Content-Type content=\"text/html; "
        "charset=iso-8859-1\"></head><body><base href=\"http://late/\"></body>");
    EXPECT_EQ(head.Base, "http://x.example/a/");
    EXPECT_EQ(head.Charset, "iso-8859-1");
    EXPECT_EQ(ScanHtmlHead("<meta charset=\"koi8-r\"><p>x").Charset, "koi8-r");

    // The byte E9 is "é" in ISO-8859-1 but is not valid UTF-8 at the end of a text, so a wrong
    // choice of charset shows in the result.
    const std::string latin = "caf\xE9";
    EXPECT_EQ(Utf8(DecodeHtmlBody(latin, "", "iso-8859-1")), "caf\u00E9");
    // The body's charset is the store's word on its bytes and comes before the META.
    EXPECT_EQ(Utf8(DecodeHtmlBody("caf\xC3\xA9", "utf-8", "iso-8859-1")), "caf\u00E9");
    EXPECT_EQ(Utf8(DecodeHtmlBody("\xF7\xD3\xC5", "koi8-r", "")), "\u0412\u0441\u0435");
    // With no charset, or one that is not known, the text is still decoded and the single byte
    // comes out as "é".
    EXPECT_EQ(Utf8(DecodeHtmlBody(latin, "", "")), "caf\u00E9");
    EXPECT_EQ(Utf8(DecodeHtmlBody(latin, "no-such-charset", "")), "caf\u00E9");
    // The three leading bytes are the UTF-8 byte order mark, which must not reach the text.
    EXPECT_EQ(Utf8(DecodePlainText("\xEF\xBB\xBFok \xE2\x82\xAC")), "ok \u20AC");

    // Indexes 0 to 4 have sizes of their own, and 5 and -1 fall back to the 12 points of index 2.
    // 0x81 gives the same as 1, so its high bit does not count.
    const std::pair<int, int> sizes[] = {{0, 6}, {1, 10}, {2, 12}, {3, 14}, {4, 18}, {5, 12}, {0x81, 10}, {-1, 12}};
    for (const auto& [index, points] : sizes) EXPECT_EQ(HtmlFontPoints(index), points) << index;
}

TEST(AttachRulesTest, CaptionsAlertsAndOutlookMessages) {
    TFixtureDriver driver;
    driver.Logon("", false, false);
    auto& model = driver.AddMessage("Inbox");
    // 1023 and 1024 bytes lie on the two sides of the step from "B" to "KB" in the caption.
    model.AddAttachment("small.bin", "application/octet-stream", std::string(1023, 'x'));
    model.AddAttachment("big.bin", "application/octet-stream", std::string(1024, 'x'));
    model.AddAttachment("link.lnk", "", "").ByValue = false;
    auto message = driver.GetMessage(driver.StoreEntryId, model.EntryId);
    // First and Next walk the attachments in the order they were added, so these three calls must
    // keep their order.
    TMdoAttach* small = message->Attachments->First();
    TMdoAttach* big = message->Attachments->Next();
    TMdoAttach* outlook = message->Attachments->Next();
    EXPECT_EQ(AttachmentCaption(*small), "small.bin,  1023 B");
    EXPECT_EQ(AttachmentCaption(*big), "big.bin,  1 KB");
    EXPECT_FALSE(IsAttachedOutlookMessage(*small));
    EXPECT_TRUE(IsAttachedOutlookMessage(*outlook));
    outlook->MediaType = "Message";
    outlook->MediaSubtype = "X-MAPI-Something";
    EXPECT_TRUE(IsAttachedOutlookMessage(*outlook));

    // The extension is what follows the last dot, in its own case. Dots and blanks at the end are
    // taken off first, so "x.desktop. ." gives "desktop" and not an empty text.
    EXPECT_EQ(AttachmentExtension("a.b.EXE"), "EXE");
    EXPECT_EQ(AttachmentExtension("noext"), "");
    EXPECT_EQ(AttachmentExtension("x.desktop. ."), "desktop");
    // The start of the data decides, not a name. A desktop entry is recognised even after a byte
    // order mark, blank lines and comments. "\x7F" and "ELF" are separate literals because the E
    // would otherwise be read as part of the hex escape.
    for (const char* runnable : {"#!/usr/bin/python3\n",
                                 "\x7F"
                                 "ELF",
                                 "MZ\x90", "[Desktop Entry]\nExec=x", "\xEF\xBB\xBF\r\n# c\n[KDE Desktop Entry]"})
        EXPECT_TRUE(IsRunnableData(runnable)) << runnable;
    // "#!" counts only as the very first bytes, so one blank before it is enough to make this
    // plain text. A comment or a section with another name does not make a desktop entry.
    for (const char* shown : {"", "plain text", " #!/bin/sh", "%PDF-1.4", "# only a comment\n", "[Section]"})
        EXPECT_FALSE(IsRunnableData(shown)) << shown;
    // An entry matches as the beginning of the extension, in any case: "com" catches "comx", but
    // "ex" is shorter than "exe" and matches nothing. The blank after the comma is not part of the
    // entry.
    Configuration->OptionsAlertExtensionList->SetAsString("exe, com");
    EXPECT_TRUE(IsAlertExtension(*Configuration, "EXE"));
    EXPECT_TRUE(IsAlertExtension(*Configuration, "comx"));
    EXPECT_FALSE(IsAlertExtension(*Configuration, "ex"));
    EXPECT_FALSE(IsAlertExtension(*Configuration, ""));
    // Configuration is shared by the tests of the program, so the list goes back to its default
    // here.
    Configuration->OptionsAlertExtensionList->Reset();
}

TEST(TempCleanupTest, UnchangedGoesChangedStaysStrangersAreLeftAlone) {
    // Empties the list of recorded files, so that names from earlier tests are not cleaned up and
    // checked here.
    ViewsTest::ResetSettings();
    std::string folder = Rtl::IncludeTrailingPathDelimiter(Win::PrivateTempFolder());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before its times are read.
    auto make = [](const std::string& path) { std::ofstream(path) << "data"; };
    std::string unchanged = folder + "cleanup-unchanged.txt";
    std::string changed = folder + "cleanup-changed.txt";
    make(unchanged);
    make(changed);
    // Changed 31 seconds after it was made.
    struct stat st;
    ASSERT_EQ(::stat(changed.c_str(), &st), 0);
    // Only the times move and the content stays the same, so the time alone has to keep the file.
    // The nanoseconds are set to 0: a file made at 10.9 seconds gets 41.0, which is still more
    // than 30 seconds later.
    struct timespec times[2] = {{st.st_mtim.tv_sec + 31, 0}, {st.st_mtim.tv_sec + 31, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);
    // A link in the folder to a file outside it, and a file outside the folder.
    std::string outside = TestSupport::MakeTempDir("cleanup") + "outside.txt";
    make(outside);
    // A link left by a run that broke off is removed first, because symlink fails on a name that
    // exists.
    std::string link = folder + "cleanup-link.txt";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    // This name begins with the folder's own path but leads out of it: for a folder /t/F/ it is
    // /t/F/../F/x/../../outside, which comes to /t/outside. Comparing the beginnings of the names
    // would take it for a file of the folder.
    std::string dotted =
        folder + "../" + Rtl::ExtractFileName(Rtl::ExcludeTrailingPathDelimiter(folder)) + "/x/../../outside";
    // The last name belongs to no file, so the clean-up also has to get past an entry that is
    // already gone.
    for (const std::string& name : {unchanged, changed, link, outside, dotted, folder + "gone.txt"})
        Configuration->RegisterTempFile(name);

    DeleteRecordedTempFiles(*Configuration);
    EXPECT_FALSE(Rtl::FileExists(unchanged));
    EXPECT_TRUE(Rtl::FileExists(changed));
    EXPECT_TRUE(Rtl::FileExists(outside));
    // lstat looks at the link itself and not at its target, so success means that the link is
    // still there.
    EXPECT_EQ(::lstat(link.c_str(), &st), 0);
    // Nothing is recorded again: every name was dealt with for good.
    EXPECT_EQ(Configuration->FirstTempFile(), "");
    ::unlink(link.c_str());
    ::unlink(changed.c_str());
}
