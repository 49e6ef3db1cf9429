/*
 * Checks the message list's table, which shows a folder's rows while holding only some of them,
 * against a reader that serves made-up messages and records what it is asked for. Most tests fill
 * the reader, open a folder, then ask for rows or deliver events. The journal of callbacks shows
 * which list positions were reported, and the reader's logs show how much was read. Asking for a
 * row may itself read more, so the order of the checks matters: counts of loaded rows come before
 * anything that walks the whole table.
 */
#include "CltTableSummary.h"

#include "AppFolderTypes.h"
#include "QoUtils.h"
#include "RtlException.h"
#include "SummaryFixture.h"

#include <gtest/gtest.h>

namespace {

// The callbacks of the table as one journal.
struct TJournal {
    std::vector<std::string> Entries;
    // Each callback becomes a short word, such as "ins30", "chg1", "chg1d" when the flag is set,
    // or "mov1>3". The callbacks hold a pointer to this journal, so it must not be moved or
    // destroyed while the table can still call them.
    void Attach(TCltTableSummary& table) {
        table.OnInserted = [this](int i) { Entries.push_back("ins" + std::to_string(i)); };
        table.OnChangesBegin = [this] { Entries.push_back("begin"); };
        table.OnChanged = [this](int i, bool d) { Entries.push_back("chg" + std::to_string(i) + (d ? "d" : "")); };
        table.OnDeleted = [this](int i) { Entries.push_back("del" + std::to_string(i)); };
        table.OnMoved = [this](int f, int t) {
            Entries.push_back("mov" + std::to_string(f) + ">" + std::to_string(t));
        };
        table.OnChangesEnd = [this] { Entries.push_back("end"); };
    }
};

std::vector<int32_t> Numbers(TCltTableSummary& table) {
    std::vector<int32_t> out;
    // Walks by GetItem, which loads what is missing, so after this call the table has been read
    // through. Total() is asked again on each turn because a read may correct it.
    for (int i = 0; i < table.Total(); ++i)
        if (TTxnDataSummary* s = table.GetItem(i)) out.push_back(s->SummaryEid.Key2);
    return out;
}

// Puts the event between a delivery begin and end, as the table expects it. In the journal an
// event that changes rows appears between "begin" and "end", and one that changes nothing leaves
// no entry.
void Deliver(TCltTableSummary& table, TQoEvent& event) {
    TQoEvent begin(QoEventDeliveryBegin), end(QoEventDeliveryEnd);
    table.HandleEvent(begin);
    table.HandleEvent(event);
    table.HandleEvent(end);
}

TQoShortcutEvent ShortcutEvent(uint8_t type, int32_t number, uint8_t unsorted = 0) {
    TQoShortcutEvent event(type);
    event.ShortcutEid = FixtureShortcutEid(number);
    event.SortKey = FixtureSortKey(number);
    event.Unsorted = unsorted;
    return event;
}

TEST(CltTableSummary, LoadsPagesAsTheListNeedsThem) {
    TFixtureReader reader;
    reader.Fill(1000);
    TCltTableSummary table(nullptr, reader);
    table.Open(reader.Folder());
    EXPECT_EQ(table.Total(), 1000);
    EXPECT_EQ(table.LoadedCount(), 30);
    EXPECT_TRUE(table.IsSelected(0));
    EXPECT_EQ(table.SelectedCount(), 1);

    ASSERT_NE(table.GetItem(100), nullptr);
    // Row 100 lies beyond the first 30, so the table reads 72 more in one go and holds rows 0 to
    // 101. The numbers start at 1, which makes row 100 number 101.
    EXPECT_EQ(table.LoadedCount(), 102);
    EXPECT_EQ(reader.ShortcutReads, (std::vector<int>{30, 72}));
    EXPECT_EQ(table.GetItem(100)->SummaryEid.Key2, 101) << "folder order, read ascending";
    EXPECT_EQ(table.GetItem(1000), nullptr);
    EXPECT_EQ(table.GetItem(-1), nullptr);
}

TEST(CltTableSummary, StaleFolderCountFollowsTheRead) {
    TFixtureReader reader;
    reader.Fill(5);
    TTxnDataFolder folder = reader.Folder();
    // The folder claims nine messages and the reader has five. The first read asks for a page and
    // gets fewer, which tells the table that it has everything and that the total is 5.
    folder.MessageCount = 9;
    TCltTableSummary table(nullptr, reader);
    table.Open(folder);
    EXPECT_TRUE(table.AllLoaded());
    EXPECT_EQ(table.Total(), 5);
}

TEST(CltTableSummary, SortOrdersWithTheNewestFirstOnEqualKeys) {
    TFixtureReader reader;
    reader.Fill(4);
    reader.Messages[0].Subject = u"Re: beta";
    // The length 4 covers "Re: ", so message 1 sorts as "beta" and ties with message 3, while 2
    // and 4 tie as "alpha". Ascending gives 4, 2, 3, 1. Descending swaps the two groups but not
    // the order within them: 3, 1, 4, 2.
    reader.Messages[0].SubjectPrefixLength = 4;
    reader.Messages[1].Subject = u"Alpha";
    reader.Messages[2].Subject = u"beta";
    reader.Messages[3].Subject = u"alpha";
    TCltTableSummary table(nullptr, reader);
    table.Open(reader.Folder());

    struct Case {
        uint8_t order, direction;
        std::vector<int32_t> numbers;
    } cases[] = {
        {soDate, 0, {1, 2, 3, 4}},
        {soDate, 1, {4, 3, 2, 1}},
        // Equal subjects (case and prefix ignored): the newer first in both directions.
        {soSubject, 0, {4, 2, 3, 1}},
        {soSubject, 1, {3, 1, 4, 2}},
        {soName, 0, {1, 2, 3, 4}},
    };
    for (auto& c : cases) {
        table.SetSortOrder(c.order, c.direction);
        EXPECT_EQ(Numbers(table), c.numbers) << int(c.order) << "/" << int(c.direction);
    }
    EXPECT_THROW(table.SetSortOrder(12, 0), Rtl::EAssertionFailed);
}

TEST(CltTableSummary, NamesAndSubjectsSortByTheUsersCollationNotByCodeUnits) {
    TFixtureReader reader;
    reader.Fill(5);
    const char16_t* texts[] = {u"Zoe", u"\u00c9lise", u"anna", u"\u00e9mile", u"Bob"};
    for (size_t i = 0; i < std::size(texts); ++i) {
        reader.Messages[i].Name = texts[i];
        reader.Messages[i].Subject = std::u16string(u"Re: ") + texts[i];
        reader.Messages[i].SubjectPrefixLength = 4;
    }
    TCltTableSummary table(nullptr, reader);
    table.Open(reader.Folder());
    for (uint8_t order : {soName, soSubject}) {
        table.SetSortOrder(order, 0);
        EXPECT_EQ(Numbers(table), (std::vector<int32_t>{3, 5, 2, 4, 1})) << int(order);
        table.SetSortOrder(order, 1);
        EXPECT_EQ(Numbers(table), (std::vector<int32_t>{1, 4, 2, 5, 3})) << int(order);
    }
}

TEST(CltTableSummary, ChangedOrderIsStoredOnceWhenTheNextFolderOpens) {
    TFixtureReader reader;
    reader.Fill(3);
    TCltTableSummary table(nullptr, reader);
    table.Open(reader.Folder());
    // Opening again without a change must store nothing. The write comes only after SetSortOrder,
    // and only when the next Open leaves the folder.
    table.Open(reader.Folder());
    EXPECT_TRUE(reader.SortKeyUpdates.empty());
    table.SetSortOrder(soSubject, 1);
    table.Open(reader.Folder());
    EXPECT_EQ(reader.SortKeyUpdates, (std::vector<std::pair<uint8_t, uint8_t>>{{soSubject, 1}}));
    EXPECT_EQ(table.CurrentOrder(), 0) << "the new folder's own order";
}

TEST(CltTableSummary, AddedShortcutsBeyondTheLoadedPartWaitForTheirPage) {
    TFixtureReader reader;
    reader.Fill(100);
    TCltTableSummary table(nullptr, reader);
    TJournal journal;
    journal.Attach(table);
    table.Open(reader.Folder());

    TFixtureMessage late;
    late.Number = 500;
    // This date puts the message after all hundred others, well past the 30 loaded rows. The
    // insertion is reported at 30, the end of the loaded part, and the summary is not read yet.
    late.Date = 50000;
    reader.Messages.push_back(late);
    size_t reads = reader.SummaryReads.size();
    auto beyond = ShortcutEvent(QoEventShortcutAdded, 500);
    Deliver(table, beyond);
    EXPECT_EQ(table.Total(), 101);
    EXPECT_EQ(reader.SummaryReads.size(), reads) << "not read until the list reaches it";
    EXPECT_EQ(journal.Entries, (std::vector<std::string>{"begin", "ins30", "end"})) << "but counted in the list";
    journal.Entries.clear();

    TFixtureMessage early;
    early.Number = 0;
    // Between message 10 and message 11, so the new row takes index 10. It falls within the loaded
    // rows and is therefore read and placed at once.
    early.Date = 40010.5;
    reader.Messages.push_back(early);
    auto within = ShortcutEvent(QoEventShortcutAdded, 0);
    Deliver(table, within);
    EXPECT_EQ(table.Total(), 102);
    EXPECT_EQ(journal.Entries, (std::vector<std::string>{"begin", "ins10", "end"})) << "by date among the rows";
    EXPECT_EQ(table.GetItem(10)->SummaryEid.Key2, 0);
}

TEST(CltTableSummary, RemovedShortcutsAndHiddenBulkMail) {
    TFixtureReader reader;
    reader.Fill(5);
    reader.Messages[1].Unsorted = 1;
    TCltTableSummary table(nullptr, reader);
    TJournal journal;
    journal.Attach(table);
    table.HideBulk = true;
    table.Open(reader.Folder());
    EXPECT_EQ(Numbers(table), (std::vector<int32_t>{1, 3, 4, 5}));

    // Message 2 is unsorted and hidden, so it never was a row. Its removal must neither call back
    // nor lower the total.
    auto unsorted = ShortcutEvent(QoEventShortcutDeleted, 2, 1);
    Deliver(table, unsorted);
    EXPECT_TRUE(journal.Entries.empty());

    // Row 0 is selected by Open, and row 1 is message 3. When that message is removed its
    // selection goes with it, and the last selected index falls back to 0.
    table.SetSelected(1, true);
    EXPECT_EQ(table.SelectedCount(), 2);
    auto removed = ShortcutEvent(QoEventShortcutDeleted, 3);
    Deliver(table, removed);
    EXPECT_EQ(journal.Entries, (std::vector<std::string>{"begin", "del1", "end"}));
    EXPECT_EQ(table.SelectedCount(), 1);
    EXPECT_EQ(table.Total(), 3);
    EXPECT_EQ(table.LastSelectedIndex(), 0);

    // Suspended between bulk begin and end.
    TQoEvent suspend(QoEventBulkBegin), resume(QoEventBulkEnd);
    table.HandleEvent(suspend);
    // Message 4 is still in the list, so the total would drop to 2 if the event were handled. It
    // stays at 3 because events between bulk begin and bulk end are passed over.
    auto ignored = ShortcutEvent(QoEventShortcutDeleted, 4);
    Deliver(table, ignored);
    table.HandleEvent(resume);
    EXPECT_EQ(table.Total(), 3);
}

TEST(CltTableSummary, SummaryEventsUpdateMoveAndReachEveryAttachmentRow) {
    TFixtureReader reader;
    reader.Fill(3);
    // Message 2 gets a second row for another attachment, so rows 1 and 2 both belong to it. In an
    // attachment folder the event must reach both; elsewhere it stops at one.
    TFixtureMessage second = reader.Messages[1];
    second.Attachment = 7;
    reader.Messages.push_back(second);
    TTxnDataFolder folder = reader.Folder();
    TCltTableSummary table(nullptr, reader);
    TJournal journal;
    journal.Attach(table);

    TQoSummaryEvent event(QoEventSummaryChanged);
    MakeEid(eidSummary, 0, Rtl::TGUID{}, event.SummaryEid, {0, 2});
    // The date the message has already, so the event changes the row where it stands. The later
    // date of 40010 lies behind all four rows and sends row 1 to index 3.
    event.Summary.Date = 40002;
    event.Summary.Unread = 1;

    table.Open(folder);
    Deliver(table, event);
    EXPECT_EQ(journal.Entries, (std::vector<std::string>{"begin", "chg1", "end"}))
        << "one row outside attachment folders";

    folder.FolderType = ftAttach;
    table.Open(folder);
    journal.Entries.clear();
    Deliver(table, event);
    EXPECT_EQ(journal.Entries, (std::vector<std::string>{"begin", "chg1", "chg2", "end"}));
    EXPECT_TRUE(table.GetItem(1)->Unread && table.GetItem(2)->Unread);

    // A new date moves the row to its place.
    folder.FolderType = ftLocalUser;
    table.Open(folder);
    journal.Entries.clear();
    event.Summary.Date = 40010;
    Deliver(table, event);
    EXPECT_EQ(journal.Entries, (std::vector<std::string>{"begin", "mov1>3", "chg3", "end"}));
}

TEST(CltTableSummary, ARowChangedPastTheLoadedPartTakesItsPlaceAmongTheRowsReadOn) {
    TFixtureReader reader;
    reader.Fill(100);
    TCltTableSummary table(nullptr, reader);
    TJournal journal;
    journal.Attach(table);
    table.Open(reader.Folder());
    ASSERT_EQ(table.LoadedCount(), 30);

    // The second message's new date lies between the 50th and the 51st, beyond the loaded rows.
    TQoSummaryEvent event(QoEventSummaryChanged);
    MakeEid(eidSummary, 0, Rtl::TGUID{}, event.SummaryEid, {0, 2});
    // With row 1 taken out, message 50 stands at index 48, so the changed row belongs at 49. The
    // table has to read on from its 30 loaded rows to find that place, and the rows that follow
    // must not bring message 2 a second time.
    event.Summary.Date = reader.Messages[49].Date + 0.5;
    Deliver(table, event);
    EXPECT_EQ(journal.Entries, (std::vector<std::string>{"begin", "mov1>49", "chg49", "end"}));
    std::vector<int32_t> expected{1};
    for (int32_t n = 3; n <= 50; ++n) expected.push_back(n);
    expected.push_back(2);
    for (int32_t n = 51; n <= 100; ++n) expected.push_back(n);
    EXPECT_EQ(Numbers(table), expected);
}

std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> out;
    // Counts up or down depending on which end is larger: (1, 3) gives 1, 2, 3 and (3, 1) gives 3,
    // 2, 1. Equal ends give a single number.
    for (int32_t n = first; first <= last ? n <= last : n >= last; n += first <= last ? 1 : -1) out.push_back(n);
    return out;
}

