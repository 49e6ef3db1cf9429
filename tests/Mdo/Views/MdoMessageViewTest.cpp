// The preview on screen (offscreen platform): each message of the sample mail set in the view that
// fits, pictures from attachments only, links, the two explanations, fonts and swallowed errors.
// Screenshots go to the build's screenshots folder for a person to look at.

#include "GuiTestSupport.h"
#include "MdoErrorMessageView.h"
#include "MdoMessageView.h"
#include "MdoPBearMessageView.h"
#include "MdoRichEditView.h"
#include "MdoTextMessageView.h"
#include "TestSupport.h"
#include "ViewsTestSupport.h"

#include "JubGlobal.h"
#include "JubUtils.h"
#include "QoGlobal.h"
#include "RtlFiles.h"

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

using namespace GuiTestSupport;
using namespace MdoFixture;
using namespace ViewsTest;

namespace {

class MessageViewTest : public testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        Window.resize(760, 520);
        Button = new QToolButton;
        Button->setText("@");
        Button->setFixedSize(31, 31);
        View = std::make_unique<TMdoMessageView>(&Window, 1, &Status, Button, &Window);
        // The HTML view is made by this call and not by the constructor, so it has to come before
        // any test that shows an HTML body.
        View->CreateHtmlView(&Window, &Window, 1, &Status);
        Window.show();
        Driver.Logon("", false, false);
    }
    void TearDown() override {
        // The view goes before the driver, message and context it was given, which are declared
        // after it and would be destroyed first.
        View.reset();
        delete Button.data();
    }

    // Loads and shows a message of the model; the loaded message stays until the next one.
    TMdoMessage& Show(TFixtureMessage& model) {
        Message = Driver.GetMessage(Driver.StoreEntryId, model.EntryId);
        View->ShowMessage(&Driver, Message.get(), &Context);
        // An HTML body is laid out after ShowMessage returns, so its text is there only once the
        // viewer reports it. Plain and rich text need no such wait, and when the error view takes
        // the place of the HTML view there is no report to wait for.
        if (View->IsHtmlViewActive() && model.HtmlBody) {
            EXPECT_TRUE(WaitForShown(*View->HtmlView()->Viewer));
        }
        ProcessEvents();
        return *Message;
    }
    QTextEdit& ActiveEdit() { return *static_cast<QTextEdit*>(View->ActiveView()->Control()); }
    std::string ShownText() { return ActiveEdit().toPlainText().toStdString(); }
    // The centre of the first occurrence of text in the active view, in viewport coordinates.
    QPoint PointOf(const QString& text) {
        // The find takes the first match and ignores case, so the text must not occur earlier in
        // the body. A failed find does not stop the test, and the point then lies at the start of
        // the document.
        QTextCursor found = ActiveEdit().document()->find(text);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor middle(ActiveEdit().document());
        // The middle keeps the point off the edges of a link: a match from 10 to 14 gives 12.
        middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        return ActiveEdit().cursorRect(middle).center();
    }
    void Click(const QString& text) { MouseClick(*ActiveEdit().viewport(), PointOf(text)); }
    void Hover(const QString& text) { MouseMove(*ActiveEdit().viewport(), PointOf(text)); }

    QWidget Window;
    QPointer<QToolButton> Button;
    TRecordingStatusPanel Status;
    std::unique_ptr<TMdoMessageView> View;
    TFixtureDriver Driver;
    std::unique_ptr<TMdoMessage> Message;
    TMdoMessageViewContext Context;
};

// A server on 127.0.0.1 that counts the connections made to it.
class TCountingServer {
public:
    // Port 0 in the zeroed address asks the system for a free port, and getsockname tells which
    // one it gave. If a step fails, Port stays 0, which a test must check before it uses the
    // server. Connections complete on the listening socket before they are accepted, so Count can
    // find them later.
    TCountingServer() {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(FSocket, 16) == 0 &&
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            Port = ntohs(address.sin_port);
    }
    ~TCountingServer() { ::close(FSocket); }
    // Connections made so far (each is accepted and closed).
    int Count() {
        // The socket does not block, so accept returns -1 once no connection waits, and the loop
        // ends. FCount keeps the total across calls.
        for (int fd; (fd = ::accept(FSocket, nullptr, nullptr)) >= 0;) {
            ::close(fd);
            ++FCount;
        }
        return FCount;
    }
    int Port = 0;

private:
    int FSocket;
    int FCount = 0;
};

}  // namespace

