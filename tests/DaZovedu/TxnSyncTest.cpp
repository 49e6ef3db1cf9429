/*
 * Runs the synchronisation of a mail store into a catalog, mostly against a fixture driver that
 * stands for the store and that the tests fill and change. A store pass walks the driver and
 * writes what differs, while the fixture's Write sends the transaction of a single message; the
 * tests then compare summaries, folders and counts in the catalog. Two groups work without that
 * fixture: the list of stored messages is tested by itself, and the crash test forks children that
 * sync into one directory, kills them during the pass and opens the catalog they leave.
 */
#include "AppMessage.h"
#include "AppMessageDelete.h"
#include "AppRulesSupport.h"
#include "AppMessageSync.h"
#include "AppShortcut.h"
#include "BtrTableAttach.h"
#include "BtrTableDetail.h"
#include "DbVRec.h"
#include "BtrTableWordQueue.h"
#include "MdoFixtureDriver.h"
#include "MessageRulesSupport.h"
#include "QoExceptions.h"
#include "SeIndexEngine.h"
#include "CatalogInvariants.h"
#include "StorePass.h"
#include "TxnSync.h"
#include "TxnSyncStored.h"
#include "WordIndexSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace MessageTest;
using AppTest::MessageOf;
using MdoFixture::TFixtureDriver;
using SyncTest::TPassCounts;
using SyncTest::TStorePass;

// A small store: mail in the Inbox and a subfolder, a sent message and a calendar that is skipped.
void FillStore(TFixtureDriver& driver) {
    driver.SourceName = "Personal Folders";
    auto& lunch = driver.AddMessage("Inbox");
    lunch.Subject = "RE: Lunch";
    lunch.SetSender("Ann Able", "ann@work.example")
        .AddTo("Me Myself", "me@home.example")
        .AddTo("Bob", "bob@work.example");
    lunch.PlainBody = "Shall we meet at the harbour?";
    lunch.AddAttachment("menu.pdf", "application/pdf", "soup");
    // The dates decide the date folder: the first test expects this message in ftToday and the
    // plan of 2 May under 2024/05.
    lunch.SetTime(2024, 5, 15, 9);
    auto& plan = driver.AddMessage("Inbox/Projects");
    plan.Subject = "Plan";
    plan.SetSender("Carl Cole", "carl@work.example").AddTo("Me Myself", "me@home.example");
    plan.HtmlBody = "<p>The <b>lighthouse</b> plan</p>";
    plan.SetTime(2024, 5, 2, 9);
    auto& sent = driver.AddMessage("Sent Items");
    sent.Subject = "Thanks";
    sent.Direction = TMdoDirection::Send;
    sent.Unread = false;
    sent.SetSender("Me Myself", "me@home.example").AddTo("Ann Able", "ann@work.example");
    sent.PlainBody = "Thank you.";
    sent.SetTime(2024, 5, 14, 9);
    // Asking for the folder is enough to have it in the store. It holds no messages, and the first
    // test checks that no catalog folder comes of it.
    driver.Folder("Calendar");
    driver.Logon("Fixture", false, false);
}

class TxnSyncTest : public TMessageFixture {
protected:
    // Server and Id come from the base fixture, so its SetUp has to run before the pass is built
    // on them.
    void SetUp() override {
        TMessageFixture::SetUp();
        FillStore(Driver);
        // A pass learns the user's own addresses first.
        OwnAddress("me@home.example");
        Pass = std::make_unique<TStorePass>(*Server, Id, Driver);
    }
    // The message of that subject in the catalog (0 when none).
    uint32_t BySubject(const std::u16string& subject) {
        // Reads the whole table in message key order and compares the full subject, prefix
        // included. Of several messages with one subject, the first in that order is returned.
        TDbTable* summaries = Tables.Table(DbTableSummary);
        TDbDataSummary summary;
        for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
            summaries->Read(summary, KeySummaryMessage, BtrLockNone, get);
            if (summaries->EndOrCheck()) return 0;
            if (summary.Subject == subject) return summary.MessageId;
        }
    }
    // Looks in the driver's store alone. As with BySubject, 0 means not in the catalog, which the
    // tests use to check that a folder was skipped.
    uint32_t FolderByEntryId(const std::string& entryId) {
        TDbDataFolder folder;
        return TAppFolder::FindByEntryId(Tables, Driver.StoreEntryId, folder, nullptr, TMdoStoreType::Pst, entryId)
                   ? folder.FolderId
                   : 0;
    }
    // Moves the first message of a folder; its old entry id.
    std::string Move(const std::string& from, const std::string& to) {
        // The move gives the message a new entry id, so the old one is copied first; Write needs
        // it to link the message to its record. The folder must hold a message.
        std::string id = Driver.Folder(from).Messages[0]->EntryId;
        // The item points into the bytes of id without copying them, so id has to stay unchanged
        // until MoveMessage returns.
        TMdoEntryListItem item{uint32_t(id.size()), reinterpret_cast<uint8_t*>(id.data())};
        TMdoEntryList list{1, &item};
        Driver.MoveMessage(Driver.StoreEntryId, Driver.Folder(from).EntryId, &list, Driver.Folder(to).EntryId);
        return id;
    }
    // Writes the last message of a folder, known before under oldEntryId when given.
    TSyncResult Write(const std::string& path, const std::string& oldEntryId, bool inRecycle) {
        // A moved message stands last in its new folder, which is why the last one is taken. The
        // folder must not be empty.
        auto& model = Driver.Folder(path);
        auto folder = Driver.GetFolder(Driver.StoreEntryId, model.EntryId);
        auto message = Driver.GetMessage(Driver.StoreEntryId, model.Messages.back()->EntryId);
        TTxnSyncMessage txn;
        Pass->FillMessage(txn, *message, *folder, inRecycle);
        // Set after FillMessage, so the id given by the test is the one sent, even when it is
        // empty and the message is to be found by its present id.
        txn.EntryIdText = oldEntryId;
        Run(txn);
        return txn.Result;
    }

    // Declared before Pass, which is built on it: members are destroyed in reverse order, so the
    // pass goes while the driver still exists.
    TFixtureDriver Driver;
    std::unique_ptr<TStorePass> Pass;
};

