/*
 * Checks the data objects that transactions hand out and the event queue, with records filled in
 * by hand and no catalog behind them. Folder objects are compared for display order and copied
 * from database records, with or without the variable-length texts. Summary records are turned
 * into display codes, where several flags may be set and one code must win. The queue tests post
 * events inside and outside transactions and look at what remains.
 */
#include "AppMessage.h"
#include "QoEventQueue.h"
#include "TxnData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TTxnDataFolder Folder(TAppFolderType type, const char16_t* name, const char* order = "",
                      TAppNameState nameState = nsShown) {
    TTxnDataFolder f;
    f.FolderType = type;
    f.DisplayName = name;
    f.OrderText = order;
    f.NameState = nameState;
    return f;
}

TEST(TxnDataFolderTest, CompareOrdersByRankThenOrderTextThenName) {
    // The folder "b" would come early by name alone; its type ranks it after "My Folders", which
    // shows that rank goes before name.
    std::vector<TTxnDataFolder> folders = {
        Folder(ftNameRoot, u"Names"),
        Folder(ftMyFoldersRoot, u"My Folders"),
        Folder(ftDateRoot, u"Dates"),
        Folder(ftToDoRoot, u"To Do"),
        Folder(ftMyAddresses, u"Me", "", nsFavourite),
        Folder(ftIpmSubtree, u"zeta"),
        Folder(ftIpmSubtree, u"Alpha"),
        Folder(ftToday, u"Today", "036"),
        Folder(ftToday, u"Other", "035"),
        Folder(ftSyncInbox, u"b"),
        Folder(ftIpmSubtree, u"beta"),
    };
    // Compare returns a signed number, and the sort needs a strict "comes before", hence the test
    // for below zero. The sort is stable, so folders that compare equal would keep the order given
    // above.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return TTxnDataFolder::Compare(a, b) < 0; });
    std::vector<std::u16string> names;
    for (const auto& f : folders) names.push_back(f.DisplayName);
    // Rank 0 first (names ignoring case); "Me" as a favourite ranks with "Names" (35), after it by name.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"zeta", u"To Do", u"Dates", u"Other", u"Today",
                                                  u"My Folders", u"b", u"Me", u"Names"}));
}

TEST(TxnDataFolderTest, SetFromWithAndWithoutTexts) {
    Rtl::TGUID catalog = Rtl::CreateGuid();
    TDbDataFolder record;
    record.FolderId = 1234;
    record.ParentId = 53;
    record.Version = 7;
    record.FolderType = ftAttach;
    record.MessageCount = 9;
    record.Name = u"report.pdf";
    record.OrderText = "x";
    // The record has a name, but HasVariable is not set yet. SetFrom therefore copies the fixed
    // values and ids only and leaves the texts empty.
    TTxnDataFolder noTexts;
    noTexts.SetFrom(record, catalog, "");
    EXPECT_FALSE(noTexts.HasTexts);
    EXPECT_EQ(noTexts.DisplayName, u"");
    EXPECT_EQ(noTexts.FolderEid.Kind, 2);
    EXPECT_EQ(noTexts.FolderEid.Key1, 1234);
    EXPECT_EQ(noTexts.FolderEid.Version, 7);
    EXPECT_EQ(noTexts.FolderEid.Catalog, catalog);
    EXPECT_EQ(noTexts.ParentEid.Key1, 53);
    EXPECT_EQ(noTexts.MessageCount, 9);

    // From here on the record counts as read with its variable part, so the same SetFrom call
    // takes the texts too.
    record.HasVariable = true;
    TTxnDataFolder full;
    full.SetFrom(record, catalog, "");
    EXPECT_TRUE(full.HasTexts);
    EXPECT_EQ(full.DisplayName, u"report.pdf");
    // For a folder of type ftAttach the name is also given as a narrow string.
    EXPECT_EQ(full.AttachName, "report.pdf");
    EXPECT_EQ(full.OrderText, "x");

    // Assign copies the texts only when the source has them.
    TTxnDataFolder target = full;
    // The source has no texts, so the target must keep "report.pdf" and not have it replaced by
    // the source's empty name.
    target.Assign(noTexts);
    EXPECT_EQ(target.DisplayName, u"report.pdf");
}

