// The MAPI driver over the bridge: logon, settings, result mapping, the folder tree and the
// contents walk, against real store files.

#include "MapiADriver.h"
#include "MapiAFolder.h"
#include "MapiATestSupport.h"
#include "MapiASummary.h"
#include "MapiHooks.h"
#include "MapiProfiles.h"
#include "MapiTags.h"
#include "MdoDriverFactory.h"
#include "JubUtils.h"
#include "Orrabel.h"
#include "OrrabelError.h"
#include "QoExceptions.h"
#include "TestSupport.h"
#include "WinRegistry.h"

#include <functional>
#include <set>

using namespace MapiATest;
using namespace Mapi;

namespace {

// The unnamed value under this key holds text such as Outlook.Application.9. Its last part picks
// the Office key the other settings come from: 9 leads to 9.0, and no number leads to 8.0.
constexpr const char* kCurVer = "SOFTWARE\\Classes\\Outlook.Application\\CurVer";

// Sets (or with an empty text removes) a registry value for the life of the test.
void SetString(Win::TRegRoot root, const std::string& key, const std::string& name, const std::string& text) {
    // Nothing here puts the earlier value back. A value stays until it is deleted, so the tests
    // that write one call ClearOutlookSettings when they are done.
    if (text.empty()) Win::Registry(root).DeleteValue(key, name);
    else Win::Registry(root).WriteValue(key, name, Win::TRegValue::String(text));
}

// The registry integer is unsigned, so -1 would be stored as 0xFFFFFFFF. The settings test uses -1
// for "not set" and skips the call for negative numbers.
void SetInteger(Win::TRegRoot root, const std::string& key, const std::string& name, int value) {
    Win::Registry(root).WriteValue(key, name, Win::TRegValue::Integer(static_cast<uint32_t>(value)));
}

// Clears the keys the settings reader depends on, in both the machine and the user hive, so that
// no value from an earlier case or test decides the next one. The cases count on the version keys
// under Office going with it.
void ClearOutlookSettings() {
    Win::Registry(Win::HKEY_LOCAL_MACHINE).DeleteKey("SOFTWARE\\Classes\\Outlook.Application");
    Win::Registry(Win::HKEY_LOCAL_MACHINE).DeleteKey("Software\\Microsoft\\Office");
    Win::Registry(Win::HKEY_CURRENT_USER).DeleteKey("Software\\Microsoft\\Office");
    Win::Registry(Win::HKEY_CURRENT_USER).DeleteKey("Software\\Microsoft\\Exchange");
}

// Turns the outcome of a call into text that can be compared. The marker returned after a normal
// end makes an expected but absent exception show up as a plain text difference. Exceptions not
// derived from std::exception pass through.
std::string MessageText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<nothing raised>";
}

}  // namespace

// ---- Settings and result mapping