TEST_F(TxnSyncTest, AFullPassCataloguesTheStoreAndASecondChangesNothing) {
    TPassCounts first = Pass->Run();
    EXPECT_EQ(first.Messages, 3);
    EXPECT_EQ(first.Written, 3);
    const uint32_t inbox = FolderByEntryId(Driver.Folder("Inbox").EntryId);
    const uint32_t projects = FolderByEntryId(Driver.Folder("Inbox/Projects").EntryId);
    ASSERT_NE(inbox, 0u);
    EXPECT_EQ(Folder(inbox).FolderType, ftSyncInbox);
    EXPECT_EQ(Folder(projects).ParentId, inbox);
    EXPECT_EQ(FolderByEntryId(Driver.Folder("Calendar").EntryId), 0u);
    EXPECT_EQ(Folder(FolderByEntryId(Driver.Folder("Deleted Items").EntryId)).FolderType, ftSyncRecycleRoot);
    TDbDataSource source;
    source.SourceNumber = uint32_t(Pass->SourceEid.Key3);
    TAppSource::ReadSourceById(Tables, source, MissingRaises, BtrLockNone);
    EXPECT_EQ(source.InboxFolderId, inbox);
    EXPECT_NE(source.RecycleFolderId, 0u);

    const uint32_t lunch = BySubject(u"RE: Lunch");
    ASSERT_NE(lunch, 0u);
    EXPECT_EQ(Summary(lunch).HomeFolderId, inbox);
    // The prefix "RE: " counts four characters, the blank included, so the subject proper begins
    // at "Lunch".
    EXPECT_EQ(Summary(lunch).SubjectPrefixLength, 4);
    EXPECT_EQ(Summary(lunch).NameText, u"Ann Able");
    // FoldersOf gives a multiset, so a count of 1 also fails when the message was filed twice in
    // the same folder.
    EXPECT_EQ(FoldersOf(lunch).count(StoredAddress("ann@work.example").FolderId), 1u);
    EXPECT_EQ(FoldersOf(lunch).count(Child(ftAttachRoot, u"PDF")), 1u);
    EXPECT_EQ(FoldersOf(lunch).count(ftToday), 1u);
    EXPECT_EQ(FoldersOf(BySubject(u"Plan")).count(Child(ftDateRoot, u"2024/05")), 1u);
    // The user's own address is learnt from his sent message.
    EXPECT_EQ(StoredAddress("me@home.example").AddressClass, acOwn);
    EXPECT_EQ((Count<TDbDataDetail>(DbTableDetail, KeyDetailMessage)), 3u);

    TPassCounts second = Pass->Run();
    EXPECT_EQ(second.Written, 0);
    EXPECT_EQ(second.Unchanged, 3);
    EXPECT_EQ(second.Removed, 0);
}

