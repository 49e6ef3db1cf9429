/*
 * Takes messages through their whole life against real tables: filing on sync, recycling and
 * restoring, deletion, purging and word indexing. Tests build a message, sync it, act on the
 * returned id inside a transaction, and then compare the folders and records read back. Folder
 * sets are compared as multisets, so a missing, extra or doubled shortcut fails alike. Dates and
 * ages depend on the manual clock, and word postings on explicit runs of the index engine.
 */
#include "AppAddress.h"
#include "AppMessage.h"
#include "AppMessageDelete.h"
#include "AppMessageSync.h"
#include "AppShortcut.h"
#include "BtrTableAttach.h"
#include "BtrTableContent.h"
#include "BtrTableDetail.h"
#include "BtrTableIndexXref.h"
#include "BtrTableWordQueue.h"
#include "AppRulesSupport.h"
#include "MessageRulesSupport.h"
#include "QoExceptions.h"
#include "SeIndexEngine.h"
#include "WordIndexSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace MessageTest;
using AppTest::MessageOf;
using TFolders = std::multiset<uint32_t>;

class AppMessageTest : public TMessageFixture {
protected:
    uint32_t FolderOf(const TAddress& a) { return StoredAddress(a.Address).FolderId; }
    // A missing shortcut fails the test but does not stop it; the caller then gets a record with
    // little more than its key filled in.
    TDbDataShortcut Shortcut(uint32_t folderId, uint32_t messageId) {
        TDbDataShortcut shortcut;
        TAppShortcut::MakeShortcutKey(shortcut, folderId, 0, messageId);
        EXPECT_TRUE(TAppShortcut::ReadShortcutByKey(Tables, shortcut, MissingAllowed, BtrLockNone)) << folderId;
        return shortcut;
    }
    // Unlike Shortcut, this raises when the record is missing, so it suits only messages whose
    // detail must exist.
    TDbDataDetail Detail(uint32_t messageId) {
        TDbDataDetail detail;
        detail.MessageId = messageId;
        TAppMessage::ReadDetail(Tables, detail, MissingRaises, BtrLockNone);
        return detail;
    }
    // Ann's message to the user and Bob, with a PDF file.
    uint32_t LunchMessage(const std::string& subject = "RE: FW: Lunch") {
        // The entry id is fixed, so a second call with another subject rewrites the same message.
        auto txn = Message("m1", subject, kAnn, {kMe, kBob});
        Attach(*txn, "Plan.PDF");
        return Sync(*txn);
    }
};

