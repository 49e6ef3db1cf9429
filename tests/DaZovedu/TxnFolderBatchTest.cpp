/*
 * Tests the transactions that work through a folder's shortcuts in batches: collecting ids,
 * copying a folder, deleting its shortcuts, resetting the "new since" folder and filling the week
 * folders. SetUp lowers the transaction size to two, so a handful of messages is enough to cross a
 * batch boundary. Tests file messages through FileMessages, run a transaction and read the
 * shortcut table directly through Messages. Some tests set a manual clock, which TearDown puts
 * back before the base class checks the catalog.
 */
#include "TxnFolderBatch.h"

#include "AppFolderTypes.h"
#include "QoExceptions.h"

#include "TxnCheckedFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace TxnTest;

class TxnFolderBatchTest : public TCheckedTxnFixture {
protected:
    void SetUp() override {
        // The base class comes first, because it sets up the server whose configuration is changed
        // next.
        TCheckedTxnFixture::SetUp();
        // Batches of two, so that every walk crosses batches.
        Srv().Configuration->TransactionMaximumSize->SetAsInteger(2);
    }
    void TearDown() override {
        Rtl::UseSystemClock();
        TCheckedTxnFixture::TearDown();
    }
    std::set<uint32_t> Messages(uint32_t folderId) {
        std::set<uint32_t> messages;
        Server([&](TDbTables& tables) {
            TDbTable* shortcuts = tables.Table(DbTableShortcut);
            TDbDataShortcut shortcut;
            shortcut.FolderId = folderId;
            // Only the folder number is filled in, so "greater or equal" lands on the folder's
            // first shortcut. If the folder has none, it lands on a later folder or at the end of
            // the table, and the loop does not start.
            shortcuts->Read(shortcut, KeyShortcutFolder, BtrLockNone, BtrGetGreaterOrEqual);
            while (!shortcuts->EndOrCheck() && shortcut.FolderId == folderId) {
                messages.insert(shortcut.MessageId);
                shortcuts->Read(shortcut, KeyShortcutFolder, BtrLockNone, BtrGetNext);
            }
        });
        return messages;
    }
    std::set<uint32_t> FileMessages(uint32_t folderId, int count, uint8_t kind = 0) {
        std::set<uint32_t> messages;
        for (int i = 0; i < count; ++i) {
            // Each message gets its own date, one day apart, and is unread. The kind tells
            // ordinary messages (0) from associated items (1).
            TDbDataSummary summary =
                PutMessage(u"m", 45000 + i, 1, [kind](TDbDataSummary& s, TDbDataDetail&) { s.MessageKind = kind; });
            File(folderId, summary);
            messages.insert(summary.MessageId);
        }
        return messages;
    }
};

TEST_F(TxnFolderBatchTest, CollectsShortcutIdsInBatchesOfKinds) {
    uint32_t id = AddFolder(ftMyFoldersRoot, u"Work");
    std::set<uint32_t> messages = FileMessages(id, 5);
    FileMessages(id, 2, 1);  // associated items: kind 7
    auto sizes = [&](uint16_t kinds) {
        std::vector<size_t> sizes;
        Server([&](TDbTables& tables) {
            TQoEidList list;
            // The walk keeps its place between calls, so it has to outlive the loop; a fresh one
            // for each call would start the folder again.
            TTxnShortcutWalk walk;
            bool more = true;
            while (more) {
                more = CollectShortcutEids(tables, Catalog, id, list, 2, kinds, walk);
                // The list is reused, and its count is the size of the current batch, not a
                // running total.
                sizes.push_back(list.Count());
                for (const auto& eid : list) {
                    EXPECT_EQ(eid->Kind, eidShortcut);
                    EXPECT_EQ(eid->Key1, int32_t(id));
                    EXPECT_EQ(eid->Catalog, Catalog);
                }
            }
            // The ids in the list are freed once, after the last batch.
            list.FreeItems();
        });
        return sizes;
    };
    // Five messages give batches of 2, 2 and 1, and with the two associated items seven give 2, 2,
    // 2 and 1. Two items of kind 7 fill one batch exactly, so the walk only learns at the next
    // call that there are no more: the last batch may be empty.
    EXPECT_EQ(sizes(kMessageShortcuts), (std::vector<size_t>{2, 2, 1}));
    EXPECT_EQ(sizes(kMessageAndOtherShortcuts), (std::vector<size_t>{2, 2, 2, 1}));
    EXPECT_EQ(sizes(ShortcutKinds({7})), (std::vector<size_t>{2, 0}));
}

