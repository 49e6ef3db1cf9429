/*
 * Exercises the rules that file, update, copy, move and delete shortcuts on a real catalog,
 * checking the stored shortcut together with its folder's counters. A test usually stores a
 * summary first, lets a rule change folders inside a transaction, and then reads shortcut and
 * folder back through separate lookups. The sort key tests instead call the key maker directly and
 * compare the bytes it leaves. Due times depend on a process-wide manual clock and on the timer
 * hung into the shared services, so both are set before a test body runs and undone after it.
 */
#include "AppShortcut.h"
#include "AppRulesSupport.h"
#include "BtrTableAddress.h"
#include "BtrTableSummary.h"
#include "QoExceptions.h"
#include "SeBitmap.h"
#include "SrvNameCache.h"
#include "SrvTimer.h"

#include "RtlDateTime.h"
#include "RtlException.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

using namespace AppTest;

// Adds a timer, a fixed clock and a fixed time zone to the rules fixture. Its helpers commit their
// own transactions, so a test can read the result at once and must not call them from inside
// another Txn.
class AppShortcutTest : public TRulesFixture {
protected:
    void SetUp() override {
        TRulesFixture::SetUp();
        // The process id keeps parallel test processes apart and the counter keeps the tests of
        // one process apart, so no two timers share a name.
        static std::atomic<int> timers{0};
        Timer = std::make_unique<TSrvTimer>("PelShortcutTestTimer" + std::to_string(::getpid()) + "-" +
                                            std::to_string(timers++));
        Services.Timer = Timer.get();
        // Wednesday 2024-05-15 12:00 local (UTC); weeks start on Monday.
        Rtl::SetManualClock(Rtl::EncodeDate(2024, 5, 15) + 0.5);
    }
    // The clock is global and would stay frozen for later tests if it were not released. Services
    // holds only a raw pointer to the timer, so the pointer is cleared before the timer is
    // destroyed, and the base teardown still runs with the timer in place.
    void TearDown() override {
        Rtl::UseSystemClock();
        TRulesFixture::TearDown();
        Services.Timer = nullptr;
        Timer.reset();
    }

    // Stores a summary alone, with no shortcut and no folder counter touched. An index of 0 stands
    // for id + 100, so message 1 gets index number 101; passing an index lets two messages share
    // one number. The returned copy can be changed by a test without changing the stored record.
    TDbDataSummary PutSummary(uint32_t id, Rtl::TDateTime date, uint8_t unread = 0, uint8_t kind = 0,
                              uint32_t index = 0) {
        TDbDataSummary summary;
        summary.MessageId = id;
        summary.IndexId = index ? index : id + 100;
        summary.Date = date;
        summary.Unread = unread;
        summary.MessageKind = kind;
        TDbTable* summaries = Tables.Table(DbTableSummary);
        Txn([&] {
            summaries->Insert(summary, KeySummaryMessage);
            summaries->CheckStatus();
        });
        return summary;
    }

    // A missing shortcut gives false rather than an exception. The out record is written in both
    // cases, so its fields mean something only after a true result.
    bool Stored(uint32_t folderId, uint32_t messageId, TDbDataShortcut* out = nullptr, uint16_t attach = 0) {
        TDbDataShortcut shortcut;
        TAppShortcut::MakeShortcutKey(shortcut, folderId, attach, messageId);
        bool found = TAppShortcut::ReadShortcutByKey(Tables, shortcut, MissingAllowed, BtrLockNone);
        if (out) *out = shortcut;
        return found;
    }

    // Files in a transaction of its own. An exception from the rule aborts that transaction and
    // reaches the test, which the EXPECT_THROW checks depend on.
    void Add(uint32_t folderId, const TDbDataSummary& summary, Rtl::TDateTime due = 0) {
        Txn([&] { TAppShortcut::AddShortcut(Tables, folderId, due, nullptr, summary); });
    }

