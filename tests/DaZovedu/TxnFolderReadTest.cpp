/*
 * Tests how folders are read and filtered. The first tests apply a filter to hand-made records
 * with no catalog; the others run the read transactions for one folder, for a folder's children,
 * for the hot folders and for name folders of a class. The read transactions take the filter as a
 * pointer, so the filter has to live until Run returns. The last test checks the event that a
 * refresh request posts.
 */
#include "TxnFolderRead.h"

#include "AppFolderTypes.h"
#include "QoExceptions.h"

#include "TxnCheckedFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace TxnTest;

// Keeps the order of the list, so a comparison checks the order as well as the content.
std::vector<int32_t> Numbers(const TTxnDataFolderList& folders) {
    std::vector<int32_t> numbers;
    for (const auto& f : folders) numbers.push_back(f->FolderEid.Key1);
    return numbers;
}

TEST(TxnFilterFolderTest, NameFiltersChooseStates) {
    Rtl::TStringList list{"Mine"};
    // The two standard entries go in front of what the list already holds.
    TTxnFilterFolder::ListNameFilters(list);
    EXPECT_EQ(list, (Rtl::TStringList{"Normal", "All names", "Mine"}));

    struct {
        int Choice;
        std::vector<int> Shown;
    } cases[] = {{0, {0, 2}}, {1, {0, 1, 2, 3}}, {2, {2}}, {3, {1}}, {4, {3}}, {-1, {0, 2}}};
    for (const auto& c : cases) {
        TTxnFilterFolder filter;
        filter.SetNameFilter(c.Choice, u"smi");
        std::vector<int> shown;
        // Runs past the four states in use, to show that no choice lets 4 to 7 through.
        for (int state = 0; state < 8; ++state) {
            TDbDataFolder folder;
            folder.FolderType = ftCorrespondent;
            folder.NameState = static_cast<TAppNameState>(state);
            folder.Name = u"SMITH, John";
            if (filter.Matches(folder)) shown.push_back(state);
        }
        EXPECT_EQ(shown, c.Shown) << "choice " << c.Choice;
        // The text is passed with each choice but filters only with -1, where "smi" matches
        // "SMITH, John" regardless of case.
        EXPECT_EQ(filter.FilterName, c.Choice == -1);
    }
    TTxnFilterFolder filter;
    filter.SetNameFilter(-1, u"JONES");
    TDbDataFolder smith;
    smith.Name = u"Smith, John";
    EXPECT_FALSE(filter.Matches(smith));
    EXPECT_THROW(filter.SetNameFilter(5, u""), Rtl::EAssertionFailed);
}

TEST(TxnFilterFolderTest, CountsTypesAndUserChanges) {
    TDbDataFolder plain;
    plain.FolderType = ftSyncUser;
    plain.UnreadCount = 2;
    // Both unread messages are unsorted, so the two counts lead to different answers below.
    plain.SortedUnreadCount = 0;
    plain.MessageCount = 3;
    TDbDataFolder name = plain;
    name.FolderType = ftCorrespondent;

    TTxnFilterFolder unread;
    unread.RequireUnread = true;
    EXPECT_TRUE(unread.Matches(plain));
    unread.UseSortedCounts = true;
    // Sorted counts leave out unsorted mail, except in name folders.
    EXPECT_FALSE(unread.Matches(plain));
    EXPECT_TRUE(unread.Matches(name));

    TTxnFilterFolder types;
    types.FilterTypes = true;
    types.Types.set(ftCorrespondent);
    EXPECT_FALSE(types.Matches(plain));
    EXPECT_TRUE(types.Matches(name));

    TTxnFilterFolder changed;
    changed.RequireUserChanged = true;
    // The state is empty and UserChanged is not set, so the folder fails; a change date alone then
    // makes it pass.
    name.NameState = nsEmpty;
    EXPECT_FALSE(changed.Matches(name));
    name.UserChanged = 45000;
    EXPECT_TRUE(changed.Matches(name));

    TTxnFilterFolder messages;
    messages.RequireMessages = true;
    plain.MessageCount = 0;
    EXPECT_FALSE(messages.Matches(plain));
}