TEST(CltTableSummary, EndReadsTheLastPageFromTheEndAndTheGapFillsWhenReached) {
    struct Case {
        int count;
        uint8_t direction;
        std::vector<int> reads;
    } cases[] = {
        {1000, 0, {30, 30}},
        {1000, 1, {30, 30}},
        // Smaller than a page: all read at once. Under two pages: the end's read meets the head.
        {10, 0, {30}},
        {45, 0, {30, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.direction));
        TFixtureReader reader;
        reader.Fill(c.count);
        TTxnDataFolder folder = reader.Folder();
        folder.SortDirection = c.direction;
        TCltTableSummary table(nullptr, reader);
        table.Open(folder);
        const int last = c.count - 1;
        // Asking for the last row reads one page from the end and leaves the middle unread. With
        // 45 messages that page overlaps the 30 rows at the head, so nothing is left between them.
        ASSERT_NE(table.GetItem(last), nullptr);
        EXPECT_EQ(table.GetItem(last)->SummaryEid.Key2, c.direction == 0 ? c.count : 1);
        EXPECT_EQ(reader.ShortcutReads, c.reads);
        EXPECT_EQ(table.Total(), c.count);
        EXPECT_LE(table.LoadedCount(), 60);
        EXPECT_EQ(table.AllLoaded(), c.count < 60);
        table.SetSelected(last, true);
        EXPECT_EQ(table.LastSelectedIndex(), last);
        EXPECT_EQ(table.GetItem(0)->SummaryEid.Key2, c.direction == 0 ? 1 : c.count) << "Home";

        // Upwards from the end the tail grows a page at a time; every row is there once.
        if (c.count == 1000) {
            // The tail holds rows 970 to 999, and this asks for 969, just above it. One more page
            // makes 90 loaded rows: 30 at the head and 60 at the tail.
            ASSERT_NE(table.GetItem(last - 30), nullptr);
            EXPECT_EQ(reader.ShortcutReads.back(), 30);
            EXPECT_EQ(table.LoadedCount(), 90);
        }
        EXPECT_EQ(Numbers(table), c.direction == 0 ? Range(1, c.count) : Range(c.count, 1));
        EXPECT_TRUE(table.AllLoaded());
        EXPECT_EQ(table.Total(), c.count);
        // Row 0 from Open and the last row selected above. Filling the gap between them must keep
        // both selections on their rows.
        EXPECT_EQ(table.SelectedCount(), 2);
        EXPECT_TRUE(table.IsSelected(last));
    }
}