TEST_F(TxnFolderBatchTest, CopiesAFolderWithItsMessages) {
    // A search's results saved as a folder.
    const uint32_t source = ftCurrentSearch;
    std::set<uint32_t> messages = FileMessages(source, 5);
    TTxnFolderCopyShortcuts copy;
    copy.SourceEid = FolderEid(source);
    copy.TargetEid = FolderEid(ftSearchRoot);
    copy.Name = u"Saved";
    Run(copy);
    ASSERT_TRUE(copy.Folder);
    const uint32_t made = static_cast<uint32_t>(copy.Folder->FolderEid.Key1);
    EXPECT_EQ(copy.Folder->DisplayName, u"Saved");
    EXPECT_EQ(copy.Folder->FolderType, ftSavedSearch);
    EXPECT_EQ(copy.Folder->MessageCount, 5);
    EXPECT_EQ(Messages(made), messages);
    // The source keeps its name and its messages: this is a copy, not a move.
    EXPECT_EQ(Folder(source).Name, u"Current Search Results");
    EXPECT_EQ(Messages(source), messages);

    // A folder cannot be copied into itself.
    TTxnFolderCopyShortcuts same;
    same.SourceEid = FolderEid(source);
    same.TargetEid = FolderEid(source);
    EXPECT_THROW(Run(same), EQoError);
}

TEST_F(TxnFolderBatchTest, DeletesShortcutsInBatches) {
    FileMessages(ftDoNow, 5);
    // The shortcuts of the folder after it stay.
    const std::set<uint32_t> later = FileMessages(ftDoLater, 3);
    // The registration watches this folder, so its shortcut events reach Seen. ClearSeen then
    // drops what the filing above has already posted.
    Router->SetRegistrationFilter(Registration, FolderEid(ftDoNow));
    ClearSeen();
    TTxnFolderDeleteShortcuts del;
    del.FolderEid = FolderEid(ftDoNow);
    Run(del);
    EXPECT_TRUE(Messages(ftDoNow).empty());
    EXPECT_EQ(Messages(ftDoLater), later);
    EXPECT_EQ(Folder(ftDoNow).MessageCount, 0);
    EXPECT_EQ(Folder(ftDoNow).UnreadCount, 0);
    // Five shortcuts go in batches of two, and each deletion is reported exactly once.
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), QoEventShortcutDeleted), 5);
    // An exact number of batches, and a folder with nothing left; other items stay.
    const std::set<uint32_t> others = FileMessages(ftDoNow, 1, 1);
    // Four messages make two full batches. The second run then meets a folder holding only the
    // associated item, which is neither removed nor counted in MessageCount.
    FileMessages(ftDoNow, 4);
    Run(del);
    Run(del);
    EXPECT_EQ(Messages(ftDoNow), others);
    EXPECT_EQ(Folder(ftDoNow).MessageCount, 0);

    // Folders whose messages the rules place refuse it.
    uint32_t mine = AddFolder(ftMyFoldersRoot, u"Work");
    FileMessages(mine, 1);
    TTxnFolderDeleteShortcuts refused;
    refused.FolderEid = FolderEid(mine);
    EXPECT_THROW(Run(refused), EQoError);
}

TEST_F(TxnFolderBatchTest, NewSinceResetEmptiesTheFolderAndEndsOnADriftedCounter) {
    TestSupport::TScopedTimeZone zone("UTC");
    Rtl::SetManualClock(Rtl::EncodeDate(2024, 5, 15) + 0.5);
    const Rtl::TDateTime newest = Rtl::EncodeDate(2024, 5, 14) + 0.25;
    // The newest date stands in the middle, so neither the first nor the last message filed gives
    // the right reset time.
    for (Rtl::TDateTime date : {newest - 2, newest, newest - 1}) File(ftNewSince, PutMessage(u"m", date));
    // The record is made wrong on purpose: it counts 8 messages where there are 3, and its reset
    // time lies two days ahead. Subtracting the three removals would leave 5, but the reset must
    // end at 0.
    Update(ftNewSince, [](TDbDataFolder& f) {
        f.ResetTime = Rtl::NowUtc() + 2;
        f.MessageCount += 5;
    });
    ClearSeen();
    TTxnNewSinceFolderReset reset;
    Run(reset);
    TDbDataFolder folder = Folder(ftNewSince);
    EXPECT_TRUE(Messages(ftNewSince).empty());
    EXPECT_EQ(folder.MessageCount, 0);
    // The reset time becomes the newest message's date, 14 May 06:00, neither the clock's time nor
    // the later time stored before.
    EXPECT_EQ(folder.ResetTime, newest);
    // Only the refresh reaches the views; the removals are not delivered one by one.
    EXPECT_EQ(FolderSeen, (std::vector<std::pair<uint8_t, int32_t>>{{QoEventFolderRefresh, ftNewSince}}));
    // The queue must be enabled again at the end, or the session's later events would be dropped.
    EXPECT_TRUE(Session->EventQueue->Enabled);
}