TEST(MapiAClientSettings, PersonalityAndSaveLocationFromTheRegistry) {
    // Each row is one registry state and the two values read from it. The first row writes both
    // settings under 9.0 and still expects 2 and 16, which shows that the program id is looked at
    // before anything else.
    struct TCase {
        const char* CurVer;     // empty: not registered
        int MailSupport;        // -1: not set
        const char* OfficeKey;  // where MailSupport and SAVE_LOC are written
        int SaveLoc;            // -1: not set
        uint8_t Personality;
        int32_t SaveLocation;
    } cases[] = {
        {"", 0, "9.0", 5, 2, 16},                        // without Outlook's program id nothing else is read
        {"Outlook.Application.9", 0, "9.0", -1, 2, 16},  // Internet-only mail
        {"Outlook.Application.9", 1, "9.0", 5, 1, 5},
        {"Outlook.Application.9", -1, "9.0", 0, 1, 16},  // MailSupport defaults to 2; SAVE_LOC 0 reads 16
        {"Outlook.Application", 0, "8.0", 4, 2, 4},      // no version word: Office 8
    };
    for (const TCase& c : cases) {
        // Rows differ in which values are absent, so leftovers of the row before would hide the
        // defaults being tested.
        ClearOutlookSettings();
        SetString(Win::HKEY_LOCAL_MACHINE, kCurVer, "", c.CurVer);
        std::string office = std::string("Software\\Microsoft\\Office\\") + c.OfficeKey + "\\Outlook\\";
        // A negative number leaves the value unwritten, which is how the defaults are reached. In
        // the fourth row MailSupport is absent and Personality is 1, the same as for a written 1,
        // while a written 0 gives 2.
        if (c.MailSupport >= 0) SetInteger(Win::HKEY_LOCAL_MACHINE, office + "Setup", "MailSupport", c.MailSupport);
        if (c.SaveLoc >= 0) SetInteger(Win::HKEY_CURRENT_USER, office + "Options\\General", "SAVE_LOC", c.SaveLoc);
        TMapiAClientSettings settings = ReadMapiAClientSettings();
        EXPECT_EQ(c.Personality, settings.Personality) << c.CurVer << " " << c.MailSupport;
        EXPECT_EQ(c.SaveLocation, settings.SaveLocation) << c.CurVer << " " << c.SaveLoc;
    }
    // With the keys gone PickLogonProfile reads as false. It is then written as the string "1",
    // not as an integer, and that form has to be understood as true.
    ClearOutlookSettings();
    EXPECT_FALSE(ReadMapiAClientSettings().PickLogonProfile);
    SetString(Win::HKEY_CURRENT_USER, "Software\\Microsoft\\Exchange\\Client\\Options", "PickLogonProfile", "1");
    EXPECT_TRUE(ReadMapiAClientSettings().PickLogonProfile);
    ClearOutlookSettings();
}

// Outlook as the mailstore tool sets it up keeps its mail in profiles: corporate/workgroup mail,
// whose catalogs are named after the profile, one per store.
TEST(MapiAClientSettings, AnOutlookSetUpByTheToolHasProfiles) {
    // SetOutlookVersion changes the same registry values the other settings tests use, so they are
    // cleared before it and again at the end.
    ClearOutlookSettings();
    std::string dir = TestSupport::MakeTempDir("outlook");
    ASSERT_EQ(TMapiProfiles::SetOutlookVersion(dir, 9, 0), S_OK);
    // Personality 1 is what the table above expects whenever MailSupport is not 0. With 2 the
    // catalog would be called "Default Catalog" instead of taking the profile's name.
    EXPECT_EQ(1, ReadMapiAClientSettings().Personality);
    ClearOutlookSettings();
}

// The codes are listed unsigned because those with the top bit set don't fit a positive int32_t.
// The cast turns 0x80004005 into -2147467259 and 0xFFFFFFFE into -2, the form CheckMapiResult
// takes.
TEST(CheckMapiResult, KnownCodesRaiseTheirTexts) {
    struct TCase {
        uint32_t Code;
        const char* Text;
    } cases[] = {
        {0x80004005u, "MAPI - Call failed"},
        {0x8004010Fu, "MAPI - Object not found"},
        {0x00040680u, "MAPI Warning - The operation was partially completed"},
        {0x80040203u, "MAPI Warning - The call succeeded, but there is no primary identity for the session"},
        {0x80070005u, "Access is denied."},
        {0x8004011Du, "Unable to open your default e-mail folders. The information store could not be opened."},
        {0xFFFFFFFEu, "Tavrin can not move the messages. The folder is not enabled for use while offline."},
        {0x80070057u, "MAPI - Invalid parameter"},
    };
    // Zero is success and must return quietly; an exception here would fail the test.
    CheckMapiResult(0);
    // Warnings are raised like errors: 0x00040680 has the top bit clear, which marks success in an
    // HRESULT, yet it throws EMdoError as the failures do.
    for (const TCase& c : cases) {
        int32_t code = static_cast<int32_t>(c.Code);
        EXPECT_THROW(CheckMapiResult(code), EMdoError) << std::hex << c.Code;
        EXPECT_EQ(c.Text, MessageText([&] { CheckMapiResult(code); })) << std::hex << c.Code;
    }
}