TEST_F(TxnSyncTest, WhatThePassReadsOfTheCatalogFindsWhatTheCatalogsLookUpFinds) {
    Pass->Run();
    const uint32_t lunch = BySubject(u"RE: Lunch"), plan = BySubject(u"Plan");
    // The lunch, added first, takes the plan's entry id: the entry-id key now holds it after the plan,
    // while the source's records keep the lunch first.
    TDbDataSummary taken = Summary(lunch);
    // Both ids are copied before anything changes: lunchId is needed at the end to undo the swap,
    // when no record holds it any more.
    const std::string lunchId = taken.EntryId, planId = Summary(plan).EntryId;
    auto setEntryId = [&](const std::string& entryId) {
        Txn([&] {
            taken = Summary(lunch);
            taken.EntryId = entryId;
            // The key is derived from the entry id and kept in the record, so it must be set again
            // before the rewrite; otherwise a lookup would still go by the old id.
            TAppMessage::SetEntryIdKey(taken);
            TAppMessage::RewriteSummary(Tables, taken, KeySummaryMessage);
        });
    };
    setEntryId(planId);
    TTxnSyncReadStored read;
    read.SourceEid = Pass->SourceEid;
    Run(read);
    const auto kind = TMdoStoreType(taken.EntryIdKind);
    // Three cases: planId is held by two records, lunchId by none now, and the id of the sent
    // message by one. Both lookups must agree in each, also on finding nothing.
    for (const std::string& entryId : {planId, lunchId, Summary(BySubject(u"Thanks")).EntryId}) {
        TDbDataSummary found;
        const bool known = TAppMessage::FindMessageByEntryId(Tables, uint32_t(Pass->SourceEid.Key3), found, nullptr,
                                                             kind, entryId, read.Stored->StoreId);
        const TSyncStoredMessages::TEntry* stored = read.Stored->Find(entryId, kind, nullptr);
        ASSERT_EQ(stored != nullptr, known) << entryId;
        if (known) {
            EXPECT_EQ(stored->IndexId, found.IndexId) << entryId;
        }
    }
    // Two records match, and the lunch was read first; the plan must still win, as it does in the
    // entry-id key.
    EXPECT_EQ(read.Stored->Find(planId, kind, nullptr)->MessageId, plan);
    // Gives the lunch its own id back, so no two records share an entry id when the test ends.
    setEntryId(lunchId);
}

// The stored messages of sources of every size: each entry id finds its own message, and ids the
// catalog does not hold find none, whichever range of keys they fall in.
TEST(TxnSyncStoredTest, EveryStoredEntryIdIsFoundAndNoOther) {
    // 0 searches an empty list, 1 to 3 are the smallest ranges, and 4097 is one more than a power
    // of two, so halving it leaves uneven parts.
    for (const int count : {0, 1, 2, 3, 1000, 4097}) {
        TSyncStoredMessages stored;
        auto idOf = [](const char* prefix, int i) { return std::string(prefix) + std::to_string(i); };
        for (int i = 0; i < count; ++i) {
            TDbDataSummary summary;
            summary.EntryId = idOf("held", i);
            summary.EntryIdKind = static_cast<uint8_t>(TMdoStoreType::Pst);
            TAppMessage::SetEntryIdKey(summary);
            // Starts at 1, so no record carries 0, which the helpers above use for "none".
            summary.MessageId = static_cast<uint32_t>(i + 1);
            stored.Add(summary);
        }
        // The order of use is to add all records, sort once and then search; the entries arrive
        // here in the order of i, not of their keys.
        stored.SortByKey();
        for (int i = 0; i < count; ++i) {
            const TSyncStoredMessages::TEntry* found = stored.Find(idOf("held", i), TMdoStoreType::Pst, nullptr);
            ASSERT_NE(found, nullptr) << count << " " << i;
            EXPECT_EQ(found->MessageId, uint32_t(i + 1)) << count << " " << i;
        }
        // Even the empty and the smallest lists are asked for 100 unknown ids, the largest for
        // 4097.
        for (int i = 0; i < std::max(count, 100); ++i)
            EXPECT_EQ(stored.Find(idOf("absent", i), TMdoStoreType::Pst, nullptr), nullptr) << count << " " << i;
    }
}

// A message keeps its own folder when the walk meets the folders' messages mixed, one folder's
// messages apart and a folder again after others.
TEST(TxnSyncStoredTest, EachMessageKeepsItsFolder) {
    // Positions 3 and 7 come back to the inbox after other folders. If a message took the folder
    // of the one before it, message3 would end up in "lists".
    const std::vector<std::string> folders{"inbox", "inbox", "lists", "inbox", "sent", "sent", "lists", "inbox"};
    TSyncStoredMessages stored;
    for (size_t i = 0; i < folders.size(); ++i) {
        TDbDataSummary summary;
        summary.EntryId = "message" + std::to_string(i);
        summary.EntryIdKind = static_cast<uint8_t>(TMdoStoreType::Pst);
        TAppMessage::SetEntryIdKey(summary);
        summary.FolderEntryId = folders[i];
        stored.Add(summary);
    }
    stored.SortByKey();
    for (size_t i = 0; i < folders.size(); ++i) {
        const TSyncStoredMessages::TEntry* found =
            stored.Find("message" + std::to_string(i), TMdoStoreType::Pst, nullptr);
        ASSERT_NE(found, nullptr) << i;
        TMdoReference reference;
        // The folder is read back through ToReference, so this covers the way from an entry to its
        // folder's id as well as the search.
        stored.ToReference(*found, reference);
        EXPECT_EQ(reference.FolderEntryId, folders[i]) << i;
    }
}

