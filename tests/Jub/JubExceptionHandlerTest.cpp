/*
 * Tests how exceptions become message texts, boxes and log entries. The global ExceptionHandler
 * treats expected errors as plain warnings, logged only on request, while unexpected ones get a
 * caption ending in Exception and are logged regardless. The fixture points the handler at a log
 * in a temporary folder, and the tests read the boxes back from the headless notifier. Handler,
 * title and formats are global, so SetUp sets them anew for each test.
 */
#include "JubExceptionHandler.h"
#include "JubExceptions.h"
#include "JubGlobal.h"

#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include "WinNotifier.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// The two test types stand on either side of the split: a descendant of EJubException counts as
// unexpected, a descendant of EJubError as expected.
RTL_DECLARE_EXCEPTION(ETestDataError, EJubException);
RTL_DECLARE_EXCEPTION(ETestUserError, EJubError);

// The module that raises is this test program, whatever its name.
std::string ProgramName() { return Rtl::ChangeFileExt(Rtl::ExtractFileName(Rtl::ProgramFileName()), ""); }

class ExceptionHandlerTest : public testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        SetApplicationTitle("Pelmara");
        Win::HeadlessNotifier().Clear();
        std::string dir = TestSupport::MakeTempDir("errorlog");
        // One test switches this on, and the handler outlives the tests.
        ExceptionHandler->LogErrors = false;
        ExceptionHandler->ErrorLogName = dir + "Error.log";
        ExceptionHandler->ErrorLogBackupName = dir + "Error.OLD";
        Rtl::TFormatSettings fs;
        // Fixed formats, so that the date and time at the head of a log entry can be matched
        // literally.
        fs.ShortDateFormat = "yyyy-mm-dd";
        fs.LongTimeFormat = "hh:nn:ss";
        Rtl::SetFormatSettings(fs);
    }
    // Undoes the manual clock that one of the tests sets.
    void TearDown() override { Rtl::UseSystemClock(); }

    // A log that does not exist reads as empty, so tests can check that nothing was logged without
    // looking for the file first.
    std::string LogContents() const {
        return Rtl::FileExists(ExceptionHandler->ErrorLogName) ? Rtl::ReadFileText(ExceptionHandler->ErrorLogName)
                                                               : std::string();
    }
};

TEST(ExceptionTextTest, AddsOneFullStopOnlyWhereMissing) {
    EXPECT_EQ(GetExceptionText(nullptr), "");
    ETestUserError bare("Disk full");
    ETestUserError stopped("Disk full.");
    ETestUserError empty("");
    EXPECT_EQ(GetExceptionText(&bare), "Disk full.");
    EXPECT_EQ(GetExceptionText(&stopped), "Disk full.");
    // An empty message stays empty and does not become a lone full stop.
    EXPECT_EQ(GetExceptionText(&empty), "");
}

TEST(ExceptionTextTest, ExpectedErrorsAreTheUserErrorsAndExactAutomationErrors) {
    // EOleException counts as expected only by its exact type, so a class derived from it does
    // not, whereas classes derived from EJubError do.
    RTL_DECLARE_EXCEPTION(EDerivedOle, Rtl::EOleException);
    EXPECT_TRUE(IsExpectedError(ETestUserError("x")));
    EXPECT_TRUE(IsExpectedError(EJubError("x")));
    EXPECT_TRUE(IsExpectedError(Rtl::EOleException("x")));
    EXPECT_FALSE(IsExpectedError(EDerivedOle("x")));
    EXPECT_FALSE(IsExpectedError(ETestDataError("x")));
    EXPECT_FALSE(IsExpectedError(Rtl::EAccessViolation("x")));
    EXPECT_FALSE(IsExpectedError(std::runtime_error("x")));
}

TEST(ExceptionTextTest, ShortAndDetailedForms) {
    ETestUserError expected("Folder missing");
    Rtl::EAccessViolation unexpected("Access violation at address 0");
    // The number is a buffer size that includes one place for the terminator, which is why size 5
    // further down gives the four characters "Fold".
    EXPECT_EQ(FormatExceptionMessage(expected, 1024, false), "Folder missing.");
    // An unexpected error names its class, module and address even in the short form, after a
    // blank line. The detailed form below uses a single line break instead.
    std::regex shortUnexpected("Access violation at address 0\\.\r\n\r\nEAccessViolation in [^ ]+ at [0-9A-F]{8,}\\.");
    EXPECT_TRUE(std::regex_match(FormatExceptionMessage(unexpected, 1024, false), shortUnexpected))
        << FormatExceptionMessage(unexpected, 1024, false);
    std::regex detailed("Folder missing\\.\r\nETestUserError in [^ ]+ at [0-9A-F]{8,}\\.");
    EXPECT_TRUE(std::regex_match(FormatExceptionMessage(expected, 1024, true), detailed));
    // The module is the file that holds the raise address: this test program.
    std::string module;
    uint64_t offset = 0;
    // The exception was built but not thrown, so its address must be known from its construction.
    // The zero in offset shows whether the call filled it in.
    GetExceptionModule(unexpected, module, offset);
    EXPECT_EQ(module, ProgramName());
    EXPECT_NE(offset, 0u);
    // The buffer size bounds the text.
    EXPECT_EQ(FormatExceptionMessage(expected, 5, false), "Fold");
}