TEST(CheckMapiResult, UnknownCodesCarryTheBridgeReport) {
    // A bridge call that fails records its report.
    EXPECT_EQ(-1, OrrabelMsgGet(nullptr, 0, nullptr, nullptr));
    // Three kinds of code without a text of their own: -1, a positive number, and a failure
    // HRESULT. Finding the report's heading at position 0 shows that no other text is put before
    // it.
    for (int32_t code : {-1, 0x12345, static_cast<int32_t>(0x80049999u)}) {
        EXPECT_THROW(CheckMapiResult(code), EMdoException);
        std::string text = MessageText([&] { CheckMapiResult(code); });
        EXPECT_EQ(0u, text.find("\n\nError Loc: ")) << text;
    }
    // The recorded report is not used up by reading, since the loop above finds it for three codes
    // with two calls each. It is cleared so that later tests don't meet it.
    Orrabel::ClearBridgeError();
}

// Two wrappers give folder errors their catalog exceptions: one for operations that set a name or
// a place, one for operations that remove a folder. A code outside a wrapper's own pair falls back
// to the general MAPI text.
TEST(CheckMapiResult, FolderResultsRaiseTheCatalogErrors) {
    auto raised = [](const std::function<void()>& call) { return MessageText(call); };
    const int32_t collision = static_cast<int32_t>(0x80040604u);
    const int32_t cycle = static_cast<int32_t>(0x8004060Bu);
    const int32_t subfolders = static_cast<int32_t>(0x80040609u);
    const int32_t messages = static_cast<int32_t>(0x8004060Au);
    EXPECT_THROW(CheckFolderNameResult(collision), EQoErrorDuplicateFolderName);
    EXPECT_EQ("The folder name already exists. Each folder name must be different.",
              raised([&] { CheckFolderNameResult(collision); }));
    EXPECT_THROW(CheckFolderNameResult(cycle), EQoErrorFolderRecursiveMove);
    EXPECT_EQ("A folder cannot be moved to one of its subfolders.", raised([&] { CheckFolderNameResult(cycle); }));
    EXPECT_THROW(CheckFolderContentsResult(subfolders), EQoErrorFolderHasSubfolders);
    EXPECT_EQ("The folder contains subfolders - it cannot be deleted.",
              raised([&] { CheckFolderContentsResult(subfolders); }));
    EXPECT_THROW(CheckFolderContentsResult(messages), EQoErrorFolderHasContents);
    EXPECT_EQ("The folder contains messages - it cannot be deleted.",
              raised([&] { CheckFolderContentsResult(messages); }));
    // The other cross: the name results know nothing of contents and the other way round.
    EXPECT_EQ("MAPI - The folder cannot be deleted because it contains messages",
              raised([&] { CheckFolderNameResult(messages); }));
    EXPECT_EQ("MAPI - The name of the object must be unique", raised([&] { CheckFolderContentsResult(collision); }));
    // Success passes through the wrapper without an exception, as it does through CheckMapiResult.
    CheckFolderNameResult(0);
}

// ---- Logon and the store tree of the sample profile

using MapiASampleTest = TSampleTest;

TEST_F(MapiASampleTest, LogonToTheDefaultProfileFindsTheDefaultStore) {
    auto driver = Open("Sample");
    // The default store, its folder, the session and the save location are read from the concrete
    // driver type, hence the cast; the other values are reached through the pointer Open returns.
    auto& mapi = static_cast<TMapiADriver&>(*driver);
    EXPECT_EQ(1, driver->DriverType);
    EXPECT_TRUE(driver->UsesEntryIds);
    EXPECT_FALSE(driver->SupportsQuickSync);
    EXPECT_EQ("Sample", driver->ProfileName);
    EXPECT_EQ("Sample", driver->DefaultProfileName);
    EXPECT_EQ(3, driver->OutlookVersion);
    ASSERT_TRUE(mapi.DefaultStoreFolder);
    EXPECT_EQ("Sample Folders", mapi.DefaultStoreFolder->Name);
    EXPECT_TRUE(mapi.DefaultStoreFolder->IsDefaultStore);
    EXPECT_FALSE(driver->StoreEntryId.empty());
    EXPECT_NE(nullptr, mapi.DefaultStore);
    EXPECT_NE(nullptr, mapi.Session);
    // The same 16 the settings table expects when SAVE_LOC is absent or 0.
    EXPECT_EQ(16, mapi.SaveLocation);

    std::string catalog, identity;
    // The pair tells catalogs apart. With Personality 2 the catalog has one fixed name, otherwise
    // it is named after the profile; the identity is the whole store entry id written as hex.
    GetDriverStoreIdentity(*driver, catalog, identity);
    EXPECT_EQ(driver->Personality == 2 ? "Default Catalog" : "Sample", catalog);
    EXPECT_EQ(HexDump(driver->StoreEntryId.data(), driver->StoreEntryId.size()), identity);
    EXPECT_EQ(0u, identity.find(HexDump(driver->StoreEntryId.data(), 4)));
}

