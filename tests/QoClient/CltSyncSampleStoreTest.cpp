// The bundled sample mail, imported into its store by mailstore, synchronised into a fresh catalog
// the way the program does it: the MAPI driver of the sample profile and the client's full pass.
// Then a pass while mailstore, as the mail program, changes the store between its folders.

#include "CltMapiEvents.h"
#include "CltMyAddresses.h"
#include "CltSources.h"
#include "CltSyncMessageStore.h"
#include "CltSyncThread.h"
#include "../DaZovedu/CatalogDump.h"
#include "../DaZovedu/CatalogInvariants.h"
#include "../DaZovedu/TxnTestSupport.h"
#include "../DaZovedu/WordIndexSupport.h"
#include "AppFolderTypes.h"
#include "AppMessage.h"
#include "AppShortcut.h"
#include "BtrTableShortcut.h"
#include "BtrTableSummary.h"
#include "MapiEventsFixture.h"
#include "QoGlobal.h"
#include "TxnFolderUpdate.h"
#include "BtrTableDetail.h"
#include "MapiNotify.h"
#include "MdoDriverFactory.h"
#include "OrrabelState.h"
#include "SeBitmap.h"
#include "SeIndexEngine.h"
#include "TxnMessage.h"
#include "RtlFiles.h"
#include "RtlText.h"
#include "TxnSource.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// The messages of the sample mail set, counted from its Maildir files.
int SampleMessageCount() {
    int count = 0;
    // Directories are skipped and every regular file counts as one message, whatever its name. A
    // stray file put under mail/sample would therefore raise the number that the tests expect of
    // the store.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestSupport::DataPath("mail/sample")))
        if (entry.is_regular_file()) ++count;
    return count;
}

// Gives each test an open driver on the sample profile and a catalog that knows that profile as
// its single source. Pass() fills the catalog, and the other helpers read it back through Server,
// so that the tests compare records and not the pass's own counters alone.
class CltSyncSampleStoreTest : public TxnTest::TTxnFixture {
protected:
    static void SetUpTestSuite() {
        // The static makes the profile folder once per process, however often the suite is set up.
        // The variable is set again below on each set-up, because the initializer runs a single
        // time and another suite may have pointed it elsewhere since.
        static const std::string folder = [] {
            std::string dir = TestSupport::MakeTempDir("sample");
            ::setenv("PEL_MAPI_PROFILES", (dir + "Profiles.ini").c_str(), 1);
            TestSupport::MakeSampleProfile(dir);
            return dir;
        }();
        ::setenv("PEL_MAPI_PROFILES", (folder + "Profiles.ini").c_str(), 1);
    }
    void SetUp() override {
        TxnTest::TTxnFixture::SetUp();
        Driver = MdoDriverFactory().OpenDriver(1, "Sample", 0);
        ASSERT_TRUE(Driver);
        // The source is registered first and then read back through a transaction, because the
        // pass needs the SourceEid under which the catalog filed it. The check for exactly one
        // source makes index 0 that source.
        TCltSources::AddSource(*Driver, Catalog, 0, "Sample");
        TTxnSourceReadAll sources;
        Run(sources);
        ASSERT_EQ(sources.Sources.size(), 1u);
        SourceEid = sources.Sources[0]->SourceEid;
    }
    void TearDown() override {
        // The driver goes first, then the notifications still under way are waited for, and only
        // then is the library's state reset. The base fixture with its session comes last, since
        // the steps before it may still depend on what it set up.
        Driver.reset();
        Mapi::TMapiNotifications::WaitForDelivery();
        Orrabel::ResetLibraryState();
        TxnTest::TTxnFixture::TearDown();
    }
    // Runs one full pass to its end and hands back the context, whose counters (Added, Changed,
    // Removed, Unchanged, Errors) are the result. The context holds plain pointers to the
    // fixture's driver and session and owns neither, so it must not be used after TearDown.
    std::unique_ptr<TCltSyncContext> Pass() {
        auto context = std::make_unique<TCltSyncContext>();
        context->Driver = Driver.get();
        context->SourceEid = SourceEid;
        context->Session = Session.get();
        context->Mode = TSyncPassMode::Full;
        context->StartTime = Rtl::Now();
        SyncMessageStore(*context);
        return context;
    }
    struct TCatalogFolder {
        // The defaults matter to the tests: looking up an absent name with operator[] yields type
        // 0 and no messages, so a folder that has vanished shows up as a wrong count.
        uint8_t Type = 0;
        int32_t Messages = 0;
    };
    // Every catalog folder by name (the last of a name wins; the names checked are unique).
    std::map<std::u16string, TCatalogFolder> Folders() {
        std::map<std::u16string, TCatalogFolder> folders;
        Server([&](TDbTables& tables) {
            TxnTest::ForEachRecord<TDbDataFolder>(tables, DbTableFolder, KeyFolderId, [&](const TDbDataFolder& folder) {
                folders[folder.Name] = {folder.FolderType, folder.MessageCount};
            });
        });
        return folders;
    }
    // Walks the detail table by its message key and counts the records, which lets a test compare
    // them with the number of mail files without going through the message map.
    int Details() {
        int count = 0;
        Server([&](TDbTables& tables) {
            TxnTest::ForEachRecord<TDbDataDetail>(tables, DbTableDetail, KeyDetailMessage,
                                                  [&](const TDbDataDetail&) { ++count; });
        });
        return count;
    }