TEST(CltTableSummary, EventsReachTheTailAndTheUnreadGap) {
    TFixtureReader reader;
    reader.Fill(1000);
    // Leaves 999 messages, so the last row is index 998 with number 1000. Asking for it loads the
    // tail and creates the gap that the later events fall into.
    reader.Messages.erase(reader.Messages.begin() + 499);  // number 500 comes later
    TCltTableSummary table(nullptr, reader);
    TJournal journal;
    journal.Attach(table);
    table.Open(reader.Folder());
    ASSERT_EQ(table.GetItem(998)->SummaryEid.Key2, 1000);
    table.SetSelected(998, true);

    // The message enters the reader before the event is delivered, so that a read caused by the
    // event already finds it.
    auto add = [&](int32_t number) {
        TFixtureMessage m;
        m.Number = number;
        m.Date = 40000 + number;
        reader.Messages.push_back(m);
        auto event = ShortcutEvent(QoEventShortcutAdded, number);
        Deliver(table, event);
    };
    add(1001);
    EXPECT_EQ(journal.Entries, (std::vector<std::string>{"begin", "ins999", "end"})) << "a new last row";
    EXPECT_EQ(table.GetItem(999)->SummaryEid.Key2, 1001);
    add(0);
    // Number 500 belongs in the unread gap, and number 0 goes before the first row. Both raise the
    // indexes of the tail, so the selected row moves from 998 to 1000.
    add(500);
    EXPECT_EQ(table.Total(), 1002);
    EXPECT_EQ(table.GetItem(1001)->SummaryEid.Key2, 1001);
    EXPECT_EQ(table.GetItem(0)->SummaryEid.Key2, 0) << "a new first row";
    EXPECT_EQ(table.LastSelectedIndex(), 1000) << "the selection moves with its row";

    journal.Entries.clear();
    auto removed = ShortcutEvent(QoEventShortcutDeleted, 990);
    // Removed from the reader as well, or a later read of the gap would work from a folder that no
    // longer matches the table. Numbers 0 to 1001 are complete at this point, so number 990 is
    // also index 990.
    reader.Messages.erase(std::find_if(reader.Messages.begin(), reader.Messages.end(),
                                       [](const TFixtureMessage& m) { return m.Number == 990; }));
    Deliver(table, removed);
    EXPECT_EQ(journal.Entries, (std::vector<std::string>{"begin", "del990", "end"}));
    EXPECT_EQ(table.GetItem(990)->SummaryEid.Key2, 991);

    journal.Entries.clear();
    TQoSummaryEvent changed(QoEventSummaryChanged);
    MakeEid(eidSummary, 0, Rtl::TGUID{}, changed.SummaryEid, {0, 995});
    // The date belongs to number 995 already, so the row stays in place. It stands at index 994,
    // one lower than its number, since 990 is gone.
    changed.Summary.Date = 40995;
    changed.Summary.Unread = 1;
    Deliver(table, changed);
    EXPECT_EQ(journal.Entries, (std::vector<std::string>{"begin", "chg994", "end"}));
    EXPECT_TRUE(table.GetItem(994)->Unread);
    EXPECT_FALSE(table.AllLoaded());

    std::vector<int32_t> expected = Range(0, 1001);
    expected.erase(expected.begin() + 990);
    // This walk fills the gap at last. The rows read for it must join the tail with number 500
    // present, 990 absent and nothing twice.
    EXPECT_EQ(Numbers(table), expected);
    EXPECT_EQ(table.Total(), 1001);
}