// The copies take every value they share with the record, whichever value a new field adds.
TEST(TxnDataFolderTest, CopiesTakeTheRecordsValues) {
    TDbDataFolder record;
    TDbFolderValues& values = record;
    // Assigning through a base-class reference fills the whole shared part of the record at once.
    // The list goes by position, so a field added in the middle of the struct needs its value at
    // the same place here.
    values = {ftSyncUser, 'H', 1, ncBulkMail, 2, nsFavourite, 0x78, 3, 1, 45001, 10, 4, 8, 3, 2};
    TDbFolderDetailValues& detailValues = record;
    detailValues = {45000, 7, "t1", "t2", "t3", u"Ann", u"B.", u"Cole", u"Dr", u"Jr", u"Ann Cole"};
    record.FolderId = 1234;
    record.HasVariable = true;
    record.StoreId = "store";
    record.FolderEntryId = "entry";

    TTxnDataFolderDetail detail;
    detail.SetFrom(record, Rtl::CreateGuid(), "");
    // The cast compares only the shared base part, leaving out entry ids and other members that
    // the record and the copy hold differently.
    EXPECT_TRUE(static_cast<const TDbFolderValues&>(detail) == values);
    EXPECT_TRUE(static_cast<const TDbFolderDetailValues&>(detail) == detailValues);
    // This is the 45001 from the first list, not the 45000 that opens the detail list.
    EXPECT_EQ(detail.DetailUserChanged, 45001);
    EXPECT_EQ(detail.DetailStoreId, "store");
    EXPECT_EQ(detail.DetailFolderEntryId, "entry");

    TTxnDataFolder copy;
    // Copying from the detail type into the plain one keeps the shared values, the entry id and
    // the store id.
    copy.Assign(detail);
    EXPECT_TRUE(static_cast<const TDbFolderValues&>(copy) == values);
    EXPECT_EQ(copy.FolderEid.Key1, 1234);
    EXPECT_EQ(copy.StoreId, "store");
}

TEST(TxnDataSummaryTest, DisplayCodes) {
    TDbDataSummary s;
    EXPECT_EQ(ToDoCode(s), dcNone);
    s.ToDoFolderId = 1000;
    s.ToDoMark = 1;
    EXPECT_EQ(ToDoCode(s), dcUserToDoMarked);
    s.ToDoMark = 0;
    EXPECT_EQ(ToDoCode(s), dcUserToDo);
    s.ToDoFolderId = 22;
    EXPECT_EQ(ToDoCode(s), dcToDo);
    s.ToDoMark = 1;
    EXPECT_EQ(ToDoCode(s), dcToDoMarked);

    struct Case {
        uint8_t kind, report, submitted, unsent, unread, replied, forwarded;
        TTxnDisplayCode expected;
    };
    // The rows show which value wins. For mkMdn the report kind alone decides, even with each
    // state flag set, and kinds 0 and 6 give no code. For mkNormal, submitted goes before unsent,
    // unsent before unread, and unread before replied; replied and forwarded together have a code
    // of their own.
    const Case cases[] = {
        {mkMdn, 2, 1, 1, 1, 1, 1, dcNonDeliveryReport},
        {mkMdn, 1, 0, 0, 0, 0, 0, dcDeliveryReport},
        {mkMdn, 5, 0, 0, 0, 0, 0, dcOtherReport},
        {mkMdn, 0, 0, 0, 0, 0, 0, dcNone},
        {mkMdn, 6, 0, 0, 0, 0, 0, dcNone},
        {mkNormal, 0, 1, 1, 1, 0, 0, dcSubmitted},
        {mkNormal, 0, 0, 1, 1, 0, 0, dcUnsent},
        {mkNormal, 0, 0, 0, 1, 1, 0, dcUnread},
        {mkNormal, 0, 0, 0, 0, 1, 1, dcRepliedForwarded},
        {mkNormal, 0, 0, 0, 0, 1, 0, dcReplied},
        {mkNormal, 0, 0, 0, 0, 0, 1, dcForwarded},
        {mkNormal, 0, 0, 0, 0, 0, 0, dcRead},
    };
    for (const auto& c : cases) {
        TDbDataSummary m;
        m.MessageKind = c.kind;
        m.ReportKind = c.report;
        m.Submitted = c.submitted;
        m.Unsent = c.unsent;
        m.Unread = c.unread;
        m.Replied = c.replied;
        m.Forwarded = c.forwarded;
        // The kinds are streamed as int, since a uint8_t would print as a character.
        EXPECT_EQ(StateCode(m), c.expected) << int(c.kind) << " " << int(c.report);
    }
    s.Tag = 1;
    EXPECT_EQ(FlagCode(s), dcFollowUpSet);
    s.Tag = 2;
    EXPECT_EQ(FlagCode(s), dcFollowUpCleared);
    s.Tag = 0;
    EXPECT_EQ(FlagCode(s), dcNone);
    EXPECT_EQ(KeepCode(s), dcNone);
    s.Keep = 1;
    EXPECT_EQ(KeepCode(s), dcKeep);
    EXPECT_EQ(ImportanceCode(s), dcNone);
    s.HasAttachments = 1;
    EXPECT_EQ(ImportanceCode(s), dcAttachment);
}