    // Names shortcuts by folder and message without looking whether they exist, so tests can put
    // missing ones into a list on purpose.
    TQoEidList Eids(uint32_t folderId, std::initializer_list<uint32_t> messages) {
        TQoEidList list;
        for (uint32_t message : messages) {
            auto eid = std::make_unique<TrQoEid>();
            MakeEid(eidShortcut, 0, Catalog, *eid, {int32_t(folderId), int32_t(message), 0});
            list.Add(std::move(eid));
        }
        return list;
    }

    // A correspondent's name folder with one address; the address number as an address list.
    std::string AddCorrespondent(const std::u16string& first, const std::u16string& last) {
        TDbDataFolder name;
        name.ParentId = ftNameRoot;
        name.FolderType = ftCorrespondent;
        name.First = first;
        name.Last = last;
        Txn([&] { TAppFolder::InsertFolder(Tables, name, false); });
        TDbDataAddress address;
        address.FolderId = name.FolderId;
        // The key is taken from the first letter, so correspondents with different initials get
        // different address keys.
        address.AddressKey[0] = static_cast<uint8_t>(first[0]);
        Txn([&] {
            TDbTable* addresses = Tables.Table(DbTableAddress);
            addresses->Insert(address, KeyAddressId);
            addresses->CheckStatus();
        });
        // Four bytes for an address number, lowest byte first: 0x01020304 becomes 4, 3, 2, 1.
        // Lists are joined by appending such strings. The number is read after the insert because
        // nothing here sets it.
        std::string ids(4, '\0');
        for (int i = 0; i < 4; ++i) ids[i] = char(address.AddressId >> (8 * i));
        return ids;
    }

    std::unique_ptr<TSrvTimer> Timer;
    // As a member it is in force before SetUp sets the clock and lasts until the fixture is gone,
    // so local midnights do not depend on the machine.
    TestSupport::TScopedTimeZone Zone{"UTC"};
    // Dates count in days, so 0.5 is 12:00 and Noon - 1 is the same hour on 14 May. It equals the
    // time SetUp gives the clock.
    const Rtl::TDateTime Noon = Rtl::EncodeDate(2024, 5, 15) + 0.5;
};

TEST_F(AppShortcutTest, FilingCountsOnceAndPostsTheEvent) {
    uint32_t work = AddFolder(ftMyFoldersRoot, u"Work");
    TDbDataSummary summary = PutSummary(1, Noon - 1, 1);
    ClearEvents();
    Add(work, summary);
    Add(work, summary);

    TDbDataShortcut shortcut;
    ASSERT_TRUE(Stored(work, 1, &shortcut));
    EXPECT_EQ(shortcut.Kind, 0);
    EXPECT_EQ(shortcut.IndexId, 101u);
    EXPECT_TRUE(shortcut.Unread);
    EXPECT_FALSE(shortcut.Manual);
    TDbDataFolder folder = Folder(work);
    EXPECT_EQ(folder.MessageCount, 1);
    EXPECT_EQ(folder.UnreadCount, 1);
    // The summary leaves Unsorted at its default, so the message counts as sorted.
    EXPECT_EQ(folder.SortedCount, 1);
    EXPECT_EQ(folder.NewestDate, Noon - 1);
    // The second filing met the stored shortcut: no count and no shortcut event.
    std::vector<uint8_t> events = EventTypes();
    EXPECT_EQ(std::count(events.begin(), events.end(), QoEventShortcutAdded), 1);

    // A shortcut in a folder the user fills is kept by the message rules.
    Add(ftDoNow, summary);
    ASSERT_TRUE(Stored(ftDoNow, 1, &shortcut));
    EXPECT_TRUE(shortcut.Manual);
}

TEST_F(AppShortcutTest, OtherItemsCountApart) {
    uint32_t calendar = AddFolder(ftMyFoldersRoot, u"Calendar");
    Add(calendar, PutSummary(2, Noon, 0, 1));
    TDbDataShortcut shortcut;
    ASSERT_TRUE(Stored(calendar, 2, &shortcut));
    // Summary kinds and shortcut kinds are numbered apart: summary kind 1 is stored as shortcut
    // kind 7, while 0 stays 0.
    EXPECT_EQ(shortcut.Kind, 7);
    TDbDataFolder folder = Folder(calendar);
    EXPECT_EQ(folder.OtherCount, 1);
    EXPECT_EQ(folder.MessageCount, 0);
    // An embedded message has no shortcut of its own.
    EXPECT_THROW(Add(calendar, PutSummary(3, Noon, 0, 2)), Rtl::EAssertionFailed);
}