    // The folders that file a message, by type.
    std::multiset<uint8_t> FolderTypesOf(uint32_t messageId) {
        // The types are collected before the shortcuts are walked, so that the two Server calls
        // run one after the other and not one inside the other. The result is a multiset: a
        // message filed in two folders of the same type counts 2, which is how a test can demand
        // exactly one. A shortcut whose folder is not in the map counts under type 0.
        std::map<uint32_t, uint8_t> types;
        for (const auto& [name, folder] : FolderIds()) types[folder.first] = folder.second;
        std::multiset<uint8_t> filed;
        Server([&](TDbTables& tables) {
            TxnTest::ForEachRecord<TDbDataShortcut>(tables, DbTableShortcut, KeyShortcutIdentity,
                                                    [&](const TDbDataShortcut& shortcut) {
                                                        if (shortcut.MessageId == messageId)
                                                            filed.insert(types[shortcut.FolderId]);
                                                    });
        });
        return filed;
    }
    // The pair holds the folder's id first and its type second, keyed by name; as in Folders(),
    // the last folder of a name wins.
    std::map<std::u16string, std::pair<uint32_t, uint8_t>> FolderIds() {
        std::map<std::u16string, std::pair<uint32_t, uint8_t>> folders;
        Server([&](TDbTables& tables) {
            TxnTest::ForEachRecord<TDbDataFolder>(tables, DbTableFolder, KeyFolderId, [&](const TDbDataFolder& folder) {
                folders[folder.Name] = {folder.FolderId, folder.FolderType};
            });
        });
        return folders;
    }

    std::unique_ptr<TMdoDriver> Driver;
    TrQoEid SourceEid;
};

