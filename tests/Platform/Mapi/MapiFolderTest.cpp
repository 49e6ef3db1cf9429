/*
 * Checks folder behaviour of a MAPI message store through its COM-style interfaces: creating,
 * copying, moving, deleting, property access, persistent ids, special folders, injected faults and
 * hierarchy tables. Each test runs on a fixture that makes a store in a file and opens its Inbox,
 * then works on folders below that Inbox or on the store itself. Folders are named to the API by
 * entry id, so helpers turn an open folder into an id and an id back into an open folder.
 * References are counted by hand, and teardown expects a live object count of zero, so a test has
 * to release what it opens.
 */
#include <gtest/gtest.h>

#include "MapiEntryId.h"
#include "MapiFaults.h"
#include "MapiMemory.h"
#include "MapiObject.h"
#include "MapiTestSupport.h"
#include "MapiUtil.h"

using namespace Mapi;
using namespace MapiTest;

namespace {

// Holds one reference to the store and one to its Inbox for the length of a test. Tests may
// release them early, but must then null the members, because teardown releases whatever is still
// set.
class MapiFolderTest : public ::testing::Test {
protected:
    // The store comes first because the Inbox is opened through it. The fatal assertion keeps a
    // test body from running with a null Inbox.
    void SetUp() override {
        FStore = NewStore("folders", &FPath);
        FInbox = OpenTopFolder(FStore, "Inbox");
        ASSERT_NE(FInbox, nullptr);
    }
    // Faults are reset first so that none armed by a test reaches the releases or the next test.
    // The count is read last, after the fixture's own references are gone, so anything above zero
    // is a reference the test kept.
    void TearDown() override {
        TMapiFaults::Reset();
        if (FInbox) FInbox->Release();
        if (FStore) FStore->Release();
        EXPECT_EQ(MapiLiveObjectCount(), 0u);
    }
    // Creates with no flags, so a name already present under the parent fails the expectation. The
    // caller owns the returned reference.
    LPMAPIFOLDER Create(LPMAPIFOLDER parent, const char* name) {
        LPMAPIFOLDER folder = nullptr;
        EXPECT_EQ(parent->CreateFolder(FOLDER_GENERIC, name, nullptr, nullptr, 0, &folder), S_OK);
        return folder;
    }
    // Passes the folder by entry id, and parent must be its current direct parent, otherwise the
    // call answers MAPI_E_NOT_FOUND. The id string stays in a local because bin refers to its
    // bytes during the call. A null name keeps the folder's own name.
    HRESULT Copy(LPMAPIFOLDER parent, LPMAPIFOLDER folder, LPMAPIFOLDER dest, ULONG flags, const char* name = nullptr) {
        std::string id = EntryIdOf(folder);
        SBinary bin = Bin(id);
        return parent->CopyFolder(bin.cb, reinterpret_cast<LPENTRYID>(bin.lpb), nullptr, dest, name, 0, nullptr, flags);
    }

    // Kept so that a test can close the store and open the same file again.
    std::string FPath;
    LPMDB FStore = nullptr;
    LPMAPIFOLDER FInbox = nullptr;
};

}  // namespace

TEST_F(MapiFolderTest, CreateFolderRefusesADuplicateNameUnlessAskedToOpenIt) {
    LPMAPIFOLDER reports = Create(FInbox, "Reports");
    LPMAPIFOLDER again = nullptr;
    // Names are matched without regard to case, so "REPORTS" collides with "Reports". The out
    // pointer stays null on the refusal, which leaves nothing to release.
    EXPECT_EQ(FInbox->CreateFolder(FOLDER_GENERIC, "REPORTS", nullptr, nullptr, 0, &again), MAPI_E_COLLISION);
    EXPECT_EQ(again, nullptr);
    // With OPEN_IF_EXISTS the same clash succeeds and gives a second reference to the existing
    // folder, hence the equal ids and the separate Release.
    ASSERT_EQ(FInbox->CreateFolder(FOLDER_GENERIC, "reports", nullptr, nullptr, OPEN_IF_EXISTS, &again), S_OK);
    EXPECT_EQ(EntryIdOf(again), EntryIdOf(reports));
    std::u16string wide = u"Berichte ✓";
    LPMAPIFOLDER unicode = nullptr;
    // MAPI_UNICODE tells the callee that the pointer holds UTF-16 text. The cast only satisfies
    // the parameter type, so flag and string must agree.
    ASSERT_EQ(FInbox->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPCTSTR>(wide.c_str()), nullptr, nullptr,
                                   MAPI_UNICODE, &unicode),
              S_OK);
    EXPECT_EQ(DisplayNameOf(unicode), "Berichte ✓");
    EXPECT_EQ(SubfolderNames(FInbox), (std::vector<std::string>{"Reports", "Berichte ✓"}));
    unicode->Release();
    again->Release();
    reports->Release();
}