TEST_F(MapiASampleTest, TheFolderTreeHasKindLettersAndCounts) {
    auto driver = Open("Sample");
    TMdoFolder* root = driver->Folders->Root.get();
    EXPECT_EQ(MdoKindRootOfStores, root->Kind);
    EXPECT_EQ("Sample", root->Name);
    std::vector<TWalkedFolder> walked = WalkTree(*driver->Folders, root);
    // One line per folder makes the whole tree a single comparison. " KInbox" is one space for
    // depth 1, the kind letter K, then the name.
    std::string shape;
    for (const TWalkedFolder& folder : walked)
        shape += std::string(folder.Depth, ' ') + folder.Kind + folder.Name + "\n";
    // The store folder stands for the store's top folder: its children are the top folder's, by name.
    EXPECT_EQ(
        "GSample Folders\n"
        " OCalendar\n PContacts\n NDeleted Items\n JDrafts\n KInbox\n QJournal\n RNotes\n LOutbox\n"
        " HProjects\n MSent Items\n STasks\n",
        shape);
    TFolderChain inbox = FolderAt(*driver, "Sample Folders/Inbox");
    ASSERT_TRUE(inbox.Folder());
    EXPECT_EQ(24, inbox.Folder()->ContentCount);
    EXPECT_TRUE(inbox.Folder()->IsSpecial);
    // Folders carry the id of the store they live in, so a folder and its store id can be passed
    // together to the calls that open by id.
    EXPECT_EQ(driver->StoreEntryId, inbox.Folder()->StoreEntryId);
    // Opened by id, the same folder.
    auto byId = driver->GetFolder(driver->StoreEntryId, inbox.Folder()->EntryId);
    ASSERT_TRUE(byId);
    EXPECT_EQ("Inbox", byId->Name);
    EXPECT_EQ(MdoKindInbox, byId->Kind);
    // A folder opened by id was not reached through the tree and has no Parent. GetParentFolder
    // has to look the parent up in the store.
    EXPECT_EQ(nullptr, byId->Parent);
    auto parent = driver->GetParentFolder(driver->StoreEntryId, byId.get());
    ASSERT_TRUE(parent);
    EXPECT_EQ(MdoKindStore, parent->Kind);
    // The store folder carries the id of its top folder.
    EXPECT_EQ(inbox.Chain[0]->EntryId, parent->EntryId);
    // The length 11 is given because the id starts with four zero bytes; without it the string
    // would end at the first one. An id the store doesn't know gives null, not an exception.
    EXPECT_EQ(nullptr, driver->GetFolder(driver->StoreEntryId, std::string("\0\0\0\0nothing", 11)));
    // An empty store id also gives null, even with a valid folder id; there is no fallback to the
    // default store.
    EXPECT_EQ(nullptr, driver->GetFolder({}, inbox.Folder()->EntryId));
    EXPECT_TRUE(driver->CompareEntryIds(driver->StoreEntryId, byId->EntryId, inbox.Folder()->EntryId));
    EXPECT_FALSE(driver->CompareEntryIds(driver->StoreEntryId, byId->EntryId, parent->EntryId));
    TMdoEntryId longTerm;
    // For this store the long-term id is the same bytes as the folder's own id, so either can be
    // kept.
    driver->GetLongTermEntryId(byId->EntryId, longTerm);
    EXPECT_EQ(byId->EntryId, longTerm);
}

