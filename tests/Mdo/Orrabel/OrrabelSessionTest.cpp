// Logon and its use count, profile names, the client version, named properties and send/receive.

#include "OrrabelTestSupport.h"

#include "MapiFaults.h"
#include "MapiHooks.h"
#include "MapiSession.h"
#include "MapiTags.h"
#include "OrrabelState.h"
#include "WinRegistry.h"

using namespace Mapi;
using namespace OrrabelTest;

namespace {

using SessionTest = TBridgeTest;

// The second argument of the logon asks for a new session and the third for a choice of profile;
// the test checks how they change the flags handed to MAPI.
TEST_F(SessionTest, LogonFlagsFollowTheArguments) {
    struct TCase {
        int32_t NewSession, Choose;
        ULONG Flags;
    };
    // Choosing removes 0x40 and a new session adds 0x02, so 0x69 becomes 0x29 and then 0x2B.
    for (const TCase& c : {TCase{0, 0, 0x69}, TCase{0, 1, 0x29}, TCase{1, 1, 0x2B}}) {
        TMapiFaults::StartLog();
        ASSERT_EQ(OrrabelInitialize(), 0);
        ASSERT_EQ(OrrabelLogon("ignored", c.NewSession, c.Choose), 0);
        std::vector<TMapiCall> calls = TMapiFaults::CallsOf("MAPILogonEx");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Flags, c.Flags);
        EXPECT_EQ(calls[0].Detail, "");
        // Each round must end its session: a logon on top of a live one makes no MAPILogonEx call,
        // and the next round would find none in its log.
        OrrabelStop();
        TMapiFaults::Reset();
    }
}

TEST_F(SessionTest, SecondLogonCountsAndNeedsItsOwnStop) {
    // Without OrrabelInitialize before it, a logon fails at once.
    ASSERT_EQ(OrrabelLogon(nullptr, 0, 0), E_FAIL);
    EXPECT_EQ(LastReport(), "");
    Logon();
    // The log starts after the first logon, so a call found in it could only come from the second.
    TMapiFaults::StartLog();
    // The second logon succeeds even though it asks for a new session and a choice; it only raises
    // the use count.
    ASSERT_EQ(OrrabelLogon(nullptr, 1, 1), 0);
    EXPECT_TRUE(TMapiFaults::CallsOf("MAPILogonEx").empty());
    // The first stop lowers the count from 2 to 1 and the session stays. The second brings it to 0
    // and ends it.
    OrrabelStop();
    IMAPISession* session = nullptr;
    OrrabelReturnSession(&session);
    EXPECT_NE(session, nullptr);
    OrrabelStop();
    // The variable still holds the earlier session, so finding null shows that the call overwrites
    // it when no session is left.
    OrrabelReturnSession(&session);
    EXPECT_EQ(session, nullptr);
    // The last stop uninitialised MAPI: a logon needs OrrabelInitialize again.
    EXPECT_EQ(OrrabelLogon(nullptr, 0, 0), E_FAIL);
}

TEST_F(SessionTest, FailedLogonUninitialises) {
    ASSERT_EQ(OrrabelInitialize(), 0);
    TMapiFaults::FailNext("MAPILogonEx", MAPI_E_USER_CANCEL);
    EXPECT_EQ(OrrabelLogon(nullptr, 0, 1), MAPI_E_USER_CANCEL);
    // MAPI_E_USER_CANCEL is 0x80040113: the facility is 4, ITF, and the low word 0x113 is 275.
    EXPECT_NE(LastReport().find("Facility ITF, Error Num 275"), std::string::npos);
    // The injected failure was meant for one call only, so this second failure comes from the
    // missing initialisation, which the failed logon had undone.
    EXPECT_EQ(OrrabelLogon(nullptr, 0, 0), E_FAIL);
}

// Here the logon to MAPI itself worked and only the address book failed. The error is returned but
// the session is kept, so the caller still owes a stop, unlike after a failed MAPILogonEx.
TEST_F(SessionTest, FailedAddressBookKeepsTheSessionUntilStop) {
    ASSERT_EQ(OrrabelInitialize(), 0);
    TMapiFaults::FailNext("IMAPISession::OpenAddressBook", MAPI_E_NO_ACCESS);
    EXPECT_EQ(OrrabelLogon(nullptr, 0, 0), MAPI_E_NO_ACCESS);
    IMAPISession* session = nullptr;
    OrrabelReturnSession(&session);
    EXPECT_NE(session, nullptr);
    OrrabelStop();
    OrrabelReturnSession(&session);
    EXPECT_EQ(session, nullptr);
}

