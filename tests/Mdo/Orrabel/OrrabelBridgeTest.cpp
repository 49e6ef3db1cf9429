// The error record and its report, and the release exports.

#include "OrrabelTestSupport.h"

#include "MapiDefs.h"
#include "MapiMemory.h"
#include "OrrabelState.h"

using namespace Mapi;
using namespace OrrabelTest;

namespace {

// Splits a report into its location, text and code.
struct TErrorReport {
    std::string Location, Text, Code;
};

// The marks include the blank before each line break, so the fields come out without it: " \nError
// Text: B \nError Code: C" gives "B" and "C". The first match of each mark counts, so a message
// must not contain one itself.
TErrorReport Parse(const std::string& report) {
    const std::string loc = "\n\nError Loc: ", text = " \nError Text: ", code = " \nError Code: ";
    TErrorReport parsed;
    EXPECT_EQ(report.rfind(loc, 0), 0u) << report;
    size_t textAt = report.find(text), codeAt = report.find(code);
    EXPECT_NE(textAt, std::string::npos);
    EXPECT_NE(codeAt, std::string::npos);
    parsed.Location = report.substr(loc.size(), textAt - loc.size());
    parsed.Text = report.substr(textAt + text.size(), codeAt - textAt - text.size());
    parsed.Code = report.substr(codeAt + code.size());
    return parsed;
}

class ErrorReportTest : public ::testing::Test {
protected:
    // The error record outlives a test, so it is cleared here; otherwise the test that expects an
    // empty report would depend on the order of running.
    void TearDown() override { Orrabel::ClearBridgeError(); }
};

TEST_F(ErrorReportTest, NothingRecordedGivesAnEmptyReport) {
    // Buffer and length start with leftovers to show that both are overwritten even when there is
    // nothing to report.
    char buffer[64] = "old";
    int32_t length = 7;
    OrrabelGetLastError(buffer, sizeof buffer, &length);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ErrorReportTest, FieldsFollowTheCodeOrTheMessage) {
    struct TCase {
        const char* Message;
        int32_t Code;
        const char* Text;
        const char* CodeText;
    };
    // A code of 0 reports the message; any other code ignores it and takes the system text, or
    // "none" if there is none. The code splits into facility and low 16 bits: 0x8004010F is ITF
    // and 0x10F = 271, 0x80070057 is WIN32 and 0x57 = 87. A number of 0 is left out, and an
    // unnamed facility such as 0xFF shows as N/A.
    const TCase cases[] = {
        {"Table is empty", 0, "Table is empty", "none"},
        {"ignored", MAPI_E_NOT_FOUND, "none", "Facility ITF, Error Num 271"},
        {"ignored", E_INVALIDARG, "The parameter is incorrect.", "Facility WIN32, Error Num 87"},
        {"", static_cast<int32_t>(0x80040000), "none", "Facility ITF"},
        {"", static_cast<int32_t>(0x80FF0001), "none", "Facility N/A, Error Num 1"},
    };
    for (const TCase& c : cases) {
        // Each round replaces the record of the one before. The location names this test file, so
        // the macro takes it from the place where it is used.
        ORRABEL_RECORD(c.Message, c.Code);
        TErrorReport report = Parse(LastReport());
        EXPECT_EQ(report.Text, c.Text) << c.Code;
        EXPECT_EQ(report.Code, c.CodeText) << c.Code;
        EXPECT_NE(report.Location.find("Mdo/Orrabel/OrrabelBridgeTest.cpp#"), std::string::npos) << report.Location;
    }
}

TEST_F(ErrorReportTest, RecordIsStickyAndCutToTheBuffer) {
    ORRABEL_RECORD("first failure", 0);
    std::string full = LastReport();
    // A successful call records nothing; reading the report does not clear it.
    ASSERT_EQ(OrrabelGetClientOutlookVersion() >= 0, true);
    EXPECT_EQ(LastReport(), full);
    // Ten bytes hold nine characters and the terminator, and the returned length counts only the
    // nine.
    char small[10];
    int32_t length = 0;
    OrrabelGetLastError(small, sizeof small, &length);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(std::string(small), full.substr(0, 9));
}

TEST_F(ErrorReportTest, LongMessagesKeep255Characters) {
    // The temporary string is gone before the report is read, so the record must hold its own
    // copy, here cut from 400 to 255 characters.
    ORRABEL_RECORD(std::string(400, 'x').c_str(), 0);
    EXPECT_EQ(Parse(LastReport()).Text, std::string(255, 'x'));
}

TEST(ReleaseTest, NullHandlesAreAccepted) {
    OrrabelReleaseTable(nullptr);
    OrrabelReleaseFolder(nullptr);
    OrrabelReleaseAttach(nullptr);
    OrrabelReleaseStream(nullptr);
    OrrabelReleaseMsg(nullptr);
    OrrabelReleaseResult(nullptr);
    OrrabelFolderPropsRelease(nullptr, nullptr);
    OrrabelMsgPropsRelease(nullptr, nullptr);
    // Unlike the calls above, this one treats null as an error and records it, so the test has to
    // clear the record itself, having no fixture to do so.
    EXPECT_EQ(OrrabelMsgStoreRelease(nullptr), -1);
    EXPECT_NE(LastReport().find("Msg Store not defined"), std::string::npos);
    Orrabel::ClearBridgeError();
}

TEST(ReleaseTest, RowSetsAndPropertyArraysAreFreed) {
    size_t before = MapiLiveBufferCount();
    LPSRowSet rows = nullptr;
    ASSERT_EQ(MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(1)), reinterpret_cast<void**>(&rows)), S_OK);
    // The counts tell the release how far to walk: without cRows the property array of the row
    // would not be reached and would stay allocated.
    rows->cRows = 1;
    ASSERT_EQ(MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<void**>(&rows->aRow[0].lpProps)), S_OK);
    rows->aRow[0].cValues = 1;
    LPSPropValue props = nullptr;
    ASSERT_EQ(MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<void**>(&props)), S_OK);
    // Three buffers are live at this point. This call has to free two, the row's property array
    // and the row set itself, and the next frees the third although its message is null; a missed
    // one would leave the count above its start.
    OrrabelReleaseResult(rows);
    OrrabelMsgPropsRelease(nullptr, props);
    EXPECT_EQ(MapiLiveBufferCount(), before);
}

}  // namespace