TEST_F(MapiASampleTest, LeafFoldersAndTheRootAreNotWalkedIntoTheStore) {
    auto driver = Open("Sample");
    TFolderChain projects = FolderAt(*driver, "Sample Folders/Projects");
    ASSERT_TRUE(projects.Folder());
    EXPECT_FALSE(projects.Folder()->HasSubfolders);
    // A folder without subfolders answers null at once, and the root has no sibling. Code that
    // walks the tree can use null as its end mark in both directions.
    EXPECT_EQ(nullptr, driver->Folders->FirstChild(projects.Folder()));
    EXPECT_EQ(nullptr, driver->Folders->NextSibling(driver->Folders->Root.get()));
    // The root stands for the profile and holds no messages, so its collection exists but is
    // empty. A null folder is a caller's mistake instead and trips an assertion.
    auto summaries = driver->CreateSummaries(driver->Folders->Root.get());
    EXPECT_EQ(nullptr, summaries->Next());
    EXPECT_THROW(driver->CreateSummaries(nullptr), Rtl::EAssertionFailed);
}

TEST_F(MapiASampleTest, PickingAProfileAndCancellingTheLogon) {
    // The hook stands in for the profile dialog. The driver asks for "Named", the chooser answers
    // "Sample", and ProfileName must follow the chooser.
    TMapiHooks::SetProfileChooser([](const std::vector<std::string>&, const std::string&, std::string& chosen) {
        chosen = "Sample";
        return S_OK;
    });
    auto driver = std::make_unique<TMapiADriver>(0, "Named");
    driver->Logon("Named", false, true);
    EXPECT_EQ("Sample", driver->ProfileName);
    // The driver is let go before the next chooser is installed, so its logon is over when the
    // cancelled ones begin.
    driver.reset();

    TMapiHooks::SetProfileChooser(
        [](const std::vector<std::string>&, const std::string&, std::string&) { return MAPI_E_USER_CANCEL; });
    // A fresh driver is made for each attempt. The first shows the text of the cancellation, the
    // second its exception type.
    auto cancelled = std::make_unique<TMapiADriver>(0, "Sample");
    EXPECT_EQ("Logon cancelled by user", MessageText([&] { cancelled->Logon("Sample", false, true); }));
    cancelled = std::make_unique<TMapiADriver>(0, "Sample");
    EXPECT_THROW(cancelled->Logon("Sample", false, true), EMdoMapiLogonCancelled);
    cancelled.reset();
    // The chooser is global state. It is reset here so that neither the logon below nor a later
    // test is cancelled by it.
    TMapiHooks::Reset();
    // A driver whose logon failed gives back no logon of another's.
    auto first = Open("Sample");
    { auto failed = std::make_unique<TMapiADriver>(0, "Sample"); }
    TFolderChain inbox = FolderAt(*first, "Sample Folders/Inbox");
    EXPECT_TRUE(inbox.Folder());
}

TEST_F(MapiASampleTest, TheFactoryKnowsOneDriverType) {
    TMdoDriverFactory& factory = MdoDriverFactory();
    ASSERT_EQ(1u, factory.Entries().size());
    EXPECT_EQ("Outlook 97, 98 & 2000", factory.Names().at(0));
    // Refused opens are counted too. The two calls with type 2 and the one that succeeds add up to
    // before + 3.
    int32_t before = factory.OpenCount();
    EXPECT_THROW(factory.OpenDriver(2, "Sample", 0), EMdoError);
    EXPECT_EQ("Driver not supported", MessageText([&] { factory.OpenDriver(2, "Sample", 0); }));
    // The lock was given back: the next open goes through.
    auto driver = factory.OpenDriver(1, "Sample", 1);
    EXPECT_EQ(before + 3, factory.OpenCount());
    EXPECT_TRUE(driver->Folders->FirstChild(driver->Folders->Root.get()));
}

// ---- Profiles of one's own

class MapiAStoresTest : public TStoreTest {
protected:
    // Adds a second store next to the fixture's own "Personal Folders", which remains the default.
    void AddStores() override { AddStore("Archive"); }
};

TEST_F(MapiAStoresTest, EveryStoreOrTheDefaultOnly) {
    {
        // The inner block ends this driver's life before the second logon to the same profile.
        auto driver = Open("Own");
        std::vector<std::string> stores;
        // The children of the root are the store folders. The star marks the default store, so one
        // list checks the names, the order and the default flag.
        for (auto store = driver->Folders->FirstChild(driver->Folders->Root.get()); store;
             store = driver->Folders->NextSibling(store.get()))
            stores.push_back(store->Name + (store->IsDefaultStore ? "*" : ""));
        EXPECT_EQ((std::vector<std::string>{"Archive", "Personal Folders*"}), stores);
    }
    // The last argument 1 limits the tree to the default store: "Archive" is gone and the
    // remaining store has no sibling.
    auto only = Open("Own", 1);
    auto store = only->Folders->FirstChild(only->Folders->Root.get());
    ASSERT_TRUE(store);
    EXPECT_EQ("Personal Folders", store->Name);
    EXPECT_EQ(nullptr, only->Folders->NextSibling(store.get()));
}