// Weeks start on Monday; each case is a Wednesday with its month folders and messages, and the
// messages that belong to this and last week.
TEST_F(TxnFolderBatchTest, WeekFoldersAcrossAYearEndAndAClockChange) {
    // Central European time with its daylight-saving rule.
    TestSupport::TScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct TCase {
        Rtl::TDateTime Now;
        std::vector<std::pair<const char16_t*, Rtl::TDateTime>> Messages;  // month folder, local time
        std::vector<int> ThisWeek, LastWeek;                               // indexes of Messages
    };
    // Wednesday 1 January 2025 belongs to the week from Monday 30 December, so this week takes
    // messages from two month folders; 24 December is in last week and 10 December in neither. For
    // 2 April, last week runs from 24 to 30 March and loses an hour to the clock change. It starts
    // at 23 March 23:00 UTC, so the message of 22:30 UTC stays out; counting back seven times 24
    // hours from this Monday would start at 22:00 and let it in.
    const TCase cases[] = {
        {Rtl::EncodeDate(2025, 1, 1) + 0.5,
         {{u"2024/12", Rtl::EncodeDate(2024, 12, 31) + 0.5},
          {u"2024/12", Rtl::EncodeDate(2024, 12, 24) + 0.5},
          {u"2024/12", Rtl::EncodeDate(2024, 12, 10) + 0.5},
          {u"2025/01", Rtl::EncodeDate(2025, 1, 1) + 0.25}},
         {0, 3},
         {1}},
        {Rtl::EncodeDate(2025, 4, 2) + 0.5,
         {{u"2025/03", Rtl::EncodeDate(2025, 3, 30) + 23.5 / 24},
          {u"2025/03", Rtl::EncodeDate(2025, 3, 31) + 0.5 / 24},
          {u"2025/03", Rtl::EncodeDate(2025, 3, 23) + 23.5 / 24}},
         {1},
         {0}},
    };
    for (const TCase& c : cases) {
        Rtl::SetManualClock(Rtl::LocalToUtc(c.Now));
        std::vector<uint32_t> ids;
        for (const auto& [month, local] : c.Messages) {
            TDbDataFolder folder;
            folder.ParentId = ftDateRoot;
            folder.FolderType = ftMonth;
            folder.Name = month;
            Server([&](TDbTables& tables) {
                // Several messages share a month folder. When the name is already there,
                // InsertFolder returns false; the name key is then built and the existing folder
                // read, so that folder.FolderId is valid either way.
                if (!TAppFolder::InsertFolder(tables, folder, true)) {
                    TAppFolder::SetNameKey(folder);
                    TAppFolder::ReadFolder(tables, folder, MissingRaises, BtrLockNone, BtrGetEqual, KeyFolderName);
                }
            });
            TDbDataSummary summary = PutMessage(u"m", Rtl::LocalToUtc(local));
            File(folder.FolderId, summary);
            ids.push_back(summary.MessageId);
        }
        // All cases run in one catalog, so the week folders are emptied first, or the previous
        // case's messages would still be in them.
        for (uint32_t week : {uint32_t(ftThisWeek), uint32_t(ftLastWeek)}) {
            TTxnFolderDeleteShortcuts empty;
            empty.FolderEid = FolderEid(week);
            Run(empty);
        }
        TTxnWeekFoldersPopulate populate;
        Run(populate);
        std::set<uint32_t> thisWeek, lastWeek;
        for (int i : c.ThisWeek) thisWeek.insert(ids[i]);
        for (int i : c.LastWeek) lastWeek.insert(ids[i]);
        EXPECT_EQ(Messages(ftThisWeek), thisWeek);
        EXPECT_EQ(Messages(ftLastWeek), lastWeek);
    }
}

}  // namespace