TEST_F(CltSyncSampleStoreTest, AFullPassCataloguesTheSampleStoreAndASecondChangesNothing) {
    const int messages = SampleMessageCount();
    // Guards the equalities below: with an empty data folder they would compare zero with zero and
    // prove nothing. It is fatal, so nothing further runs on such data.
    ASSERT_GT(messages, 20);

    auto first = Pass();
    EXPECT_EQ(first->Errors, 0);
    EXPECT_EQ(first->Added, messages);
    TTxnMessageReadMap map;
    // The map is asked for by source number, which is the third key of the source's eid. Its count
    // must equal the number of files, as must the detail records, so a message missing from either
    // place is noticed.
    map.SourceNumber = uint32_t(SourceEid.Key3);
    Run(map);
    ASSERT_TRUE(map.IndexMap);
    EXPECT_EQ(map.IndexMap->Count(), uint32_t(messages));
    EXPECT_EQ(Details(), messages);

    std::map<std::u16string, TCatalogFolder> folders = Folders();
    int stored = 0;
    for (const char16_t* name : {u"Inbox", u"Projects", u"Sent Items"}) {
        ASSERT_TRUE(folders.count(name)) << "no catalog folder for the store's " << Rtl::Utf16ToUtf8(name);
        EXPECT_GT(folders[name].Messages, 0);
        // The three counts must add up to the whole set. A message filed under two of these
        // folders would make the sum too large, and one filed under none of them would make it too
        // small.
        stored += folders[name].Messages;
    }
    EXPECT_EQ(stored, messages);
    // The pass alone files mail of senders the catalog does not know yet under the name folder
    // "Unsorted"; the run's earlier and later steps sort out correspondents. The user's own reply
    // is never unsorted.
    int unsorted = -1;
    // The search goes by folder type and not by the name. Since unsorted starts at -1, a catalog
    // without such a folder fails the first check below, just as an empty one does.
    for (const auto& [name, folder] : folders)
        if (folder.Type == ftMiscBulkMail) unsorted = folder.Messages;
    EXPECT_GT(unsorted, 0);
    EXPECT_LT(unsorted, messages);
    // The sample mail is from March 2024: its month has a date folder.
    ASSERT_TRUE(folders.count(u"2024/03"));
    EXPECT_TRUE(AppFolderTypes::DateFolders.Contains(folders[u"2024/03"].Type));
    EXPECT_GT(folders[u"2024/03"].Messages, 0);

    // The words the pass queued reach the index: a subject word of the sample mail is found.
    TSrvServer& server = Srv();
    TDbTables tables = server.SessionOf(Session->SessionId).Tables();
    // The pass leaves its words in a queue. Running the index engine directly empties it here and
    // now, so the lookup below does not depend on when the engine would have run by itself.
    server.IndexEngine->RunNow(*tables.Session(), tables);
    Server([&](TDbTables& t) {
        EXPECT_FALSE(WordIndexTest::Postings(t, u"lunch").empty());
        EXPECT_EQ(CatalogTest::CatalogInvariantViolations(t), std::vector<std::string>{});
    });

    // Nothing has changed in the store in between, so the second pass must find all messages again
    // and count them as Unchanged. The folder counts are compared as well, because a message filed
    // twice would alter them without touching the counters.
    auto second = Pass();
    EXPECT_EQ(second->Errors, 0);
    EXPECT_EQ(second->Added, 0);
    EXPECT_EQ(second->Changed, 0);
    EXPECT_EQ(second->Removed, 0);
    EXPECT_EQ(second->Unchanged, messages);
    std::map<std::u16string, TCatalogFolder> again = Folders();
    for (const auto& [name, folder] : folders)
        EXPECT_EQ(again[name].Messages, folder.Messages) << Rtl::Utf16ToUtf8(name);
}

// The lines of a catalog dump by the table that opens each.
std::map<std::string, std::vector<std::string>> DumpByTable(const std::string& dump) {
    std::map<std::string, std::vector<std::string>> tables;
    std::istringstream in(dump);
    // The key is the text before the first blank, so a line opening with "Folder " goes under
    // "Folder". A line without a blank becomes its own key, because find then returns npos and
    // substr takes the whole line. Lines keep their order within a table, on which the comparison
    // by index relies.
    for (std::string line; std::getline(in, line);) tables[line.substr(0, line.find(' '))].push_back(line);
    return tables;
}

// The catalog that a full pass and a drained word index make of the sample store is the one kept
// in tests/data; a change that should leave it alone and does not shows here table by table. The
// dump of this run is left beside the catalog for a diff.
TEST_F(CltSyncSampleStoreTest, TheCatalogOfTheSampleStoreIsTheOneOnRecord) {
    // The catalog keeps local times: the record is made in one zone.
    TestSupport::TScopedTimeZone zone("UTC");
    auto pass = Pass();
    ASSERT_EQ(pass->Errors, 0);
    TSrvServer& server = Srv();
    TDbTables tables = server.SessionOf(Session->SessionId).Tables();
    // The index must have run before the dump is taken, since the dump covers Word, WordOrder and
    // WordQueue too. A queue still waiting would appear as a difference in those tables.
    server.IndexEngine->RunNow(*tables.Session(), tables);
    std::string dump;
    Server([&](TDbTables& t) { dump = CatalogTest::CatalogDump(t); });
    const std::string written = Dir + "SampleSync.txt";
    // Written before the first comparison, so the file is there whichever check fails. The stream
    // is a temporary and closes at the end of this statement. Binary mode keeps the line ends as
    // the dump has them.
    std::ofstream(written, std::ios::binary) << dump;

    const auto expected = DumpByTable(Rtl::ReadFileText(TestSupport::DataPath("catalog/SampleSync.txt")));
    const auto actual = DumpByTable(dump);
    ASSERT_FALSE(expected.empty());
    for (const char* table : {"Address", "Attach", "Catalog", "Content", "Detail", "Folder", "IndexXref", "Shortcut",
                              "Source", "Summary", "Word", "WordOrder", "WordQueue"}) {
        // Both maps are const, so a table is looked up with find, and one that is absent counts as
        // having no records. A table missing on both sides therefore agrees. The references bind
        // to the stored vectors or to none, which lives until the end of this turn of the loop.
        const auto e = expected.find(table), a = actual.find(table);
        const std::vector<std::string> none;
        const auto& want = e == expected.end() ? none : e->second;
        const auto& got = a == actual.end() ? none : a->second;
        EXPECT_EQ(got.size(), want.size()) << table << " records; this run's dump: " << written;
        // Stops at the shorter list, as a difference in length has been reported above already.
        // For a record of a, b, c and a run of a, x, b, c the sizes 3 and 4 are reported, then
        // record 1.
        for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
            if (got[i] != want[i]) {
                ADD_FAILURE() << table << " record " << i << " differs; this run's dump: " << written
                              << "\n on record: " << want[i] << "\n this run:  " << got[i];
                // One difference per table is enough: an extra record shifts all that follow it,
                // and they would be reported too without being wrong themselves.
                break;
            }
    }
    // A table that is not in the list above is not compared record by record, but it still changes
    // the number of groups and is noticed here.
    EXPECT_EQ(actual.size(), expected.size()) << "tables in the dump";
}