TEST_F(SessionTest, ProfileNamesAreCutToTheBuffer) {
    char buffer[64];
    int32_t length = 0;
    // Nothing is initialised yet, so the lookup fails with a report, even though the profile has a
    // default.
    EXPECT_EQ(OrrabelGetDefaultProfileName(sizeof buffer, buffer, &length), -1);
    EXPECT_NE(LastReport().find("MsgStore not defined"), std::string::npos);
    // The profile file holds names of up to 64 characters: a 40-byte buffer shows the cut.
    const std::string longName(64, 'p');
    ASSERT_EQ(TMapiProfiles::Create(longName), S_OK);
    ASSERT_EQ(TMapiProfiles::SetDefault(longName), S_OK);
    ASSERT_EQ(OrrabelInitialize(), 0);
    // A size of 0 has no room even for the terminator and is an error, not an empty name.
    EXPECT_EQ(OrrabelGetDefaultProfileName(0, buffer, &length), -1);
    ASSERT_EQ(OrrabelGetDefaultProfileName(40, buffer, &length), 0);
    // One of the 40 bytes goes to the terminator. The string below is built without the length, so
    // it also checks that the terminator is there.
    EXPECT_EQ(length, 39);
    EXPECT_EQ(std::string(buffer), longName.substr(0, 39));
    // The usual profile becomes the default again before the logon, because the long one was
    // created without any stores.
    ASSERT_EQ(TMapiProfiles::SetDefault(FProfile), S_OK);
    ASSERT_EQ(OrrabelLogon(nullptr, 0, 0), 0);
    ASSERT_EQ(OrrabelGetCurrentProfileName(sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, length), FProfile);
    OrrabelStop();
}

TEST_F(SessionTest, RegistryDefaultProfileNeedsItsExactValueName) {
    const char* key = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
    Win::TWinRegistry& registry = Win::Registry(Win::HKEY_CURRENT_USER);
    char buffer[64];
    int32_t length = 0;
    // This lookup needs neither OrrabelInitialize nor a logon, unlike the default name in the test
    // above.
    ASSERT_EQ(OrrabelGetRegistryDefaultProfileName(sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, length), FProfile);
    registry.DeleteValue(key, "DefaultProfile");
    // Only the case of the value name differs. The value exists and holds a string, so the failure
    // comes from the name alone.
    registry.WriteValue(key, "defaultprofile", Win::TRegValue::String("Other"));
    EXPECT_EQ(OrrabelGetRegistryDefaultProfileName(sizeof buffer, buffer, &length), -1);
    registry.DeleteValue(key, "defaultprofile");
}

TEST_F(SessionTest, ClientVersionFollowsTheProgramFile) {
    struct TCase {
        uint16_t Major, Minor;
        int32_t Code;
    };
    // Version 9 gives 3, 8.5 gives 2 and other 8.x versions such as 8.3 give 1. Version 10 is not
    // among the known ones and gives 0.
    for (const TCase& c : {TCase{9, 0, 3}, TCase{8, 5, 2}, TCase{8, 0, 1}, TCase{8, 3, 1}, TCase{10, 0, 0}}) {
        ASSERT_EQ(TMapiProfiles::SetOutlookVersion(FDir, c.Major, c.Minor), S_OK);
        EXPECT_EQ(OrrabelGetClientOutlookVersion(), c.Code) << c.Major << "." << c.Minor;
    }
    // The registered path now points at a file that does not exist. The answer is 0 again, so
    // callers cannot tell a missing program from an unknown version.
    Win::Registry(Win::HKEY_LOCAL_MACHINE)
        .WriteValue("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Outlook.exe", "",
                    Win::TRegValue::String(FDir + "missing.exe"));
    EXPECT_EQ(OrrabelGetClientOutlookVersion(), 0);
}

TEST_F(SessionTest, SendReceiveFlushesIdleTransportsOnly) {
    ASSERT_EQ(TMapiProfiles::AddTransport(
                  FProfile, {"Idle", STATUS_AVAILABLE | STATUS_INBOUND_ENABLED | STATUS_OUTBOUND_ENABLED}),
              S_OK);
    // Differs from the idle transport only by STATUS_OUTBOUND_ACTIVE, so that flag alone must keep
    // it from being flushed.
    ASSERT_EQ(TMapiProfiles::AddTransport(FProfile, {"Busy", STATUS_AVAILABLE | STATUS_INBOUND_ENABLED |
                                                                 STATUS_OUTBOUND_ENABLED | STATUS_OUTBOUND_ACTIVE}),
              S_OK);
    // Without STATUS_OUTBOUND_ENABLED this transport is passed over although it is not busy.
    ASSERT_EQ(TMapiProfiles::AddTransport(FProfile, {"Inbound only", STATUS_AVAILABLE | STATUS_INBOUND_ENABLED}), S_OK);
    Logon();
    TMapiFaults::StartLog();
    OrrabelSendReceive();
    std::vector<TMapiCall> flushes = TMapiFaults::CallsOf("IMAPIStatus::FlushQueues");
    // Three transports were added, and the single call, for both directions, belongs to the idle
    // one.
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0].Flags, FLUSH_UPLOAD | FLUSH_DOWNLOAD);
    OrrabelStop();
    OrrabelSendReceive();
    // The function gives no result, so a missing session can be seen only in the report.
    EXPECT_NE(LastReport().find("MAPI Session not started"), std::string::npos);
}