TEST(EventQueueTest, TransactionsMarkAndRollBack) {
    TQoEventQueue queue(Rtl::CreateGuid(), true);
    // Posted before the transaction begins, so the rollback must not take it: the count falls from
    // 4 to 1, not to 0.
    queue.PostEvent(QoEventFolderOrder);
    queue.BeginTransaction();
    TDbDataFolder folder;
    folder.FolderId = 1001;
    queue.PostFolderEvent(QoEventFolderAdded, folder);
    TDbDataShortcut shortcut;
    shortcut.FolderId = 1001;
    shortcut.MessageId = 5;
    queue.PostShortcutEvent(QoEventShortcutAdded, shortcut);
    TDbDataSummary summary;
    summary.MessageId = 5;
    queue.PostSummaryEvent(QoEventSummaryChanged, summary, nullptr, nullptr, nullptr);
    EXPECT_EQ(queue.Count(), 4u);
    queue.RollbackTransaction();
    EXPECT_EQ(queue.Count(), 1u);

    queue.BeginTransaction();
    queue.PostShortcutEvent(QoEventShortcutAdded, shortcut);
    queue.CommitTransaction();
    // After the commit there is nothing open to undo, so the committed shortcut event stays and
    // the count remains 2.
    queue.RollbackTransaction();
    ASSERT_EQ(queue.Count(), 2u);
    auto* e = dynamic_cast<TQoShortcutEvent*>(queue.At(1));
    ASSERT_TRUE(e);
    // A shortcut's entry id has kind 5, with the folder in the first key and the message in the
    // second.
    EXPECT_EQ(e->ShortcutEid.Kind, 5);
    EXPECT_EQ(e->ShortcutEid.Key1, 1001);
    EXPECT_EQ(e->ShortcutEid.Key2, 5);

    // The event posted at the start is still queued, so both calls find a duplicate and add
    // nothing.
    queue.PostUniqueEvent(QoEventFolderOrder);
    queue.PostUniqueEvent(QoEventFolderOrder);
    size_t order = 0;
    for (size_t i = 0; i < queue.Count(); ++i) order += queue.At(i)->EventType == QoEventFolderOrder;
    EXPECT_EQ(order, 1u);

    // A disabled queue drops events without an error, whichever posting method is used.
    queue.Enabled = false;
    size_t before = queue.Count();
    queue.PostEvent(QoEventBulkBegin);
    queue.PostEventFirst(QoEventDeliveryBegin);
    queue.PostFolderEvent(QoEventFolderAdded, folder);
    EXPECT_EQ(queue.Count(), before);
}

TEST(EventQueueTest, SummaryEventFlagsCompareWithThePreviousRecords) {
    TQoEventQueue queue(Rtl::CreateGuid(), true);
    TDbDataSummary before, after;
    before.MessageId = after.MessageId = 8;
    before.Subject = u"Hello";
    after.Subject = u"Hello again";
    TDbDataDetail oldDetail, newDetail;
    // The two details are still equal here, yet the changed subject sets DetailChanged as well as
    // DisplayChanged.
    queue.PostSummaryEvent(QoEventSummaryChanged, after, &newDetail, &oldDetail, &before);
    // With no previous records there is nothing to compare with, and both flags stay false.
    queue.PostSummaryEvent(QoEventSummaryChanged, after, nullptr, nullptr, nullptr);
    // With the subjects equal again, the body size is the one difference left, so the third event
    // reports a detail change only.
    before.Subject = after.Subject;
    newDetail.BodySize = 10;
    queue.PostSummaryEvent(QoEventSummaryChanged, after, &newDetail, &oldDetail, &before);
    auto flags = [&](size_t i) {
        auto* e = static_cast<TQoSummaryEvent*>(queue.At(i));
        return std::make_pair(e->DisplayChanged, e->DetailChanged);
    };
    EXPECT_EQ(flags(0), std::make_pair(true, true));
    EXPECT_EQ(flags(1), std::make_pair(false, false));
    EXPECT_EQ(flags(2), std::make_pair(false, true));
    EXPECT_EQ(static_cast<TQoSummaryEvent*>(queue.At(0))->SummaryEid.Key2, 8);
}

}  // namespace
