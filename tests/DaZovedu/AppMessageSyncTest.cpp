/*
 * Stores a message in a long form, then syncs shorter forms under the same identity and checks
 * that both the records and the filing stay consistent. Each case builds its first form through
 * one factory, and each step starts from a fresh copy of it, so steps do not add up within the
 * message object, though they do follow each other in the store. Ids are collected in case order
 * for the final checks.
 */
#include "AppMessage.h"
#include "AppMessageSync.h"
#include "AppShortcut.h"
#include "MessageRulesSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace MessageTest;

using AppMessageSyncTest = TMessageFixture;

// Every rewrite of a known message that makes its summary or detail shorter than the stored one;
// the invariant check reads both tables whole after each. Each step rewrites the first form.
TEST_F(AppMessageSyncTest, ShorterRewritesOfAKnownMessageLeaveRecordsThatReadWhole) {
    const uint32_t longFolder = SyncFolder("A-FOLDER-WITH-A-RATHER-LONG-ENTRY-ID", "ROOT", 'A', u"Long");
    using TStep = std::function<void(TTxnSyncMessage&)>;
    struct Case {
        const char* Name;
        TStep Before;
        std::vector<TStep> Steps;
    };
    // Leaves the factory's message as it is, both as a first form and as a step that writes that
    // form again.
    const TStep none = [](TTxnSyncMessage&) {};
    const Case cases[] = {
        {"marked unread", [](TTxnSyncMessage& m) { m.Unread = 0; }, {[](TTxnSyncMessage& m) { m.Unread = 1; }}},
        {"follow-up flag cleared",
         [](TTxnSyncMessage& m) {
             m.Tag = 1;
             m.TagText = u"Follow up by Friday";
         },
         {[](TTxnSyncMessage& m) {
             m.Tag = 0;
             m.TagText.clear();
         }}},
        {"category removed",
         [](TTxnSyncMessage& m) { m.Keywords = "Business, Holiday cards"; },
         {[](TTxnSyncMessage& m) { m.Keywords.clear(); }}},
        {"shorter subject", none, {[](TTxnSyncMessage& m) { m.Subject = "Short"; }}},
        {"fewer recipients", none, {[](TTxnSyncMessage& m) {
             for (TSrvAddressList& list : m.Addresses.Lists) list.ClearEntries();
             AddTo(m, 0, kAnn);
             AddTo(m, 2, kMe);
         }}},
        {"moved to a folder with a shorter entry id, under a shorter entry id",
         [](TTxnSyncMessage& m) {
             m.FolderEntryId = "A-FOLDER-WITH-A-RATHER-LONG-ENTRY-ID";
             m.EntryId += "-AS-THE-LONG-FOLDER-KNOWS-IT";
         },
         {[](TTxnSyncMessage& m) {
             // The long id goes into EntryIdText before EntryId is cut at its dash, here from
             // "m6-AS-THE-LONG-FOLDER-KNOWS-IT" to "m6". The sync must still return the id of the
             // message stored under the long one.
             m.EntryIdText = m.EntryId;
             m.EntryId.resize(m.EntryId.find('-'));
             m.FolderEntryId = "INBOX";
         }}},
        {"restored from Deleted Items out of a to-do folder",
         none,
         {[](TTxnSyncMessage& m) {
              // The first step recycles the message; the second writes the unchanged first form,
              // which is not recycled and so restores it.
              m.Recycled = 1;
              m.FolderEntryId = "DELETED";
          },
          none}},
    };
    std::vector<uint32_t> ids;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string entryId = "m" + std::to_string(++number);
        auto make = [&] {
            auto m = Message(entryId, "A subject of some length for the list", kAnn, {kMe, kBob, kCarl, kDan});
            c.Before(*m);
            return m;
        };
        const uint32_t id = Sync(*make());
        // Files each message in a to-do folder by hand, which a sync does not do by itself. The
        // last case needs this shortcut to see whether it outlives recycling and restoring.
        Txn([&] { TAppShortcut::AddShortcut(Tables, ftDoNow, 0, nullptr, Summary(id)); });
        ids.push_back(id);
        for (const TStep& step : c.Steps) {
            auto m = make();
            step(*m);
            EXPECT_EQ(Sync(*m), id);
            EXPECT_EQ(m->Result, TSyncResult::Changed);
            EXPECT_EQ(CatalogTest::CatalogInvariantViolations(Tables), std::vector<std::string>{});
        }
    }
    // The last rewrites hold what was written.
    EXPECT_EQ(Summary(ids[2]).Keywords, "");
    // Indexes follow the order of the cases, counted from 0: 3 is the shorter subject, 5 the move
    // and 6 the restore. Inserting a case shifts them.
    EXPECT_EQ(Summary(ids[3]).Subject, u"Short");
    EXPECT_EQ(Summary(ids[5]).HomeFolderId, Inbox);
    // The only message ever filed here has moved to the Inbox, so the count must be back at zero.
    EXPECT_EQ(Folder(longFolder).MessageCount, 0);
    EXPECT_EQ(FoldersOf(ids[6]).count(ftDoNow), 1u);
    EXPECT_FALSE(Summary(ids[6]).Recycled);
}

}  // namespace