TEST_F(MessageViewTest, SampleMailShowsInTheViewThatFits) {
    int number = 0;
    for (const std::string& file : SampleMailFiles()) {
        SCOPED_TRACE(file);
        TFixtureMessage& model = AddSampleMessage(Driver, file);
        Context.FolderPath = "Inbox";
        TMdoMessage& message = Show(model);
        // The body decides the view: a message with an HTML body belongs in the HTML view even
        // when it has plain text too.
        bool html = model.HtmlBody.has_value();
        EXPECT_EQ(View->IsHtmlViewActive(), html);
        if (!html) {
            EXPECT_EQ(View->ActiveView(), View->TextView());
        }
        // Only the active view shows, under the header with this message.
        for (TMdoBaseMessageView* view :
             {static_cast<TMdoBaseMessageView*>(View->TextView()), static_cast<TMdoBaseMessageView*>(View->RtfView()),
              static_cast<TMdoBaseMessageView*>(View->HtmlView()),
              static_cast<TMdoBaseMessageView*>(View->ErrorView())})
            EXPECT_EQ(view->Control()->isVisible(), view == View->ActiveView());
        EXPECT_EQ(View->Header()->Message(), &message);
        EXPECT_EQ(Button->isVisible(), message.HasAttach);
        // The body's text, read in its own charset: no replacement characters, no UTF-8 read twice.
        std::string text = ShownText();
        EXPECT_FALSE(text.empty());
        // EF BF BD is U+FFFD, which a decoder puts in place of bytes it cannot read.
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
        // C3 83 is what the lead byte C3 becomes when UTF-8 is taken for Latin-1 and encoded
        // again: an e with acute, C3 A9, turns into C3 83 C2 A9.
        EXPECT_EQ(text.find("\xC3\x83"), std::string::npos) << text;
        if (!html && model.PlainBody) {
            // Without a line break find gives npos, and the whole body counts as the first line.
            // TrimRight drops a carriage return before the break, which would keep the line from
            // matching the shown text.
            std::string firstLine = model.PlainBody->substr(0, model.PlainBody->find('\n'));
            EXPECT_NE(text.find(Rtl::TrimRight(firstLine)), std::string::npos) << text;
        }
        Screenshot(Window, "MessageView-" + std::to_string(++number) + "-" + Rtl::ExtractFileName(file).substr(0, 16));
    }
    // Without this the test would pass on an empty sample folder, as the loop would check nothing.
    EXPECT_GE(number, 30);
}

TEST_F(MessageViewTest, PicturesComeFromTheMessagesAttachmentsOnly) {
    TCountingServer server;
    ASSERT_NE(server.Port, 0);
    std::string remote = "http://127.0.0.1:" + std::to_string(server.Port);
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.Subject = "Pictures";
    // The page asks for one picture the message carries and for five things it must not get: a
    // style sheet, a background and a picture from the counting server, a local file, and a name
    // that matches no attachment.
    model.HtmlBody = "<html><head><link rel=stylesheet href=\"" + remote +
                     "/s.css\"></head>"
                     "<body background=\"" +
                     remote +
                     "/bg.png\"><p>Logo:</p><img src=\"cid:logo@sample\">"
                     "<img src=\"" +
                     remote +
                     "/remote.png\"><img src=\"file:///etc/hostname\">"
                     "<img src=\"missing.png\"><p>End</p></body></html>";
    // A 1x1 GIF, as the sample mail's inline logo.
    const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    // The length is passed because the data holds zero bytes. The content id stands in angle
    // brackets while the page's address has none, and the two must still match.
    model.AddAttachment("logo.gif", "image/gif", std::string(reinterpret_cast<const char*>(gif), sizeof gif))
        .ContentId = "<logo@sample>";
    Show(model);
    Screenshot(Window, "MessageView-Pictures");
    // Gives a request that is still queued its chance to go out before the server counts.
    ProcessEvents();
    auto* viewer = View->HtmlView()->Viewer.data();
    EXPECT_EQ(viewer->PicturesFound, 1);
    // The document answers for the local file with a 1 by 1 picture and not with the file's data.
    QVariant file = viewer->document()->resource(QTextDocument::ImageResource, QUrl("file:///etc/hostname"));
    EXPECT_EQ(file.value<QImage>().size(), QSize(1, 1));
    // Nothing reached the network.
    EXPECT_EQ(server.Count(), 0);
}

