/*
 * Puts one word for number 4 into the update queue through the session's own tables, then runs the
 * transaction with that session's id. The postings are read back through the same tables, so the
 * queued word must have reached the index by then.
 */
#include "TxnWordIndex.h"

#include "AppWordQueue.h"
#include "DbStartup.h"
#include "SeWordList.h"
#include "SrvServer.h"
#include "WordIndexSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(TxnWordIndexTest, DrainsTheQueueOnTheCallersSessionThroughTheServersEngine) {
    TSrvServer server(TestSupport::MakeTempDir("indexnow"), DbStartupNormal, 0);
    TTxnSystemConnect connect;
    connect.Name = "ClientMain";
    TSrvSessionId id = server.OpenSession(connect);
    TDbTables tables = server.SessionOf(id).Tables();
    TSeWordList words(97, 100);
    words.AddText("catalogue", "", TSeWordList::MarkAdd);
    TAppWordQueue::Enqueue(tables, 4, &words, 0);
    TTxnWordIndexUpdateNow now;
    server.ExecuteTxn(&id, now);
    EXPECT_EQ(WordIndexTest::Postings(tables, u"catalogue"), WordIndexTest::TSet{4});
}

}  // namespace
