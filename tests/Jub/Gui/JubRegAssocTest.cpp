/*
 * Follows a file name to its type name, its program, its icon and finally a started opener. The
 * opener tests put a small shell script into the global OpenDocumentProgram and restore the old
 * value afterwards. The script runs as a process of its own, so its effects arrive later: success
 * shows in a file that the script writes, failure in a message box caught by a notifier. Both
 * tests wait for that with a time limit.
 */
#include "GuiTestSupport.h"
#include "JubRegAssoc.h"

#include "RtlFiles.h"
#include "WinFolders.h"
#include "WinNotifier.h"
#include "TestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

TEST(RegAssocTest, CleaningACommandLine) {
    struct Case {
        const char* Command;
        const char* Program;
    };
    // Quotes keep a path with spaces whole. A hyphen inside a name, as in firefox-esr or
    // pdf-tools, does not start an option, while " --new-window" and " /dde" do. A placeholder is
    // cut only at the end, so "viewer %1 extra" comes back unchanged.
    const Case cases[] = {
        {"\"/opt/My Viewer/bin/view\" \"%1\"", "/opt/My Viewer/bin/view"},
        {"/usr/bin/firefox-esr %u", "/usr/bin/firefox-esr"},
        {"/opt/pdf-tools/bin/reader --new-window %F", "/opt/pdf-tools/bin/reader"},
        {"%systemroot%\\notepad.exe %1", "/notepad.exe"},
        {"C:\\Program Files\\Word\\winword.exe /dde", "C:\\Program Files\\Word\\winword.exe"},
        {"  viewer  ", "viewer"},
        {"viewer %1 extra", "viewer %1 extra"},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanAssociatedCommand(c.Command), c.Program) << c.Command;
    // The quotes go with the placeholder, but the space before it stays.
    EXPECT_EQ(StripArgPlaceholder("a b \"%1\""), "a b ");
    EXPECT_EQ(StripArgPlaceholder("a b"), "a b");
    // The variable is matched in capitals here and in small letters above; together with its
    // backslash it becomes a single slash.
    EXPECT_EQ(ExpandSystemRoot("%SYSTEMROOT%\\x"), "/x");
    EXPECT_EQ(ExpandSystemRoot("C:\\x"), "C:\\x");
    EXPECT_EQ(StripQuotes("\"x y\""), "x y");
}

TEST(RegAssocTest, FileTypesAndDefaultPrograms) {
    EXPECT_EQ(GetFileTypeName("pdf"), "PDF document");
    EXPECT_EQ(GetFileTypeName("zzunregistered"), "");
    EXPECT_EQ(GetFileTypeName(""), "");
    // A program file is its own program, and its extension is recognised in capitals too.
    EXPECT_EQ(GetAssociatedProgram("/x/setup.EXE"), "/x/setup.EXE");
    EXPECT_EQ(GetAssociatedProgram("a.zzunregistered"), "");
    // A default application of the user's own.
    std::string apps = Rtl::IncludeTrailingPathDelimiter(Win::AppDataFolder()) + "applications/";
    Rtl::ForceDirectories(apps);
    Rtl::WriteFileAtomic(apps + "test-viewer.desktop",
                         "[Desktop Entry]\nType=Application\nName=Viewer\nExec=\"/opt/test-viewer/bin/view\" %f\n");
    // The lookup has to pass over two wrong answers: other.desktop is only an added association,
    // and missing.desktop has no file behind it. The second default is then taken, and its Exec
    // line loses the quotes and the %f.
    Rtl::WriteFileAtomic(Rtl::IncludeTrailingPathDelimiter(Win::ConfigHome()) + "mimeapps.list",
                         "[Added Associations]\napplication/pdf=other.desktop\n"
                         "[Default Applications]\napplication/pdf=missing.desktop;test-viewer.desktop;\n");
    EXPECT_EQ(GetAssociatedProgram("report.pdf"), "/opt/test-viewer/bin/view");
    EXPECT_EQ(GetAppDataFolder(), Rtl::IncludeTrailingPathDelimiter(Win::AppDataFolder()));
}

TEST(RegAssocTest, IconOfAFileThatDoesNotExist) {
    // The file is not created, so the icon can come only from the name.
    std::string name = Rtl::IncludeTrailingPathDelimiter(Win::PrivateTempFolder()) + "never-made.pdf";
    QPixmap large, small;
    GetLargeFileIcon(name, large, Qt::white);
    GetSmallFileIcon(name, small, Qt::white);
    EXPECT_EQ(large.size(), QSize(32, 32));
    EXPECT_EQ(small.size(), QSize(16, 16));
    // Something is drawn over the background, and nothing was created on disk for it.
    QImage image = large.toImage();
    int drawn = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) drawn += image.pixelColor(x, y) != QColor(Qt::white);
    // More than 20 of the 1024 pixels must differ from white, so a blank pixmap fails.
    EXPECT_GT(drawn, 20);
    EXPECT_FALSE(Rtl::FileExists(name));
}