TEST_F(MessageViewTest, HtmlLinksHoverAndOpenOnlyForWebAndMail) {
    TRecordedShell shell;
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.HtmlBody =
        "<p><a href=\"page.html\">relative</a> <a href=\"/page.html\">rooted</a></p>"
        "<p><a href=\"mailto:ann@example.com\">mail</a> <a href=\"HTTP://X.EXAMPLE/\">caps</a></p>"
        "<p><a href=\"file:///etc/passwd\">local</a> <a href=\"#top\">anchor</a>"
        " <a href=\"javascript:alert(1)\">script</a></p>";
    Show(model);
    Hover("relative");
    EXPECT_EQ(Status.Last(), "page.html");
    // The leading slash is left off in the status, so both links show the same text.
    Hover("rooted");
    EXPECT_EQ(Status.Last(), "page.html");
    for (const char* link : {"mail", "caps", "local", "anchor", "script", "relative"}) Click(link);
    // Only mailto and http pass. Case does not count in the scheme, and the address reaches the
    // shell as it was written. The file, anchor, script and relative links open nothing.
    EXPECT_EQ(shell.Opened, (std::vector<std::string>{"mailto:ann@example.com", "HTTP://X.EXAMPLE/"}));
    // An empty source means that the viewer did not follow a link itself either.
    EXPECT_EQ(View->HtmlView()->Viewer->source(), QUrl());
}

TEST_F(MessageViewTest, PlainTextLinksOpenWithoutMovingTheCaret) {
    TRecordedShell shell;
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.PlainBody = "Agenda at http://intranet.example/agenda.\r\nNot a link: file:///etc/passwd\r\n";
    Show(model);
    // Kept before the click, since a mouse press in a text edit normally moves the caret.
    QTextCursor before = ActiveEdit().textCursor();
    Hover("intranet");
    // The full stop that ends the sentence is not part of the link.
    EXPECT_EQ(Status.Last(), "http://intranet.example/agenda");
    Click("intranet");
    EXPECT_EQ(ActiveEdit().textCursor().position(), before.position());
    Click("passwd");
    EXPECT_EQ(shell.Opened, std::vector<std::string>{"http://intranet.example/agenda"});
    EXPECT_TRUE(ActiveEdit().isReadOnly());
    Screenshot(Window, "MessageView-PlainLinks");
}

TEST_F(MessageViewTest, RichTextShowsInTheRichTextView) {
    TRecordedShell shell;
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.Subject = "Quarterly figures";
    model.SetSender("Ann", "ann@example.com").AddTo("Bob", "bob@example.com");
    model.RtfBody = Rtl::ReadFileText(TestSupport::DataPath("rtf/simple.rtf"));
    Show(model);
    EXPECT_EQ(View->ActiveView(), View->RtfView());
    std::string text = ShownText();
    EXPECT_NE(text.find("Quarterly report"), std::string::npos) << text;
    EXPECT_NE(text.find("North\t12"), std::string::npos) << text;
    EXPECT_NE(text.find("caf\u00E9 \u20AC"), std::string::npos) << text;
    EXPECT_NE(text.find("\u041F\u0440\u0438\u0432\u0435\u0442"), std::string::npos) << text;
    Click("www.example.com");
    EXPECT_EQ(shell.Opened, std::vector<std::string>{"http://www.example.com"});
    Screenshot(Window, "MessageView-RichText");
}

TEST_F(MessageViewTest, UnreadableBodiesAreLoggedAndKeepTheHeader) {
    // The log goes to a folder of its own, so what is found in it comes from this test. The name
    // is emptied again at the end because ExceptionHandler outlives the test.
    ExceptionHandler->ErrorLogName = TestSupport::MakeTempDir("log") + "Error.log";
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.Subject = "Broken";
    // The body lacks the opening of an RTF document, so loading it fails. Show must still return:
    // the error goes to the log, and the rich text view stays active but empty.
    model.RtfBody = "this is not rich text";
    TMdoMessage& message = Show(model);
    EXPECT_EQ(View->ActiveView(), View->RtfView());
    EXPECT_EQ(ShownText(), "");
    EXPECT_EQ(View->Header()->Message(), &message);
    EXPECT_NE(Rtl::ReadFileText(ExceptionHandler->ErrorLogName).find("Cannot load data into RichEdit"),
              std::string::npos);
    ExceptionHandler->ErrorLogName.clear();
}