TEST(CltTableSummary, RowChoicesOfTheCommands) {
    TFixtureReader reader;
    reader.Fill(5);
    reader.Messages[0].Keep = 1;
    reader.Messages[1].Recycled = 1;
    reader.Messages[2].Recycled = 1;
    reader.Messages[2].Keep = 1;
    TCltTableSummary table(nullptr, reader);
    table.Open(reader.Folder());
    // Messages 1 to 4 are selected and 5 is not. Of the selected ones 1 is kept, 2 recycled, 3
    // both and 4 neither, so each filter has a row to take and one to leave.
    for (int i = 0; i < 4; ++i) table.SetSelected(i, true);

    struct Case {
        int choice;
        std::vector<int32_t> numbers;
        int keep;
    } cases[] = {
        {rcLoaded, {1, 2, 3, 4, 5}, 2}, {rcLoadedNotKeep, {2, 4, 5}, 2},     {rcSelected, {1, 2, 3, 4}, 2},
        {rcSelectedNotKeep, {2, 4}, 2}, {rcSelectedRecycledNotKeep, {2}, 2}, {rcSelectedNotRecycledNotKeep, {4}, 2},
    };
    for (auto& c : cases) {
        std::vector<TTxnDataSummary*> rows;
        // The result is the number of kept rows met, not of rows collected. It is 2 in all six
        // cases, for messages 1 and 3, even where the choice leaves them out.
        EXPECT_EQ(table.CollectRows(c.choice, rows), c.keep) << c.choice;
        std::vector<int32_t> numbers;
        for (auto* s : rows) numbers.push_back(s->SummaryEid.Key2);
        EXPECT_EQ(numbers, c.numbers) << c.choice;
    }
    std::vector<TTxnDataSummary*> rows;
    EXPECT_THROW(table.CollectRows(6, rows), Rtl::EAssertionFailed);

    // Index -1 stands for all rows: it clears the selection as a whole, and with true it selects
    // all five.
    table.SetSelected(-1, false);
    EXPECT_EQ(table.SelectedCount(), 0);
    EXPECT_EQ(table.LastSelectedIndex(), -1);
    table.SetSelected(-1, true);
    EXPECT_EQ(table.SelectedCount(), 5);
}

}  // namespace