// The length counts characters, including the space after each prefix: "RE: " and "FW: " are 4
// each, which gives 8. Counting stops at the first text that is no prefix, so "Fwd: [list] re: x"
// gives 5 and the later "re:" is not counted.
TEST_F(AppMessageTest, SubjectPrefixLength) {
    const struct {
        const char16_t* Subject;
        int Length;
    } cases[] = {
        {u"RE: FW: Lunch", 8}, {u"Re: Re: Hello", 8}, {u"Hello", 0}, {u"RE:", 3}, {u"Fwd: [list] re: x", 5}, {u"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TAppMessage::SubjectPrefixLength(Tables, c.Subject), c.Length) << Rtl::Utf16ToUtf8(c.Subject);
}

TEST_F(AppMessageTest, MessageIsFiledInHomeNameDateAndAttachmentFolders) {
    // The user's address is made known as his own before the sync, since the expected folders
    // include ftMyAddresses.
    OwnAddress(kMe.Address);
    uint32_t id = LunchMessage();
    const uint32_t ann = FolderOf(kAnn);
    const uint32_t pdf = Child(ftAttachRoot, u"PDF");
    const uint32_t month = Child(ftDateRoot, u"2024/05");
    ASSERT_NE(pdf, 0u);
    ASSERT_NE(month, 0u);
    EXPECT_EQ(Folder(ann).FolderType, ftCorrespondent);
    EXPECT_EQ(Folder(ann).NameState, nsShown);
    // Bob is neither the sender nor the user: he gets no folder.
    TDbDataAddress bob;
    bob.AddrType = "SMTP";
    bob.EmailAddress = kBob.Address;
    EXPECT_FALSE(TAppAddress::ReadAddressByKey(Tables, bob, MissingAllowed, BtrLockNone));

    EXPECT_EQ(FoldersOf(id), (TFolders{uint32_t(ftMyAddresses), ftNewSince, ftToday, ftThisWeek, month, ftAttachAll,
                                       pdf, Inbox, ann}));
    TDbDataSummary summary = Summary(id);
    EXPECT_EQ(summary.HomeFolderId, Inbox);
    EXPECT_EQ(summary.SubjectPrefixLength, 8);
    EXPECT_EQ(summary.Direction, dirReceive);
    EXPECT_EQ(summary.Unsorted, 0);
    EXPECT_GT(summary.IndexId, 0u);
    // The Today shortcut falls due at the start of 16 May 2024, and the week's shortcut at the
    // start of Monday, 20 May.
    EXPECT_EQ(Shortcut(ftToday, id).DueTime, DateTimeToPacked(Rtl::EncodeDate(2024, 5, 16)));
    EXPECT_EQ(Shortcut(ftThisWeek, id).DueTime, DateTimeToPacked(Rtl::EncodeDate(2024, 5, 20)));
    EXPECT_EQ(Folder(Inbox).MessageCount, 1);
    EXPECT_EQ(Folder(Inbox).UnreadCount, 1);

    // The same message again changes nothing that is filed.
    const TFolders before = FoldersOf(id);
    // A repeated sync still reports Changed, but it must keep the message id and the index id and
    // add no second shortcut to any folder.
    auto again = Message("m1", "RE: FW: Lunch", kAnn, {kMe, kBob});
    Attach(*again, "Plan.PDF");
    EXPECT_EQ(Sync(*again), id);
    EXPECT_EQ(again->Result, TSyncResult::Changed);
    EXPECT_EQ(again->IndexId, summary.IndexId);
    EXPECT_EQ(FoldersOf(id), before);
}

TEST_F(AppMessageTest, UnsentAndRecycledMessagesStandInFewerFolders) {
    auto draft = Message("d1", "Draft", kMe, {kAnn});
    draft->Unsent = 1;
    draft->Direction = dirSend;
    Attach(*draft, "notes");
    uint32_t id = Sync(*draft);
    // Sent by the user to one person: that person's folder; the file without an extension lies in
    // the attachment root.
    // The user's own address is learnt from the only sender of his message.
    EXPECT_EQ(FoldersOf(id), (TFolders{uint32_t(ftAttachRoot), ftMyAddresses, ftAttachAll, Inbox, FolderOf(kAnn)}));
    // No OwnAddress call precedes this; syncing the sent draft is what gave the address its class.
    EXPECT_EQ(StoredAddress(kMe.Address).AddressClass, acOwn);
    EXPECT_EQ(Summary(id).Unsorted, 0);

    auto recycled = Message("r1", "Old", kAnn, {kMe});
    // The message arrives already recycled, so it skips the date, address and correspondent
    // folders and is filed in Deleted alone.
    recycled->Recycled = 1;
    recycled->FolderEntryId = "DELETED";
    uint32_t old = Sync(*recycled);
    EXPECT_EQ(FoldersOf(old), (TFolders{Deleted}));
}

TEST_F(AppMessageTest, RecycleAndRestoreKeepTheUsersFolders) {
    OwnAddress(kMe.Address);
    uint32_t id = LunchMessage();
    uint32_t projects = 0;
    // A precondition for expecting ftNewSince below: the folder's reset time lies before the
    // message's date.
    EXPECT_TRUE(Folder(ftNewSince).ResetTime < Summary(id).Date);
    Txn([&] {
        TDbDataFolder folder;
        folder.ParentId = ftToDoRoot;
        folder.Name = u"Projects";
        folder.FolderType = ftToDoUser;
        TAppFolder::InsertFolder(Tables, folder, false);
        // InsertFolder fills in the new id, which is kept outside the transaction for the shortcut
        // and for the later deletion.
        projects = folder.FolderId;
        TAppShortcut::AddShortcut(Tables, ftDoNow, 0, nullptr, Summary(id));
        TAppShortcut::AddShortcut(Tables, projects, 0, nullptr, Summary(id));
    });
    // Nine folders from the sync, as in the filing test above, plus ftDoNow and Projects.
    EXPECT_EQ(FoldersOf(id).size(), 11u);

    Txn([&] { TAppMessage::RecycleMessage(Tables, id, Deleted); });
    EXPECT_EQ(FoldersOf(id), (TFolders{Deleted}));
    EXPECT_TRUE(Summary(id).Recycled);
    // A second recycling must be harmless: were the saved folders overwritten with the present
    // ones, only Deleted would be left to restore.
    Txn([&] { TAppMessage::RecycleMessage(Tables, id, Deleted); });
    EXPECT_EQ(FoldersOf(id), (TFolders{Deleted}));
    EXPECT_EQ(MessageOf<EQoError>([&] { Txn([&] { TAppMessage::RecycleMessage(Tables, id, Inbox); }); }),
              "(nothing raised)");  // already recycled: left alone

    // The to-do subfolder goes meanwhile; restoring makes it again from its saved path.
    Txn([&] { TAppFolder::DeleteFolder(Tables, projects, MissingRaises); });
    Txn([&] { TAppMessage::RestoreMessage(Tables, id, nullptr, Inbox); });
    // Folders that went with their last message come back too.
    EXPECT_EQ(FoldersOf(id), (TFolders{uint32_t(ftDoNow), ftMyAddresses, ftNewSince, ftToday, ftThisWeek, ftAttachAll,
                                       Inbox, FolderOf(kAnn), Child(ftAttachRoot, u"PDF"),
                                       Child(ftDateRoot, u"2024/05"), Child(ftToDoRoot, u"Projects")}));
    EXPECT_FALSE(Summary(id).Recycled);
    EXPECT_EQ(Summary(id).HomeFolderId, Inbox);
    // The saved folder list is used up by the restore, so it cannot be applied again later.
    EXPECT_TRUE(Detail(id).RecycledShortcuts.empty());
}

// The target is checked for a message that is not yet recycled, and the refusal must leave its
// summary untouched.
TEST_F(AppMessageTest, RecycleRefusesATargetOutsideDeletedItems) {
    uint32_t id = LunchMessage();
    EXPECT_EQ(MessageOf<EQoError>([&] { Txn([&] { TAppMessage::RecycleMessage(Tables, id, Inbox); }); }),
              "Invalid recycle target folder");
    EXPECT_FALSE(Summary(id).Recycled);
}

TEST_F(AppMessageTest, DeleteRemovesEveryRecordOfTheMessageAndItsAttachedMessage) {
    auto outer = Message("m1", "With message", kAnn, {kMe});
    Attach(*outer, "inner", akMessage);
    uint32_t id = Sync(*outer);
    auto inner = Message("m1-inner", "Inner", kBob, {kAnn});
    // An embedded message is stored without any shortcut and is marked for purging from the start.
    inner->MessageKind = mkEmbedded;
    uint32_t embedded = Sync(*inner);
    EXPECT_TRUE(FoldersOf(embedded).empty());
    EXPECT_EQ(Detail(embedded).PurgePending, 1);
    Txn([&] {
        // The sync of the inner message does not tie it to its attachment here, so the test writes
        // the link itself. Deletion needs EmbeddedMessageId to reach the inner message's records.
        TDbDataAttach attach;
        attach.MessageId = id;
        attach.AttachNumber = 1;
        TDbTable* attachments = Tables.Table(DbTableAttach);
        attachments->Read(attach, KeyAttachMessage, BtrLockRetry10s, BtrGetEqual);
        attach.EmbeddedMessageId = int32_t(embedded);
        attachments->Update(attach, KeyAttachMessage);
        attachments->CheckStatus();
        TDbTable* contents = Tables.Table(DbTableContent);
        // Three contents: one owned by the message, one without an owner that is two hours old
        // (2.0 / 24 of a day), and one without an owner created just now. Deleting the message
        // must take the first two and leave the third.
        for (auto [message, age] : {std::pair{id, 0.0}, {0u, 2.0 / 24}, {0u, 0.0}}) {
            TDbDataContent content;
            content.MessageId = message;
            content.Part = 1;
            content.CreatedTime = Rtl::NowUtc() - age;
            contents->Insert(content, KeyContentId);
            contents->CheckStatus();
        }
    });
    // Read before the deletion, because the summary that holds it is gone afterwards.
    const uint32_t indexId = Summary(id).IndexId;

    Txn([&] { TAppMessageDelete::DeleteMessage(Tables, id); });
    EXPECT_EQ((Count<TDbDataSummary>(DbTableSummary, KeySummaryMessage)), 0u);
    EXPECT_EQ((Count<TDbDataDetail>(DbTableDetail, KeyDetailMessage)), 0u);
    EXPECT_EQ((Count<TDbDataAttach>(DbTableAttach, KeyAttachMessage)), 0u);
    EXPECT_EQ((Count<TDbDataShortcut>(DbTableShortcut, KeyShortcutIdentity)), 0u);
    // Only the content that may still be being written stays.
    EXPECT_EQ((Count<TDbDataContent>(DbTableContent, KeyContentId)), 1u);
    // The cross-reference record outlives the message: it is still found by its index id, but its
    // message is cleared and the time of its release is set.
    TDbDataIndexXref xref;
    xref.IndexId = indexId;
    Tables.Table(DbTableIndexXref)->Read(xref, KeyIndexXrefId, BtrLockNone, BtrGetEqual);
    EXPECT_EQ(xref.MessageId, 0u);
    EXPECT_GT(xref.FreedTime, 0);
    EXPECT_EQ(Folder(Inbox).MessageCount, 0);
}

TEST_F(AppMessageTest, PurgeDeletesHourOldMarkedMessagesAndOrphanDetails) {
    // A detail whose summary went missing, marked long ago.
    Txn([&] {
        TDbDataDetail orphan;
        orphan.MessageId = 900;
        orphan.PurgePending = 1;
        // Times count in days, so this is a full day before the purge.
        orphan.CreatedTime = kNoon - 1;
        orphan.HasVariable = true;
        Tables.Table(DbTableDetail)->Insert(orphan, KeyDetailMessage);
        Tables.Table(DbTableDetail)->CheckStatus();
    });
    // Details take their creation time from the clock at sync. With 1440 minutes to a day, the two
    // messages are 61 and 59 minutes old at noon, one on each side of the one-hour limit.
    Rtl::SetManualClock(kNoon - 61.0 / 1440);
    auto old = Message("e1", "Old inner", kAnn, {kMe});
    old->MessageKind = mkEmbedded;
    uint32_t oldId = Sync(*old);
    Rtl::SetManualClock(kNoon - 59.0 / 1440);
    auto young = Message("e2", "Young inner", kAnn, {kMe});
    young->MessageKind = mkEmbedded;
    uint32_t youngId = Sync(*young);
    // The purge measures age against the current time, so the clock must be back at noon before it
    // runs.
    Rtl::SetManualClock(kNoon);

    TAppMessageDelete::PurgeMessages(*Tables.Session(), Tables);
    TDbDataDetail probe;
    probe.MessageId = 900;
    EXPECT_FALSE(TAppMessage::ReadDetail(Tables, probe, MissingAllowed, BtrLockNone));
    // The record is reused as the key, so its id has to be set anew before each read.
    probe.MessageId = oldId;
    EXPECT_FALSE(TAppMessage::ReadDetail(Tables, probe, MissingAllowed, BtrLockNone));
    probe.MessageId = youngId;
    EXPECT_TRUE(TAppMessage::ReadDetail(Tables, probe, MissingAllowed, BtrLockNone));
}

TEST_F(AppMessageTest, WordsAreIndexedChangedAndRemovedWithTheMessage) {
    TSrvServer& server = *Server;
    // The engine is built on the server's index session, while each RunNow is given the test's own
    // session and tables. Syncing and deleting do not update the postings the test reads until
    // RunNow has worked through them.
    TSeIndexEngine engine(*server.IndexSession->RecordSession, server.IndexSession->Tables());
    TDbSession& session = *Tables.Session();
    uint32_t id = LunchMessage("Lunch plans");
    uint32_t indexId = Summary(id).IndexId;
    engine.RunNow(session, Tables);
    EXPECT_EQ(WordIndexTest::Postings(Tables, u"lunch"), WordIndexTest::TSet{indexId});
    // This word comes from the sender, not from the subject, so addresses are indexed as well.
    EXPECT_EQ(WordIndexTest::Postings(Tables, u"ann"), WordIndexTest::TSet{indexId});

    // The rewrite keeps the message's index id. So "lunch" must lose its posting, "dinner" must
    // gain one, and "plans", which is in both subjects, must keep the same id.
    LunchMessage("Dinner plans");
    engine.RunNow(session, Tables);
    EXPECT_TRUE(WordIndexTest::Postings(Tables, u"lunch").empty());
    EXPECT_EQ(WordIndexTest::Postings(Tables, u"dinner"), WordIndexTest::TSet{indexId});
    EXPECT_EQ(WordIndexTest::Postings(Tables, u"plans"), WordIndexTest::TSet{indexId});

    // Deletion must also reach the index: after the next run neither word of the last subject has
    // a posting left.
    Txn([&] { TAppMessageDelete::DeleteMessage(Tables, id); });
    engine.RunNow(session, Tables);
    EXPECT_TRUE(WordIndexTest::Postings(Tables, u"dinner").empty());
    EXPECT_TRUE(WordIndexTest::Postings(Tables, u"plans").empty());
    EXPECT_TRUE(engine.Stop());
}

}  // namespace