TEST_F(MessageViewTest, ExplanationsReplaceTheMessage) {
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.PlainBody = "Some text";
    // The attachment makes the button show for the message itself, so its being hidden later is
    // the work of the explanation.
    model.AddAttachment("a.txt", "text/plain", "x");
    Show(model);
    View->ShowNotAvailable();
    EXPECT_EQ(View->ActiveView(), View->ErrorView());
    EXPECT_FALSE(View->TextView()->Control()->isVisible());
    EXPECT_EQ(View->Header()->Message(), nullptr);
    EXPECT_FALSE(Button->isVisible());
    std::string text = ShownText();
    // With position 0 rfind can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("\n*** The message content of the highlighted message is not currently available. \n\n", 0),
              0u);
    Screenshot(Window, "MessageView-NotAvailable");
    View->ShowWaitingToBeSent();
    EXPECT_EQ(ShownText().rfind("\nThis message is waiting to be sent.", 0), 0u);
    // The error view takes typing.
    EXPECT_FALSE(ActiveEdit().isReadOnly());
    Show(model);
    EXPECT_EQ(View->ActiveView(), View->TextView());
}

TEST_F(MessageViewTest, FixedPitchTogglesBackAndClearEmptiesTheStatus) {
    std::string family = View->TextView()->Control()->font().family().toStdString();
    View->ToggleFixedPitchFont();
    EXPECT_TRUE(Configuration->UIStateFixedFont->GetAsBoolean());
    EXPECT_EQ(View->TextView()->Control()->font().family().toStdString(), "Courier New");
    View->ToggleFixedPitchFont();
    EXPECT_FALSE(Configuration->UIStateFixedFont->GetAsBoolean());
    EXPECT_EQ(View->TextView()->Control()->font().family().toStdString(), family);
    View->Clear();
    EXPECT_EQ(Status.Last(), kMdoEmptyStatusText);
}

TEST_F(MessageViewTest, HostileHtmlShowsWithoutCrashOrEndlessLayout) {
    auto repeat = [](const std::string& piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += piece;
        return text;
    };
    // The loop adds paragraphs of 63 bytes, so 8.7 million bytes take about 138,000 of them.
    std::string flat = "<html><body>";
    while (flat.size() < 8'700'000) flat += "<p>A paragraph of a very long mail, <b>bold</b> and plain.</p>\n";
    flat += "<p>The last line</p></body></html>";
    const std::pair<const char*, std::string> cases[] = {
        // Deep enough to overflow the stack in the layout of nested tables.
        {"3000 nested tables", repeat("<table><tr><td>", 3000) + "inner text" + repeat("</td></tr></table>", 3000)},
        // Each level would multiply the layout time.
        {"50 unclosed tables", repeat("<table><tr><td>x", 50) + "inner text"},
        {"3000 nested divisions", repeat("<div><blockquote>", 3000) + "inner text"},
        {"8.7 MB flat", flat},
    };
    for (const auto& [name, html] : cases) {
        SCOPED_TRACE(name);
        TFixtureMessage& model = Driver.AddMessage("Inbox");
        model.HtmlBody = html;
        Show(model);
        EXPECT_TRUE(View->IsHtmlViewActive());
        std::string text = ShownText();
        // Separates the flat mail from the nested ones, the largest of which has 3000 times 33
        // bytes of tags, about 99 KB.
        if (html.size() < 1'000'000) {
            // Markup this heavy shows its first part; what is shown is text, never a tag.
            EXPECT_TRUE(text.find("inner text") != std::string::npos || View->HtmlView()->Cut);
            // Would find the start of a table, tr or td tag that was left in the text where the
            // markup was cut.
            EXPECT_EQ(text.find("<t"), std::string::npos);
        } else {
            // The first part, and the way to the rest.
            EXPECT_EQ(text.rfind("A paragraph of a very long mail, bold and plain.", 0), 0u);
            EXPECT_EQ(text.find("The last line"), std::string::npos);
            EXPECT_TRUE(View->HtmlView()->Cut);
        }
        // The nested cases may be shown whole or cut, but a cut body must carry the note with its
        // link.
        if (View->HtmlView()->Cut) {
            EXPECT_NE(text.find("Show the whole message"), std::string::npos);
        }
        Screenshot(Window, std::string("MessageView-Hostile-") + name);
    }
}