TEST_F(TxnSyncTest, ChangedMovedAndDeletedMessagesAreFollowed) {
    Pass->Run();
    auto& inbox = Driver.Folder("Inbox");
    auto& lunch = *inbox.Messages[0];
    lunch.Subject = "RE: Lunch moved";
    lunch.Unread = false;
    lunch.AddAttachment("map.png", "image/png", "....");
    lunch.Touch();
    auto& projects = Driver.Folder("Inbox/Projects");
    TMdoEntryListItem item{uint32_t(projects.Messages[0]->EntryId.size()),
                           reinterpret_cast<uint8_t*>(projects.Messages[0]->EntryId.data())};
    TMdoEntryList list{1, &item};
    Driver.MoveMessage(Driver.StoreEntryId, projects.EntryId, &list, inbox.EntryId);
    Driver.RemoveMessage(Driver.Folder("Sent Items").Messages[0]->EntryId);
    Driver.Logon("Fixture", false, false);

    TPassCounts counts = Pass->Run();
    EXPECT_EQ(counts.Removed, 2);  // the deleted one, and the moved one under its old entry id
    EXPECT_EQ(BySubject(u"RE: Lunch"), 0u);
    uint32_t changed = BySubject(u"RE: Lunch moved");
    ASSERT_NE(changed, 0u);
    EXPECT_EQ(Summary(changed).Unread, 0);
    EXPECT_EQ(FoldersOf(changed).count(Child(ftAttachRoot, u"PNG")), 1u);
    EXPECT_EQ(Summary(BySubject(u"Plan")).HomeFolderId, FolderByEntryId(inbox.EntryId));
    EXPECT_EQ(BySubject(u"Thanks"), 0u);
    // The count is stored in the folder's record, so taking the last message out has to bring it
    // down to 0.
    EXPECT_EQ(Folder(FolderByEntryId(projects.EntryId)).MessageCount, 0);
    // One more pass writes nothing: the changes were taken over completely and are not seen as new
    // again.
    EXPECT_EQ(Pass->Run().Written, 0);
}

TEST_F(TxnSyncTest, AKnownMessageKeepsWhatTheUserSetAndQueuesNoWords) {
    Pass->Run();
    const uint32_t lunch = BySubject(u"RE: Lunch");
    const TDbDataSummary before = Summary(lunch);
    // The keep flag and the ftDoNow shortcut exist in the catalog alone. The store knows nothing
    // of them, so a rewrite from the store could lose them.
    Txn([&] {
        TAppMessage::SetKeep(Tables, lunch, true);
        TAppShortcut::AddShortcut(Tables, ftDoNow, 0, nullptr, Summary(lunch));
    });
    // Counted after the user's changes and just before the write, so that any difference later
    // comes from the write itself.
    const size_t queued = Count<TDbDataWordQueue>(DbTableWordQueue, KeyWordQueue);
    // Nothing differs in the store, yet a known message sent again is reported as Changed; leaving
    // unchanged messages out is what a full pass does.
    EXPECT_EQ(Write("Inbox", "", false), TSyncResult::Changed);
    TDbDataSummary after = Summary(lunch);
    // The word index refers to messages by this number, so a new one would cut the message off
    // from words that are not queued again.
    EXPECT_EQ(after.IndexId, before.IndexId);
    EXPECT_EQ(after.Keep, 1);
    EXPECT_EQ(FoldersOf(lunch).count(ftDoNow), 1u);
    EXPECT_EQ((Count<TDbDataWordQueue>(DbTableWordQueue, KeyWordQueue)), queued);
}

