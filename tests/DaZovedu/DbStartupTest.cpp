/*
 * Starts real servers on temporary directories and checks what a start makes of the files it
 * finds: a new catalog, a complete one, one with files missing, and one to be rebuilt. Most tests
 * run a server in an inner block so that it is gone before the files are changed, then start a
 * second one on the same directory and read its tables through the control session. The hook set
 * by SetAfterDefaultFolders is shared by the whole process, so it has to be cleared between
 * starts.
 */
#include "DbStartup.h"

#include "AppFolder.h"
#include "BtrTableAddress.h"
#include "BtrTableClasses.h"
#include "BtrTableFolder.h"
#include "BtrTableWordOrder.h"
#include "DbTables.h"
#include "DbTransactionScope.h"
#include "JubGlobal.h"
#include "QoExceptions.h"
#include "SrvServer.h"

#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace {

class DbStartupTest : public testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        Dir = TestSupport::MakeTempDir("startup");
    }
    // The hook belongs to the class and not to a server. Left set by a test that ended early, it
    // would run in the starts of later tests.
    void TearDown() override { TDbStartup::SetAfterDefaultFolders(nullptr); }

    // Dir has to end in a path separator, as none is added here.
    std::string File(const std::string& name) const { return Dir + name; }
    // The message of the EQoError that the work raises.
    template <typename F>
    std::string RefusalOf(F work) {
        try {
            work();
        } catch (const EQoError& e) {
            return e.Message();
        }
        return "(nothing raised)";
    }
    // Returns the folders in ascending order of number. The record doubles as the cursor: each
    // read looks for the first key greater than the FolderId it holds and overwrites it with the
    // folder found, so starting from 0 gives 1, then 3, then 4. Changing FolderId inside the loop
    // would skip or repeat folders.
    std::vector<TDbDataFolder> Folders(TSrvServer& server) {
        TDbTables tables = server.ControlSession->Tables();
        TDbTable* folders = tables.Table(DbTableFolder);
        std::vector<TDbDataFolder> all;
        TDbDataFolder folder;
        folder.FolderId = 0;
        for (folders->ReadNoLock(folder, KeyFolderId, BtrGetGreater); !folders->EndOrCheck();
             folders->ReadNoLock(folder, KeyFolderId, BtrGetGreater))
            all.push_back(folder);
        return all;
    }

    std::string Dir;
};

TEST_F(DbStartupTest, CatalogStateFollowsTheFilesPresent) {
    std::vector<std::string> tables;
    for (int i = 0; i < DbTableCount; ++i) tables.push_back(DbTableFileName(i));
    std::vector<std::string> withoutSummaries, withoutWordOrders;
    for (const auto& name : tables) {
        if (name != "Tsm.dat") withoutSummaries.push_back(name);
        if (name != "Two.dat") withoutWordOrders.push_back(name);
    }
    auto plus = [](std::vector<std::string> names, const std::string& more) {
        names.push_back(more);
        return names;
    };
    // A catalog is complete with Catalog.CFG and the table files, where Two.dat alone may be
    // absent. Catalog.CFG with no table file, or with just Bso.dat beside it, counts as
    // configured, while one other table such as Tad.dat makes it incomplete. Table files without
    // Catalog.CFG are incomplete too, even when the whole set is there.
    const struct {
        std::vector<std::string> Files;
        uint8_t State;
    } cases[] = {
        {{}, DbCatalogNone},
        {{"Catalog.CFG"}, DbCatalogConfigured},
        {{"Catalog.CFG", "Bso.dat"}, DbCatalogConfigured},
        {{"Catalog.CFG", "Tad.dat"}, DbCatalogIncomplete},
        {{"Bso.dat"}, DbCatalogIncomplete},
        {plus(tables, "Catalog.CFG"), DbCatalogComplete},
        {tables, DbCatalogIncomplete},
        {plus(withoutSummaries, "Catalog.CFG"), DbCatalogIncomplete},
        {plus(withoutWordOrders, "Catalog.CFG"), DbCatalogComplete},
    };
    for (const auto& c : cases) {
        std::string dir = TestSupport::MakeTempDir("state");
        std::string listed;
        for (const auto& name : c.Files) {
            // The files are empty, so the state must come from which names exist and not from what
            // they hold.
            Rtl::WriteFileAtomic(dir + name, "");
            listed += name + " ";
        }
        EXPECT_EQ(TDbStartup::GetCatalogState(dir), c.State) << listed;
    }
}

