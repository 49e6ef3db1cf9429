// The folder hierarchy, folder types and the folder commands.

#include "OrrabelTestSupport.h"

#include "MapiFaults.h"
#include "MapiTags.h"

using namespace Mapi;
using namespace OrrabelTest;

namespace {

// Fixture for the folder calls. Tests call Folder() on a path just to have that folder exist, then
// act on it through entry ids and check the outcome with Children() or TypeOf().
class FolderTest : public TBridgeTest {
protected:
    void SetUp() override {
        TBridgeTest::SetUp();
        Logon();
    }
    void TearDown() override {
        OrrabelStop();
        TBridgeTest::TearDown();
    }
    // Names of the subfolders, in the bridge's hierarchy order.
    std::vector<std::string> Children(const std::string& path) {
        // Reads the hierarchy one row at a time until a fetch no longer returns 1. Each fetched
        // row set is released before the next fetch overwrites the pointer, and the one from the
        // last fetch is released after the loop.
        std::vector<std::string> names;
        IMAPITable* table = nullptr;
        EXPECT_EQ(OrrabelFolderHierQuerySet(Folder(path), &table), 0);
        SRowSet* rows = nullptr;
        while (OrrabelFolderHierQueryGetRow(table, &rows) == 1) {
            char name[256];
            int32_t length = OrrabelFolderHierGetDisplayName(rows, sizeof name, name);
            // The name is built from the returned length, not from a search for the null.
            names.emplace_back(name, static_cast<size_t>(length));
            OrrabelReleaseResult(rows);
        }
        OrrabelReleaseResult(rows);
        OrrabelReleaseTable(table);
        return names;
    }
    // Source and destination are both in the default store. A move value of 0 copies and leaves
    // the source in place, 1 takes it away.
    int32_t Copy(const std::string& source, const std::string& destination, int32_t move) {
        // The ids are held in local strings because the call receives bare pointers into them.
        std::string from = FolderId(source), to = FolderId(destination);
        return OrrabelFolderCopy(Length(FStoreId), Bytes(FStoreId), Length(from), Bytes(from), Length(to), Bytes(to),
                                 move);
    }
    int32_t TypeOf(const std::string& id) { return OrrabelFolderGetFolderType(FStore, Length(id), Bytes(id)); }
};

TEST_F(FolderTest, HierarchyRowsReadTheFolderColumns) {
    // Two messages and one subfolder give the Inbox the values checked below, a content count of 2
    // and a subfolder flag of 1.
    AddMessage("Inbox", TMapiMessageDesc{});
    AddMessage("Inbox", TMapiMessageDesc{});
    Folder("Inbox/Projects");
    IMAPITable* table = nullptr;
    SRowSet* rows = nullptr;
    int32_t count = OrrabelFolderHierQueryAll(Folder(""), &table, &rows);
    // These are the ten default folders. Projects lies one level deeper and is not counted, so the
    // table covers direct children only.
    ASSERT_EQ(count, 10);
    // Column 1 holds the display name, and Calendar is first because the rows come in name order.
    EXPECT_STREQ(rows->aRow[0].lpProps[1].Value.lpszA, "Calendar");
    OrrabelReleaseResult(rows);
    OrrabelReleaseTable(table);
    ASSERT_EQ(OrrabelFolderHierQuerySet(Folder(""), &table), 0);
    // Skips Calendar, Contacts, Deleted Items and Drafts, so that the next fetch lands on Inbox,
    // the fifth name.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(OrrabelFolderHierQueryGetRow(table, &rows), 1);
        OrrabelReleaseResult(rows);
    }
    ASSERT_EQ(OrrabelFolderHierQueryGetRow(table, &rows), 1);
    char name[64];
    ASSERT_EQ(OrrabelFolderHierGetDisplayName(rows, sizeof name, name), 5);
    EXPECT_STREQ(name, "Inbox");
    uint32_t contents = 0;
    int32_t subfolders = 0;
    EXPECT_EQ(OrrabelFolderHierGetContentCount(rows, &contents), 0);
    EXPECT_EQ(OrrabelFolderHierGetSubFolderFlag(rows, &subfolders), 0);
    EXPECT_EQ(contents, 2u);
    EXPECT_EQ(subfolders, 1);
    uint32_t length = 0;
    const uint8_t* id = nullptr;
    // The row set stays open until the end of the test, since the id taken from it is used to open
    // the folder.
    ASSERT_EQ(OrrabelFolderHierGetEID(rows, &length, &id), 0);
    IMAPIFolder* inbox = nullptr;
    ASSERT_EQ(OrrabelFolderGet(Folder(""), length, id, &inbox), 0);
    SPropValue* props = nullptr;
    ASSERT_EQ(OrrabelFolderPropsGet(inbox, &props), 0);
    FolderPropsParam param{};
    // The same facts are read a second way, from the properties of the opened folder, and must
    // agree with the hierarchy row.
    ASSERT_EQ(OrrabelFolderPropsRead(inbox, props, &param), 0);
    EXPECT_EQ(param.ContentCount, 2u);
    EXPECT_EQ(param.HasSubfolders, 1u);
    EXPECT_EQ(std::string(param.DisplayName, param.DisplayNameLength), "Inbox");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(param.EntryId), param.EntryIdLength), FolderId("Inbox"));
    OrrabelFolderPropsRelease(inbox, props);
    OrrabelReleaseFolder(inbox);
    OrrabelReleaseResult(rows);
    OrrabelReleaseTable(table);
    // A null row set is answered with -1 and a report entry, not with a flag value.
    EXPECT_EQ(OrrabelFolderHierGetArchiveFlag(nullptr), -1);
    EXPECT_NE(LastReport().find("Table is empty"), std::string::npos);
}