TEST_F(TxnSyncTest, MovingIntoDeletedItemsRecyclesAndBackRestores) {
    Pass->Run();
    const uint32_t lunch = BySubject(u"RE: Lunch");
    Txn([&] { TAppShortcut::AddShortcut(Tables, ftDoNow, 0, nullptr, Summary(lunch)); });
    const uint32_t inbox = FolderByEntryId(Driver.Folder("Inbox").EntryId);
    const uint32_t deleted = FolderByEntryId(Driver.Folder("Deleted Items").EntryId);

    // Move is an argument and therefore runs before the body of Write, which then finds the
    // message last in the target folder.
    EXPECT_EQ(Write("Deleted Items", Move("Inbox", "Deleted Items"), true), TSyncResult::Changed);
    // The whole set is compared: while recycled, the message is in no date, address or attachment
    // folder, and the ftDoNow shortcut is gone from view too.
    EXPECT_EQ(FoldersOf(lunch), (std::multiset<uint32_t>{deleted}));
    EXPECT_TRUE(Summary(lunch).Recycled);

    EXPECT_EQ(Write("Inbox", Move("Deleted Items", "Inbox"), false), TSyncResult::Changed);
    EXPECT_FALSE(Summary(lunch).Recycled);
    EXPECT_EQ(Summary(lunch).HomeFolderId, inbox);
    // The shortcut the user made comes back with the message, although FoldersOf did not show it
    // while the message was recycled.
    EXPECT_EQ(FoldersOf(lunch).count(ftDoNow), 1u);
    EXPECT_EQ(FoldersOf(lunch).count(deleted), 0u);
}

TEST_F(TxnSyncTest, AMoveAppliedAfterThePassFiledTheMessageAgainLeavesOneRecord) {
    // A pass meets the moved message under its new id before the move's report is applied.
    Pass->Run();
    const uint32_t lunch = BySubject(u"RE: Lunch");
    // Marks the record the user knows, so the check below can tell which of the two records
    // survived.
    Txn([&] { TAppMessage::SetKeep(Tables, lunch, true); });
    const std::string oldId = Move("Inbox", "Inbox/Projects");
    // No old id is given, so nothing links the message to the lunch's record and a second one is
    // added: three from the pass and this one make four.
    EXPECT_EQ(Write("Inbox/Projects", "", false), TSyncResult::Added);
    ASSERT_EQ((Count<TDbDataSummary>(DbTableSummary, KeySummaryMessage)), 4u);

    // The report: the record the user knows takes the new id, the pass's copy goes. A report of
    // the same move again finds the record by its new id.
    for (int report = 0; report < 2; ++report) {
        EXPECT_EQ(Write("Inbox/Projects", oldId, false), TSyncResult::Changed);
        EXPECT_EQ((Count<TDbDataSummary>(DbTableSummary, KeySummaryMessage)), 3u);
        EXPECT_EQ(Summary(lunch).EntryId, Driver.Folder("Inbox/Projects").Messages.back()->EntryId);
        EXPECT_EQ(Summary(lunch).Keep, 1);
        EXPECT_EQ(CatalogTest::CatalogInvariantViolations(Tables), std::vector<std::string>{});
    }
}