TEST_F(CltSyncSampleStoreTest, AFirstRunFindsTheUserAndFilesTheSampleMailByCorrespondent) {
    const int messages = SampleMessageCount();
    // This context carries more than the one of Pass(): the catalog's GUID and directory and the
    // expected total are set too, while Mode keeps its default. The same context goes through all
    // three steps, so Errors at the end covers them together.
    TCltSyncContext context;
    context.Driver = Driver.get();
    context.SourceEid = SourceEid;
    context.Session = Session.get();
    context.CatalogGuid = Catalog;
    context.CatalogDirectory = Dir;
    context.MessagesTotal = messages;
    context.StartTime = Rtl::Now();
    // The steps of a first run: who the user is, the pass, the bulk mail filed again.
    TCltMyAddresses::RunStep(context);
    SyncMessageStore(context);
    ReprocessNameFolders(context);
    EXPECT_EQ(context.Errors, 0);

    std::map<std::u16string, TCatalogFolder> folders = Folders();
    std::set<std::u16string> correspondents;
    for (const auto& [name, folder] : folders) {
        // Only the shop's newsletter, sent to its customer list, names no one the user knows.
        if (folder.Type == ftMiscBulkMail) {
            EXPECT_EQ(folder.Messages, 1) << "Unsorted";
        }
        if (folder.Type == ftMyAddresses) {
            // Every message but the newsletter is to or from the user, so Me holds one less than
            // the whole set. Together with the single message in Unsorted that accounts for the
            // complete sample.
            EXPECT_EQ(folder.Messages, messages - 1) << "Me";
        }
        // Correspondent folders without mail are left out, so the number below is that of the
        // people whose folders really hold something.
        if (folder.Type == ftCorrespondent && folder.Messages > 0) correspondents.insert(name);
    }
    // Everyone who wrote to the user, and the one the user wrote to.
    EXPECT_EQ(correspondents.size(), 8u);
    ASSERT_TRUE(folders.count(u"Sent Items"));
    EXPECT_EQ(folders[u"Sent Items"].Messages, 1);

    // The user's reply lies in Me and in its recipient's folder.
    uint32_t reply = 0;
    Server([&](TDbTables& tables) {
        TxnTest::ForEachRecord<TDbDataSummary>(tables, DbTableSummary, KeySummaryMessage, [&](const TDbDataSummary& s) {
            // The reply is found by its subject, for the test knows no message id beforehand. If
            // no summary has that subject, reply stays 0 and the fatal check below ends the test
            // before the folders are asked for.
            if (s.Subject == u"RE: Lunch on Friday?") reply = s.MessageId;
        });
    });
    ASSERT_NE(reply, 0u);
    std::multiset<uint8_t> filed = FolderTypesOf(reply);
    EXPECT_EQ(filed.count(ftMyAddresses), 1u);
    EXPECT_EQ(filed.count(ftCorrespondent), 1u);
    EXPECT_EQ(filed.count(ftMiscBulkMail), 0u);
}