TEST_F(ExceptionHandlerTest, ExpectedErrorShowsBareMessageAndIsNotLogged) {
    ExceptionHandler->HandleException(nullptr, ETestUserError("The requested folder was not found."));
    auto shown = Win::HeadlessNotifier().Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Pelmara");
    EXPECT_EQ(shown[0].Text, "The requested folder was not found.");
    EXPECT_EQ(shown[0].Flags, Win::MB_OK | Win::MB_ICONWARNING | Win::MB_TASKMODAL);
    EXPECT_EQ(LogContents(), "");

    // With this switch on, even an expected error is logged, in the detailed form and indented by
    // three spaces.
    ExceptionHandler->LogErrors = true;
    ExceptionHandler->HandleException(nullptr, ETestUserError("Logged now"));
    EXPECT_NE(LogContents().find("   Logged now.\r\n   ETestUserError in "), std::string::npos);
}

TEST_F(ExceptionHandlerTest, UnexpectedErrorIsCaptionedAsExceptionAndAlwaysLogged) {
    // The clock is set in UTC while the log shows local time. Converting from local time here
    // makes the entry read 09:30:05 in any time zone.
    Rtl::SetManualClock(Rtl::LocalToUtc(Rtl::EncodeDate(2026, 12, 15) + Rtl::EncodeTime(9, 30, 5, 0)));
    // The line break inside the message matters: the log must indent both lines, not just the
    // first.
    ExceptionHandler->HandleException(nullptr, Rtl::EAccessViolation("Access violation\r\nat address 0"));
    auto shown = Win::HeadlessNotifier().Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Pelmara Exception");
    std::regex entry(
        "\r\n2026-12-15 09:30:05\r\n   Access violation\r\n   at address 0\\.\r\n"
        "   EAccessViolation in " +
        ProgramName() + " at [0-9A-F]{8,}\\.\r\n");
    EXPECT_TRUE(std::regex_match(LogContents(), entry)) << LogContents();
}

TEST_F(ExceptionHandlerTest, CaptionIsCutTo64Characters) {
    // The 70 letters and " Exception" would make 80 characters. The cut at 64 therefore removes
    // the whole suffix and six letters of the title.
    SetApplicationTitle(std::string(70, 'T'));
    ExceptionHandler->HandleException(nullptr, ETestDataError("x"));
    EXPECT_EQ(Win::HeadlessNotifier().Messages().at(0).Caption, std::string(64, 'T'));
}

TEST_F(ExceptionHandlerTest, ErrorLogRotatesAfterTheEntryThatPassesTheLimit) {
    // A log just under the limit: the next entry passes 10000 bytes and the log becomes the backup.
    std::string nearlyFull(9990, 'x');
    Rtl::WriteFileAtomic(ExceptionHandler->ErrorLogName, nearlyFull);
    // The entry's text line alone adds 19 bytes to the 9990, which makes 10009 and passes the
    // limit. The entry is written before the log is moved, so the backup holds the old text and
    // this entry together.
    ExceptionHandler->LogText("one more entry");
    EXPECT_FALSE(Rtl::FileExists(ExceptionHandler->ErrorLogName));
    std::string backup = Rtl::ReadFileText(ExceptionHandler->ErrorLogBackupName);
    EXPECT_EQ(backup.substr(0, nearlyFull.size()), nearlyFull);
    EXPECT_NE(backup.find("   one more entry\r\n"), std::string::npos);

    ExceptionHandler->LogText("fresh start");
    std::string fresh = LogContents();
    // An entry starts with a line break, so finding one at the very front shows that the new log
    // has nothing before it.
    EXPECT_EQ(fresh.substr(0, 2), "\r\n");
    EXPECT_NE(fresh.find("   fresh start\r\n"), std::string::npos);
    EXPECT_LT(fresh.size(), 100u);
}

TEST_F(ExceptionHandlerTest, CurrentExceptionIsLoggedWhateverItsTypeAndShownNever) {
    // Throws a copy of its argument and logs from inside the catch block, where a current
    // exception exists. Being generic, it can throw a plain int as well as the exception classes.
    auto logCurrent = [](auto thrown, bool force) {
        try {
            throw thrown;
        } catch (...) {
            ExceptionHandler->LogCurrentException(force);
        }
    };
    logCurrent(ETestUserError("expected, unforced"), false);
    EXPECT_EQ(LogContents(), "");
    logCurrent(ETestUserError("expected, forced"), true);
    logCurrent(ETestDataError("unexpected"), false);
    // An int carries no message, so it is logged as an unknown exception, and without being
    // forced.
    logCurrent(42, false);
    const std::string logged = LogContents();
    for (const char* text : {"   expected, forced.\r\n", "   unexpected.\r\n", "   Unknown exception.\r\n"})
        EXPECT_NE(logged.find(text), std::string::npos) << text << " in " << logged;
    EXPECT_TRUE(Win::HeadlessNotifier().Messages().empty());
}

TEST_F(ExceptionHandlerTest, HandlerSwallowsFailuresAndUnknownThrows) {
    // The folder does not exist, so writing the log fails. That failure must stay inside the
    // handler, both when logging directly and when the log is only one part of handling an
    // unexpected error.
    ExceptionHandler->ErrorLogName = "/nonexistent-folder/Error.log";
    EXPECT_NO_THROW(ExceptionHandler->LogText("lost"));
    EXPECT_NO_THROW(ExceptionHandler->HandleException(nullptr, ETestDataError("x")));
    try {
        throw 42;
    } catch (...) {
        EXPECT_NO_THROW(ExceptionHandler->HandleCurrentException());
    }
    // HandleException above has already shown a box, so the one for the thrown int is the last.
    EXPECT_EQ(Win::HeadlessNotifier().Messages().back().Caption, "Pelmara Exception");
}

}  // namespace