TEST(RegAssocTest, OpenInTempFolderStartsTheOpenerWithoutAShell) {
    std::string dir = TestSupport::MakeTempDir("opener");
    std::string record = dir + "record.txt";
    std::string script = dir + "opener";
    // The script records its working folder, then each argument on its own line. It writes under a
    // .tmp name and renames the file at the end, so the loop that waits for the record cannot find
    // it half written.
    Rtl::WriteFileAtomic(script, "#!/bin/sh\npwd > '" + record + ".tmp'\nprintf '%s\\n' \"$@\" >> '" + record +
                                     ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n");
    ::chmod(script.c_str(), 0755);
    std::string saved = OpenDocumentProgram;
    OpenDocumentProgram = script;
    // A shell in between would split this name at the spaces and the semicolon and expand $HOME
    // and the backquotes. Coming back unchanged as a single line proves that it travelled as one
    // argument.
    std::string tricky = "a file; rm -rf $HOME `x`.txt";
    EXPECT_TRUE(OpenInTempFolder(tricky));
    OpenDocumentProgram = saved;
    // Waits at most 500 times 10 milliseconds, about five seconds.
    for (int i = 0; i < 500 && !Rtl::FileExists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Rtl::TStringList lines = Rtl::ReadFileLines(record);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Rtl::ExcludeTrailingPathDelimiter(Win::PrivateTempFolder()));
    EXPECT_EQ(lines[1], tricky);
    OpenDocumentProgram = "/nonexistent/opener";
    // A program that cannot be started gives false at once. One that starts and then fails still
    // gives true, as the next test shows.
    EXPECT_FALSE(OpenInTempFolder("x"));
    OpenDocumentProgram = saved;
}

namespace {

// Hands the first message box to the test that waits for it.
class TAwaitedNotifier : public Win::TWinNotifier {
public:
    // May run on a different thread from Wait, so the message is stored under the lock. Later
    // boxes do not replace the first, but they too are answered with OK.
    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
        std::lock_guard lock(FLock);
        if (!FMessage) FMessage = Win::TRecordedMessage{text, caption, flags};
        FShown.notify_all();
        return Win::IDOK;
    }
    // The predicate also covers a box that came before the wait began, and wakeups without a
    // message. After 20 seconds the result is empty, so a missing report fails the test instead of
    // hanging it.
    std::optional<Win::TRecordedMessage> Wait() {
        std::unique_lock lock(FLock);
        FShown.wait_for(lock, std::chrono::seconds(20), [&] { return FMessage.has_value(); });
        return FMessage;
    }

private:
    std::mutex FLock;
    std::condition_variable FShown;
    std::optional<Win::TRecordedMessage> FMessage;
};

TEST(RegAssocTest, AnOpenerThatFailsIsReportedWithTheFileAndWhy) {
    std::string dir = TestSupport::MakeTempDir("failing-opener");
    std::string script = dir + "opener";
    Rtl::WriteFileAtomic(script, "#!/bin/sh\nexit 3\n");
    ::chmod(script.c_str(), 0755);
    TAwaitedNotifier notifier;
    Win::TWinNotifier* previous = Win::SetNotifier(&notifier);
    std::string saved = OpenDocumentProgram;
    OpenDocumentProgram = script;
    // True means only that the opener was started; its exit code 3 becomes known later, through
    // the notifier.
    EXPECT_TRUE(OpenInTempFolder("/tmp/private/report.odt"));
    std::optional<Win::TRecordedMessage> shown = notifier.Wait();
    // Both globals are put back before the first ASSERT. That check can leave the test early, and
    // the notifier is a local object that must not stay installed after its end.
    OpenDocumentProgram = saved;
    Win::SetNotifier(previous);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->Text,
              "\"report.odt\" could not be opened: opener ended with exit code 3 (no program for this kind of file was "
              "found).");
    EXPECT_EQ(shown->Flags & Win::MB_ICONMASK, Win::MB_ICONERROR);
    // Other endings of the opener.
    EXPECT_EQ(OpenerFailureText("/usr/bin/xdg-open", "a.pdf", 9),
              "\"a.pdf\" could not be opened: xdg-open was stopped by signal 9.");
    // The last argument is a wait status: a signal sits in the low bits and the exit code in the
    // byte above. So 9 means signal 9, and 7 << 8, which is 1792, means exit code 7. Code 7 gets
    // no explanation in brackets, unlike 3 and 4.
    EXPECT_EQ(OpenerFailureText("/usr/bin/xdg-open", "a.pdf", 7 << 8),
              "\"a.pdf\" could not be opened: xdg-open ended with exit code 7.");
    // A link is named as it stands, not by its empty last step.
    EXPECT_EQ(OpenerFailureText("/usr/bin/xdg-open", "http://www.example.com/live/", 4 << 8),
              "\"http://www.example.com/live/\" could not be opened: xdg-open ended with exit code 4 (the program for "
              "this kind of file failed).");
}

}  // namespace