TEST_F(MapiFolderTest, CopyAndMoveKeepCollisionAndCycleRules) {
    // Builds the chain A, B, C below the Inbox with Other beside A. C is two levels below A, which
    // lets the cycle checks cover an indirect descendant as well as the folder itself.
    LPMAPIFOLDER a = Create(FInbox, "A");
    LPMAPIFOLDER b = Create(a, "B");
    LPMAPIFOLDER c = Create(b, "C");
    LPMAPIFOLDER other = Create(FInbox, "Other");
    // Into itself or below itself.
    EXPECT_EQ(Copy(FInbox, a, a, FOLDER_MOVE), MAPI_E_FOLDER_CYCLE);
    EXPECT_EQ(Copy(FInbox, a, c, FOLDER_MOVE), MAPI_E_FOLDER_CYCLE);
    // A deep copy is refused like a move, since the destination C is part of the tree being
    // copied.
    EXPECT_EQ(Copy(FInbox, a, c, COPY_SUBFOLDERS), MAPI_E_FOLDER_CYCLE);
    // A name that the destination holds already.
    EXPECT_EQ(Copy(FInbox, a, FInbox, COPY_SUBFOLDERS), MAPI_E_COLLISION);
    // The new name is what is checked against the destination: "other" clashes with the sibling
    // "Other" whatever the case.
    EXPECT_EQ(Copy(FInbox, a, FInbox, COPY_SUBFOLDERS, "other"), MAPI_E_COLLISION);
    // A folder that is not a child of the folder asked.
    EXPECT_EQ(Copy(other, a, FInbox, COPY_SUBFOLDERS, "A1"), MAPI_E_NOT_FOUND);

    ASSERT_EQ(Copy(FInbox, a, FInbox, COPY_SUBFOLDERS, "A1"), S_OK);
    LPMAPIFOLDER a1 = OpenFolder(FStore, EntryIdOf(a));
    EXPECT_EQ(SubfolderNames(FInbox), (std::vector<std::string>{"A", "Other", "A1"}));
    a1->Release();
    // The deep copy has new ids and the whole tree.
    LPMAPITABLE table = nullptr;
    // CONVENIENT_DEPTH lists all levels below the Inbox rather than its direct children alone.
    // PR_DEPTH counts from the Inbox, so A is 1, B is 2 and C is 3.
    ASSERT_EQ(FInbox->GetHierarchyTable(CONVENIENT_DEPTH, &table), S_OK);
    SizedSPropTagArray(3, columns) = {3, {PR_DISPLAY_NAME, PR_DEPTH, PR_ENTRYID}};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    std::vector<std::string> tree;
    for (ULONG i = 0; i < rows->cRows; ++i)
        tree.push_back(std::string(rows->aRow[i].lpProps[0].Value.lpszA) + "/" +
                       std::to_string(rows->aRow[i].lpProps[1].Value.l));
    EXPECT_EQ(tree, (std::vector<std::string>{"A/1", "B/2", "C/3", "Other/1", "A1/1", "B/2", "C/3"}));
    // Row 1 is the B under A and row 5 the B under A1: same name and depth, different ids. The
    // length is given because an entry id is binary and may hold zero bytes.
    EXPECT_NE(std::string(reinterpret_cast<char*>(rows->aRow[1].lpProps[2].Value.bin.lpb), 32),
              std::string(reinterpret_cast<char*>(rows->aRow[5].lpProps[2].Value.bin.lpb), 32));
    FreeProws(rows);
    table->Release();

    // A move keeps the entry id; a copy without COPY_SUBFOLDERS takes no subfolders.
    std::string bId = EntryIdOf(b);
    // The source parent is A here and Other in the later copy, as B has changed its parent by
    // then.
    ASSERT_EQ(Copy(a, b, other, FOLDER_MOVE), S_OK);
    EXPECT_EQ(SubfolderNames(a), std::vector<std::string>{});
    EXPECT_EQ(SubfolderNames(other), std::vector<std::string>{"B"});
    EXPECT_EQ(EntryIdOf(b), bId);
    LPSPropValue parent = nullptr;
    // Read through the pointer that was open before the move, so an open folder object has to show
    // its new parent without being reopened.
    ASSERT_EQ(HrGetOneProp(b, PR_PARENT_ENTRYID, &parent), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(parent->Value.bin.lpb), parent->Value.bin.cb), EntryIdOf(other));
    MAPIFreeBuffer(parent);
    // Flags of 0 mean a copy, not a move, and no subfolders. B in Other therefore keeps C, while
    // the B in A has none.
    ASSERT_EQ(Copy(other, b, a, 0), S_OK);
    LPMAPIFOLDER shallow = nullptr;
    ASSERT_EQ(a->CreateFolder(FOLDER_GENERIC, "B", nullptr, nullptr, OPEN_IF_EXISTS, &shallow), S_OK);
    EXPECT_EQ(SubfolderNames(shallow), std::vector<std::string>{});
    EXPECT_EQ(SubfolderNames(b), std::vector<std::string>{"C"});
    for (LPMAPIFOLDER f : {shallow, a, b, c, other}) f->Release();
}