TEST_F(MapiAStoresTest, MessagesOpenInTheStoreTheyAreAskedFor) {
    // Without a store name the message goes to the default store. The two ids therefore belong to
    // different stores, though both folders are called Inbox.
    std::string home = AddMessage("Inbox", Note("At home"));
    std::string away = AddMessage("Inbox", Note("In the archive"), "Archive");
    auto driver = Open("Own");
    std::string archiveId = TMapiBuilder::EntryIdOf(Store("Archive"));
    EXPECT_EQ("At home", driver->GetMessage(driver->StoreEntryId, home)->Subject);
    EXPECT_EQ("In the archive", driver->GetMessage(archiveId, away)->Subject);
    // Asked in the wrong store, the id is not one of its own.
    EXPECT_THROW(driver->GetMessage(driver->StoreEntryId, away), EMdoError);
}

class MapiANoDefaultTest : public TStoreTest {
protected:
    // Replaces the base SetUp without calling it, because a profile is needed in which no store is
    // the default. The directory, the profile and its stores are therefore all made here.
    void SetUp() override {
        FDir = TestSupport::MakeTempDir("nodefault");
        ::setenv("PEL_MAPI_PROFILES", (FDir + "Profiles.ini").c_str(), 1);
        ASSERT_EQ(TMapiProfiles::Create("Own"), S_OK);
        // Both stores are added with false, so neither is the default. The order counts: the test
        // expects the one added first.
        AddStore("First", false, 0);
        AddStore("Second", false, 0);
        ASSERT_EQ(TMapiProfiles::SetDefault("Own"), S_OK);
    }
};

TEST_F(MapiANoDefaultTest, WithoutADefaultStoreTheFirstStoreIsTaken) {
    auto driver = Open("Own");
    auto& mapi = static_cast<TMapiADriver&>(*driver);
    ASSERT_TRUE(mapi.DefaultStoreFolder);
    EXPECT_EQ("First", mapi.DefaultStoreFolder->Name);
    // Taking the first store as a substitute doesn't change its flag. Code that needs the store in
    // use must go by DefaultStoreFolder or StoreEntryId, not by IsDefaultStore.
    EXPECT_FALSE(mapi.DefaultStoreFolder->IsDefaultStore);
    EXPECT_EQ(TMapiBuilder::EntryIdOf(Store("First")), driver->StoreEntryId);
}

using MapiAContentsTest = TStoreTest;

TEST_F(MapiAContentsTest, ContentsComeInBatchesOfAHundred) {
    // The counts lie just below, at and just above the batch size of 100, where a row could be
    // lost, read twice or leave a batch open.
    for (int count : {99, 100, 101}) {
        std::string folder = "Batch" + std::to_string(count);
        // The running number makes each subject different, so the size of the set below equals the
        // count only if no row came twice.
        for (int i = 0; i < count; ++i) AddMessage(folder, Note(folder + " " + std::to_string(i)));
        auto driver = Open("Own");
        TFolderChain chain = FolderAt(*driver, "Personal Folders/" + folder);
        ASSERT_TRUE(chain.Folder()) << folder;
        EXPECT_EQ(count, chain.Folder()->ContentCount);
        auto summaries = driver->CreateSummaries(chain.Folder());
        auto& mapi = static_cast<TMapiASummaryCollection&>(*summaries);
        std::set<std::string> subjects;
        // RowSet must be null after row 98 of 99, after row 99 of 100, and after rows 99 and 100
        // of 101, where the last batch holds a single row.
        for (int i = 0; i < count; ++i) {
            auto summary = summaries->Next();
            ASSERT_TRUE(summary) << folder << " row " << i;
            subjects.insert(summary->Subject);
            EXPECT_EQ("ann@example.com", summary->Sender);
            // The batch is given back as soon as its last row is read.
            EXPECT_EQ(i == 99 || i == count - 1, mapi.RowSet == nullptr) << folder << " row " << i;
        }
        EXPECT_EQ(static_cast<size_t>(count), subjects.size());
        // The end is reported as null and the contents table is let go with it. The next call then
        // opens the table anew and returns a first row again.
        EXPECT_EQ(nullptr, summaries->Next());
        EXPECT_EQ(nullptr, mapi.ContentsTable);
        // After the end a walk starts again.
        EXPECT_TRUE(summaries->Next());
    }
}