TEST_F(MessageViewTest, ACutBodyShowsWholeOnItsLink) {
    TRecordedShell shell;
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    // Text deep in tables weighs more: these 20 KB pass the limit.
    std::string html;
    // The four tables are left open, so all 1000 lines and the closing words lie four tables deep.
    for (int i = 0; i < 4; ++i) html += "<table border=1><tr><td>";
    for (int i = 0; i < 1000; ++i) html += "Line " + std::to_string(i) + " of the report.<br>";
    model.HtmlBody = html + "The end.";
    Show(model);
    ASSERT_TRUE(View->HtmlView()->Cut);
    EXPECT_EQ(ShownText().find("The end."), std::string::npos);
    Screenshot(Window, "MessageView-CutBody");
    // The link makes the view lay out the body again after the click returns, hence the wait. It
    // is the view's own link and no address to open, so the shell stays unused.
    Click("Show the whole message");
    ASSERT_TRUE(WaitForShown(*View->HtmlView()->Viewer));
    EXPECT_FALSE(View->HtmlView()->Cut);
    EXPECT_NE(ShownText().find("The end."), std::string::npos);
    EXPECT_TRUE(shell.Opened.empty());
}

// A newsletter of 2002 as it came: a head left open before the body, with a style sheet linked
// from the web, then a column of layout tables three deep with each story's text in the innermost
// cell, and pictures from the web.
static std::string Newsletter(int stories) {
    // The sentence has 78 characters, so it is added nine times and the text of each story has
    // 702.
    std::string story;
    while (story.size() < 700)
        story += "The portable of choice for truly demanding users just became a better choice. ";
    std::string html =
        "<html>\n<head>\n<title>eNews : November 2002</title>\n"
        "<link rel=\"stylesheet\" href=\"http://news.example/style.css\" type=\"text/css\">\n"
        "<style type=\"text/css\">\n<!--\n"
        "a:link { font-size: 9px; color: #0066FF }\n-->\n</style>\n<BODY BGCOLOR=\"#ffffff\" LEFTMARGIN=\"0\">\n"
        "<table width=\"598\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" align=\"center\">\n"
        "<tr><td><img src=\"http://news.example/cap.jpg\" width=\"598\" height=\"92\"></td>\n";
    // The number goes into the title picture's name and the text, so a test can tell whether the
    // first story or the last one is shown.
    for (int i = 0; i < stories; ++i) {
        std::string n = std::to_string(i + 1);
        html +=
            "<tr><td><table width=\"596\" border=\"0\"><tr><td width=\"13\"><img src=\"http://news.example/s.gif\" "
            "width=\"13\" height=\"1\"></td><td width=\"420\" valign=\"top\"><table width=\"420\"><tr><td><img "
            "src=\"http://news.example/title" +
            n + ".gif\" width=\"420\" height=\"32\"></td></tr><tr><td><font size=\"1\" face=\"Arial\">Story " + n +
            ". " + story + "</font></td></tr></table></td></tr></table></td></tr>\n";
    }
    return html + "<tr><td>The end of the newsletter.</td></tr></table>\n</body>\n</html>\n";
}

TEST_F(MessageViewTest, ALongNewsletterShowsItsFirstStoriesAndThenTheWholeMessage) {
    TRecordedShell shell;
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    // 40 stories make about 28 KB of story text, which three tables deep is enough to have the
    // body cut.
    model.HtmlBody = Newsletter(40);
    Show(model);
    ASSERT_TRUE(View->HtmlView()->Cut);
    std::string text = ShownText();
    EXPECT_NE(text.find("Story 1. The portable of choice"), std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.find("The end of the newsletter."), std::string::npos);
    Screenshot(Window, "MessageView-NewsletterCut");
    Hover("Show the whole message");
    EXPECT_EQ(Status.Last(), kMdoEmptyStatusText) << "the note's link is not a target to show";
    Click("Show the whole message");
    ASSERT_TRUE(WaitForShown(*View->HtmlView()->Viewer));
    EXPECT_FALSE(View->HtmlView()->Cut);
    text = ShownText();
    EXPECT_NE(text.find("Story 1. The portable of choice"), std::string::npos) << text.substr(0, 300);
    EXPECT_NE(text.find("Story 40. The portable"), std::string::npos);
    EXPECT_NE(text.find("The end of the newsletter."), std::string::npos);
    EXPECT_TRUE(shell.Opened.empty());
    Screenshot(Window, "MessageView-NewsletterWhole");
}