TEST_F(MapiFolderTest, DeleteAndEmptyFolders) {
    LPMAPIFOLDER a = Create(FInbox, "A");
    LPMAPIFOLDER b = Create(a, "B");
    std::string aId = EntryIdOf(a);
    SBinary bin = Bin(aId);
    // Without flags a folder that still has a subfolder is refused. Here B blocks the deletion of
    // A until DEL_FOLDERS is given.
    EXPECT_EQ(FInbox->DeleteFolder(bin.cb, reinterpret_cast<LPENTRYID>(bin.lpb), 0, nullptr, 0), MAPI_E_HAS_FOLDERS);
    ASSERT_EQ(
        FInbox->DeleteFolder(bin.cb, reinterpret_cast<LPENTRYID>(bin.lpb), 0, nullptr, DEL_FOLDERS | DEL_MESSAGES),
        S_OK);
    // The deleted folders and their ids answer MAPI_E_NOT_FOUND.
    ULONG count = 0;
    LPSPropValue values = nullptr;
    // The interface pointers outlive the folders they stand for: calls on them fail cleanly, but
    // both references still have to be released below.
    EXPECT_EQ(a->GetProps(nullptr, 0, &count, &values), MAPI_E_NOT_FOUND);
    EXPECT_EQ(b->GetProps(nullptr, 0, &count, &values), MAPI_E_NOT_FOUND);
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    EXPECT_EQ(FStore->OpenEntry(bin.cb, reinterpret_cast<LPENTRYID>(bin.lpb), nullptr, 0, &type, &unknown),
              MAPI_E_NOT_FOUND);
    EXPECT_EQ(FInbox->DeleteFolder(bin.cb, reinterpret_cast<LPENTRYID>(bin.lpb), 0, nullptr, DEL_FOLDERS),
              MAPI_E_NOT_FOUND);
    a->Release();
    b->Release();

    LPMAPIFOLDER x = Create(FInbox, "X");
    // Release gives up only the reference; the folder Y stays in the store.
    Create(x, "Y")->Release();
    x->Release();
    // No flag is needed for nested content: X goes together with its subfolder Y, and the Inbox
    // itself remains.
    ASSERT_EQ(FInbox->EmptyFolder(0, nullptr, 0), S_OK);
    EXPECT_EQ(SubfolderNames(FInbox), std::vector<std::string>{});
}

