// The help service over a help folder of the test's own: the page a context opens, the one help
// window, and links and pictures that never lead out of the folder.

#include "WinHelp.h"

#include "RtlFiles.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh help folder with a contents page and one topic. The help window is
// reached through Win::HelpBrowser and outlives the call that opens it, so it must be gone before
// the next test.
class WinHelpTest : public testing::Test {
protected:
    void SetUp() override {
        Root = TestSupport::MakeTempDir("help");
        Folder = Root + "Help/";
        Rtl::ForceDirectories(Folder);
        Rtl::WriteFileAtomic(
            Folder + "index.html",
            "<html><head><title>Contents</title></head><body><a href=\"12.html\">Views</a></body></html>");
        Rtl::WriteFileAtomic(Folder + "12.html",
                             "<html><head><title>Views</title></head><body>The views</body></html>");
        // Lies one level above the help folder, so "../secret.html" names a file that exists and
        // its refusal cannot come from a missing file.
        Rtl::WriteFileAtomic(Root + "secret.html", "<html><body>Outside</body></html>");
    }
    void TearDown() override {
        // Deleting the window deletes the browser inside it. A test that opened no window gets
        // null here.
        if (QTextBrowser* browser = Win::HelpBrowser()) delete browser->window();
    }
    // Needs an open help window, since the browser pointer is used unchecked.
    std::string Shown() const { return Win::HelpBrowser()->source().toLocalFile().toStdString(); }

    std::string Root, Folder;
};

TEST_F(WinHelpTest, AContextOpensItsOwnPageOrElseTheContents) {
    struct Case {
        int Context;
        const char* Page;
    } cases[] = {{12, "12.html"}, {0, "index.html"}, {25, "index.html"}, {-12, "index.html"}};
    // 25 has no page and falls back to the contents, as 0 does. The sign counts too: -12 does not
    // open 12.html.
    for (const Case& c : cases) EXPECT_EQ(Win::HelpPageFile(Folder, c.Context), Folder + c.Page) << c.Context;
    EXPECT_EQ(Win::HelpPageFile(Root + "Help//", 12), Folder + "12.html");

    // A folder without pages is no help at all: no window opens.
    const std::string empty = TestSupport::MakeTempDir("nohelp");
    // With no index.html to fall back on, the page name is empty and WinHelp returns false.
    EXPECT_EQ(Win::HelpPageFile(empty, 12), "");
    EXPECT_FALSE(Win::WinHelp(empty, 12));
    EXPECT_EQ(Win::HelpBrowser(), nullptr);
}

TEST_F(WinHelpTest, OneWindowShowsThePagesAndFollowsOnlyLinksBetweenThem) {
    ASSERT_TRUE(Win::WinHelp(Folder, 12));
    QTextBrowser* browser = Win::HelpBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->window()->isVisible());
    EXPECT_EQ(Shown(), Folder + "12.html");
    EXPECT_EQ(browser->window()->windowTitle(), "Views");
    ASSERT_TRUE(Win::WinHelp(Folder, 0));
    EXPECT_EQ(Win::HelpBrowser(), browser) << "the open window shows the next topic";
    EXPECT_EQ(Shown(), Folder + "index.html");

    // Emitting the signal takes the place of a mouse click. The address is relative, so it has to
    // be resolved against the help folder.
    emit browser->anchorClicked(QUrl("12.html"));
    EXPECT_EQ(Shown(), Folder + "12.html") << "a link to another page of the folder";
    // In turn: a way out through the parent folder, two absolute paths, two other schemes, and a
    // page that does not exist. The web address ends in the name of a real page, so comparing file
    // names alone would not do.
    for (const QString& link : {QString("../secret.html"), QString::fromStdString("file://" + Root + "secret.html"),
                                QString("file:///etc/passwd"), QString("http://example.com/12.html"),
                                QString("mailto:someone@example.com"), QString("missing.html")}) {
        emit browser->anchorClicked(QUrl(link));
        EXPECT_EQ(Shown(), Folder + "12.html") << link.toStdString();
    }
    // Pictures and style sheets load from the folder only.
    EXPECT_TRUE(browser->loadResource(QTextDocument::HtmlResource, QUrl("index.html")).isValid());
    // An invalid QVariant means that nothing was loaded.
    EXPECT_FALSE(browser->loadResource(QTextDocument::ImageResource, QUrl("../secret.html")).isValid());
    EXPECT_FALSE(browser->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/passwd")).isValid());
}

TEST_F(WinHelpTest, HelpAskedForInAModalDialogOpensAWindowTheDialogDoesNotBlock) {
    QDialog dialog;
    // A QPointer turns null when its object is deleted, so neither can dangle once the dialog has
    // closed.
    QPointer<QWidget> owner, window;
    // exec runs an event loop of its own and returns only when the dialog ends, so the request is
    // queued first and runs inside that loop. A modal dialog blocks input to windows that are not
    // its children, which is why the help window needs it as parent. reject then lets exec return.
    QTimer::singleShot(0, &dialog, [&] {
        ASSERT_TRUE(Win::WinHelp(Folder, 12));
        window = Win::HelpBrowser()->window();
        owner = window->parentWidget();
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(owner.data(), &dialog);
    // Help asked for after the dialog closed opens in a window of its own.
    ASSERT_TRUE(Win::WinHelp(Folder, 12));
    // A window owned by the closed dialog would be destroyed together with it.
    EXPECT_EQ(Win::HelpBrowser()->window()->parentWidget(), nullptr);
}

}  // namespace
