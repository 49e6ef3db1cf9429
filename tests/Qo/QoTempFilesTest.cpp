/*
 * Covers how outside names become files in the private temporary folder, how a free name is
 * chosen, and how a toucher creates files and removes them again. The tests work on the real
 * folder, so they first delete or create the files that their expected names depend on.
 */
#include "QoConfiguration.h"
#include "QoTempFiles.h"

#include "RtlFiles.h"
#include "RtlText.h"
#include "WinFolders.h"
#include "WinRegistry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Temp(const std::string& name) { return Rtl::IncludeTrailingPathDelimiter(Win::PrivateTempFolder()) + name; }

// Creates an empty file, which makes its name count as taken.
void Touch(const std::string& path) { Rtl::WriteFileAtomic(path, ""); }

}  // namespace

TEST(TempFilesTest, MakeTempFileNameFindsAFreeName) {
    // A file left by an earlier run would turn the expected name into report_1.doc.
    Rtl::DeleteFile(Temp("report.doc"));
    EXPECT_EQ(MakeTempFileName("C:\\Mail\\report.doc", false), Temp("report.doc"));
    Touch(Temp("report.doc"));
    Touch(Temp("report_1.doc"));
    // With report.doc and report_1.doc present the counter goes on to 2, and it is placed before
    // the extension.
    EXPECT_EQ(MakeTempFileName("/x/report.doc", false), Temp("report_2.doc"));
    // Passing true returns the plain name although the file exists at this point.
    EXPECT_EQ(MakeTempFileName("report.doc", true), Temp("report.doc"));
    // An empty name falls back to Attach.tmp, which is then numbered like other names.
    Rtl::DeleteFile(Temp("Attach.tmp"));
    EXPECT_EQ(MakeTempFileName("", false), Temp("Attach.tmp"));
    Touch(Temp("Attach.tmp"));
    EXPECT_EQ(MakeTempFileName("", false), Temp("Attach_1.tmp"));
    // Names from outside stay inside the temporary folder.
    for (const char* name : {"..", "../../etc/passwd", "a\nb.txt", "dir\\..\\x"}) {
        std::string path = MakeTempFileName(name, true);
        EXPECT_EQ(Rtl::ExtractFilePath(path), Rtl::IncludeTrailingPathDelimiter(Win::PrivateTempFolder())) << name;
        EXPECT_TRUE(Rtl::IsSafeFileName(Rtl::ExtractFileName(path))) << name;
    }
}

TEST(TempFilesTest, NamesFitTheFileSystemAndLoseTrailingDots) {
    // 144 Cyrillic letters are 288 bytes: more than a name holds, fewer characters than the limit.
    std::string cyrillic;
    // The letter takes two bytes in UTF-8. The third name's leading "a" shifts the letters by one
    // byte, so the cut is tried at both odd and even letter boundaries.
    for (int i = 0; i < 144; ++i) cyrillic += "\u0416";
    std::vector<std::string> made;
    for (const std::string& original : {cyrillic + ".pdf", cyrillic, "a" + cyrillic + ".pdf"}) {
        SCOPED_TRACE(original);
        std::string part = SafeFilePart(original);
        EXPECT_LE(part.size(), 255u);
        EXPECT_TRUE(Rtl::IsValidUtf8(part));
        // Together with the upper limit this allows 251 to 255 bytes: the name is shortened to
        // fit, but by no more than a few bytes beyond what is needed.
        EXPECT_GT(part.size(), 250u);
        if (original.ends_with(".pdf")) {
            EXPECT_TRUE(part.ends_with(".pdf"));
        }
        // The file can be made, and so can the next free name beside it.
        for (int n = 0; n < 2; ++n) {
            // The first pass creates the file, so the second has to return a numbered name, and
            // that suffix must fit into the 255 bytes as well.
            std::string path = MakeTempFileName(original, false);
            EXPECT_LE(Rtl::ExtractFileName(path).size(), 255u);
            // O_EXCL makes the call fail when the name exists, so success proves that the returned
            // name was free.
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0) << path;
            ::close(fd);
            made.push_back(path);
        }
    }
    for (const std::string& path : made) Rtl::DeleteFile(path);
    // Trailing dots and spaces are removed in any mixture, and both kinds of slash end the folder
    // part. A name made up only of dots leaves an empty string.
    EXPECT_EQ(SafeFilePart("x.desktop."), "x.desktop");
    EXPECT_EQ(SafeFilePart("x.desktop . . "), "x.desktop");
    EXPECT_EQ(SafeFilePart("/home/u/.config/autostart/evil.desktop"), "evil.desktop");
    EXPECT_EQ(SafeFilePart("..\\..\\.bashrc"), ".bashrc");
    EXPECT_EQ(SafeFilePart("../.."), "");
}

TEST(TempFilesTest, ToucherMakesRecordsAndDeletes) {
    Win::TWinRegistry machine, user;
    TQoConfiguration configuration(machine, user);
    Rtl::DeleteFile(Temp("icon.pdf"));
    Touch(Temp("kept.txt"));
    std::string made, existing;
    {
        // The inner block ends the toucher's life before the last checks, because its destructor
        // deletes the files it recorded.
        TMdoFileToucher toucher(&configuration);
        made = toucher.CreateTempFile("icon.pdf");
        existing = toucher.CreateTempFile("kept.txt");
        EXPECT_EQ(made, Temp("icon.pdf"));
        // Unlike stat, lstat does not follow a symbolic link, so mode and size belong to the entry
        // itself.
        struct stat info {};
        ASSERT_EQ(::lstat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 0);
        // An existing file is neither recorded nor taken over.
        EXPECT_EQ(toucher.Files(), std::vector<std::string>{made});
        EXPECT_EQ(configuration.FirstTempFile(), made);
        EXPECT_EQ(configuration.NextTempFile(), "");
    }
    EXPECT_FALSE(Rtl::FileExists(made));
    EXPECT_TRUE(Rtl::FileExists(existing));
    int fd = OpenFileForRead(existing);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(OpenFileForRead(Temp("missing.file")), -1);
}