TEST_F(MapiFolderTest, GetPropsAnswersInTheOrderAskedWithErrorsForMissingValues) {
    LPMAPIFOLDER a = Create(FInbox, "A");
    Create(a, "Sub")->Release();
    // The six tags cover a present value, an unset one, the name in wide and narrow form, a
    // computed count, and the name asked for as PT_LONG, a type it cannot be given in.
    SizedSPropTagArray(6, tags) = {6,
                                   {PR_SUBFOLDERS, PR_COMMENT, PR_DISPLAY_NAME_W, PR_CONTENT_COUNT, PR_DISPLAY_NAME,
                                    PROP_TAG(PT_LONG, PROP_ID(PR_DISPLAY_NAME))}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    // MAPI_W_ERRORS_RETURNED is a warning, so the array is still returned and must be freed. A
    // failed slot keeps its position and property id, but its type becomes PT_ERROR and its value
    // holds the error code.
    ASSERT_EQ(a->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values), MAPI_W_ERRORS_RETURNED);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(values[0].ulPropTag, PR_SUBFOLDERS);
    EXPECT_EQ(values[0].Value.b, 1);
    EXPECT_EQ(values[1].ulPropTag, CHANGE_PROP_TYPE(PR_COMMENT, PT_ERROR));
    EXPECT_EQ(values[1].Value.err, MAPI_E_NOT_FOUND);
    EXPECT_EQ(std::u16string(values[2].Value.lpszW), u"A");
    EXPECT_EQ(values[3].ulPropTag, PR_CONTENT_COUNT);
    EXPECT_EQ(values[3].Value.l, 0);
    EXPECT_STREQ(values[4].Value.lpszA, "A");
    EXPECT_EQ(values[5].ulPropTag, CHANGE_PROP_TYPE(PR_DISPLAY_NAME, PT_ERROR));
    EXPECT_EQ(values[5].Value.err, MAPI_E_INVALID_TYPE);
    MAPIFreeBuffer(values);

    // Changes show at once and are kept by SaveChanges; computed values cannot be set.
    SPropValue set[2]{};
    set[0].ulPropTag = PR_COMMENT;
    set[0].Value.lpszA = const_cast<char*>("a comment");
    set[1].ulPropTag = PR_CONTENT_COUNT;
    set[1].Value.l = 5;
    LPSPropProblemArray problems = nullptr;
    // The call succeeds as a whole even though one property is refused. Index 1 in the problem
    // array points at PR_CONTENT_COUNT in the input, while the comment at index 0 is taken.
    ASSERT_EQ(a->SetProps(2, set, &problems), S_OK);
    ASSERT_NE(problems, nullptr);
    ASSERT_EQ(problems->cProblem, 1u);
    EXPECT_EQ(problems->aProblem[0].ulIndex, 1u);
    EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_COMPUTED);
    MAPIFreeBuffer(problems);
    // KEEP_OPEN_READWRITE leaves the object usable after the save. The value is then read through
    // a second object opened by id.
    ASSERT_EQ(a->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    LPMAPIFOLDER again = OpenFolder(FStore, EntryIdOf(a));
    LPSPropValue comment = nullptr;
    ASSERT_EQ(HrGetOneProp(again, PR_COMMENT, &comment), S_OK);
    EXPECT_STREQ(comment->Value.lpszA, "a comment");
    MAPIFreeBuffer(comment);
    EXPECT_EQ(HrGetOneProp(again, PR_CONTAINER_CLASS, &comment), MAPI_E_NOT_FOUND);

    // A rename onto a sibling's name is refused.
    Create(FInbox, "B")->Release();
    SPropValue name{};
    name.ulPropTag = PR_DISPLAY_NAME;
    name.Value.lpszA = const_cast<char*>("b");
    // Setting the name succeeds; the clash of "b" with sibling "B" is reported only by
    // SaveChanges, so callers must check both results.
    ASSERT_EQ(again->SetProps(1, &name, nullptr), S_OK);
    EXPECT_EQ(again->SaveChanges(KEEP_OPEN_READWRITE), MAPI_E_COLLISION);
    again->Release();
    a->Release();
}