TEST_F(AppShortcutTest, DueTimesAreStoredPackedAndSetTheTimer) {
    // The start of 16 May, twelve hours after the manual clock.
    Rtl::TDateTime midnight = std::floor(Noon) + 1;
    Add(ftToday, PutSummary(1, Noon), midnight);
    TDbDataShortcut shortcut;
    ASSERT_TRUE(Stored(ftToday, 1, &shortcut));
    EXPECT_EQ(shortcut.DueTime, DateTimeToPacked(midnight));
    EXPECT_EQ(Timer->DueTime(), midnight);
}

TEST_F(AppShortcutTest, UpdateAndRemoveKeepTheCountersRight) {
    uint32_t work = AddFolder(ftMyFoldersRoot, u"Work");
    TDbDataSummary summary = PutSummary(1, Noon, 1);
    Add(work, summary);
    Add(work, PutSummary(2, Noon));
    // Only the copy in memory changes; the stored summary still says unread. The update has to
    // work from the summary it is handed.
    summary.Unread = 0;
    summary.Unsorted = 1;
    Txn([&] { TAppShortcut::UpdateShortcut(Tables, work, 0, nullptr, summary); });
    TDbDataFolder folder = Folder(work);
    EXPECT_EQ(folder.MessageCount, 2);
    EXPECT_EQ(folder.UnreadCount, 0);
    // Both messages were sorted, and message 1 no longer is, so the count goes from 2 to 1. Unread
    // goes from 1 to 0 in the same way.
    EXPECT_EQ(folder.SortedCount, 1);
    TDbDataShortcut shortcut;
    ASSERT_TRUE(Stored(work, 1, &shortcut));
    EXPECT_FALSE(shortcut.Unread);
    EXPECT_EQ(shortcut.Unsorted, 1);

    ClearEvents();
    Txn([&] {
        TAppShortcut::RemoveShortcut(Tables, shortcut);
        // A shortcut that is gone already is no error.
        TAppShortcut::RemoveShortcut(Tables, shortcut);
    });
    EXPECT_FALSE(Stored(work, 1));
    EXPECT_EQ(Folder(work).MessageCount, 1);
    // The removed shortcut was already unsorted, so the sorted count stays at 1, for message 2.
    // The message count falls from 2 to 1 and not to 0, because the repeated removal must not
    // count again.
    EXPECT_EQ(Folder(work).SortedCount, 1);
    EXPECT_EQ(EventTypes().front(), QoEventShortcutDeleted);

    // No shortcut for message 77 exists. Unlike a removal, an update insists on finding one.
    summary.MessageId = 77;
    EXPECT_THROW(Txn([&] { TAppShortcut::UpdateShortcut(Tables, work, 0, nullptr, summary); }),
                 EQoErrorShortcutNotFound);
}

TEST_F(AppShortcutTest, RemovingTheLastMessageOfAMonthFolderDeletesIt) {
    uint32_t month = 0;
    Txn([&] { month = TAppFolder::EnsureFolderPath(Tables, ftDateRoot, "", ftMonth, fpmGivenType, "2024/05"); });
    TDbDataSummary summary = PutSummary(1, Noon);
    Add(month, summary);
    TDbDataShortcut shortcut;
    TAppShortcut::MakeShortcutKey(shortcut, month, 0, 1);
    Txn([&] { TAppShortcut::RemoveShortcut(Tables, shortcut); });
    // The folder record goes with its last shortcut. The fixed Today folder, by contrast, remains
    // when it is emptied, as the due time test shows.
    EXPECT_FALSE(Exists(month));
}