TEST_F(FolderTest, FolderTypesFollowTheStoreIdsAndClasses) {
    struct TCase {
        const char* Path;
        int32_t Type;
    };
    const TCase cases[] = {{"", oftSubtree},          {"Outbox", oftOutbox},        {"Deleted Items", oftWastebasket},
                           {"Inbox", oftInbox},       {"Sent Items", oftSentItems}, {"Calendar", oftCalendar},
                           {"Contacts", oftContacts}, {"Journal", oftJournal},      {"Notes", oftNotes},
                           {"Tasks", oftTasks},       {"Drafts", oftDrafts},        {"Inbox/Projects", oftOther}};
    for (const TCase& c : cases) EXPECT_EQ(TypeOf(FolderId(c.Path)), c.Type) << c.Path;
    // The id of the store itself is accepted in place of a folder id and has a type of its own.
    EXPECT_EQ(TypeOf(FStoreId), oftStore);
    // Class and name compare exactly: an "IPF.Note" folder named "drafts" is no drafts folder.
    LPMAPIFOLDER lower = Folder("Inbox/drafts");
    SPropValue cls{};
    cls.ulPropTag = PR_CONTAINER_CLASS;
    cls.Value.lpszA = const_cast<char*>("IPF.Note");
    // The folder is looked up again by its id below, so the new class is saved first.
    ASSERT_EQ(lower->SetProps(1, &cls, nullptr), S_OK);
    ASSERT_EQ(lower->SaveChanges(0), S_OK);
    EXPECT_EQ(TypeOf(FolderId("Inbox/drafts")), oftOther);
    // A call without a store yields the ordinary type oftOther, so callers cannot tell this case
    // from a plain folder.
    EXPECT_EQ(OrrabelFolderGetFolderType(nullptr, 0, nullptr), oftOther);
}

TEST_F(FolderTest, FindByTypeSearchesTheTopLevel) {
    IMAPIFolder* found = nullptr;
    // The folder found is handed over with a reference that the caller releases.
    ASSERT_EQ(OrrabelFolderFindByType(FStore, oftContacts, &found), 0);
    EXPECT_EQ(TMapiBuilder::EntryIdOf(found), FolderId("Contacts"));
    OrrabelReleaseFolder(found);
    found = nullptr;
    ASSERT_EQ(OrrabelFolderFindByType(FStore, oftOther, &found), 0);
    EXPECT_EQ(TMapiBuilder::EntryIdOf(found), FolderId(""));
    OrrabelReleaseFolder(found);
    // Without a contacts folder at the top level the output is left alone.
    std::string contacts = FolderId("Contacts"), journal = FolderId("Journal");
    ASSERT_EQ(OrrabelFolderCopy(Length(FStoreId), Bytes(FStoreId), Length(contacts), Bytes(contacts), Length(journal),
                                Bytes(journal), 1),
              0);
    // A marker address that is only compared. It shows that the search did not write to the
    // output, and it must not be released.
    found = reinterpret_cast<IMAPIFolder*>(0x1);
    // Finding nothing also returns 0. Callers have to set the pointer beforehand and look at it
    // afterwards to know whether a folder came back.
    EXPECT_EQ(OrrabelFolderFindByType(FStore, oftContacts, &found), 0);
    EXPECT_EQ(found, reinterpret_cast<IMAPIFolder*>(0x1));
    IMAPIFolder* drafts = nullptr;
    ASSERT_EQ(OrrabelGetSaveLocFolder(16, FStore, &drafts), 0);
    EXPECT_EQ(TMapiBuilder::EntryIdOf(drafts), FolderId("Drafts"));
    OrrabelReleaseFolder(drafts);
}