TEST_F(MapiFolderTest, EntryIdsAndNamesStayAcrossReopeningTheFile) {
    LPMAPIFOLDER a = Create(FInbox, "Kept");
    std::string id = EntryIdOf(a), inboxId = EntryIdOf(FInbox), storeId = EntryIdOf(FStore);
    std::u16string keywords = u"Keywords";
    MAPINAMEID name{const_cast<GUID*>(&PS_PUBLIC_STRINGS), MNID_STRING, {}};
    // Kind is a union whose braces initialise the numeric member, so the string pointer is
    // assigned separately. It points into keywords, which must outlive the calls that use it.
    name.Kind.lpwstrName = keywords.data();
    MAPINAMEID flag{const_cast<GUID*>(&PSETID_Common), MNID_ID, {}};
    flag.Kind.lID = 0x8530;
    LPMAPINAMEID names[] = {&name, &flag};
    LPSPropTagArray tags = nullptr;
    // Without MAPI_CREATE unknown names are not registered and give a warning. A tag array may
    // still come back, so it is freed before the pointer is used again.
    EXPECT_EQ(FStore->GetIDsFromNames(2, names, 0, &tags), MAPI_W_ERRORS_RETURNED);
    MAPIFreeBuffer(tags);
    ASSERT_EQ(FStore->GetIDsFromNames(2, names, MAPI_CREATE, &tags), S_OK);
    ULONG keywordsTag = tags->aulPropTag[0], flagTag = tags->aulPropTag[1];
    // Ids from 0x8000 upwards are the range for named properties.
    EXPECT_GE(PROP_ID(keywordsTag), 0x8000u);
    EXPECT_NE(PROP_ID(keywordsTag), PROP_ID(flagTag));
    MAPIFreeBuffer(tags);
    a->Release();
    FInbox->Release();
    FStore->Release();
    // Nulled before the reopening so that teardown does not release the old references again if a
    // later assertion ends the test early.
    FInbox = nullptr;
    FStore = nullptr;
    ASSERT_EQ(MapiLiveObjectCount(), 0u);

    ASSERT_EQ(OpenMsgStoreFile(FPath, &FStore), S_OK);
    EXPECT_EQ(EntryIdOf(FStore), storeId);
    LPMAPIFOLDER kept = OpenFolder(FStore, id);
    EXPECT_EQ(DisplayNameOf(kept), "Kept");
    kept->Release();
    FInbox = OpenFolder(FStore, inboxId);
    // The receive folder of any class is the Inbox.
    ULONG cb = 0;
    LPENTRYID receive = nullptr;
    LPTSTR explicitClass = nullptr;
    ASSERT_EQ(FStore->GetReceiveFolder("IPM.Note", 0, &cb, &receive, &explicitClass), S_OK);
    ULONG same = 0;
    // Ids are compared by the store and not byte by byte, because one object can have ids with
    // different bytes.
    ASSERT_EQ(FStore->CompareEntryIDs(cb, receive, static_cast<ULONG>(inboxId.size()),
                                      reinterpret_cast<LPENTRYID>(inboxId.data()), 0, &same),
              S_OK);
    EXPECT_EQ(same, 1u);
    // The answer names the registered class that matched: "IPM" covers "IPM.Note".
    EXPECT_STREQ(explicitClass, "IPM");
    MAPIFreeBuffer(receive);
    MAPIFreeBuffer(explicitClass);
    // All names with their tags, as the named-property resolution reads them.
    LPSPropTagArray all = nullptr;
    ULONG count = 0;
    LPMAPINAMEID* found = nullptr;
    // A null tag array on input asks for all named properties, and the call fills it in. The two
    // names registered before the file was closed come back in their order of creation.
    ASSERT_EQ(FStore->GetNamesFromIDs(&all, nullptr, 0, &count, &found), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(PROP_ID(all->aulPropTag[0]), PROP_ID(keywordsTag));
    EXPECT_EQ(std::u16string(found[0]->Kind.lpwstrName), u"Keywords");
    EXPECT_EQ(*found[1]->lpguid, PSETID_Common);
    EXPECT_EQ(found[1]->Kind.lID, 0x8530);
    MAPIFreeBuffer(all);
    MAPIFreeBuffer(found);
}

TEST_F(MapiFolderTest, StoreGivesItsSpecialFoldersAndCompareEntryIds) {
    SizedSPropTagArray(5, tags) = {5,
                                   {PR_ENTRYID, PR_IPM_SUBTREE_ENTRYID, PR_IPM_OUTBOX_ENTRYID,
                                    PR_IPM_WASTEBASKET_ENTRYID, PR_IPM_SENTMAIL_ENTRYID}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    ASSERT_EQ(FStore->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values), S_OK);
    // Entries line up with the requested tags. Slot 0 is the store's own id, not a folder, so the
    // loop starts at 1.
    const char* expected[] = {nullptr, "Top of Personal Folders", "Outbox", "Deleted Items", "Sent Items"};
    for (ULONG i = 1; i < 5; ++i) {
        LPMAPIFOLDER folder =
            OpenFolder(FStore, std::string(reinterpret_cast<char*>(values[i].Value.bin.lpb), values[i].Value.bin.cb));
        EXPECT_EQ(DisplayNameOf(folder), expected[i]);
        folder->Release();
    }
    // Starts at neither 0 nor 1, so the check below proves that the call wrote its answer.
    ULONG same = 9;
    ASSERT_EQ(
        FStore->CompareEntryIDs(values[2].Value.bin.cb, reinterpret_cast<LPENTRYID>(values[2].Value.bin.lpb),
                                values[3].Value.bin.cb, reinterpret_cast<LPENTRYID>(values[3].Value.bin.lpb), 0, &same),
        S_OK);
    EXPECT_EQ(same, 0u);
    // A short-term form of an id names the same object.
    TMapiEntryId parsed;
    ASSERT_TRUE(ParseEntryId(values[3].Value.bin.lpb, values[3].Value.bin.cb, parsed));
    std::string shortTerm = MakeEntryId(parsed, true);
    ASSERT_EQ(FStore->CompareEntryIDs(32, reinterpret_cast<LPENTRYID>(shortTerm.data()), values[3].Value.bin.cb,
                                      reinterpret_cast<LPENTRYID>(values[3].Value.bin.lpb), 0, &same),
              S_OK);
    EXPECT_EQ(same, 1u);
    MAPIFreeBuffer(values);
    // A store without a wastebasket, as tests of the layers above need one.
    SizedSPropTagArray(1, wastebasket) = {1, {PR_IPM_WASTEBASKET_ENTRYID}};
    ASSERT_EQ(FStore->DeleteProps(reinterpret_cast<LPSPropTagArray>(&wastebasket), nullptr), S_OK);
    ASSERT_EQ(FStore->SaveChanges(0), S_OK);
    EXPECT_EQ(HrGetOneProp(FStore, PR_IPM_WASTEBASKET_ENTRYID, &values), MAPI_E_NOT_FOUND);
}

TEST_F(MapiFolderTest, FaultsAndTheCallLog) {
    TMapiFaults::StartLog();
    // The fault is bound to the Inbox and used up by one call. The refused create leaves no folder
    // behind, and the next create goes through.
    TMapiFaults::FailNext("IMAPIFolder::CreateFolder", MAPI_E_NOT_ENOUGH_DISK, FInbox);
    LPMAPIFOLDER folder = nullptr;
    EXPECT_EQ(FInbox->CreateFolder(FOLDER_GENERIC, "A", nullptr, nullptr, 0, &folder), MAPI_E_NOT_ENOUGH_DISK);
    EXPECT_EQ(SubfolderNames(FInbox), std::vector<std::string>{});
    ASSERT_EQ(FInbox->CreateFolder(FOLDER_GENERIC, "A", nullptr, nullptr, OPEN_IF_EXISTS, &folder), S_OK);
    auto calls = TMapiFaults::CallsOf("IMAPIFolder::CreateFolder");
    // The refused call is logged too, so there are two entries. OPEN_IF_EXISTS on the second gives
    // the log a flag value to check.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Injected, MAPI_E_NOT_ENOUGH_DISK);
    EXPECT_EQ(calls[1].Flags, OPEN_IF_EXISTS);
    EXPECT_EQ(calls[1].Object, FInbox);
    // Every call of a method on any object, here the table reads.
    TMapiFaults::FailEvery("IMAPITable::QueryRows", MAPI_E_TIMEOUT);
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(FInbox->GetHierarchyTable(0, &table), S_OK);
    LPSRowSet rows = nullptr;
    EXPECT_EQ(table->QueryRows(1, 0, &rows), MAPI_E_TIMEOUT);
    EXPECT_EQ(table->QueryRows(1, 0, &rows), MAPI_E_TIMEOUT);
    TMapiFaults::ClearFaults();
    // The table has a single row, for folder A. Getting it now shows that the two failed reads did
    // not move the cursor.
    ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
    EXPECT_EQ(rows->cRows, 1u);
    FreeProws(rows);
    table->Release();
    folder->Release();
}

TEST_F(MapiFolderTest, HierarchyRowsCountTheMessagesOfEachFolderWhenRead) {
    LPMAPIFOLDER sub = Create(FInbox, "Sub");
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(FInbox->GetHierarchyTable(0, &table), S_OK);
    // Two messages, one of them read, saved after the table was made.
    for (ULONG flags : {ULONG(MSGFLAG_READ), ULONG(0)}) {
        LPMESSAGE message = nullptr;
        ASSERT_EQ(sub->CreateMessage(nullptr, 0, &message), S_OK);
        SPropValue value{};
        value.ulPropTag = PR_MESSAGE_FLAGS;
        value.Value.l = static_cast<LONG>(flags);
        ASSERT_EQ(message->SetProps(1, &value, nullptr), S_OK);
        ASSERT_EQ(message->SaveChanges(0), S_OK);
        message->Release();
    }
    SizedSPropTagArray(3, counts) = {3, {PR_DISPLAY_NAME, PR_CONTENT_COUNT, PR_CONTENT_UNREAD}};
    SizedSPropTagArray(2, noUnread) = {2, {PR_CONTENT_COUNT, PR_SUBFOLDERS}};
    ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&counts), 0), S_OK);
    LPSRowSet rows = nullptr;
    // TBL_NOADVANCE leaves the cursor on the only row, so the second read can fetch it again with
    // other columns.
    ASSERT_EQ(table->QueryRows(1, TBL_NOADVANCE, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 1u);
    EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, "Sub");
    EXPECT_EQ(rows->aRow[0].lpProps[1].Value.l, 2);
    // Of the two messages, the one saved with MSGFLAG_READ is left out, which gives 2 in total and
    // 1 unread.
    EXPECT_EQ(rows->aRow[0].lpProps[2].Value.l, 1);
    FreeProws(rows);
    // Asks for the total without the unread count, so the total has to be right on its own. Values
    // follow the new column order, which moves the count to index 0.
    ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&noUnread), 0), S_OK);
    ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 1u);
    EXPECT_EQ(rows->aRow[0].lpProps[0].Value.l, 2);
    EXPECT_EQ(rows->aRow[0].lpProps[1].ulPropTag, PR_SUBFOLDERS);
    EXPECT_FALSE(rows->aRow[0].lpProps[1].Value.b);
    FreeProws(rows);
    table->Release();
    sub->Release();
}