TEST_F(MapiAContentsTest, SummaryFieldsFromTheContentsRow) {
    TMapiMessageDesc desc = Note("Flagged");
    // With the address empty the summary's Sender falls back to the name. In the batch test above,
    // where an address exists, Sender is the address.
    desc.SenderAddress.clear();
    desc.SenderName = "Only A Name";
    // Flags 0 means the read flag is not set, so the row must come out as unread.
    desc.Flags = 0;
    desc.DeliveryTime = Rtl::FileTimeToUInt64(Rtl::DateTimeToFileTime(Rtl::EncodeDate(2024, 3, 1)));
    // Extra is keyed by the property id, the upper half of the tag, while the value carries the
    // full tag with its type.
    desc.Extra[PROP_ID(PR_IMPORTANCE)] = TMapiValue::Long(PR_IMPORTANCE, IMPORTANCE_HIGH);
    desc.Extra[PROP_ID(PR_SENSITIVITY)] = TMapiValue::Long(PR_SENSITIVITY, SENSITIVITY_PRIVATE);
    desc.Extra[PROP_ID(PR_FLAG_STATUS)] = TMapiValue::Long(PR_FLAG_STATUS, 2);
    desc.Attachments.push_back({"a.txt", "text/plain", "", "", "data", nullptr});
    std::string id = AddMessage("Inbox", desc);
    auto driver = Open("Own");
    auto inbox = driver->GetFolder(driver->StoreEntryId, TMapiBuilder::EntryIdOf(Folder("Inbox")));
    ASSERT_TRUE(inbox);
    auto summaries = driver->CreateSummaries(inbox.get());
    auto summary = summaries->Next();
    ASSERT_TRUE(summary);
    EXPECT_EQ(id, summary->EntryId);
    EXPECT_EQ("Only A Name", summary->Sender);
    EXPECT_EQ("Flagged", summary->Subject);
    EXPECT_EQ("IPM.Note", summary->MessageClass);
    EXPECT_TRUE(summary->Unread);
    EXPECT_TRUE(summary->HasAttach);
    EXPECT_EQ(TMdoImportance::High, summary->Importance);
    EXPECT_EQ(TMdoSensitivity::Private, summary->Sensitivity);
    EXPECT_EQ(TMdoTag::Set, summary->Tag);
    EXPECT_EQ(2024, summary->Received.wYear);
    // The test sets a delivery time but no submit time, and Sent stays a zeroed SYSTEMTIME with
    // year 0. Code using it has to check for that before it converts the date.
    EXPECT_EQ(0, summary->Sent.wYear);
    EXPECT_TRUE(summary->TagText.empty());
    EXPECT_EQ(nullptr, summaries->Next());

    // The change check: agreeing values leave the store alone; a different one loads the message.
    TMdoReference reference;
    reference.ModifyTime = summary->ModifyTime;
    reference.Unread = true;
    reference.FolderEntryId = inbox->EntryId;
    // The flags start as 0xFF so that the 0 expected below shows CheckChanged writing them even
    // when nothing changed.
    TMdoChangeFlags flags = 0xFF;
    EXPECT_EQ(nullptr, summaries->CheckChanged(summary.get(), reference, false, false, flags));
    EXPECT_EQ(0, flags);
    // Only the unread state now differs from the row. That is enough to load the message, and all
    // three change flags are reported together.
    reference.Unread = false;
    auto changed = summaries->CheckChanged(summary.get(), reference, false, false, flags);
    ASSERT_TRUE(changed);
    EXPECT_EQ(mcfMessageChanged | mcfBodyChanged | mcfAttachChanged, flags);
    // A null summary gives a null list, while ReadBodyInfoCrc raises an exception even for a valid
    // summary.
    EXPECT_EQ(nullptr, summaries->GetMyAddresses(nullptr));
    EXPECT_THROW(summaries->ReadBodyInfoCrc(summary.get(), reference.BodyInfoCrc, reference.Keywords), EMdoException);
}