// Runs the pass against a store that mailstore can change at the same time. The driver, router and
// main session belong to the Events fixture and are borrowed by the tests, and catalog reads go
// through the same router as the program's transactions.
class CltSyncDuringChangesTest : public testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        QoGlobalInitialize();
        Events = std::make_unique<TMapiEventsFixture>(TestSupport::MakeTempDir("passchanges"));
        Events->Start(nullptr);
    }
    void TearDown() override {
        // The reverse of SetUp: Events must be gone before the two global finalizers run, since it
        // was built on top of what they take down.
        Events.reset();
        QoGlobalFinalize();
        JubGlobalFinalize();
    }
    // An empty answer means success; otherwise the text appears in the failure. The assertion
    // leaves this helper only, so the calling test goes on to its next statement.
    void Mailstore(const std::vector<std::string>& arguments) { ASSERT_EQ(Events->Mailstore(arguments), ""); }
    void Server(const std::function<void(TDbTables&)>& work) {
        TxnTest::TServerTxn txn([&](TDbTables& tables, TSrvSession&) { work(tables); });
        Events->Router->Execute(Events->SessionMain.get(), txn, true);
    }
    // What the catalog holds of a message, by its Message-ID's name.
    struct TRecord {
        uint32_t MessageId = 0;
        uint8_t Keep = 0;
        // The number of summaries that share the name. A copied message keeps its Message-ID, so
        // its original and the copy meet in one entry with Records at 2; MessageId and Keep are
        // then those of the summary read last.
        int Records = 0;
    };
    std::map<std::string, TRecord> Records() {
        std::map<std::string, TRecord> records;
        Server([&](TDbTables& tables) {
            TDbTable* summaries = tables.Table(DbTableSummary);
            TDbDataSummary summary;
            for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
                // The first turn reads the first record and the later ones the next. EndOrCheck
                // has to be asked after each read and before the summary is used, because at the
                // end of the table there is no new record in it.
                summaries->Read(summary, KeySummaryMessage, BtrLockNone, get);
                if (summaries->EndOrCheck()) break;
                std::string name = summary.InternetMessageId;
                name = name.substr(name.find('<') + 1);
                name = name.substr(0, name.find('@'));
                TRecord& record = records[name];
                record.MessageId = summary.MessageId;
                record.Keep = summary.Keep;
                ++record.Records;
            }
        });
        return records;
    }
    std::set<uint32_t> FiledIn(uint32_t folderId) {
        std::set<uint32_t> messages;
        Server([&](TDbTables& tables) {
            TxnTest::ForEachRecord<TDbDataShortcut>(tables, DbTableShortcut, KeyShortcutIdentity,
                                                    [&](const TDbDataShortcut& shortcut) {
                                                        if (shortcut.FolderId == folderId)
                                                            messages.insert(shortcut.MessageId);
                                                    });
        });
        return messages;
    }

    std::unique_ptr<TMapiEventsFixture> Events;
};