class TxnFolderReadTest : public TCheckedTxnFixture {};

TEST_F(TxnFolderReadTest, ReadsOneFolderThroughTheFilter) {
    uint32_t work = AddFolder(ftMyFoldersRoot, u"Work");
    AddFolder(work, u"Inner");
    TTxnFolderRead read;
    read.FolderEid = FolderEid(work);
    read.Detail = true;
    Run(read);
    // Detail decides which type is created, so the cast tells the two forms apart; the read
    // further down leaves it off and must not give the detail type.
    ASSERT_NE(dynamic_cast<TTxnDataFolderDetail*>(read.Folder.get()), nullptr);
    EXPECT_EQ(read.Folder->DisplayName, u"Work");
    EXPECT_EQ(read.Folder->ChildCount, 1);
    EXPECT_EQ(read.Folder->ParentEid.Key1, int32_t(ftMyFoldersRoot));

    // A shortcut entry id names its folder.
    TTxnFolderRead byShortcut;
    byShortcut.FolderEid = ShortcutEid(work, 5);
    Run(byShortcut);
    EXPECT_EQ(byShortcut.Folder->FolderEid.Key1, int32_t(work));
    EXPECT_EQ(dynamic_cast<TTxnDataFolderDetail*>(byShortcut.Folder.get()), nullptr);

    TTxnFilterFolder unread;
    unread.RequireUnread = true;
    TTxnFolderRead rejected;
    rejected.FolderEid = FolderEid(work);
    rejected.Filter = &unread;
    // A folder that exists but does not pass the filter is reported in the same way as a missing
    // one.
    EXPECT_EQ(MessageOf<EQoErrorFolderNotFound>([&] { Run(rejected); }), "The requested folder was not found.");
}

TEST_F(TxnFolderReadTest, RefusesEntryIdsOfOtherKindsAndCatalogs) {
    TTxnFolderRead read;
    // A source id is not accepted where a folder is expected; the message shows its kind number,
    // 8.
    MakeEid(eidSource, 0, Catalog, read.FolderEid, {0, 0, 1});
    EXPECT_EQ(MessageOf<EQoError>([&] { Run(read); }),
              "EID type \"8\" is invalid for the current transaction context.");
    read.FolderEid = FolderEid(1);
    // The folder number is valid, but the id names another catalog, and that alone is refused.
    read.FolderEid.Catalog = Rtl::CreateGuid();
    EXPECT_THROW(Run(read), EQoError);
    TTxnFolderReadChildren children;
    children.FolderEid = FolderEid(123456);
    // A missing parent raises; an empty list would look like a folder without children.
    EXPECT_THROW(Run(children), EQoErrorFolderNotFound);
    EXPECT_TRUE(children.Folders.empty());
}