TEST_F(DbStartupTest, ACatalogMadeBeforeTheWordOrderFileGetsItEmptyAtItsNextStart) {
    size_t folders = 0;
    {
        // The block ends the first server before its files are deleted.
        TSrvServer server(Dir, DbStartupNormal, 0);
        folders = Folders(server).size();
    }
    // SQLite keeps the -wal and -shm files beside a database in write-ahead mode. They go together
    // with Two.dat so that no old log is left for the new file to meet.
    for (const char* suffix : {"", "-wal", "-shm"}) Rtl::DeleteFile(File(std::string("Two.dat") + suffix));
    TSrvServer server(Dir, DbStartupNormal, 0);
    EXPECT_TRUE(Rtl::FileExists(File("Two.dat")));
    EXPECT_EQ(Folders(server).size(), folders);
    TDbTables tables = server.ControlSession->Tables();
    TDbDataWordOrder order;
    tables.Table(DbTableWordOrder)->ReadNoLock(order, KeyWordOrderIndex, BtrGetFirst);
    // Reaching the end on the very first read means that the table has no records.
    EXPECT_TRUE(tables.Table(DbTableWordOrder)->EndOrCheck());
}

TEST_F(DbStartupTest, ANewCatalogHoldsExactlyTheDefaultFolders) {
    // Taken before the start, this is the lower bound for the reset time that the start gives the
    // "New Since" folder.
    const Rtl::TDateTime before = Rtl::NowUtc();
    TSrvServer server(Dir, DbStartupNormal, 0);
    // The rows stand in ascending order of Number, because they are compared by position with what
    // Folders returns. A new default folder must be put at its place in that order, and the count
    // of 25 in the failed fill test must change with it.
    const struct {
        uint32_t Number, Parent;
        uint8_t Type;
        const char16_t* Name;
        uint8_t Hot;
        const char* OrderText;
        uint8_t NameClass, NameState;
    } expected[] = {
        {1, 0, 1, u"Root", 0, "", 0, 1},
        {3, 1, 3, u"Common View", 0, "", 0, 1},
        {4, 1, 4, u"Folder View", 0, "", 0, 1},
        {5, 1, 5, u"Finder", 0, "", 0, 1},
        {6, 1, 6, u"MapiNameId", 0, "", 0, 1},
        {7, 1, 7, u"Current Search Results", 0, "", 0, 1},
        {15, 1, 15, u"Organizer", 0, "", 0, 1},
        {21, 15, 21, u"To Do", 0, "", 0, 1},
        {22, 21, 22, u"Do Now", 0, "", 0, 1},
        {23, 21, 23, u"Do Later", 0, "", 0, 1},
        {27, 15, 27, u"Names", 0, "", 0, 1},
        // Name folders store a key of their parts as their name; "Other" holds the name.
        {28, 27, 28, u"Me 0", 0, "", 1, 2},
        {30, 27, 30, u"Unsorted 0", 0, "", 2, 1},
        {34, 15, 34, u"Dates", 0, "", 0, 1},
        {35, 34, 35, u"New Since", 1, "", 0, 1},
        {36, 34, 36, u"Today", 1, "036", 0, 1},
        {37, 34, 37, u"Yesterday", 1, "037", 0, 1},
        {38, 34, 38, u"This Week", 1, "038", 0, 1},
        {39, 34, 39, u"Last Week", 1, "039", 0, 1},
        {42, 15, 42, u"Attachments", 0, "", 0, 1},
        {43, 42, 43, u"All Attachments", 0, "", 0, 1},
        {44, 42, 44, u"Attached Messages", 0, "", 0, 1},
        {48, 15, 48, u"Search Results", 0, "", 0, 1},
        {53, 15, 53, u"My Folders", 0, "", 0, 1},
        {999, 1, 2, u"Placeholder", 0, "", 0, 1},
    };
    std::vector<TDbDataFolder> folders = Folders(server);
    // This must be an ASSERT: the loop indexes expected by the position in folders, so a longer
    // list would read past the end of the array.
    ASSERT_EQ(folders.size(), std::size(expected));
    for (size_t i = 0; i < folders.size(); ++i) {
        const TDbDataFolder& f = folders[i];
        const auto& e = expected[i];
        SCOPED_TRACE(f.FolderId);
        EXPECT_EQ(f.FolderId, e.Number);
        EXPECT_EQ(f.ParentId, e.Parent);
        EXPECT_EQ(f.FolderType, e.Type);
        EXPECT_EQ(f.Name, e.Name);
        EXPECT_EQ(f.Hot, e.Hot);
        EXPECT_EQ(f.OrderText, e.OrderText);
        EXPECT_EQ(f.NameClass, e.NameClass);
        EXPECT_EQ(f.NameState, e.NameState);
        EXPECT_EQ(f.Other, e.Type == ftMyAddresses ? u"Me" : e.Type == ftMiscBulkMail ? u"Unsorted" : u"");
        // The start takes the reset time from the clock, so it can only be held between two
        // readings, one from before the start and one from now. The other folders keep 0.
        if (e.Type == ftNewSince) {
            EXPECT_GE(f.ResetTime, before);
            EXPECT_LE(f.ResetTime, Rtl::NowUtc());
        } else {
            EXPECT_EQ(f.ResetTime, 0);
        }
    }
}