TEST_F(CltSyncDuringChangesTest, APassWhileTheMailProgramChangesTheStoreLosesNothingAndDoublesNothing) {
    const std::string store = Events->StorePath;
    // The user's own folder, where some of the mail that moves is filed.
    TTxnFolderAdd add;
    // The parent is addressed by its folder type in the first key, the same place from which the
    // new folder's own id is read below.
    MakeEid(eidFolder, 0, Events->SourceEid.Catalog, add.ParentEid, {int32_t(ftToDoRoot)});
    add.Name = u"Filed";
    Events->Router->Execute(Events->SessionMain.get(), add, true);
    ASSERT_TRUE(add.Folder);
    const uint32_t filed = uint32_t(add.Folder->FolderEid.Key1);

    const std::map<std::string, std::string> folders = {{"inbox", "Inbox"}, {"projects", "Projects"}};
    const std::vector<std::string> roles = {"move", "copy", "gone", "read", "recycled", "stays"};
    // Declared outside the loop because both rounds file into the same folder. The two moved
    // messages of the full round are still there in the quick one, so the expected set grows from
    // two to four.
    std::set<uint32_t> stillFiled;
    for (const TSyncPassMode mode : {TSyncPassMode::Full, TSyncPassMode::Quick}) {
        const bool full = mode == TSyncPassMode::Full;
        SCOPED_TRACE(full ? "a full pass" : "a quick pass");
        const std::string round = full ? "full" : "quick";
        // The round is part of the name, as in "fullinboxmove" and "quickinboxmove", so mail left
        // by the first round cannot be taken for that of the second. Two folders with six roles
        // make twelve messages a round.
        auto name = [&](const std::string& folder, const std::string& role) { return round + folder + role; };
        for (const auto& [tag, folder] : folders)
            for (const std::string& role : roles)
                Mailstore({"deliver", store, Events->Eml(name(tag, role), name(tag, role)), "--folder", folder});
        ASSERT_EQ(Events->WaitForCatalog(std::chrono::seconds(20)), "");
        // What the user sets on the mail that moves.
        std::set<uint32_t> kept;
        // Taken once the catalog has caught up and before anything moves. The message ids in it
        // are what the moved mail is measured against after the pass.
        std::map<std::string, TRecord> before = Records();
        for (const auto& [tag, folder] : folders)
            for (const char* role : {"move", "recycled"}) kept.insert(before.at(name(tag, role)).MessageId);
        TTxnMessageSetKeep keep;
        for (uint32_t id : kept) {
            auto eid = std::make_unique<TrQoEid>();
            // The message id is the second key of a summary's eid. The list takes ownership of
            // each eid, hence the move.
            MakeEid(eidSummary, 0, Events->SourceEid.Catalog, *eid, {0, int32_t(id), 0});
            keep.Eids.Add(std::move(eid));
        }
        keep.Keep = true;
        Events->Router->Execute(Events->SessionMain.get(), keep, true);
        Server([&](TDbTables& tables) {
            for (uint32_t id : kept) {
                TDbDataSummary summary;
                summary.MessageId = id;
                TAppMessage::ReadSummary(tables, summary, MissingRaises, BtrLockNone);
                TAppShortcut::AddShortcut(tables, filed, 0, nullptr, summary);
            }
        });

        // The changes come when the first of the two folders has been walked, so that mail moves
        // both ways across the walk.
        SuspendMapiEvents();
        TCltSyncContext pass;
        // Events stay suspended from here until the pass is over, so no event handling can file
        // the changes below in the pass's place.
        pass.Driver = Events->Driver;
        pass.SourceEid = Events->SourceEid;
        pass.Session = Events->SessionMain.get();
        pass.StartTime = Rtl::Now();
        pass.Mode = mode;
        bool changed = false;
        pass.AfterFolder = [&](TMdoFolder& folder) {
            // The callback comes after each folder, but the changes must be made only once and
            // only between the two folders of the test. Other folders are passed over without
            // setting the flag.
            if (changed || (folder.Name != "Inbox" && folder.Name != "Projects")) return;
            changed = true;
            // Which folder comes first is left open: walked is the one just finished and other the
            // one still to come. The tags w and u follow them, so the changes below cover both
            // directions in either order.
            const std::string walked = folder.Name, other = walked == "Inbox" ? "Projects" : "Inbox";
            const std::string w = walked == "Inbox" ? "inbox" : "projects", u = w == "inbox" ? "projects" : "inbox";
            auto id = [&](const std::string& tag, const std::string& role) {
                return "<" + name(tag, role) + "@example.org>";
            };
            // If Inbox is walked first, "fullinboxmove" is met there and again in Projects, while
            // "fullprojectsmove" has left Projects before its turn and lands in a folder already
            // done. The first must not become two records and the second must not be lost. Copies,
            // deletions, read marks and new mail are likewise placed on both sides of the walk.
            const std::vector<std::vector<std::string>> changes = {
                {"move", store, walked, other, id(w, "move")},
                {"move", store, other, walked, id(u, "move")},
                {"copy", store, walked, other, id(w, "copy")},
                {"copy", store, other, walked, id(u, "copy")},
                {"delete", store, walked, id(w, "gone")},
                {"delete", store, other, id(u, "gone")},
                {"read", store, walked, id(w, "read")},
                {"read", store, other, id(u, "read")},
                {"move", store, walked, "Deleted Items", id(w, "recycled")},
                {"move", store, other, "Deleted Items", id(u, "recycled")},
                {"deliver", store, Events->Eml(round + "newwalked", "New"), "--folder", walked},
                {"deliver", store, Events->Eml(round + "newother", "New"), "--folder", other},
            };
            for (const auto& change : changes) Mailstore(change);
            // The pass must not go on before the notifications of these changes have been
            // delivered, so that they arrive while events are suspended.
            ASSERT_TRUE(Mapi::TMapiNotifications::WaitForDelivery());
        };
        SyncMessageStore(pass);
        // Without this a pass that never reached either folder would leave the store untouched and
        // the test would say nothing about changes during a pass.
        EXPECT_TRUE(changed);
        EXPECT_EQ(pass.Errors, 0);
        // Events are resumed before the wait, so what is checked below is the state after both the
        // pass and the event handling have done their part.
        ResumeMapiEvents();
        EXPECT_EQ(Events->WaitForCatalog(std::chrono::seconds(20)), "");

        // One record per store message (a copy has its original's Message-ID), and the moved mail
        // is the record the user knows.
        const std::map<std::string, TRecord> after = Records();
        for (const auto& [message, record] : after)
            EXPECT_EQ(record.Records, message.find("copy") != std::string::npos ? 2 : 1) << message;
        for (const auto& [tag, folder] : folders) {
            // Deleted mail must have no record left, whether its folder had been walked before the
            // deletion or not.
            EXPECT_EQ(after.count(name(tag, "gone")), 0u);
            for (const char* role : {"move", "recycled"}) {
                ASSERT_EQ(after.count(name(tag, role)), 1u) << name(tag, role);
                const TRecord& record = after.at(name(tag, role));
                // The same id proves that the record was moved and not removed and made anew. A
                // new record would also have lost the Keep mark that the user set, which the next
                // line checks.
                EXPECT_EQ(record.MessageId, before.at(name(tag, role)).MessageId) << name(tag, role);
                EXPECT_EQ(record.Keep, 1) << name(tag, role);
            }
            // Moved mail stays filed; recycled mail remembers its folder for a restore.
            stillFiled.insert(after.at(name(tag, "move")).MessageId);
            Server([&](TDbTables& tables) {
                TDbDataDetail detail;
                detail.MessageId = after.at(name(tag, "recycled")).MessageId;
                TAppMessage::ReadDetail(tables, detail, MissingRaises, BtrLockNone);
                EXPECT_FALSE(detail.RecycledShortcuts.empty()) << name(tag, "recycled");
            });
        }
        // The sets must be equal, so this also proves that recycled mail has left the user's
        // folder; its way back is kept in the detail record checked above.
        EXPECT_EQ(FiledIn(filed), stillFiled);
        Server([](TDbTables& tables) {
            EXPECT_EQ(CatalogTest::CatalogInvariantViolations(tables), std::vector<std::string>{});
        });
    }
}