TEST_F(MessageViewTest, ANewSelectionDropsThePendingPreview) {
    // Bodies being parsed, and bodies large enough to be still read from the store in slices.
    for (size_t size : {400'000, 3'000'000}) {
        SCOPED_TRACE(size);
        TFixtureMessage& first = Driver.AddMessage("Inbox");
        std::string big = "<body>";
        while (big.size() < size) big += "<p>first message</p>";
        first.HtmlBody = big;
        TFixtureMessage& second = Driver.AddMessage("Inbox");
        second.HtmlBody = "<p>second message</p>";
        // Loaded by hand, as Show would wait until the first message is shown and nothing would be
        // pending.
        auto one = Driver.GetMessage(Driver.StoreEntryId, first.EntryId);
        View->ShowMessage(&Driver, one.get(), &Context);
        int shown = 0;
        // Connected while the first body is still pending, so a late finish of it would count as a
        // second signal.
        auto counting = QObject::connect(View->HtmlView()->Viewer, &TMdoHtmlViewer::Shown, [&shown] { ++shown; });
        Show(second);
        // The first message may go as soon as the next one is asked for.
        one.reset();
        // A result still queued for the dropped message would arrive now and replace the text.
        ProcessEvents();
        EXPECT_EQ(ShownText(), "second message");
        EXPECT_EQ(shown, 1);
        // The lambda holds a reference to this round's counter, which ends with the round.
        QObject::disconnect(counting);
    }
}

TEST_F(MessageViewTest, ClearStopsTheReadOfALargeBody) {
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    std::string big = "<body>";
    while (big.size() < 3'000'000) big += "<p>large message</p>";
    model.HtmlBody = big;
    auto message = Driver.GetMessage(Driver.StoreEntryId, model.EntryId);
    int shown = 0;
    QObject::connect(View->HtmlView()->Viewer, &TMdoHtmlViewer::Shown, [&shown] { ++shown; });
    // Shown directly, without the wait in Show, so that Clear comes while the body is still being
    // read.
    View->ShowMessage(&Driver, message.get(), &Context);
    View->Clear();
    // The message is gone before events run again, so a slice read after Clear would touch a
    // destroyed object.
    message.reset();
    ProcessEvents();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(ShownText(), "");
}

TEST_F(MessageViewTest, AMessageWhosePreviewDidNotFinishIsNotShownAtStartOnce) {
    TFixtureMessage& model = Driver.AddMessage("Inbox");
    model.HtmlBody = "<p>Hello</p>";
    // The pending message is remembered as the hex digits of its entry id, the same form the view
    // is seen to store further down.
    std::string hex = HexDump(model.EntryId.data(), model.EntryId.size());
    // The last run ended while it showed this message.
    Configuration->UIStatePreviewPending->SetAsString(hex);
    Configuration->UIStatePreviewPending->Save();
    // Has to run after the setting is filled and before the first message is shown, since the
    // refusal in the next call depends on it.
    View->GuardAgainstFailedPreview();
    Show(model);
    EXPECT_EQ(View->ActiveView(), View->ErrorView());
    EXPECT_NE(ShownText().find("not previewed at start"), std::string::npos);
    // Emptied by the refusal, so the same message is held back one time only.
    EXPECT_EQ(Configuration->UIStatePreviewPending->GetAsString(), "");
    // Asked for again, it shows; it is remembered until its document is laid out.
    Message = Driver.GetMessage(Driver.StoreEntryId, model.EntryId);
    // Called directly so that the setting can be read between the start of the preview and its
    // end. Show would return after it was emptied.
    View->ShowMessage(&Driver, Message.get(), &Context);
    EXPECT_EQ(Configuration->UIStatePreviewPending->GetAsString(), hex);
    ASSERT_TRUE(WaitForShown(*View->HtmlView()->Viewer));
    EXPECT_EQ(Configuration->UIStatePreviewPending->GetAsString(), "");
    EXPECT_EQ(ShownText(), "Hello");
}
