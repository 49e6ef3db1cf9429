/*
 * Runs MAPI sessions against throwaway profiles and checks logon, the profile, store and status
 * tables, the address book and forms. The fixture builds two profiles on disk, and most tests log
 * on to the default one, take a table from the session, read entry ids out of its rows and open
 * objects by those ids. Hooks stand in for the dialogs, so a test decides what the user would
 * answer. Hooks, the fault log and the initialized state are global to the process, so teardown
 * resets them after each test and then expects a live object count of zero. Every interface and
 * buffer a test obtains must therefore be released before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "MapiAddrBook.h"
#include "MapiFaults.h"
#include "MapiHooks.h"
#include "MapiMemory.h"
#include "MapiObject.h"
#include "MapiProfiles.h"
#include "MapiSession.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "TestSupport.h"
#include "WinRegistry.h"

using namespace Mapi;

namespace {

// Gives each test the profiles Work, the default with two stores, two transports and an address
// book, and Home with a single store. The expected names and row positions in the tests below
// follow from the order of the calls in SetUp.
class MapiSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // FDir is put directly in front of file names throughout, so it has to end with a path
        // separator. The variable is set before the first MAPI call so that the profiles of this
        // test go to its own folder.
        FDir = TestSupport::MakeTempDir("session");
        ::setenv("PEL_MAPI_PROFILES", (FDir + "Profiles.ini").c_str(), 1);
        ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
        ASSERT_EQ(TMapiProfiles::Create("Work"), S_OK);
        ASSERT_EQ(TMapiProfiles::Create("Home"), S_OK);
        ASSERT_EQ(TMapiProfiles::AddStore("Work", {"Work Folders", FDir + "work.pst"}), S_OK);
        // The third member is the provider's display name. The stores test reads it back as
        // PR_PROVIDER_DISPLAY, while the other stores leave it at its default.
        TMapiProfileStore archive{"Archive", FDir + "archive.pst", "Brumel Hollowmere"};
        ASSERT_EQ(TMapiProfiles::AddStore("Work", archive), S_OK);
        ASSERT_EQ(TMapiProfiles::AddStore("Home", {"Home Folders", FDir + "home.pst"}), S_OK);
        ASSERT_EQ(TMapiProfiles::AddTransport("Work", {"Internet Mail"}), S_OK);
        // Unlike the first transport, this one gets explicit status flags, which the status table
        // test expects to find again in PR_STATUS_CODE.
        ASSERT_EQ(TMapiProfiles::AddTransport("Work", {"Busy Mail", STATUS_AVAILABLE | STATUS_OUTBOUND_ACTIVE}), S_OK);
        ASSERT_EQ(TMapiProfiles::SetAddressBook("Work", FDir + "work.pab"), S_OK);
        ASSERT_EQ(TMapiProfiles::SetDefault("Work"), S_OK);
    }
    void TearDown() override {
        // Hooks set by a test capture its local variables by reference, and those are gone by now.
        // Dropping the hooks here keeps a later test from calling into a dead stack frame.
        TMapiFaults::Reset();
        TMapiHooks::Reset();
        MAPIUninitialize();
        ::unsetenv("PEL_MAPI_PROFILES");
        // The count is taken after MAPIUninitialize, so objects that the subsystem itself holds
        // until then do not show up as leaks.
        EXPECT_EQ(MapiLiveObjectCount(), 0u);
    }
    // Reads a single column of all rows as text, so that a whole table can be compared with a list
    // of strings. Values other than PT_STRING8 are taken from Value.l and printed as numbers: a
    // default flag of 1 becomes "1". The table stays with the caller.
    static std::vector<std::string> Column(LPMAPITABLE table, ULONG tag) {
        // SizedSPropTagArray declares a structure of its own type with the same layout as
        // SPropTagArray, hence the cast in the call below.
        SizedSPropTagArray(1, columns) = {1, {tag}};
        LPSRowSet rows = nullptr;
        EXPECT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
        std::vector<std::string> out;
        for (ULONG i = 0; i < rows->cRows; ++i) {
            const SPropValue& v = rows->aRow[i].lpProps[0];
            out.push_back(PROP_TYPE(v.ulPropTag) == PT_STRING8 ? v.Value.lpszA : Rtl::IntToStr(v.Value.l));
        }
        // The strings were copied into the result above, so the row set with all its values can
        // go.
        FreeProws(rows);
        return out;
    }
    // Finds out which profile a session was logged on to: the first row of the status table
    // carries the profile's name as its display name. An empty table makes at(0) throw, which
    // fails the test.
    static std::string ProfileOf(LPMAPISESSION session) {
        LPMAPITABLE table = nullptr;
        EXPECT_EQ(session->GetStatusTable(0, &table), S_OK);
        std::string name = Column(table, PR_DISPLAY_NAME).at(0);
        table->Release();
        return name;
    }
    std::string FDir;
};

}  // namespace

// Walks through the ways a logon settles on a profile: an explicit name wins, then the default if
// MAPI_USE_DEFAULT is set or no UI is allowed, and otherwise the chooser decides.
TEST_F(MapiSessionTest, LogonWithTheDefaultANamedOrAChosenProfile) {
    struct TCase {
        const char* Name;
        ULONG Flags;
        const char* Chosen;  // what the chooser answers; null: cancel
        HRESULT Result;
        // Null means the logon must fail and leave the session pointer null.
        const char* Profile;
    } cases[] = {
        {nullptr, MAPI_LOGON_UI | MAPI_ALLOW_OTHERS | MAPI_EXTENDED | MAPI_USE_DEFAULT, "Home", S_OK, "Work"},
        {"home", MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_EXTENDED, "Work", S_OK, "Home"},
        {nullptr, MAPI_LOGON_UI | MAPI_EXTENDED, "Home", S_OK, "Home"},
        {nullptr, MAPI_LOGON_UI | MAPI_EXTENDED, nullptr, MAPI_E_USER_CANCEL, nullptr},
        {"Nobody", MAPI_EXTENDED, "Home", MAPI_E_LOGON_FAILED, nullptr},
        {nullptr, MAPI_EXTENDED, nullptr, S_OK, "Work"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name ? c.Name : "(no name)");
        int asked = 0;
        // The chooser is replaced in each round before the logon, because the lambda refers to the
        // counter and the case of that round. The names are expected sorted, Home before Work,
        // although SetUp creates Work first.
        TMapiHooks::SetProfileChooser(
            [&](const std::vector<std::string>& names, const std::string& defaultName, std::string& chosen) -> HRESULT {
                ++asked;
                EXPECT_EQ(names, (std::vector<std::string>{"Home", "Work"}));
                EXPECT_EQ(defaultName, "Work");
                if (!c.Chosen) return MAPI_E_USER_CANCEL;
                chosen = c.Chosen;
                return S_OK;
            });
        LPMAPISESSION session = nullptr;
        EXPECT_EQ(MAPILogonEx(0, const_cast<char*>(c.Name), nullptr, c.Flags, &session), c.Result);
        // The chooser may run in just the two cases whose flags are exactly these. The first case
        // adds MAPI_USE_DEFAULT and the second passes a name with MAPI_NEW_SESSION, so both must
        // log on without asking, even though a different answer lies ready.
        EXPECT_EQ(asked, c.Flags == (MAPI_LOGON_UI | MAPI_EXTENDED) ? 1 : 0);
        if (c.Profile) {
            ASSERT_NE(session, nullptr);
            EXPECT_EQ(ProfileOf(session), c.Profile);
            session->Release();
        } else {
            EXPECT_EQ(session, nullptr);
        }
    }
    // Undoes the MAPIInitialize of SetUp to see a logon refused. The test initializes again at its
    // end because TearDown uninitializes once more and the calls have to stay in pairs.
    MAPIUninitialize();
    LPMAPISESSION session = nullptr;
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT, &session), MAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
}

TEST_F(MapiSessionTest, ProfileTableAndRegistryNameTheDefaultProfile) {
    LPPROFADMIN admin = nullptr;
    ASSERT_EQ(MAPIAdminProfiles(0, &admin), S_OK);
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(admin->GetProfileTable(0, &table), S_OK);
    EXPECT_EQ(Column(table, PR_DISPLAY_NAME), (std::vector<std::string>{"Home", "Work"}));
    EXPECT_EQ(Column(table, PR_DEFAULT_PROFILE), (std::vector<std::string>{"0", "1"}));
    table->Release();
    // Profile names compare without regard to case: "home" collides with the existing "Home", just
    // as the logon test finds Home by "home".
    EXPECT_EQ(admin->CreateProfile("home", nullptr, 0, 0), MAPI_E_COLLISION);
    ASSERT_EQ(admin->SetDefaultProfile("Home", 0), S_OK);
    admin->Release();
    // The default set through the admin interface must also be visible to code that reads the
    // registry instead of calling MAPI.
    Win::TRegValue value;
    ASSERT_TRUE(Win::Registry(Win::HKEY_CURRENT_USER)
                    .ReadValue("Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles",
                               "DefaultProfile", value));
    EXPECT_EQ(value.Text, "Home");

    ASSERT_EQ(TMapiProfiles::SetOutlookVersion(FDir, 8, 5), S_OK);
    ASSERT_TRUE(Win::Registry(Win::HKEY_LOCAL_MACHINE)
                    .ReadValue("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Outlook.exe", "", value));
    EXPECT_EQ(value.Text, FDir + "Outlook.exe");
    std::ifstream file(value.Text, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The literal is split because a hex escape takes as many hex digits as follow: in one piece,
    // the E of "ELF" would become part of the escape.
    EXPECT_EQ(content.compare(0, 4,
                              "\x7F"
                              "ELF"),
              0);
    // The length is given because the marker ends in a zero byte: seven characters and the zero
    // make 8. Without it the string would stop before the zero and the search would match less.
    size_t block = content.find(std::string("PELVER1\0", 8));
    ASSERT_NE(block, std::string::npos);
    // Right behind the 8 marker bytes come the two version numbers as 16-bit little-endian words,
    // so version 8, 5 reads 08 00 05 00.
    EXPECT_EQ(content.substr(block + 8, 4), std::string("\x08\x00\x05\x00", 4));
}

// Takes the entry id of the default store from the table, opens the store with it, and then opens
// a folder of that store through the session rather than through the store.
TEST_F(MapiSessionTest, StoresTableOpensEveryStoreOfTheProfile) {
    LPMAPISESSION session = nullptr;
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT, &session), S_OK);
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(session->GetMsgStoresTable(0, &table), S_OK);
    // The order here fixes the indexes used below: lpProps[0] is the entry id, [1] the default
    // flag, [2] the display name and [3] the provider.
    SizedSPropTagArray(4, columns) = {4, {PR_ENTRYID, PR_DEFAULT_STORE, PR_DISPLAY_NAME, PR_PROVIDER_DISPLAY}};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 2u);
    EXPECT_EQ(rows->aRow[0].lpProps[1].Value.b, 1);
    EXPECT_STREQ(rows->aRow[1].lpProps[2].Value.lpszA, "Archive");
    EXPECT_STREQ(rows->aRow[1].lpProps[3].Value.lpszA, "Brumel Hollowmere");
    // This refers to memory inside the row set. The id is used up to the last comparison, so
    // FreeProws has to wait until the end of the test.
    const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
    LPMDB store = nullptr;
    ASSERT_EQ(session->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, MAPI_BEST_ACCESS, &store),
              S_OK);
    // Entry ids of the store open through the session too, and compare equal to themselves.
    LPSPropValue subtree = nullptr;
    ASSERT_EQ(HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &subtree), S_OK);
    ULONG type = 0, same = 0;
    LPUNKNOWN folder = nullptr;
    ASSERT_EQ(session->OpenEntry(subtree->Value.bin.cb, reinterpret_cast<LPENTRYID>(subtree->Value.bin.lpb), nullptr,
                                 MAPI_BEST_ACCESS, &type, &folder),
              S_OK);
    EXPECT_EQ(type, MAPI_FOLDER);
    // Two valid but different ids must still succeed, with the answer in the last argument: 0 for
    // the folder against the store, then 1 for the store against itself.
    ASSERT_EQ(session->CompareEntryIDs(subtree->Value.bin.cb, reinterpret_cast<LPENTRYID>(subtree->Value.bin.lpb),
                                       id.cb, reinterpret_cast<LPENTRYID>(id.lpb), 0, &same),
              S_OK);
    EXPECT_EQ(same, 0u);
    ASSERT_EQ(session->CompareEntryIDs(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), id.cb,
                                       reinterpret_cast<LPENTRYID>(id.lpb), 0, &same),
              S_OK);
    EXPECT_EQ(same, 1u);
    folder->Release();
    MAPIFreeBuffer(subtree);
    store->Release();
    FreeProws(rows);
    table->Release();
    session->Release();
}

TEST_F(MapiSessionTest, StatusTableGivesSpoolerAndTransportsThatCanBeFlushed) {
    LPMAPISESSION session = nullptr;
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT, &session), S_OK);
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(session->GetStatusTable(0, &table), S_OK);
    // Both the order and the types matter, since the rows are addressed by position below: row 1
    // is opened as the spooler, row 2 is flushed as a transport, and row 3 is the transport that
    // SetUp gave explicit flags.
    EXPECT_EQ(Column(table, PR_RESOURCE_TYPE), (std::vector<std::string>{"39", "37", "36", "36", "33", "33"}));
    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_STATUS_CODE}};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    EXPECT_EQ(rows->aRow[3].lpProps[1].Value.ul, STATUS_AVAILABLE | STATUS_OUTBOUND_ACTIVE);
    const SBinary& spoolerId = rows->aRow[1].lpProps[0].Value.bin;
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    // The interface is asked for by its id, which is what allows the plain static_cast to
    // IMAPIStatus further down.
    ASSERT_EQ(session->OpenEntry(spoolerId.cb, reinterpret_cast<LPENTRYID>(spoolerId.lpb), &IID_IMAPIStatus,
                                 MAPI_BEST_ACCESS, &type, &unknown),
              S_OK);
    EXPECT_EQ(type, MAPI_STATUS);
    // Logging starts just before the flush, so the log can be expected to hold exactly one
    // matching call.
    TMapiFaults::StartLog();
    const SBinary& transport = rows->aRow[2].lpProps[0].Value.bin;
    EXPECT_EQ(static_cast<IMAPIStatus*>(unknown)->FlushQueues(
                  0, transport.cb, reinterpret_cast<LPENTRYID>(transport.lpb), FLUSH_UPLOAD | FLUSH_DOWNLOAD),
              S_OK);
    auto calls = TMapiFaults::CallsOf("IMAPIStatus::FlushQueues");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Flags, FLUSH_UPLOAD | FLUSH_DOWNLOAD);
    // The log writes the transport's entry id with two characters for each byte, so an id of 20
    // bytes would give 40 characters.
    EXPECT_EQ(calls[0].Detail.size(), transport.cb * 2);
    unknown->Release();
    FreeProws(rows);
    table->Release();
    session->Release();
}

TEST_F(MapiSessionTest, AddressBookListsThePersonalAddressBook) {
    TMapiPropBag entry;
    entry[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, "Bruno Ferreira");
    entry[PROP_ID(PR_ADDRTYPE)] = TMapiValue::String(PR_ADDRTYPE, "SMTP");
    entry[PROP_ID(PR_EMAIL_ADDRESS)] = TMapiValue::String(PR_EMAIL_ADDRESS, "bruno@ferreira.example");
    // The entry goes into the same file that SetUp named as the address book of Work, and it is
    // there before the session opens the book.
    ASSERT_EQ(AddAddressBookEntry(FDir + "work.pab", entry), S_OK);
    LPMAPISESSION session = nullptr;
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT, &session), S_OK);
    LPADRBOOK book = nullptr;
    ASSERT_EQ(session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &book), S_OK);
    ULONG size = 0, type = 0;
    LPENTRYID pab = nullptr;
    // GetPAB hands over a buffer of its own, which MAPIFreeBuffer releases at the end.
    ASSERT_EQ(book->GetPAB(&size, &pab), S_OK);
    ASSERT_GT(size, 0u);
    LPUNKNOWN unknown = nullptr;
    ASSERT_EQ(book->OpenEntry(size, pab, nullptr, MAPI_BEST_ACCESS, &type, &unknown), S_OK);
    EXPECT_EQ(type, MAPI_ABCONT);
    // The cast adds no reference. The container is the same object as unknown, and the one Release
    // on it below covers both.
    auto* container = static_cast<IABContainer*>(unknown);
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(container->GetContentsTable(0, &table), S_OK);
    SizedSPropTagArray(3, columns) = {3, {PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ENTRYID}};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 1u);
    EXPECT_STREQ(rows->aRow[0].lpProps[1].Value.lpszA, "bruno@ferreira.example");
    const SBinary& user = rows->aRow[0].lpProps[2].Value.bin;
    LPUNKNOWN mailUser = nullptr;
    // The entry is opened through the session and not through the address book, so the session has
    // to recognise ids of address book entries as well as those of stores.
    ASSERT_EQ(session->OpenEntry(user.cb, reinterpret_cast<LPENTRYID>(user.lpb), nullptr, 0, &type, &mailUser), S_OK);
    EXPECT_EQ(type, MAPI_MAILUSER);
    mailUser->Release();
    // The dialog is a hook: headless it shows nothing and succeeds.
    ADRPARM parameters{};
    parameters.ulFlags = DIALOG_MODAL;
    EXPECT_EQ(book->Address(nullptr, &parameters, nullptr), S_OK);
    // With a handler installed, its result becomes the result of Address, which lets a test play a
    // user who cancels.
    TMapiHooks::SetAddressHandler([](LPADRPARM, LPADRLIST*) { return MAPI_E_USER_CANCEL; });
    EXPECT_EQ(book->Address(nullptr, &parameters, nullptr), MAPI_E_USER_CANCEL);
    FreeProws(rows);
    table->Release();
    container->Release();
    MAPIFreeBuffer(pab);
    book->Release();
    session->Release();
}

TEST_F(MapiSessionTest, FormsGoThroughTheFormHook) {
    LPMAPISESSION session = nullptr;
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT, &session), S_OK);
    LPMDB store = nullptr;
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(session->GetMsgStoresTable(0, &table), S_OK);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows), S_OK);
    // No columns were asked for, so this relies on the entry id being the first column the stores
    // table has by default. The reference points into the rows, and the store is opened before
    // they are freed.
    const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
    ASSERT_EQ(session->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0, &store), S_OK);
    FreeProws(rows);
    table->Release();
    ULONG type = 0;
    LPUNKNOWN root = nullptr;
    // An entry id of length zero stands for the root folder of the store.
    ASSERT_EQ(store->OpenEntry(0, nullptr, nullptr, 0, &type, &root), S_OK);
    IMessage* message = nullptr;
    ASSERT_EQ(static_cast<LPMAPIFOLDER>(root)->CreateMessage(nullptr, 0, &message), S_OK);
    std::string seenClass;
    // The handler takes the place of the form window. It notes the message class it is given and
    // returns a cancel, which ShowForm has to pass on.
    TMapiHooks::SetFormHandler([&](const TMapiFormRequest& request) {
        seenClass = request.MessageClass;
        EXPECT_EQ(request.Message, message);
        return MAPI_E_USER_CANCEL;
    });
    ULONG token = 0;
    ASSERT_EQ(session->PrepareForm(nullptr, message, &token), S_OK);
    // The test gives up its reference before the form is shown. The handler must still receive the
    // same message, so the token has to keep it alive between PrepareForm and ShowForm.
    message->Release();
    EXPECT_EQ(session->ShowForm(0, store, static_cast<LPMAPIFOLDER>(root), nullptr, token, nullptr,
                                MAPI_POST_MESSAGE | MAPI_NEW_MESSAGE, 0, 0, 0, const_cast<char*>("IPM.Note")),
              MAPI_E_USER_CANCEL);
    EXPECT_EQ(seenClass, "IPM.Note");
    // A call with neither a parent folder nor a message class is turned down with an error code.
    EXPECT_EQ(session->ShowForm(0, store, nullptr, nullptr, token, nullptr, 0, 0, 0, 0, nullptr),
              MAPI_E_INVALID_PARAMETER);
    root->Release();
    store->Release();
    session->Release();
}