TEST_F(FolderTest, CopyRenamesOnCollision) {
    Folder("Archive/Reports");
    Folder("Archive/Reports1");
    Folder("Reports");
    ASSERT_EQ(Copy("Reports", "Archive", 0), 0) << LastReport();
    // Reports and Reports1 are taken, so the copy counts on to the first free name, Reports2.
    EXPECT_EQ(Children("Archive"), (std::vector<std::string>{"Reports", "Reports1", "Reports2"}));
    // The ten default folders plus Archive and Reports: a copy leaves its source at the top level.
    EXPECT_EQ(Children("").size(), 12u);
    ASSERT_EQ(Copy("Reports", "Archive", 1), 0);
    EXPECT_EQ(Children("Archive").back(), "Reports3");
    // The move took Reports away from the top level, 12 down to 11, and went through the same
    // renaming to become Reports3.
    EXPECT_EQ(Children("").size(), 11u);
}

TEST_F(FolderTest, CopyGivesUpAfterTheCounter99) {
    Folder("Full/Reports");
    // Together with the plain name this fills all 100 names that the copy may try, Reports and
    // Reports1 to Reports99.
    for (int i = 1; i <= 99; ++i) Folder("Full/Reports" + std::to_string(i));
    Folder("Reports");
    EXPECT_EQ(Copy("Reports", "Full", 0), MAPI_E_COLLISION);
    // The report splits the code into its parts: MAPI_E_COLLISION is 0x80040604, which is facility
    // 4 (ITF) and error 0x604, or 1540.
    EXPECT_NE(LastReport().find("Facility ITF, Error Num 1540"), std::string::npos);
}

TEST_F(FolderTest, LongNamesAreCut) {
    const std::string longName(200, 'n');
    Folder(longName);
    ASSERT_EQ(Copy(longName, "Inbox", 0), 0);
    // A copy keeps 125 of the 200 characters. The source folder keeps its full name, so it can be
    // copied again below.
    EXPECT_EQ(Children("Inbox"), (std::vector<std::string>{longName.substr(0, 125)}));
    ASSERT_EQ(Copy(longName, "Inbox", 0), 0);
    // The counter is added after the cut, so the second copy has 126 characters and is still told
    // apart from the first.
    EXPECT_EQ(Children("Inbox").back(), longName.substr(0, 125) + "1");
    // A folder move into its own subfolder keeps MAPI's code.
    EXPECT_EQ(Copy("Inbox", "Inbox/" + longName.substr(0, 125), 1), MAPI_E_FOLDER_CYCLE);

    std::string id = FolderId("Outbox");
    struct TCase {
        size_t Length, Kept;
    };
    // A rename has another limit than a copy. 128 characters are kept whole, but one more cuts the
    // name to 127, not to 128.
    for (const TCase& c : {TCase{128, 128}, TCase{129, 127}}) {
        std::string name(c.Length, 'r');
        ASSERT_EQ(OrrabelFolderRename(Length(FStoreId), Bytes(FStoreId), Length(id), Bytes(id), name.c_str()), 0);
        char buffer[256];
        int32_t length = 0;
        ASSERT_EQ(OrrabelFolderGetDisplayName(FStore, Length(id), Bytes(id), buffer, sizeof buffer, &length), 0);
        EXPECT_EQ(static_cast<size_t>(length), c.Kept);
    }
    EXPECT_EQ(OrrabelFolderRename(Length(FStoreId), Bytes(FStoreId), Length(id), Bytes(id), ""), E_INVALIDARG);
}