class NamedPropsTest : public TBridgeTest {
protected:
    // Opens the default store the way a client does, since opening it is what makes the bridge
    // look up its named properties. The caller must release the store; the table and row are
    // released here.
    IMsgStore* DefaultStore() {
        IMAPITable* table = nullptr;
        EXPECT_EQ(OrrabelMsgStoreQuerySet(&table, 0), 0);
        SRowSet* rows = nullptr;
        EXPECT_EQ(OrrabelMsgStoreQueryGetRow(table, &rows), 1);
        IMsgStore* store = nullptr;
        EXPECT_EQ(OrrabelMsgStoreResultOpenStore(rows, &store), 0);
        OrrabelReleaseResult(rows);
        OrrabelReleaseTable(table);
        return store;
    }
};

TEST_F(NamedPropsTest, FirstPersonalStoreResolvesTheNamedTags) {
    // The names are registered in the store file before the logon, so they are there when the
    // bridge looks for them.
    ULONG flagRequest = NamedPropTag(PSETID_Common, 0x8530, PT_STRING8);
    ULONG reminderSet = NamedPropTag(PSETID_Common, 0x8503, PT_BOOLEAN);
    // The same id outside PSETID_Common does not count for the flag properties.
    NamedPropTag(PSETID_Address, 0x8503, PT_LONG);
    ULONG email2 = NamedPropTag(PSETID_Address, 0x8093, PT_STRING8);
    Logon();
    Orrabel::TLibraryState& state = Orrabel::State();
    // The logon alone resolves nothing; the tag changes only once the store is opened.
    EXPECT_EQ(state.NamedTags[Orrabel::ntFlagRequest], Orrabel::kUnresolvedTag);
    IMsgStore* store = DefaultStore();
    EXPECT_TRUE(state.NamedPropsResolved);
    EXPECT_EQ(state.NamedTags[Orrabel::ntFlagRequest], flagRequest);
    EXPECT_EQ(state.NamedTags[Orrabel::ntReminderSet], reminderSet);
    EXPECT_EQ(state.NamedTags[Orrabel::ntEmail2Address], email2);
    // The resolved tags must also reach the property and column lists, since those lists hold
    // their own copies.
    EXPECT_EQ(state.MessageProps.Tags[Orrabel::kMsgPropFlagRequest], flagRequest);
    EXPECT_EQ(state.ContactColumns.Tags[Orrabel::kContactColFileUnder + 5], email2);
    // No "Keywords" in this store: its tag and column stay as they were.
    EXPECT_EQ(state.NamedTags[Orrabel::ntKeywords], Orrabel::kUnresolvedTag);
    EXPECT_EQ(state.MessageProps.Tags[Orrabel::kMsgPropKeywords], 0x8002101Eu);
    OrrabelMsgStoreRelease(store);
    OrrabelStop();
}

TEST_F(NamedPropsTest, FailedResolutionIsRecordedAndNotRetried) {
    NamedPropTag(PSETID_Common, 0x8530, PT_STRING8);
    Logon();
    // Only the first lookup fails. The second opening could succeed, so a tag that is still
    // unresolved afterwards shows that the failed attempt was not repeated.
    TMapiFaults::FailNext("IMsgStore::GetNamesFromIDs", MAPI_E_CALL_FAILED);
    IMsgStore* store = DefaultStore();
    // MAPI_E_CALL_FAILED is 0x80004005: the facility is 0, NULL, and the low word 0x4005 is 16389.
    EXPECT_NE(LastReport().find("Facility NULL, Error Num 16389"), std::string::npos);
    OrrabelMsgStoreRelease(store);
    store = DefaultStore();
    EXPECT_EQ(Orrabel::State().NamedTags[Orrabel::ntFlagRequest], Orrabel::kUnresolvedTag);
    OrrabelMsgStoreRelease(store);
    OrrabelStop();
}

}  // namespace