TEST_F(AppShortcutTest, SortKeysFollowTheFolderOrder) {
    TDbDataSummary summary;
    summary.MessageId = 1;
    TDbDataFolder folder;
    folder.FolderId = 5000;
    // Each call keys a fresh shortcut, so no bytes carry over from an earlier order. The order
    // used must also be recorded in SortKind.
    auto key = [&](uint8_t order, const TDbDataAttach* attach = nullptr) {
        folder.ShortcutOrder = order;
        TDbDataShortcut shortcut;
        TAppShortcut::SetSortKey(Tables, shortcut, false, attach, summary, folder);
        EXPECT_EQ(shortcut.SortKind, order);
        return shortcut.SortKey;
    };
    // Dates sort chronologically as bytes.
    summary.Date = Rtl::EncodeDate(2023, 12, 31);
    // The dates are chosen so that only a key with the year first ranks them rightly: 31 December
    // 2023 has both the higher day and the higher month.
    TDbKey16 older = key(0);
    summary.Date = Rtl::EncodeDate(2024, 1, 1);
    EXPECT_LT(older, key(0));

    TDbDataAttach attach;
    attach.Size = 0x01020304;
    // Order 7 keys by attachment size with the highest byte first, so comparing bytes ranks sizes
    // like numbers. Without an attachment the key stays all zero.
    EXPECT_EQ((TDbKey16{1, 2, 3, 4}), key(7, &attach));
    EXPECT_EQ(key(7), TDbKey16{});

    summary.Keep = 1;
    EXPECT_EQ(key(4)[0], 1);
    summary.HasAttachments = 1;
    // Keep is still set here, yet the first byte is exactly 16: this order does not mix the keep
    // flag into it.
    EXPECT_EQ(key(5)[0], 16);

    // The subject sorts without its prefix and without case.
    summary.Subject = u"RE: hello";
    // Four characters cover "RE: " with its space, which leaves "hello" to be keyed.
    summary.SubjectPrefixLength = 4;
    TDbKey16 reply = key(11);
    summary.Subject = u"Hello";
    summary.SubjectPrefixLength = 0;
    EXPECT_EQ(reply, key(11));
    // Guards the equality above, which two empty keys would also satisfy.
    EXPECT_NE(reply, TDbKey16{});
    summary.Subject = u"Apple";
    EXPECT_LT(key(11), reply);

    // Messages of other kinds keep their key.
    summary.MessageKind = 1;
    TDbDataShortcut shortcut;
    // The 9 is a marker: it survives only if the call leaves the key alone.
    shortcut.SortKey[0] = 9;
    TAppShortcut::SetSortKey(Tables, shortcut, false, nullptr, summary, folder);
    EXPECT_EQ(shortcut.SortKey[0], 9);
}

TEST_F(AppShortcutTest, CorrespondentOrderUsesTheNameFolderOrTheNameText) {
    std::string ids = AddCorrespondent(u"Zoe", u"Adams");
    std::u16string text;
    // The same address twice gives the name twice, last name first, with a space between entries.
    TAppShortcut::AddressNames(Tables, Folder(ftMyFoldersRoot), ids + ids, text);
    EXPECT_EQ(text, u"Adams, Zoe Adams, Zoe");

    TDbDataFolder folder;
    folder.ShortcutOrder = 10;
    TDbDataSummary summary;
    auto key = [&] {
        TDbDataShortcut shortcut;
        TAppShortcut::SetSortKey(Tables, shortcut, false, nullptr, summary, folder);
        return shortcut.SortKey;
    };
    summary.AddressIds = ids;
    TDbKey16 byAddress = key();
    // With no address numbers left, the name text is the only source. Its lower case must not
    // matter, so both ways yield one key.
    summary.AddressIds.clear();
    summary.NameText = u"adams, zoe";
    EXPECT_EQ(key(), byAddress);
    summary.NameText = u"Brown";
    EXPECT_GT(key(), byAddress);
}

