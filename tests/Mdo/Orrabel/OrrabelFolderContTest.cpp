// Folder contents rows and the summary record.

#include "OrrabelTestSupport.h"

#include "MapiTags.h"

using namespace Mapi;
using namespace OrrabelTest;

namespace {

// Fixture for the contents table calls. Tests leave the table and the fetched rows in FTable and
// FRows, and TearDown gives them back, rows before table, while the bridge is still running.
// OrrabelStop comes only after both releases.
class FolderContTest : public TBridgeTest {
protected:
    void SetUp() override {
        TBridgeTest::SetUp();
        Logon();
    }
    void TearDown() override {
        // Each handle is checked first because a test need not fill both. The batch test below
        // opens FTable but keeps its rows in a local variable, so FRows is still null here.
        if (FRows) OrrabelReleaseResult(FRows);
        if (FTable) OrrabelReleaseTable(FTable);
        OrrabelStop();
        TBridgeTest::TearDown();
    }
    // The summary of the only message of a folder.
    MsgSummaryParam Summary(const std::string& folder) {
        // Both handles stay in the fixture, so a test can go on reading FRows after this returns.
        // Call it once per test: a second call would overwrite the handles, and TearDown could no
        // longer release the first pair.
        EXPECT_EQ(OrrabelFolderContQuerySet(Folder(folder), &FTable), 0);
        // The result is the number of rows fetched, so a folder holding two messages would fail
        // here with 2.
        EXPECT_EQ(OrrabelFolderContQueryGetRow(FTable, &FRows), 1);
        MsgSummaryParam param{};
        EXPECT_EQ(OrrabelFolderContReadParam(FRows, 0, &param), 0) << LastReport();
        return param;
    }
    static TMapiValue Long(ULONG tag, int64_t value) { return TMapiValue::Long(tag, value); }

