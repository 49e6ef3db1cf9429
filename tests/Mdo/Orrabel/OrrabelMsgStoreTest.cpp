// The stores table, stores and entry ids.

#include "OrrabelTestSupport.h"

#include "MapiFaults.h"
#include "MapiTags.h"

#include <fstream>

using namespace Mapi;
using namespace OrrabelTest;

namespace {

// Names of the stores a store table lists, in its order.
std::vector<std::string> StoreNames(IMAPITable* table) {
    std::vector<std::string> names;
    // The rewind makes the result independent of rows already read from the table, so one table
    // can be listed at any point.
    EXPECT_EQ(OrrabelMsgStoreQuerySeekBeginning(table), 0);
    for (;;) {
        SRowSet* rows = nullptr;
        // A fetch answers 1 with a row, 0 at the end and a negative value on failure. Both of the
        // latter leave the loop, and the check for 0 keeps a failure from passing as a short list.
        int32_t fetched = OrrabelMsgStoreQueryGetRow(table, &rows);
        if (fetched <= 0) {
            EXPECT_EQ(fetched, 0);
            // The fetch that ends the loop is paired with a release too, like those that gave a
            // row.
            OrrabelReleaseResult(rows);
            return names;
        }
        char name[64];
        EXPECT_GT(OrrabelMsgStoreResultGetDisplayName(rows, sizeof name, name), 0);
        names.emplace_back(name);
        OrrabelReleaseResult(rows);
    }
}

// Adds two stores to the default one: Archive shares its provider, while Hidden has the provider
// that the full list leaves out.
class StoreListTest : public TBridgeTest {
protected:
    void AddStores() override {
        // The base store goes in first, so the profile order is Personal Folders, Archive, Hidden.
        // That differs from the sorted order, which lets the test tell sorting from plain
        // insertion order.
        TBridgeTest::AddStores();
        AddStore("Archive", "Personal Folders", false);
        AddStore("Hidden", "Brumel Hollowmere", false);
    }
};

// The last argument of the query picks the list: 1 gives the full list, 0 only the default store.
// Three stores are in the profile, so a row count of 2 shows that the excluded one is not counted
// either.
TEST_F(StoreListTest, FullListLeavesOutTheExcludedProviderAndSortsByName) {
    Logon();
    IMAPITable* table = nullptr;
    ASSERT_EQ(OrrabelMsgStoreQuerySet(&table, 1), 0);
    EXPECT_EQ(OrrabelMsgStoreQueryGetRowCount(table), 2);
    EXPECT_EQ(StoreNames(table), (std::vector<std::string>{"Archive", "Personal Folders"}));
    // The same pointer receives the next table, so this one must be released first.
    OrrabelReleaseTable(table);
    ASSERT_EQ(OrrabelMsgStoreQuerySet(&table, 0), 0);
    EXPECT_EQ(StoreNames(table), (std::vector<std::string>{"Personal Folders"}));
    OrrabelReleaseTable(table);
    OrrabelStop();
}

// The override does not call the base version, because that would add a store marked default and
// the fallback would never be reached.
class ResourceFlagsTest : public TBridgeTest {
protected:
    void AddStores() override {
        // Neither store is marked default; the second tells it through its resource flags.
        AddStore("Personal Folders", "Personal Folders", false, 0);
        AddStore("Flagged", "Personal Folders", false, STATUS_DEFAULT_STORE);
    }
};

// With no default mark in the profile, the one row expected is the store whose resource flags hold
// STATUS_DEFAULT_STORE.
TEST_F(ResourceFlagsTest, DefaultStoreFallsBackToTheResourceFlags) {
    Logon();
    IMAPITable* table = nullptr;
    ASSERT_EQ(OrrabelMsgStoreQuerySet(&table, 0), 0);
    EXPECT_EQ(StoreNames(table), (std::vector<std::string>{"Flagged"}));
    OrrabelReleaseTable(table);
    OrrabelStop();
}

// Leaves the profile with a single store that is default neither by its mark nor by its resource
// flags.
class NoDefaultTest : public TBridgeTest {
protected:
    void AddStores() override { AddStore("Personal Folders", "Personal Folders", false, 0); }
};

TEST_F(NoDefaultTest, NoDefaultStoreFailsWithAnEmptyRecord) {
    Logon();
    IMAPITable* table = nullptr;
    // The failure leaves the table null, so there is nothing to release. No MAPI call failed here,
    // which is why the report says none for both the text and the code.
    EXPECT_EQ(OrrabelMsgStoreQuerySet(&table, 0), -1);
    EXPECT_EQ(table, nullptr);
    std::string report = LastReport();
    EXPECT_NE(report.find("Error Text: none \nError Code: none"), std::string::npos) << report;
    OrrabelStop();
}

// The store marked default is the broken one. Personal Folders stays readable because SetUp opens
// its file directly as FStore.
class UnreadableStoreTest : public TBridgeTest {
protected:
    void AddStores() override {
        AddStore("Personal Folders", "Personal Folders", false, 0);
        AddStore("Damaged", "Personal Folders", true);
        // The path matches the one AddStore derives from the name, Damaged.pst in the test
        // directory. The temporary stream closes at the end of the statement, so the 4096 bytes
        // are written out before the logon.
        std::ofstream(FDir + "Damaged.pst") << std::string(4096, 'x');
    }
};

TEST_F(UnreadableStoreTest, ADefaultStoreWhoseFileCannotBeReadNamesTheFileAndWhy) {
    Logon();
    IMAPITable* table = nullptr;
    EXPECT_EQ(OrrabelMsgStoreQuerySet(&table, 0), -1);
    std::string report = LastReport();
    // The report must hold the full path, so the expected text is built from the directory made
    // for this run.
    EXPECT_NE(report.find("Error Text: The store file \"" + FDir +
                          "Damaged.pst\" cannot be read: it is damaged or is "
                          "not a store file."),
              std::string::npos)
        << report;
    OrrabelStop();
}

// Follows one default row from its columns to the opened store, then reads on past the end of the
// table.
TEST_F(TBridgeTest, RowReadersGiveTheStoreColumns) {
    Logon();
    IMAPITable* table = nullptr;
    ASSERT_EQ(OrrabelMsgStoreQuerySet(&table, 0), 0);
    SRowSet* rows = nullptr;
    ASSERT_EQ(OrrabelMsgStoreQueryGetRow(table, &rows), 1);
    EntryIdParam id{};
    ASSERT_EQ(OrrabelMsgStoreResultGetEIDParam(rows, &id), 0);
    // FStoreId was taken from the store file opened directly in SetUp, so the row is compared with
    // an id that did not come through the bridge.
    EXPECT_EQ(ToString(id), FStoreId);
    // Both start at -1, a value neither check accepts, so a reader that wrote nothing would be
    // noticed.
    int32_t flag = -1, exchange = -1;
    EXPECT_EQ(OrrabelMsgStoreResultGetDefaultFlag(rows, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(OrrabelMsgStoreResultGetMsgStoreType(rows, &exchange), 0);
    EXPECT_EQ(exchange, 0);
    IMsgStore* store = nullptr;
    ASSERT_EQ(OrrabelMsgStoreResultOpenStore(rows, &store), 0);
    uint8_t buffer[512];
    uint32_t length = 0;
    IMAPIFolder* root = nullptr;
    ASSERT_EQ(OrrabelMsgStoreGetRootFolder(store, &root, &length, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), FolderId(""));
    uint32_t subtreeLength = 0;
    ASSERT_EQ(OrrabelMsgStoreGetIPMSubtreeEID(store, &subtreeLength, buffer), 0);
    // Only the lengths are compared, since the second call writes its id over the first one in the
    // same buffer.
    EXPECT_EQ(subtreeLength, length);
    char name[64];
    // The result is the length of the name without its terminator: "Personal Folders" has 16
    // characters.
    EXPECT_EQ(OrrabelMsgStoreGetDisplayName(store, sizeof name, name), 16);
    OrrabelReleaseFolder(root);
    EXPECT_EQ(OrrabelMsgStoreRelease(store), 0);
    OrrabelReleaseResult(rows);
    // At the end the fetch answers 0, and reading a column from that result must fail with a
    // report instead of giving old values.
    ASSERT_EQ(OrrabelMsgStoreQueryGetRow(table, &rows), 0);
    EXPECT_EQ(OrrabelMsgStoreResultGetEIDParam(rows, &id), -1);
    EXPECT_NE(LastReport().find("Table is empty"), std::string::npos);
    OrrabelReleaseResult(rows);
    OrrabelReleaseTable(table);
    OrrabelStop();
}

// The comparison covers as many characters as the first argument has. "Microsoft" compares 9 and
// matches, while the name ending in " 2" is longer than the second argument and fails.
TEST(StoreKindTest, ProviderNamesMatchOverTheirOwnLength) {
    const char* exchange = "Microsoft Exchange Server";
    EXPECT_TRUE(Orrabel::MatchesOverOwnLength("Microsoft Exchange Server", exchange));
    EXPECT_TRUE(Orrabel::MatchesOverOwnLength("Microsoft", exchange));
    EXPECT_TRUE(Orrabel::MatchesOverOwnLength("", exchange));
    EXPECT_FALSE(Orrabel::MatchesOverOwnLength("Microsoft Exchange Server 2", exchange));
    EXPECT_FALSE(Orrabel::MatchesOverOwnLength("Personal Folders", exchange));
}

TEST_F(TBridgeTest, EntryIdsOpenTheirObjects) {
    // The objects are made through FStore before the logon, so the bridge has to find them by id
    // alone.
    std::string message = AddMessage("Inbox", TMapiMessageDesc{});
    std::string inbox = FolderId("Inbox");
    Logon();
    IMsgStore* store = nullptr;
    ASSERT_EQ(OrrabelMsgStoreGetMsgStoreInterface(Length(FStoreId), Bytes(FStoreId), &store), 0);
    IMessage* opened = nullptr;
    // A folder id given to the message opener is refused with -1 and a report, and the message id
    // is refused by the folder opener below.
    EXPECT_EQ(OrrabelMsgStoreGetMsgInterface(store, Length(inbox), Bytes(inbox), &opened), -1);
    EXPECT_NE(LastReport().find("Not Msg Object"), std::string::npos);
    ASSERT_EQ(OrrabelMsgStoreGetMsgInterface(store, Length(message), Bytes(message), &opened), 0);
    IMAPIFolder* folder = nullptr;
    EXPECT_EQ(OrrabelMsgStoreGetFolderInterface(store, Length(message), Bytes(message), &folder), -1);
    ASSERT_EQ(OrrabelMsgStoreGetFolderInterface(store, Length(inbox), Bytes(inbox), &folder), 0);
    IMAPIFolder* parent = nullptr;
    ASSERT_EQ(OrrabelMsgStoreGetFolderParentInterface(store, Length(inbox), Bytes(inbox), &parent), 0);
    EXPECT_EQ(TMapiBuilder::EntryIdOf(parent), FolderId(""));
    // Deleting the message for good makes its id fail with MAPI's own code.
    ASSERT_EQ(OrrabelMsgStoreMsgDelete(store, opened), 0);
    // The interface outlives the deletion and must be released before the variable is used as an
    // output again.
    OrrabelReleaseMsg(opened);
    EXPECT_EQ(OrrabelMsgStoreGetMsgInterface(store, Length(message), Bytes(message), &opened), MAPI_E_NOT_FOUND);
    // A null store gives E_FAIL, which callers can tell from the -1 for an object of the wrong
    // kind.
    EXPECT_EQ(OrrabelMsgStoreGetMsgInterface(nullptr, Length(message), Bytes(message), &opened), E_FAIL);
    OrrabelReleaseFolder(parent);
    OrrabelReleaseFolder(folder);
    OrrabelMsgStoreRelease(store);
    OrrabelStop();
    EXPECT_EQ(OrrabelMsgStoreGetMsgInterface(store, Length(message), Bytes(message), &opened), -1);
}

TEST_F(TBridgeTest, CompareAndLongTermIds) {
    std::string inbox = FolderId("Inbox"), outbox = FolderId("Outbox");
    Logon();
    int32_t equal = -1;
    ASSERT_EQ(
        OrrabelMsgStoreCompareEntryIds(0, nullptr, Length(inbox), Bytes(inbox), Length(inbox), Bytes(inbox), &equal),
        0);
    EXPECT_EQ(equal, 1);
    ASSERT_EQ(
        OrrabelMsgStoreCompareEntryIds(0, nullptr, Length(inbox), Bytes(inbox), Length(outbox), Bytes(outbox), &equal),
        0);
    EXPECT_EQ(equal, 0);
    // The pointer is valid and only the length is 0, so the length alone makes the id invalid.
    EXPECT_EQ(OrrabelMsgStoreCompareEntryIds(0, nullptr, Length(inbox), Bytes(inbox), 0, Bytes(inbox), &equal),
              E_INVALIDARG);
    uint8_t buffer[512];
    uint32_t length = 0;
    // An id that is already long-term comes back byte for byte.
    ASSERT_EQ(OrrabelMsgStoreReadLongTermEntryId(Length(inbox), Bytes(inbox), &length, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), inbox);
    // A short-term id is opened and answers with its long-term PR_ENTRYID.
    std::string shortTerm = inbox;
    // The first byte of an entry id holds its flags, so changing it alone turns the id into a
    // short-term one for the same folder.
    shortTerm[0] = static_cast<char>(MAPI_SHORTTERM);
    length = 0;
    ASSERT_EQ(OrrabelMsgStoreReadLongTermEntryId(Length(shortTerm), Bytes(shortTerm), &length, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), inbox);
    // An id that cannot be opened leaves the output as it was.
    length = 0;
    // The first byte, 0x80, equals MAPI_SHORTTERM, so this counts as a short-term id that has to
    // be opened. The call still returns 0, and only the untouched length tells that no id was
    // written.
    std::string bad(8, '\x80');
    EXPECT_EQ(OrrabelMsgStoreReadLongTermEntryId(Length(bad), Bytes(bad), &length, buffer), 0);
    EXPECT_EQ(length, 0u);
    OrrabelStop();
}

}  // namespace
