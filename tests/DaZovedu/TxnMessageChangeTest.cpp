/*
 * Deletes, keeps and recycles messages, given as a list of eids, as an index number or as a whole
 * folder, and reads the summaries, folders and counts back afterwards. Messages enter through
 * Sync, which yields the ids that Eid turns into the form the transactions take. In the folder
 * test the order of steps matters: three messages leave the Inbox first, so that emptying it
 * afterwards must spare them.
 */
#include "TxnFolderBatch.h"
#include "TxnMessage.h"

#include "AppRulesSupport.h"
#include "AppShortcut.h"
#include "BtrTableIndexXref.h"
#include "MessageRulesSupport.h"
#include "QoExceptions.h"

#include <gtest/gtest.h>

namespace {

using namespace MessageTest;
using AppTest::MessageOf;

class TxnMessageChangeTest : public TMessageFixture {
protected:
    uint32_t Received(const std::string& entryId) { return Sync(*Message(entryId, "Hello " + entryId, kAnn, {kMe})); }
    TrQoEid Eid(uint32_t messageId) {
        TrQoEid eid;
        // The message id belongs in the second key of a summary eid; the first stays 0.
        MakeEid(eidSummary, 0, Server->CatalogGuid, eid, {0, int32_t(messageId), 0});
        return eid;
    }
    TrQoEid FolderEid(uint32_t folderId) {
        TrQoEid eid;
        MakeFolderEid(int32_t(folderId), Server->CatalogGuid, eid);
        return eid;
    }
    bool Exists(uint32_t messageId) {
        TDbDataSummary summary;
        summary.MessageId = messageId;
        // MissingAllowed turns a missing summary into false; raising would make the checks after a
        // delete fail with an exception.
        return TAppMessage::ReadSummary(Tables, summary, MissingAllowed, BtrLockNone);
    }
    // The list owns its entries, so each one gets a copy of its own.
    static void Add(TQoEidList& list, const TrQoEid& eid) { list.Add(std::make_unique<TrQoEid>(eid)); }
};

TEST_F(TxnMessageChangeTest, DeletesAndKeepsListedMessages) {
    uint32_t first = Received("m1"), second = Received("m2"), third = Received("m3");

    // An empty list is valid input and must not raise.
    TTxnMessageDelete nothing;
    Run(nothing);
    // Every id is checked before anything is deleted.
    TTxnMessageDelete refused;
    // The valid id stands first on purpose: if ids were checked and deleted one at a time, this
    // message would be gone before the folder eid is refused.
    Add(refused.Eids, Eid(first));
    Add(refused.Eids, FolderEid(Inbox));
    EXPECT_THROW(Run(refused), EQoError);
    EXPECT_TRUE(Exists(first));

    TTxnMessageSetKeep keep;
    Add(keep.Eids, Eid(first));
    Add(keep.Eids, Eid(second));
    keep.Keep = true;
    Run(keep);
    EXPECT_EQ(Summary(first).Keep, 1);
    EXPECT_EQ(Summary(second).Keep, 1);
    EXPECT_EQ(Summary(third).Keep, 0);

    TTxnMessageDelete del;
    // Both messages carry the keep flag by now, and a delete that names them goes ahead all the
    // same.
    Add(del.Eids, Eid(first));
    Add(del.Eids, Eid(second));
    Run(del);
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(second));
    EXPECT_TRUE(Exists(third));

    TTxnMessageDeleteByIndexId byIndex;
    // The number is taken while the summary still exists, since the second run below uses it after
    // the message is gone.
    byIndex.IndexId = Summary(third).IndexId;
    Run(byIndex);
    EXPECT_FALSE(Exists(third));
    // A free number deletes nothing.
    Run(byIndex);
}

TEST_F(TxnMessageChangeTest, FolderMessagesAreDeletedAndRecycledOneByOne) {
    // A limit of 2 is below the three messages to be recycled, so the work has to go on past one
    // transaction.
    Server->Configuration->TransactionMaximumSize->SetAsInteger(2);
    std::vector<uint32_t> messages;
    for (const char* id : {"m1", "m2", "m3", "m4", "m5"}) messages.push_back(Received(id));

    // The two checks mirror each other: recycling demands a folder in Deleted Items, unrecycling
    // demands one outside it.
    TTxnFolderRecycleMessages notRecycle;
    notRecycle.FolderEid = FolderEid(Inbox);
    EXPECT_EQ(MessageOf<EQoError>([&] { Run(notRecycle); }), "Internal error - folder is not in Deleted Items.");
    TTxnFolderUnrecycleMessages stillRecycle;
    stillRecycle.FolderEid = FolderEid(Deleted);
    EXPECT_EQ(MessageOf<EQoError>([&] { Run(stillRecycle); }), "Internal error - folder is still in Deleted Items");

    // Messages moved into Deleted Items stand there alone.
    Txn([&] {
        for (uint32_t id : {messages[0], messages[1], messages[2]})
            TAppShortcut::AddShortcut(Tables, Deleted, 0, nullptr, Summary(id));
    });
    TTxnFolderRecycleMessages recycle;
    recycle.FolderEid = FolderEid(Deleted);
    Run(recycle);
    for (uint32_t id : {messages[0], messages[1], messages[2]}) {
        EXPECT_TRUE(Summary(id).Recycled) << id;
        EXPECT_EQ(FoldersOf(id), (std::multiset<uint32_t>{Deleted})) << id;
    }
    EXPECT_FALSE(Summary(messages[3]).Recycled);

    TTxnFolderDeleteMessages del;
    del.FolderEid = FolderEid(Inbox);
    Run(del);
    EXPECT_FALSE(Exists(messages[3]));
    EXPECT_FALSE(Exists(messages[4]));
    // This message left the Inbox before the delete, so emptying that folder does not reach it.
    EXPECT_TRUE(Exists(messages[0]));
    EXPECT_EQ(Folder(Inbox).MessageCount, 0);
}

}  // namespace