TEST_F(AppShortcutTest, CorrespondentKeysAreMadeOneWayHoweverTheShortcutIsFiled) {
    std::string ids = AddCorrespondent(u"Bo", u"Li");
    TSrvNameCache cache(*Session);
    // Services keeps a raw pointer to a local object, so it has to be cleared before this test
    // returns; TearDown runs after the cache is gone.
    Services.NameCache = &cache;

    uint32_t work = AddFolder(ftMyFoldersRoot, u"Work");
    auto setOrder = [&](const std::string& format) {
        TDbDataFolder folder = Folder(work);
        folder.ShortcutOrder = 10;
        folder.SummaryNameFormat = format;
        Txn([&] { TAppFolder::UpdateFolder(Tables, folder, KeyFolderId); });
    };
    TDbDataSummary summary = PutSummary(1, Noon);
    summary.AddressIds = ids;
    // Deliberately unlike the correspondent's name, "Li, Bo", so the key shows which of the two
    // was used.
    summary.NameText = u"Zed";
    // The key as a re-sort makes it through the name cache, from the full folder record.
    auto resorted = [&] {
        TDbDataShortcut shortcut;
        TAppShortcut::SetSortKey(Tables, shortcut, true, nullptr, summary, Folder(work));
        return shortcut.SortKey;
    };
    auto stored = [&] {
        TDbDataShortcut shortcut;
        EXPECT_TRUE(Stored(work, 1, &shortcut));
        return shortcut.SortKey;
    };

    // "*N" sorts by the name text, also when filing reads only the folder's fixed part.
    setOrder("*N");
    Add(work, summary);
    // It carries no address numbers, so its key can come only from the text and serves as the
    // reference value.
    TDbDataSummary byText;
    byText.NameText = u"zed";
    TDbDataShortcut expected;
    TAppShortcut::SetSortKey(Tables, expected, false, nullptr, byText, Folder(work));
    EXPECT_EQ(stored(), expected.SortKey);
    EXPECT_EQ(stored(), resorted());

    // Another format sorts by the correspondent's name: a rewrite keys it again, the same way a
    // re-sort through the cache does.
    setOrder("+2, 0");
    Txn([&] { TAppShortcut::UpdateShortcut(Tables, work, 0, nullptr, summary); });
    EXPECT_NE(stored(), expected.SortKey);
    EXPECT_EQ(stored(), resorted());
    byText.NameText = u"li, bo";
    TAppShortcut::SetSortKey(Tables, expected, false, nullptr, byText, Folder(work));
    EXPECT_EQ(stored(), expected.SortKey);
    Services.NameCache = nullptr;
}

TEST_F(AppShortcutTest, CopyIntoASearchFolderOnly) {
    uint32_t work = AddFolder(ftMyFoldersRoot, u"Work");
    uint32_t saved = AddFolder(ftSearchRoot, u"Saved");
    Add(work, PutSummary(1, Noon, 1));
    Add(work, PutSummary(2, Noon));
    // Message 3 has no shortcut in the source folder. It is passed over without an error, which is
    // why the final count is 2.
    TQoEidList list = Eids(work, {1, 2, 3});
    // The count limits how many entries are taken: 1 takes message 1 alone, and 10 is more than
    // the list holds and takes them all.
    auto copy = [&](uint32_t target, const TQoEidList& eids, int count = 10) {
        Txn([&] { TAppShortcut::CopyShortcuts(Tables, work, count, 0, eids, target); });
    };
    copy(saved, list, 1);
    EXPECT_TRUE(Stored(saved, 1));
    EXPECT_FALSE(Stored(saved, 2));
    // Copying again what is there already changes nothing.
    copy(saved, list);
    TDbDataFolder folder = Folder(saved);
    EXPECT_EQ(folder.MessageCount, 2);
    EXPECT_EQ(folder.UnreadCount, 1);
    TDbDataShortcut shortcut;
    ASSERT_TRUE(Stored(saved, 2, &shortcut));
    // Copies are marked as placed by hand, though filing into an ordinary folder such as Work does
    // not set the mark.
    EXPECT_TRUE(shortcut.Manual);

    EXPECT_EQ(MessageOf<EQoError>([&] { copy(ftDoNow, list); }), "Items cannot be copied to the destination folder.");
    EXPECT_EQ(MessageOf<EQoError>([&] { copy(work, list); }), "The source and destination folders are the same.");
    TQoEidList mixed = Eids(work, {1});
    // The entry is copied out of a temporary list, which lives just until the end of this
    // statement.
    mixed.Add(std::make_unique<TrQoEid>(*Eids(saved, {2}).Items(0)));
    EXPECT_EQ(MessageOf<EQoError>([&] { copy(saved, mixed); }),
              "Transaction contains shortcuts from multiple folders.");
}