TEST_F(CltSyncDuringChangesTest, AFlagAndAReadStateSetInTheStoreAreSeenByTheNextPass) {
    const std::string store = Events->StorePath;
    for (const char* name : {"flagged", "read", "same"})
        Mailstore({"deliver", store, Events->Eml(name, name), "--folder", "Inbox"});
    ASSERT_EQ(Events->WaitForCatalog(std::chrono::seconds(20)), "");
    // The pass alone sees the changes, not the store's notifications.
    SuspendMapiEvents();
    // Two of the three messages are changed and "same" is left alone, so the expected count of 2
    // fails both when a change is missed and when an untouched message is taken for changed.
    Mailstore({"flag", store, "Inbox", "<flagged@example.org>", "2", "Follow up"});
    Mailstore({"read", store, "Inbox", "<read@example.org>"});
    ASSERT_TRUE(Mapi::TMapiNotifications::WaitForDelivery());
    TCltSyncContext pass;
    pass.Driver = Events->Driver;
    pass.SourceEid = Events->SourceEid;
    pass.Session = Events->SessionMain.get();
    pass.StartTime = Rtl::Now();
    pass.Mode = TSyncPassMode::Full;
    SyncMessageStore(pass);
    ResumeMapiEvents();
    EXPECT_EQ(pass.Errors, 0);
    EXPECT_EQ(pass.Changed, 2);
    // Keyed by subject, which each message shares with its file's name. The checks read the stored
    // summaries, so a pass that counted a change without writing it would fail here.
    std::map<std::u16string, TDbDataSummary> summaries;
    Server([&](TDbTables& tables) {
        TxnTest::ForEachRecord<TDbDataSummary>(tables, DbTableSummary, KeySummaryMessage,
                                               [&](const TDbDataSummary& s) { summaries[s.Subject] = s; });
    });
    EXPECT_EQ(summaries[u"flagged"].Tag, uint8_t(TMdoTag::Set));
    EXPECT_EQ(summaries[u"read"].Unread, 0);
    EXPECT_EQ(summaries[u"same"].Unread, 1);
    EXPECT_EQ(summaries[u"same"].Tag, uint8_t(TMdoTag::None));
}

}  // namespace