TEST_F(MapiAContentsTest, FolderOperationsMapTheirResults) {
    Folder("Work/Old");
    Folder("Home");
    AddMessage("Home", Note("Kept"));
    auto driver = Open("Own");
    TMdoEntryId store = driver->StoreEntryId;
    TMdoEntryId work = TMapiBuilder::EntryIdOf(Folder("Work"));
    TMdoEntryId old = TMapiBuilder::EntryIdOf(Folder("Work/Old"));
    TMdoEntryId home = TMapiBuilder::EntryIdOf(Folder("Home"));
    // Old lies inside Work, so this move would make a cycle. It and the rename below check that
    // the driver passes folder results through the catalog exceptions.
    EXPECT_THROW(driver->MoveFolder(store, work, old), EQoErrorFolderRecursiveMove);
    EXPECT_THROW(driver->RenameFolder(store, home, "Work"), EQoErrorDuplicateFolderName);
    // A new folder whose name is taken gets a number, "Old" becoming "Old1". A rename to a taken
    // name fails instead, as the line above shows.
    auto made = driver->NewFolder(store, work, "Old");
    ASSERT_TRUE(made);
    EXPECT_EQ("Old1", made->Name);
    EXPECT_EQ(MdoKindOrdinary, made->Kind);
    EXPECT_EQ(nullptr, driver->NewFolder({}, work, "x"));
    // The folder's entry id survives the rename; the lookups below use the old id and find the new
    // name.
    driver->RenameFolder(store, made->EntryId, "Newer");
    EXPECT_TRUE(driver->GetFolder(store, made->EntryId));
    EXPECT_EQ("Newer", driver->GetFolder(store, made->EntryId)->Name);
    driver->EmptyFolder(store, home);
    EXPECT_EQ(0, driver->GetFolder(store, home)->ContentCount);
    // Deleting Work takes its subfolders along, so the id of Work/Old no longer opens.
    driver->DeleteFolder(store, work);
    EXPECT_EQ(nullptr, driver->GetFolder(store, old));
}

TEST_F(MapiAContentsTest, NewFoldersAreAddedUnderTheirParent) {
    auto driver = Open("Own");
    TFolderChain top = FolderAt(*driver, "Personal Folders");
    ASSERT_TRUE(top.Folder());
    // CreateFolder makes a folder object that is not in the store yet. It needs a name and a
    // parent below the root before AddFolder accepts it; the two refused attempts check one
    // condition each.
    auto fresh = driver->CreateFolder();
    EXPECT_TRUE(fresh->IsNew);
    EXPECT_THROW(driver->Folders->AddFolder(fresh.get(), top.Folder()), EMdoException);  // no name yet
    // SetName trims the blanks at both ends. It works on a new folder only; for the existing one
    // below it throws, and renaming goes through the tree.
    fresh->SetName("  Receipts ");
    EXPECT_EQ("Receipts", fresh->Name);
    EXPECT_THROW(driver->Folders->AddFolder(fresh.get(), driver->Folders->Root.get()), EMdoException);
    driver->Folders->AddFolder(fresh.get(), top.Folder());
    EXPECT_THROW(top.Folder()->SetName("x"), EMdoException);
    // The tree is refreshed after the change so that the lookup finds what the store holds now.
    driver->Folders->Refresh();
    TFolderChain added = FolderAt(*driver, "Personal Folders/Receipts");
    ASSERT_TRUE(added.Folder());
    driver->Folders->RenameFolder(added.Folder(), "Bills");
    // The delete takes the folder object that was just renamed. Neither the old nor the new name
    // may be found afterwards.
    driver->Folders->DeleteFolder(added.Folder());
    driver->Folders->Refresh();
    EXPECT_FALSE(FolderAt(*driver, "Personal Folders/Bills").Folder());
    EXPECT_FALSE(FolderAt(*driver, "Personal Folders/Receipts").Folder());
}