    IMAPITable* FTable = nullptr;
    SRowSet* FRows = nullptr;
};

void ExpectTime(const OrrabelSystemTime& time, int year, int month, int day, int hour, int minute, int second) {
    EXPECT_EQ(time.wYear, year);
    EXPECT_EQ(time.wMonth, month);
    EXPECT_EQ(time.wDay, day);
    EXPECT_EQ(time.wHour, hour);
    EXPECT_EQ(time.wMinute, minute);
    EXPECT_EQ(time.wSecond, second);
}

TEST_F(FolderContTest, ReceivedMessageWithoutOptionalValuesTakesTheDefaults) {
    TMapiMessageDesc desc;
    desc.Subject = "RE: Plans";
    desc.SubmitTime = FileTimeOf(1999, 3, 7, 8, 5, 9);
    // MSGFLAG_UNSENT is the only flag set, which is why Unsent is 1 and Read is 0 below.
    desc.Flags = MSGFLAG_UNSENT;
    std::string id = AddMessage("Inbox", desc);
    MsgSummaryParam param = Summary("Inbox");
    EXPECT_EQ(ToString(EntryIdParam{param.EntryIdLength, param.EntryId}), id);
    EXPECT_EQ(param.Direction, 2);
    // An absent importance, priority or sensitivity each reads as 1. The summary has its own scale
    // here: in the next test IMPORTANCE_HIGH, which is 2 in MAPI, comes out as 3.
    EXPECT_EQ(param.Importance, 1);
    EXPECT_EQ(param.Priority, 1);
    EXPECT_EQ(param.Sensitivity, 1);
    EXPECT_EQ(param.Read, 0);
    EXPECT_EQ(param.Unsent, 1);
    EXPECT_EQ(param.FlagStatus, 0);
    EXPECT_EQ(ToString(param.Subject), "RE: Plans");
    EXPECT_EQ(ToString(param.MessageClass), "IPM.Note");
    EXPECT_EQ(param.ReceivedFor.Length, 0u);
    // Only a submit time: both times are that time.
    ExpectTime(param.DeliveryTime, 1999, 3, 7, 8, 5, 9);
    ExpectTime(param.SubmitTime, 1999, 3, 7, 8, 5, 9);
    char text[15];
    // The text call returns 0 because the row has no delivery time of its own. The submit time
    // stands in for it only in the summary record, not here.
    EXPECT_EQ(OrrabelFolderContGetMsgDeliveryTime(FRows, text), 0);
}

TEST_F(FolderContTest, CodedValuesMapToTheirFields) {
    TMapiMessageDesc desc;
    desc.DeliveryTime = FileTimeOf(1999, 3, 7, 8, 5, 9);
    desc.Flags = MSGFLAG_READ;
    // Extra is keyed by the property id alone, while the value carries the full tag with its type.
    desc.Extra[PROP_ID(PR_SENTMAIL_ENTRYID)] = TMapiValue::Binary(PR_SENTMAIL_ENTRYID, FolderId("Sent Items"));
    desc.Extra[PROP_ID(PR_IMPORTANCE)] = Long(PR_IMPORTANCE, IMPORTANCE_HIGH);
    desc.Extra[PROP_ID(PR_PRIORITY)] = Long(PR_PRIORITY, PRIO_NONURGENT);
    desc.Extra[PROP_ID(PR_SENSITIVITY)] = Long(PR_SENSITIVITY, SENSITIVITY_COMPANY_CONFIDENTIAL);
    // The last verb decides the two reply fields: reply to all counts as Replied, and Forwarded
    // stays 0.
    desc.Extra[PROP_ID(PR_LAST_VERB_EXECUTED)] = Long(PR_LAST_VERB_EXECUTED, EXCHIVERB_REPLYTOALL);
    desc.Extra[PROP_ID(PR_FLAG_STATUS)] = Long(PR_FLAG_STATUS, FLAG_STATUS_MARKED);
    desc.Extra[PROP_ID(PR_RCVD_REPRESENTING_EMAIL_ADDRESS)] =
        TMapiValue::String(PR_RCVD_REPRESENTING_EMAIL_ADDRESS, "");
    desc.Extra[PROP_ID(PR_RCVD_REPRESENTING_NAME)] = TMapiValue::String(PR_RCVD_REPRESENTING_NAME, "Boss");
    desc.SenderAddress = "ann@example.org";
    AddMessage("Outbox", desc);
    MsgSummaryParam param = Summary("Outbox");
    EXPECT_EQ(param.Direction, 1);
    EXPECT_EQ(param.Importance, 3);
    EXPECT_EQ(param.Priority, 3);
    EXPECT_EQ(param.Sensitivity, 4);
    EXPECT_EQ(param.Replied, 1);
    EXPECT_EQ(param.Forwarded, 0);
    EXPECT_EQ(param.FlagStatus, 2);
    EXPECT_EQ(param.Read, 1);
    EXPECT_EQ(ToString(param.ReceivedFor), "Boss");
    // The fallback works in this direction too. Only a delivery time was set, and the submit time
    // takes its value.
    ExpectTime(param.SubmitTime, 1999, 3, 7, 8, 5, 9);
    // Fourteen digits and the terminating null fill these 15 bytes exactly. The returned 14 leaves
    // the null out.
    char text[15];
    ASSERT_EQ(OrrabelFolderContGetMsgDeliveryTime(FRows, text), 14);
    EXPECT_STREQ(text, "19990307080509");
    char address[64];
    EXPECT_EQ(OrrabelFolderContGetMsgSenderEmailAddress(FRows, sizeof address, 0, address), 15);
    EXPECT_EQ(OrrabelFolderContGetMsgSenderName(FRows, sizeof address, 0, address), 0);
    // The result holds one row, so index 1 is already past the end and gives -1.
    EXPECT_EQ(OrrabelFolderContReadParam(FRows, 1, &param), -1);
}

TEST_F(FolderContTest, RowWithoutTimesGivesZeros) {
    AddMessage("Inbox", TMapiMessageDesc{});
    MsgSummaryParam param = Summary("Inbox");
    // A message with neither time has nothing to fall back on, so each field is zero instead of
    // some base date.
    ExpectTime(param.DeliveryTime, 0, 0, 0, 0, 0, 0);
    ExpectTime(param.SubmitTime, 0, 0, 0, 0, 0, 0);
}

TEST_F(FolderContTest, LargeFolderComesInBatchesOf100) {
    // With at most 100 rows a fetch, 250 messages come as 100, 100 and 50, and a fourth fetch
    // returns 0 to mark the end.
    for (int i = 0; i < 250; ++i) AddMessage("Inbox/Bulk", TMapiMessageDesc{});
    ASSERT_EQ(OrrabelFolderContQuerySet(Folder("Inbox/Bulk"), &FTable), 0);
    std::vector<int32_t> batches;
    for (;;) {
        SRowSet* rows = nullptr;
        int32_t fetched = OrrabelFolderContQueryGetRow(FTable, &rows);
        batches.push_back(fetched);
        // The release stands before the exit check so that the result of the last fetch is given
        // back as well.
        OrrabelReleaseResult(rows);
        // A negative result ends the loop too. A failing fetch then shows up as a wrong entry in
        // batches and not as an endless loop.
        if (fetched <= 0) break;
    }
    EXPECT_EQ(batches, (std::vector<int32_t>{100, 100, 50, 0}));
}

TEST(TimestampDigitsTest, DigitsWithoutSeparators) {
    OrrabelSystemTime time{};
    time.wYear = 1999;
    time.wMonth = 3;
    time.wDay = 7;
    time.wHour = 8;
    time.wMinute = 5;
    time.wSecond = 9;
    char text[16];
    EXPECT_EQ(Orrabel::FormatTimestampDigits(time, text, 15), 14);
    EXPECT_STREQ(text, "19990307080509");
    // The size must cover the null as well: 14 digits need 15 bytes, so 14 is refused although the
    // digits alone would fit.
    EXPECT_EQ(Orrabel::FormatTimestampDigits(time, text, 14), -1);
    // A five-digit year would make 15 digits and break the fixed layout, so it is refused and not
    // cut.
    time.wYear = 12345;
    EXPECT_EQ(Orrabel::FormatTimestampDigits(time, text, 15), -1);
}

}  // namespace
