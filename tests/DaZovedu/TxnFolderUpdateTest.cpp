/*
 * Runs the folder transactions on a test catalog and checks the stored record, the events gathered
 * in FolderSeen and the text of a refusal. Each fixture helper wraps a single transaction, so a
 * test reads as a series of user actions, and a refusal comes out of Run as an exception.
 * FolderSeen keeps growing, so ClearSeen has to come before the step whose events are compared.
 * The eid in a returned folder carries both id and version, which ties a later rename to the state
 * that was read.
 */
#include "TxnFolderUpdate.h"

#include "AppFolderTypes.h"
#include "JubExceptionHandler.h"
#include "QoExceptions.h"

#include "TxnCheckedFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace TxnTest;

using TFolderEvents = std::vector<std::pair<uint8_t, int32_t>>;

class TxnFolderUpdateTest : public TCheckedTxnFixture {
protected:
    // The folder that the transaction filled in is moved out to the caller, who needs its eid for
    // the id and for a later Rename.
    std::unique_ptr<TTxnDataFolder> Add(uint32_t parent, const std::u16string& name, bool unique = false) {
        TTxnFolderAdd add;
        add.ParentEid = FolderEid(parent);
        add.Name = name;
        add.UniqueName = unique;
        add.Text1 = "one";
        Run(add);
        return std::move(add.Folder);
    }
    // The eid goes in just as it was read, version included, so a folder object from before
    // another change is refused. Delete and Move build theirs from the id alone.
    void Rename(const TTxnDataFolder& folder, const std::u16string& name) {
        TTxnFolderUpdate update;
        update.FolderEid = folder.FolderEid;
        update.SetName = true;
        update.Name = name;
        Run(update);
    }
    void Delete(uint32_t id) {
        TTxnFolderDelete del;
        del.FolderId = FolderEid(id);
        Run(del);
    }
    void Move(uint32_t id, uint32_t target) {
        TTxnFolderMove move;
        move.FolderEid = FolderEid(id);
        move.TargetEid = FolderEid(target);
        Run(move);
    }
};

TEST_F(TxnFolderUpdateTest, AddRenameMoveAndDeleteWithTheirEvents) {
    ClearSeen();
    auto work = Add(ftMyFoldersRoot, u"Work");
    const int32_t id = work->FolderEid.Key1;
    EXPECT_GE(id, 1000);
    EXPECT_EQ(work->DisplayName, u"Work");
    EXPECT_EQ(work->FolderType, ftSyncUser);
    EXPECT_EQ(FolderSeen, (TFolderEvents{{QoEventFolderAdded, id}}));
    EXPECT_EQ(Folder(id).Text1, "one");

    // Names are compared without regard to case, so WORK clashes with Work.
    EXPECT_EQ(MessageOf<EQoErrorDuplicateFolderName>([&] { Add(ftMyFoldersRoot, u"WORK"); }),
              "The folder name already exists. Each folder name must be different.");
    // With UniqueName set, the same clash is settled by a number instead of an exception: Work is
    // taken, so the folder becomes Work 1.
    EXPECT_EQ(Add(ftMyFoldersRoot, u"Work", true)->DisplayName, u"Work 1");

    ClearSeen();
    TTxnFolderUpdate update;
    update.FolderEid = work->FolderEid;
    update.SetName = true;
    update.Name = u"Job";
    update.SetHot = true;
    update.Hot = 1;
    Run(update);
    EXPECT_EQ(update.Folder->DisplayName, u"Job");
    EXPECT_GT(Folder(id).UserChanged, 0);
    // One change event, not one from the check and one from the rewrite.
    EXPECT_EQ(FolderSeen, (TFolderEvents{{QoEventFolderChanged, id}, {QoEventFolderHot, id}}));
    // The version the client read is stale now.
    EXPECT_THROW(Rename(*work, u"Again"), EQoErrorRecordHasBeenChanged);
    // The folder returned by the update holds the new version, so this rename passes where the one
    // from the old object was refused.
    Rename(*update.Folder, u"Again");

    uint32_t other = AddFolder(ftMyFoldersRoot, u"Other");
    ClearSeen();
    Move(id, other);
    EXPECT_EQ(Folder(id).ParentId, other);
    EXPECT_EQ(FolderSeen, (TFolderEvents{{QoEventFolderChanged, id}, {QoEventFolderMoved, id}}));
    // The folders now stand as root, other, id. Putting other below id would cut both off from the
    // root in a circle.
    EXPECT_EQ(MessageOf<EQoErrorFolderRecursiveMove>([&] { Move(other, id); }),
              "A folder cannot be moved to one of its subfolders.");

    // A folder with children is refused, so id has to be deleted first, as the next step does.
    EXPECT_EQ(MessageOf<EQoErrorFolderHasSubfolders>([&] { Delete(other); }),
              "The folder contains subfolders - it cannot be deleted.");
    ClearSeen();
    Delete(id);
    EXPECT_FALSE(Exists(id));
    EXPECT_EQ(FolderSeen, (TFolderEvents{{QoEventFolderDeleted, id}}));
}