TEST_F(DbStartupTest, AFailedFillLeavesNoFolderFileAndTheNextStartMakesIt) {
    // The hook raises after the default folders were written, which is the latest point at which
    // the fill can still fail.
    TDbStartup::SetAfterDefaultFolders([] { throw std::runtime_error("disk full"); });
    EXPECT_THROW(TSrvServer(Dir, DbStartupNormal, 0), std::runtime_error);
    // Catalog state goes by the files present, so a folder file left over from a failed fill would
    // pass for a finished one.
    EXPECT_FALSE(Rtl::FileExists(File("Tfl.dat")));
    TDbStartup::SetAfterDefaultFolders(nullptr);
    TSrvServer server(Dir, DbStartupNormal, 0);
    // The same number as the rows that a new catalog is expected to hold, so the second start
    // filled the table from the beginning.
    EXPECT_EQ(Folders(server).size(), 25u);
}

TEST_F(DbStartupTest, MissingFilesAreRefusedUntilARebuildIsAskedFor) {
    { TSrvServer made(Dir, DbStartupNormal, 0); }
    // Tsm.dat is a file whose absence makes the catalog incomplete. Two.dat would not do here,
    // since a normal start makes that one again.
    ASSERT_TRUE(Rtl::DeleteFile(File("Tsm.dat")));
    EXPECT_EQ(RefusalOf([&] { TSrvServer refused(Dir, DbStartupNormal, 0); }),
              "Required files are missing from the Catalog at \"" + Dir + "\".");
    // The refused start let go of the catalog, so the rebuild may open it.
    TSrvServer rebuilt(Dir, DbStartupRebuild, 0);
    EXPECT_TRUE(Rtl::FileExists(File("Tsm.dat")));
}