TEST_F(AppShortcutTest, DeleteOnlyFromFoldersTheUserMayEmpty) {
    uint32_t month = 0;
    Txn([&] { month = TAppFolder::EnsureFolderPath(Tables, ftDateRoot, "", ftMonth, fpmGivenType, "2024/05"); });
    TDbDataSummary first = PutSummary(1, Noon), second = PutSummary(2, Noon);
    Add(month, first);
    Add(ftDoNow, first);
    Add(ftDoNow, second);
    EXPECT_EQ(MessageOf<EQoError>(
                  [&] { Txn([&] { TAppShortcut::DeleteShortcuts(Tables, month, 10, 0, Eids(month, {1})); }); }),
              "These shortcuts cannot be deleted.");
    EXPECT_TRUE(Stored(month, 1));

    // Starting at position 1 skips message 1, so its shortcut stays. The count of 5 runs past the
    // end of the list, and message 9, which was never filed, is no error.
    Txn([&] { TAppShortcut::DeleteShortcuts(Tables, ftDoNow, 5, 1, Eids(ftDoNow, {1, 2, 9})); });
    EXPECT_TRUE(Stored(ftDoNow, 1));
    EXPECT_FALSE(Stored(ftDoNow, 2));
    EXPECT_EQ(Folder(ftDoNow).MessageCount, 1);
}

TEST_F(AppShortcutTest, FilingHitsTakesTheFirstSummaryOfEachIndexNumberHoweverFarApart) {
    // Index numbers 101-130 without 110-114; 105 twice, the second one later.
    for (uint32_t id = 1; id <= 30; ++id)
        if (id < 10 || id > 14) PutSummary(id, Noon);
    // Message 31 shares index number 105 with message 5, and the lower message number has to win.
    PutSummary(31, Noon, 0, 0, 105);
    // More summaries of 120 than one read of many returns: the read goes on after them.
    for (uint32_t id = 1000; id < 1300; ++id) PutSummary(id, Noon, 0, 0, 120);
    // Neighbours, gaps of two to five, numbers without a summary, the doubled number, and past the
    // end; then every number, which reads the summaries many at a time.
    std::vector<uint32_t> sparse{101, 102, 103, 105, 106, 109, 111, 112, 115, 119, 124, 125, 130, 140, 150}, every;
    // The range starts below the first index number and ends far above the last, so hits without a
    // summary occur on both sides.
    for (uint32_t hit = 90; hit <= 400; ++hit) every.push_back(hit);
    for (const auto& [name, hits] : {std::pair{u"Sparse", sparse}, std::pair{u"Every", every}}) {
        // A new folder for each round, so the counter starts at zero.
        const uint32_t found = AddFolder(ftSearchRoot, name);
        TSeBitmap bitmap(500);
        for (uint32_t hit : hits) bitmap.Include(hit);
        const int filed = TAppShortcut::FileBitmap(Tables, 0, found, bitmap);
        std::vector<uint32_t> expected;
        // Gives the message expected for each hit: 105 yields 5. The sparse list leaves 11 of its
        // 15 hits, without 111, 112, 140 and 150, and the full range leaves 25.
        for (uint32_t hit : hits)
            if (hit >= 101 && hit <= 130 && (hit < 110 || hit > 114)) expected.push_back(hit - 100);
        EXPECT_EQ(filed, int(expected.size()));
        // The loop includes 31 to prove that the second summary of 105 was not filed.
        for (uint32_t id = 1; id <= 31; ++id)
            EXPECT_EQ(Stored(found, id), std::count(expected.begin(), expected.end(), id) == 1) << id;
        EXPECT_EQ(Folder(found).MessageCount, int32_t(expected.size()));
    }
}