TEST_F(TxnFolderReadTest, ChildrenComeInNameOrderOrSortedAndFiltered) {
    // Created in another order than by name, so the expected list cannot come from the folder
    // numbers.
    uint32_t b = AddFolder(ftMyFoldersRoot, u"b-folder");
    uint32_t a = AddFolder(ftMyFoldersRoot, u"A-folder");
    uint32_t c = AddFolder(ftMyFoldersRoot, u"c-folder");
    // A grandchild: it is not listed itself and shows only in the ChildCount of "c-folder".
    AddFolder(c, u"Below");
    File(b, PutMessage(u"unread", 45000, 1));
    File(a, PutMessage(u"read", 45000, 0));

    TTxnFolderReadChildren children;
    children.FolderEid = FolderEid(ftMyFoldersRoot);
    Run(children);
    EXPECT_EQ(Numbers(children.Folders), (std::vector<int32_t>{int32_t(a), int32_t(b), int32_t(c)}));
    EXPECT_EQ(children.Folders[2]->ChildCount, 1);
    EXPECT_EQ(children.Folders[0]->ChildCount, 0);

    TTxnFilterFolder unread;
    unread.RequireUnread = true;
    TTxnFolderReadChildren filtered;
    filtered.FolderEid = FolderEid(ftMyFoldersRoot);
    filtered.Filter = &unread;
    Run(filtered);
    EXPECT_EQ(Numbers(filtered.Folders), (std::vector<int32_t>{int32_t(b)}));

    // The client's order puts "To Do" before "Dates" and "My Folders" before "Names".
    TTxnFolderReadChildren organizer;
    organizer.FolderEid = FolderEid(ftIpmSubtree);
    organizer.Sort = true;
    Run(organizer);
    std::vector<int32_t> order = Numbers(organizer.Folders);
    // Gives a folder's place in the list. Only relative places are compared, so other folders
    // under the same parent do not matter.
    auto at = [&](int32_t n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    EXPECT_LT(at(ftToDoRoot), at(ftDateRoot));
    EXPECT_LT(at(ftMyFoldersRoot), at(ftNameRoot));
}

TEST_F(TxnFolderReadTest, HotAndNameFolders) {
    TTxnFolderReadHot hot;
    hot.Sort = true;
    Run(hot);
    EXPECT_EQ(Numbers(hot.Folders), (std::vector<int32_t>{ftNewSince, ftToday, ftYesterday, ftThisWeek, ftLastWeek}));
    EXPECT_EQ(hot.Folders[0]->ChildCount, 0);

    uint32_t smith = 0, hidden = 0;
    Server([&](TDbTables& tables) {
        TDbDataFolder folder;
        folder.ParentId = ftNameRoot;
        folder.FolderType = ftCorrespondent;
        folder.NameClass = ncCorrespondent;
        folder.Last = u"Smith";
        TAppFolder::InsertFolder(tables, folder, false);
        smith = folder.FolderId;
        // Starts from an empty record, so that nothing from Smith's folder, its number included,
        // is carried into the next insert.
        folder = TDbDataFolder();
        folder.ParentId = ftNameRoot;
        folder.FolderType = ftCorrespondent;
        folder.NameClass = ncCorrespondent;
        folder.NameState = nsTentative;
        folder.Last = u"Hidden";
        TAppFolder::InsertFolder(tables, folder, false);
        hidden = folder.FolderId;
    });
    // A folder with messages is shown (state 0).
    File(smith, PutMessage(u"m", 45000));
    TTxnFilterFolder normal;
    normal.SetNameFilter(0, u"");
    TTxnFolderReadName names;
    names.NameClass = ncCorrespondent;
    names.Filter = &normal;
    Run(names);
    // "Me" is a normal name folder of class 1 too.
    std::vector<int32_t> shown = Numbers(names.Folders);
    // Sorted by number because only the set of folders is checked here, not the order they come
    // in.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<int32_t>{ftMyAddresses, int32_t(smith)}));
    TTxnFilterFolder tentative;
    // Choice 4 shows the one state that the hidden folder has, so it appears alone now and Smith's
    // folder drops out.
    tentative.SetNameFilter(4, u"");
    names.Filter = &tentative;
    // The transaction is run again with another filter; its folder list is replaced, not added to.
    Run(names);
    EXPECT_EQ(Numbers(names.Folders), (std::vector<int32_t>{int32_t(hidden)}));
}

TEST_F(TxnFolderReadTest, RefreshPostsTheFolderEvent) {
    for (bool reset : {false, true}) {
        // Clears the previous round's event, as the comparison below expects exactly one.
        ClearSeen();
        TTxnFolderRefreshEvent refresh;
        refresh.FolderId = FolderEid(ftNewSince);
        refresh.Reset = reset;
        Run(refresh);
        EXPECT_EQ(FolderSeen, (std::vector<std::pair<uint8_t, int32_t>>{
                                  {reset ? QoEventFolderReset : QoEventFolderRefresh, ftNewSince}}));
    }
}

}  // namespace