TEST_F(DbStartupTest, ARebuildRefusesFilesInUseBeforeDeletingAny) {
    { TSrvServer made(Dir, DbStartupNormal, 0); }
    // An flock lock belongs to the open file description, so this separate open conflicts with the
    // one Rebuild makes even though both are in the same process. A read-only descriptor is enough
    // for an exclusive lock.
    int fd = ::open(File("Tsm.dat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // With LOCK_NB the test fails at once if something still holds the file, where it would
    // otherwise hang.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(RefusalOf([&] { TDbStartup::Rebuild(Dir); }),
              "Cannot rebuild catalog.\r\n\r\nFile \"" + File("Tsm.dat") + "\" is in use");
    ::close(fd);
    // Tat.dat is a file that a rebuild deletes, as the checks below show. Finding it here proves
    // that the refusal came before the first deletion.
    EXPECT_TRUE(Rtl::FileExists(File("Tat.dat")));
    // Closing the descriptor released the lock, so the same call now goes through. Rebuild deletes
    // Tat.dat without making it again and keeps the folder file.
    TDbStartup::Rebuild(Dir);
    EXPECT_FALSE(Rtl::FileExists(File("Tat.dat")));
    EXPECT_TRUE(Rtl::FileExists(File("Tfl.dat")));
}

TEST_F(DbStartupTest, ARebuildClearsCountersAndDropsAddressesWithoutTheirNameFolder) {
    {
        TSrvServer server(Dir, DbStartupNormal, 0);
        TDbTables tables = server.ControlSession->Tables();
        TDbDataFolder doNow;
        // The whole record is read before the counts are changed, because Update writes it back
        // complete and would otherwise replace the other fields with defaults.
        doNow.FolderId = ftDoNow;
        TAppFolder::ReadFolderById(tables, doNow, MissingRaises, BtrLockNone);
        doNow.MessageCount = 3;
        doNow.UnreadCount = 2;
        doNow.OtherCount = 1;
        tables.Table(DbTableFolder)->Update(doNow, KeyFolderId);
        tables.Table(DbTableFolder)->CheckStatus();
        // One address belongs to a default name folder, the other to folder 4242, which does not
        // exist.
        for (uint32_t nameFolder : {uint32_t{ftMyAddresses}, uint32_t{4242}}) {
            TDbDataAddress address;
            address.FolderId = nameFolder;
            // Gives the two records different keys: 28 % 26 is 2, which makes 'c', and 4242 % 26
            // is 4, which makes 'e'.
            address.AddressKey[0] = static_cast<uint8_t>('a' + nameFolder % 26);
            tables.Table(DbTableAddress)->Insert(address, KeyAddressId);
            tables.Table(DbTableAddress)->CheckStatus();
        }
    }
    TSrvServer server(Dir, DbStartupRebuild, 0);
    for (const TDbDataFolder& f : Folders(server))
        EXPECT_EQ(f.MessageCount + f.UnreadCount + f.SortedCount + f.SortedUnreadCount + f.OtherCount, 0) << f.FolderId;
    TDbTables tables = server.ControlSession->Tables();
    TDbTable* addresses = tables.Table(DbTableAddress);
    std::vector<uint32_t> owners;
    TDbDataAddress address;
    for (addresses->ReadNoLock(address, KeyAddressId, BtrGetFirst); !addresses->EndOrCheck();
         addresses->ReadNoLock(address, KeyAddressId, BtrGetNext))
        owners.push_back(address.FolderId);
    // The address of folder 4242 is gone and the one with an existing name folder has survived the
    // rebuild.
    EXPECT_EQ(owners, std::vector<uint32_t>{ftMyAddresses});
}

TEST_F(DbStartupTest, NameKeysOfAnOlderFormAreMadeAgainOnce) {
    // A name outside ASCII, passed on as UTF-8 and turned into a key when the folder is made.
    const std::u16string name = u"\u041f\u0440\u043e\u0435\u043a\u0442 \u0410\u043b\u044c\u0444\u0430";
    uint32_t id = 0;
    {
        TSrvServer server(Dir, DbStartupNormal, 0);
        EXPECT_EQ(server.Configuration->CatalogKeyForm->GetAsInteger(), TDbStartup::NameKeyForm);
        TDbTables tables = server.ControlSession->Tables();
        TDbTransactionScope<TSrvSession> scope(*server.ControlSession);
        id =
            TAppFolder::EnsureFolderPath(tables, ftMyFoldersRoot, "", ftSyncUser, fpmGivenType, Rtl::Utf16ToUtf8(name));
        TDbDataFolder folder;
        folder.FolderId = id;
        TAppFolder::ReadFolderById(tables, folder, MissingRaises, BtrLockNone);
        // A key of another form, as older catalogs stored it.
        folder.NameKey.fill(0x20);
        tables.Table(DbTableFolder)->Update(folder, KeyFolderId);
        tables.Table(DbTableFolder)->CheckStatus();
        scope.Commit();
        // Form 0 makes the catalog look older than the program. It has to be saved before this
        // server ends, since the next one reads the configuration afresh.
        server.Configuration->CatalogKeyForm->SetAsInteger(0);
        server.Configuration->Save();
    }
    TSrvServer server(Dir, DbStartupNormal, 0);
    EXPECT_EQ(server.Configuration->CatalogKeyForm->GetAsInteger(), TDbStartup::NameKeyForm);
    TDbTables tables = server.ControlSession->Tables();
    TDbTransactionScope<TSrvSession> scope(*server.ControlSession);
    // The path is looked up by key. Had the start left the overwritten key in place, the folder
    // would not be found and a second one with another number would be made. This scope is not
    // committed, so the lookup leaves nothing behind.
    EXPECT_EQ(
        TAppFolder::EnsureFolderPath(tables, ftMyFoldersRoot, "", ftSyncUser, fpmGivenType, Rtl::Utf16ToUtf8(name)),
        id);
}

}  // namespace