TEST_F(TxnSyncTest, TwoSessionsSyncingOneFolderMakeOneCatalogFolder) {
    Pass->Run();
    TTxnSystemConnect connect;
    connect.Name = "ClientEvent";
    TSrvSessionId other = Server->OpenSession(connect);
    // Makes the folder in the store after the pass has run, so the catalog does not know it yet
    // and both sessions try to add it.
    auto& folder = Driver.Folder("Inbox/Fresh");
    Driver.Logon("Fixture", false, false);
    // The session is passed by value and each thread has its own transaction object, so the
    // results of the two calls stay apart.
    auto sync = [&](TSrvSessionId session, TTxnSyncFolder& txn) {
        txn.SourceEid = Pass->SourceEid;
        txn.StoreId = Driver.StoreEntryId;
        txn.FolderEntryId = folder.EntryId;
        txn.ParentEntryId = Driver.Folder("Inbox").EntryId;
        txn.EntryIdKind = TMdoStoreType::Pst;
        txn.Name = u"Fresh";
        // A lock met at once by the other session's open transaction is tried again, as callers do;
        // on a loaded machine the other transaction can hold it for a while.
        for (int attempt = 0;; ++attempt) {
            try {
                Server->ExecuteTxn(&session, txn);
                return;
            } catch (const EQoError& e) {
                // Other errors are thrown on at once. A lock is waited for 10 ms at a time, up to
                // 500 times, so about five seconds pass in waiting before attempt 500 gives up.
                if (attempt >= 500 || std::string(e.what()).find("Database error 84") == std::string::npos) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    };
    TTxnSyncFolder a, b;
    std::thread first([&] { sync(Id, a); });
    std::thread second([&] { sync(other, b); });
    first.join();
    second.join();
    EXPECT_EQ(a.FolderEid.Key1, b.FolderEid.Key1);
    // Either thread may win, so the two results are compared as a multiset: one call adds the
    // folder and the other finds it already there.
    EXPECT_EQ(std::multiset<TSyncResult>({a.Result, b.Result}),
              (std::multiset<TSyncResult>{TSyncResult::Unchanged, TSyncResult::Added}));
    EXPECT_EQ(Child(FolderByEntryId(Driver.Folder("Inbox").EntryId), u"Fresh"), uint32_t(a.FolderEid.Key1));
}

TEST_F(TxnSyncTest, RefusedMessagesAndFolders) {
    auto other = Message("x1", "Odd", kAnn, {kMe});
    other->MessageKind = mkOther;
    other->MessageClass = "IPM.Odd";
    EXPECT_EQ(MessageOf<EQoError>([&] { Run(*other); }), "Message Class \"IPM.Odd\" is not supported.");
    auto report = Message("x2", "Report", kAnn, {kMe});
    report->MessageKind = mkMdn;
    report->ReportKind = 5;
    report->MessageClass = "REPORT.IPM.Note.X";
    EXPECT_EQ(MessageOf<EQoError>([&] { Run(*report); }),
              "Unrecognized message delivery notification type \"REPORT.IPM.Note.X\".");
    auto lost = Message("x3", "Lost", kAnn, {kMe});
    // The id contains a zero byte, so its length is given: 2 + 1 + 5 = 8. Without it the string
    // would end after "NO".
    lost->FolderEntryId = std::string("NO\0WHERE", 8);
    EXPECT_TRUE(MessageOf<EQoError>([&] {
                    Run(*lost);
                }).starts_with("Cannot resolve Source folder for Message Class \"IPM.Note\""));

    TTxnSyncFolder orphan;
    orphan.SourceEid = SourceEid;
    orphan.StoreId = StoreEntryId;
    orphan.FolderEntryId = "F9";
    orphan.ParentEntryId = "UNKNOWN";
    orphan.Name = u"Orphan";
    EXPECT_EQ(MessageOf<EQoError>([&] { Run(orphan); }), "Parent folder not found for \"Orphan\"");
    // An empty parent id is a case of its own, with another message than a parent id that no
    // folder has.
    orphan.ParentEntryId.clear();
    EXPECT_EQ(MessageOf<EQoError>([&] { Run(orphan); }),
              "The folder \"Orphan\" cannot be catalogued: its parent folder is not known.");
    // None of the refused calls may leave a summary behind, whatever they did before they failed.
    EXPECT_EQ((Count<TDbDataSummary>(DbTableSummary, KeySummaryMessage)), 0u);
}

// Appends the piece as a whole, so characters of several bytes stay intact; the fill constructor
// of std::string repeats a single byte only.
std::string Repeated(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST_F(TxnSyncTest, AMessageWithTextsTooLongForTheCatalogIsCataloguedAtTheFirstPassAndStays) {
    // A megabyte subject of two-byte characters, as a subject folded over many lines arrives unfolded.
    auto& huge = Driver.AddMessage("Inbox");
    // The piece is 5 characters in 7 bytes, so the subject has 1,050,000 bytes in UTF-8 and
    // 750,000 units in UTF-16.
    huge.Subject = Repeated("\xc3\xa9t\xc3\xa9s ", 150000);
    huge.MessageId = std::string(70000, 'i') + "@list.example";
    huge.SetSender("Ann Able", "ann@work.example").AddTo("Me Myself", "me@home.example");
    huge.AddAttachment(std::string(70000, 'n') + ".txt", "text/plain", "x");
    huge.SetTime(2024, 5, 15, 10);
    TPassCounts first = Pass->Run();
    EXPECT_EQ(first.Written, 4);
    const std::u16string subject = Rtl::Utf8ToUtf16(huge.Subject);
    // The limit counts bytes and a UTF-16 unit takes two, so half as many units are kept. The
    // message has to be looked up by this shortened subject.
    const TDbDataSummary summary = Summary(BySubject(subject.substr(0, TDbVRec::MaxFieldLength / 2)));
    EXPECT_EQ(summary.InternetMessageId, huge.MessageId.substr(0, TDbVRec::MaxFieldLength));
    TDbDataDetail detail;
    detail.MessageId = summary.MessageId;
    TAppMessage::ReadDetail(Tables, detail, MissingRaises, BtrLockNone);
    // The detail keeps as much as the summary shows.
    EXPECT_EQ(Rtl::Utf8ToUtf16(detail.Subject), summary.Subject);

    // The store still has the long texts and the catalog the cut ones; this difference must not
    // make the message look changed, or each pass would write it again.
    TPassCounts second = Pass->Run();
    EXPECT_EQ(second.Written, 0);
    EXPECT_EQ(second.Unchanged, 4);
    EXPECT_EQ(second.Removed, 0);
}

TEST_F(TxnSyncTest, EveryTextCutToFitIsCountedForTheWarning) {
    // 40,000 characters of two bytes make 80,000 bytes, more than a field holds.
    const std::string longText = Repeated("\xc3\xa9", 40000);
    // Half the limit in two-byte characters is the longest text that fits without splitting one.
    const std::string kept = Repeated("\xc3\xa9", TDbVRec::MaxFieldLength / 2);
    auto write = [&] {
        auto message = Message("long", longText, kAnn, {kMe});
        message->ModifiedSubject = longText;
        message->Keywords = longText;
        message->InternetMessageId = longText;
        Attach(*message, longText);
        message->Attachments.back().Name = longText;
        Run(*message);
        // Six texts are cut: subject, modified subject, keywords, internet message id, and the
        // file name and name of the attachment.
        EXPECT_EQ(message->TextsCut, 6u);
        return static_cast<uint32_t>(message->SummaryEid.Key2);
    };
    const uint32_t id = write();
    // Written again as a changed message: the stored record is replaced, not refused.
    EXPECT_EQ(write(), id);
    TDbDataDetail detail;
    detail.MessageId = id;
    TAppMessage::ReadDetail(Tables, detail, MissingRaises, BtrLockNone);
    EXPECT_EQ(detail.Subject, kept);
    EXPECT_EQ(detail.ModifiedSubject, kept);
    EXPECT_EQ(Summary(id).Keywords, kept);
    EXPECT_EQ(Summary(id).InternetMessageId, kept);
    TDbDataAttach attach;
    attach.MessageId = id;
    attach.AttachNumber = 1;
    // The key takes both message and number, and the message's single attachment has number 1.
    Tables.Table(DbTableAttach)->Read(attach, KeyAttachMessage, BtrLockNone, BtrGetEqual);
    ASSERT_FALSE(Tables.Table(DbTableAttach)->EndOrCheck());
    EXPECT_EQ(attach.FileName, kept);
    EXPECT_EQ(attach.Name, kept);
    // A short text is left as it is.
    auto plain = Message("short", "Short", kAnn, {kMe});
    Run(*plain);
    EXPECT_EQ(plain->TextsCut, 0u);
}

TEST_F(TxnSyncTest, TheSyncedWordsAreFoundInTheIndex) {
    Pass->Run();
    TSeIndexEngine engine(*Server->IndexSession->RecordSession, Server->IndexSession->Tables());
    // The pass merely queues the words; they can be looked up once the engine has worked through
    // the queue.
    engine.RunNow(*Tables.Session(), Tables);
    // Postings hold index numbers, not message ids. This word comes from a plain body, the next
    // one from inside a tag of an HTML body.
    EXPECT_EQ(WordIndexTest::Postings(Tables, u"harbour"),
              WordIndexTest::TSet{Summary(BySubject(u"RE: Lunch")).IndexId});
    EXPECT_EQ(WordIndexTest::Postings(Tables, u"lighthouse"), WordIndexTest::TSet{Summary(BySubject(u"Plan")).IndexId});
    EXPECT_EQ((Count<TDbDataWordQueue>(DbTableWordQueue, KeyWordQueue)), 0u);
    EXPECT_TRUE(engine.Stop());
}

TEST_F(TxnSyncTest, ReleasedIndexNumbersAreReusedOnceTheIndexIsClean) {
    const uint32_t first = Sync(*Message("a", "One", kAnn, {kMe}));
    const uint32_t number = Summary(first).IndexId;
    Txn([&] { TAppMessageDelete::DeleteMessage(Tables, first); });
    // Its removal still waits in the queue: a new number.
    Rtl::SetManualClock(kNoon + 1);
    // If the number were given out now, words of the deleted message that are still in the index
    // would count for the new one.
    EXPECT_NE(Summary(Sync(*Message("b", "Two", kAnn, {kMe}))).IndexId, number);
    TSeIndexEngine engine(*Server->IndexSession->RecordSession, Server->IndexSession->Tables());
    engine.RunNow(*Tables.Session(), Tables);
    // The engine has carried out the removal, so nothing in the index refers to the number and it
    // can be given out again.
    EXPECT_EQ(Summary(Sync(*Message("c", "Three", kAnn, {kMe}))).IndexId, number);
    EXPECT_TRUE(engine.Stop());
}

// A store big enough that a kill lands in the middle of its pass.
void FillBigStore(TFixtureDriver& driver, int count) {
    driver.SourceName = "Crash Store";
    // Everything depends on i alone, so the children and the parent all build the same messages.
    // Every third goes to the subfolder and every fifth has an attachment; with 400 messages that
    // makes 134 and 80.
    for (int i = 0; i < count; ++i) {
        auto& m = driver.AddMessage(i % 3 ? "Inbox" : "Inbox/Sub");
        m.Subject = "Message " + std::to_string(i);
        m.SetSender("Sender " + std::to_string(i % 17), "s" + std::to_string(i % 17) + "@x.example")
            .AddTo("Me", "me@home.example");
        m.PlainBody = "word" + std::to_string(i % 50) + " text of the message";
        if (i % 5 == 0) m.AddAttachment("a" + std::to_string(i % 4) + ".txt", "text/plain", "data");
        m.SetTime(2024, 5, 1 + i % 14, 10);
    }
    driver.Logon("Fixture", false, false);
}

// The crash store's catalog open for a pass.
struct TCrashCatalog {
    // The store is filled anew for each object; what carries over from one process to the next is
    // the catalog in dir.
    explicit TCrashCatalog(const std::string& dir) : Server(dir, DbStartupNormal, 0) {
        FillBigStore(Driver, kCrashMessages);
        TTxnSystemConnect connect;
        connect.Name = "ClientMain";
        Id = Server.OpenSession(connect);
        Pass = std::make_unique<TStorePass>(Server, Id, Driver);
    }
    static constexpr int kCrashMessages = 400;
    TFixtureDriver Driver;
    TSrvServer Server;
    TSrvSessionId Id;
    // Declared last and so destroyed first, before the session's server and the driver it works
    // on.
    std::unique_ptr<TStorePass> Pass;
};

// The child: syncs the store into the catalog, telling the parent of each message written.
[[noreturn]] void SyncChild(const std::string& dir, int confirm) {
    // Leaves through _exit in every case, so the forked copy does not go on with the tests, and
    // the catalog's destructors do not run even when the pass was completed.
    TCrashCatalog catalog(dir);
    catalog.Pass->OnWritten = [&] {
        char byte = 1;
        if (::write(confirm, &byte, 1) != 1) ::_exit(3);
    };
    catalog.Pass->Run();
    ::_exit(0);
}

TEST(TxnSyncCrashTest, AKilledSyncLeavesASoundCatalogThatTheNextPassCompletes) {
    TestSupport::TScopedTimeZone zone("UTC");
    const std::string dir = TestSupport::MakeTempDir("synccrash");
    // The fixed seed gives the same delays in every run; how far the child has come by then still
    // varies.
    std::mt19937 random(77);
    int cutShort = 0;
    for (int round = 0; round < 4; ++round) {
        int fds[2];
        ASSERT_EQ(0, ::pipe(fds));
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // Does not return, so the child never reaches the parent's half of the loop.
            SyncChild(dir, fds[1]);
        }
        ::close(fds[1]);
        // The kill comes at a random moment after the child's first message, however slow the build.
        char byte;
        // Waits for the first message, then 2,000 to 41,999 microseconds more: a remainder of
        // 15,000 gives 17 ms. The parent has closed its own write end, so if the child dies early
        // the read ends with 0 instead of blocking.
        if (::read(fds[0], &byte, 1) == 1) ::usleep(useconds_t(2000 + random() % 40000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fds[0]);
        // The child may have finished before the kill arrived; then it must have ended with 0 and
        // not with a failed write or another error.
        if (!WIFSIGNALED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
        }

        // Opens the catalog just as the child left it, and closes it at the end of the round,
        // before the next child is forked on the same directory.
        TSrvServer server(dir, DbStartupNormal, 0);
        TDbTables tables = server.ControlSession->Tables();
        EXPECT_EQ(CatalogTest::CatalogInvariantViolations(tables), std::vector<std::string>{}) << "round " << round;
        TDbDataSummary summary;
        size_t stored = 0;
        for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext, ++stored) {
            tables.Table(DbTableSummary)->ReadFixed(summary, KeySummaryMessage, BtrLockNone, get);
            if (tables.Table(DbTableSummary)->EndOrCheck()) break;
        }
        // The directory is kept between rounds, so the number stored can grow with each one; a
        // round counts as cut short while messages are still lacking.
        if (stored < size_t(TCrashCatalog::kCrashMessages)) ++cutShort;
    }
    // If every child had finished in time, the test would have shown nothing about interrupted
    // passes.
    EXPECT_GT(cutShort, 0);
    TCrashCatalog catalog(dir);
    TStorePass& pass = *catalog.Pass;
    TSrvServer& server = catalog.Server;
    TSrvSessionId id = catalog.Id;
    // Completes what the killed passes left undone. The run after it must meet all 400 messages
    // and find nothing to write or remove.
    pass.Run();
    TDbTables tables = server.SessionOf(id).Tables();
    EXPECT_EQ(CatalogTest::CatalogInvariantViolations(tables), std::vector<std::string>{});
    TPassCounts again = pass.Run();
    EXPECT_EQ(again.Messages, 400);
    EXPECT_EQ(again.Written, 0);
    EXPECT_EQ(again.Removed, 0);
}

}  // namespace