TEST_F(AppShortcutTest, DueShortcutsMoveOnFromTodayAndThisWeek) {
    // Filed yesterday evening, due at midnight.
    Rtl::TDateTime evening = Noon - 1 + 0.3;
    // The date is 14 May at 19:12. Filing happens with the clock already past the due time, and
    // the shortcut must still be stored: only RunShortcutAction moves it.
    TDbDataSummary summary = PutSummary(1, evening);
    Rtl::TDateTime midnight = std::floor(Noon);
    Add(ftToday, summary, midnight);
    TDbDataShortcut shortcut;
    ASSERT_TRUE(Stored(ftToday, 1, &shortcut));

    // Not yet due: nothing happens.
    Rtl::SetManualClock(midnight - 1.0 / 1440);
    Txn([&] { TAppShortcut::RunShortcutAction(Tables, shortcut); });
    EXPECT_TRUE(Stored(ftToday, 1));

    Rtl::SetManualClock(Noon);
    Txn([&] { TAppShortcut::RunShortcutAction(Tables, shortcut); });
    EXPECT_FALSE(Stored(ftToday, 1));
    TDbDataShortcut moved;
    ASSERT_TRUE(Stored(ftYesterday, 1, &moved));
    // The moved shortcut gets a new due time, the start of 16 May, when the message stops being
    // yesterday's.
    EXPECT_EQ(PackedToDateTime(moved.DueTime), std::floor(Noon) + 1);
    EXPECT_EQ(Folder(ftToday).MessageCount, 0);
    EXPECT_EQ(Folder(ftYesterday).MessageCount, 1);

    // A Yesterday shortcut is only dropped.
    Rtl::SetManualClock(Noon + 1);
    Txn([&] { TAppShortcut::RunShortcutAction(Tables, moved); });
    EXPECT_FALSE(Stored(ftYesterday, 1));

    // This Week moves on to Last Week once the week has turned.
    Rtl::SetManualClock(Noon);
    // The clock is back on Wednesday 15 May, so the shortcut falls due on Monday 20 May.
    Add(ftThisWeek, summary, NextWeekStart(Rtl::Now()));
    ASSERT_TRUE(Stored(ftThisWeek, 1, &shortcut));
    // Wednesday 22 May, two days past the due time. The message of 14 May now belongs to the week
    // before.
    Rtl::SetManualClock(Noon + 7);
    Txn([&] { TAppShortcut::RunShortcutAction(Tables, shortcut); });
    EXPECT_FALSE(Stored(ftThisWeek, 1));
    EXPECT_TRUE(Stored(ftLastWeek, 1));
}

TEST_F(AppShortcutTest, WeekFoldersAreFilledByDate) {
    uint32_t month = 0;
    Txn([&] { month = TAppFolder::EnsureFolderPath(Tables, ftDateRoot, "", ftMonth, fpmGivenType, "2024/05"); });
    // Monday of this week, Thursday of last week, three weeks ago.
    PutSummary(1, Rtl::EncodeDate(2024, 5, 13) + 0.4);
    PutSummary(2, Rtl::EncodeDate(2024, 5, 9) + 0.4);
    PutSummary(3, Rtl::EncodeDate(2024, 4, 24) + 0.4);
    // None of these messages was filed in the month folder and message 4 has no summary either.
    // The entries serve to name messages, and an unknown one is skipped.
    TQoEidList list = Eids(month, {1, 2, 3, 4});
    Txn([&] { TAppShortcut::PopulateWeekFolders(Tables, 4, 0, list); });
    EXPECT_TRUE(Stored(ftThisWeek, 1));
    EXPECT_FALSE(Stored(ftLastWeek, 1));
    EXPECT_TRUE(Stored(ftLastWeek, 2));
    EXPECT_FALSE(Stored(ftThisWeek, 3));
    EXPECT_FALSE(Stored(ftLastWeek, 3));
    TDbDataShortcut shortcut;
    ASSERT_TRUE(Stored(ftLastWeek, 2, &shortcut));
    // The week of 6 May is last week only until Monday 20 May, so the shortcut falls due then.
    EXPECT_EQ(PackedToDateTime(shortcut.DueTime), Rtl::EncodeDate(2024, 5, 20));
    EXPECT_EQ(Folder(ftThisWeek).MessageCount, 1);
    EXPECT_EQ(Folder(ftLastWeek).MessageCount, 1);
}

}  // namespace