TEST_F(TxnFolderUpdateTest, ReadOnlyTypesRefuseTheirChanges) {
    // Takes an id, unlike the fixture's Rename, because no add in this test returns the folders it
    // is used on.
    auto rename = [&](uint32_t id) {
        TTxnFolderUpdate update;
        update.FolderEid = FolderEid(id);
        update.SetName = true;
        update.Name = u"New";
        Run(update);
    };
    EXPECT_EQ(MessageOf<EQoError>([&] { rename(ftToday); }), "This folder cannot be renamed.");
    uint32_t smithFolder = 0;
    PutName(u"John", u"Smith", "john@example.com", &smithFolder);
    // A name folder refuses this plain update; its name is changed through TTxnNameFolderUpdate
    // instead.
    EXPECT_EQ(MessageOf<EQoError>([&] { rename(smithFolder); }), "This folder cannot be renamed.");
    EXPECT_EQ(MessageOf<EQoError>([&] { Delete(ftNameRoot); }), "This folder cannot be deleted.");
    // The parent's type decides here: the same kind of add succeeds under ftMyFoldersRoot.
    EXPECT_EQ(MessageOf<EQoError>([&] { Add(ftDateRoot, u"Mine"); }), "New folders cannot be added to this folder.");
    TTxnFolderUpdate hide;
    hide.FolderEid = FolderEid(ftToday);
    // Only the state is set, so the refusal comes from the check on states and not from the one on
    // names.
    hide.SetNameState = true;
    hide.NameState = nsFavourite;
    EXPECT_EQ(MessageOf<EQoError>([&] { Run(hide); }), "This folder cannot be hidden.");
    TTxnFolderMove move;
    move.FolderEid = FolderEid(ftToday);
    move.TargetEid = FolderEid(ftMyFoldersRoot);
    EXPECT_THROW(Run(move), EQoError);
    // The refused move must leave the stored parent as it was.
    EXPECT_EQ(Folder(ftToday).ParentId, uint32_t(ftDateRoot));
}

TEST_F(TxnFolderUpdateTest, FailedDeleteRecountsAFolderThatHoldsMessages) {
    uint32_t id = AddFolder(ftMyFoldersRoot, u"Work");
    File(id, PutMessage(u"kept", 45000, 1));
    // Plants a wrong count: the folder holds one unread message, but its record now says 7.
    Update(id, [](TDbDataFolder& f) { f.MessageCount = 7; });
    EXPECT_EQ(MessageOf<EQoErrorFolderHasContents>([&] { Delete(id); }),
              "The folder contains messages - it cannot be deleted.");
    // The delete is refused, yet the recount stays in the record: 7 has become 1. If the failure
    // undid all writes of the transaction, the 7 would still be there.
    EXPECT_EQ(Folder(id).MessageCount, 1);
    EXPECT_EQ(Folder(id).UnreadCount, 1);
}