TEST_F(FolderTest, RecycleMovesIntoTheWastebasketOnly) {
    Folder("Old");
    std::string old = FolderId("Old"), wastebasket = FolderId("Deleted Items");
    // The wastebasket cannot be recycled into itself. The call is refused with an error, and the
    // folder list checked next shows that nothing was put inside it.
    EXPECT_EQ(OrrabelFolderRecycle(Length(FStoreId), Bytes(FStoreId), Length(wastebasket), Bytes(wastebasket)),
              MAPI_E_INVALID_OBJECT);
    EXPECT_EQ(Children("Deleted Items").size(), 0u);
    ASSERT_EQ(OrrabelFolderRecycle(Length(FStoreId), Bytes(FStoreId), Length(old), Bytes(old)), 0);
    EXPECT_EQ(Children("Deleted Items"), (std::vector<std::string>{"Old"}));
}

TEST_F(FolderTest, NewEmptyAndDelete) {
    std::string inbox = FolderId("Inbox");
    Folder("Inbox/Work");
    IMAPIFolder* made = nullptr;
    ASSERT_EQ(OrrabelFolderNew(Length(FStoreId), Bytes(FStoreId), Length(inbox), Bytes(inbox), "Work", &made), 0);
    // A new folder avoids a taken name in the same way as a copy: Work exists, so this one becomes
    // Work1.
    EXPECT_EQ(Children("Inbox"), (std::vector<std::string>{"Work", "Work1"}));
    OrrabelReleaseFolder(made);
    AddMessage("Inbox", TMapiMessageDesc{});
    // The fault applies to the next EmptyFolder call only. The first attempt passes MAPI's code
    // through unchanged, and the second one does the real work.
    TMapiFaults::FailNext("IMAPIFolder::EmptyFolder", MAPI_E_NO_ACCESS);
    EXPECT_EQ(OrrabelFolderEmpty(Length(FStoreId), Bytes(FStoreId), Length(inbox), Bytes(inbox)), MAPI_E_NO_ACCESS);
    ASSERT_EQ(OrrabelFolderEmpty(Length(FStoreId), Bytes(FStoreId), Length(inbox), Bytes(inbox)), 0);
    // Emptying takes the subfolders Work and Work1 along, not just the message.
    EXPECT_TRUE(Children("Inbox").empty());
    std::string tasks = FolderId("Tasks");
    ASSERT_EQ(OrrabelFolderDelete(Length(FStoreId), Bytes(FStoreId), Length(tasks), Bytes(tasks)), 0);
    EXPECT_EQ(Children("").size(), 9u);
    // The id of a folder that is already gone counts as a bad argument here, so the result is
    // E_INVALIDARG and not a "not found" code.
    EXPECT_EQ(OrrabelFolderDelete(Length(FStoreId), Bytes(FStoreId), Length(tasks), Bytes(tasks)), E_INVALIDARG);
    // A missing store id is refused with the same code, and the report carries the system's text
    // for it.
    EXPECT_EQ(OrrabelFolderDelete(0, nullptr, Length(inbox), Bytes(inbox)), E_INVALIDARG);
    EXPECT_NE(LastReport().find("The parameter is incorrect."), std::string::npos);
}

TEST_F(FolderTest, FolderCollectionExports) {
    IMAPIFolder* added = nullptr;
    ASSERT_EQ(OrrabelFolderAdd(Folder("Inbox"), "Added", &added), 0);
    IMAPIFolder* again = nullptr;
    // Unlike OrrabelFolderNew, this call does not look for a free name. A second "Added" fails
    // with -1, and there is no folder to release.
    EXPECT_EQ(OrrabelFolderAdd(Folder("Inbox"), "Added", &again), -1);
    EXPECT_EQ(OrrabelFolderSetDisplayName(added, ""), -1);
    ASSERT_EQ(OrrabelFolderSetDisplayName(added, "Renamed"), 0);
    // The id is copied out before the release, because the folder pointer may not be used after
    // it.
    std::string id = TMapiBuilder::EntryIdOf(added);
    OrrabelReleaseFolder(added);
    // One entry proves two things: the rename took effect, and the failed second add left no
    // folder behind.
    EXPECT_EQ(Children("Inbox"), (std::vector<std::string>{"Renamed"}));
    ASSERT_EQ(OrrabelFolderDelete2(Folder("Inbox"), Length(id), Bytes(id)), 0);
    EXPECT_TRUE(Children("Inbox").empty());
}

}  // namespace