TEST_F(TxnFolderUpdateTest, DeleteWhenEmptyGoesAtOnceOrMarksForLater) {
    uint32_t empty = AddFolder(ftMyFoldersRoot, u"Empty");
    uint32_t full = AddFolder(ftMyFoldersRoot, u"Full");
    File(full, PutMessage(u"m", 45000));
    // The same request succeeds for both folders; what differs is only the outcome checked below.
    for (uint32_t id : {empty, full}) {
        TTxnFolderDeleteWhenEmpty del;
        del.FolderId = FolderEid(id);
        Run(del);
    }
    EXPECT_FALSE(Exists(empty));
    // This has to be an ASSERT, since reading the mark below needs a record that still exists.
    ASSERT_TRUE(Exists(full));
    EXPECT_EQ(Folder(full).DeleteWhenEmpty, 1);
}

TEST_F(TxnFolderUpdateTest, SortKeysFollowTheNewOrderAcrossBatches) {
    // With a limit of 2, five messages cannot be handled in a single batch, so the sort has to
    // carry on correctly from one to the next.
    Srv().Configuration->TransactionMaximumSize->SetAsInteger(2);
    uint32_t id = AddFolder(ftMyFoldersRoot, u"Work");
    const char16_t* subjects[] = {u"delta", u"alpha", u"echo", u"charlie", u"bravo"};
    // The number given to each message rises with i, while the subjects are shuffled. Neither
    // filing order nor that number yields the alphabetical order, so a sort that did nothing would
    // fail.
    for (int i = 0; i < 5; ++i) File(id, PutMessage(subjects[i], 45000 + i));
    TTxnFolderUpdateSortKey sort;
    sort.FolderEid = FolderEid(id);
    sort.ShortcutOrder = 11;  // by subject
    sort.SortDirection = 0;
    Run(sort);
    EXPECT_EQ(Folder(id).ShortcutOrder, 11);
    std::vector<std::u16string> order;
    Server([&](TDbTables& tables) {
        TDbTable* shortcuts = tables.Table(DbTableShortcut);
        TDbDataShortcut shortcut;
        shortcut.FolderId = id;
        // Only the folder id is filled in, so greater-or-equal lands on the folder's first
        // shortcut, and each next read follows the key order under test.
        shortcuts->Read(shortcut, KeyShortcutFolder, BtrLockNone, BtrGetGreaterOrEqual);
        // The key runs on into the following folder, so the walk has to stop at a foreign FolderId
        // as well as at the end of the table.
        while (!shortcuts->EndOrCheck() && shortcut.FolderId == id) {
            // A shortcut that a batch had skipped would still show its old kind here.
            EXPECT_EQ(shortcut.SortKind, 11);
            TDbDataSummary summary;
            summary.MessageId = shortcut.MessageId;
            TDbTable* summaries = tables.Table(DbTableSummary);
            summaries->Read(summary, KeySummaryMessage, BtrLockNone, BtrGetEqual);
            order.push_back(summary.Subject);
            shortcuts->Read(shortcut, KeyShortcutFolder, BtrLockNone, BtrGetNext);
        }
    });
    EXPECT_EQ(order, (std::vector<std::u16string>{u"alpha", u"bravo", u"charlie", u"delta", u"echo"}));

    // The log is pointed at the test's own directory before the failing run, so that the text
    // found below can only come from here.
    ExceptionHandler->ErrorLogName = Dir + "Error.log";
    ExceptionHandler->ErrorLogBackupName = Dir + "Error.OLD";
    sort.FolderEid = FolderEid(4242);
    EXPECT_THROW(Run(sort), EQoErrorFolderNotFound);
    std::ifstream log(Dir + "Error.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("The requested folder was not found."), std::string::npos);
}

}  // namespace
