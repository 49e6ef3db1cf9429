#include "TxnWordIndex.h"

#include "AppWordQueue.h"
#include "DbStartup.h"
#include "SeIndexEngine.h"
#include "SeWordList.h"
#include "SrvServer.h"
#include "WordIndexSupport.h"

#include "RtlException.h"

#include <gtest/gtest.h>

namespace {

TEST(TxnWordIndexTest, DrainsTheQueueOnTheCallersSession) {
    TSrvServer server(TestSupport::MakeTempDir("indexnow"), DbStartupNormal, 0);
    TTxnSystemConnect connect;
    connect.Name = "ClientMain";
    TSrvSessionId id = server.OpenSession(connect);
    TTxnWordIndexUpdateNow now;
    EXPECT_THROW(server.ExecuteTxn(&id, now), Rtl::EAssertionFailed);

    TSeIndexEngine engine(*server.IndexSession->RecordSession, server.IndexSession->Tables());
    server.Services.IndexEngine = &engine;
    TDbTables tables = server.SessionOf(id).Tables();
    TSeWordList words(97, 100);
    words.AddText("catalogue", "", TSeWordList::MarkAdd);
    TAppWordQueue::Enqueue(tables, 4, &words, 0);
    server.ExecuteTxn(&id, now);
    EXPECT_EQ(WordIndexTest::Postings(tables, u"catalogue"), WordIndexTest::TSet{4});
    EXPECT_TRUE(engine.Stop());
    server.Services.IndexEngine = nullptr;
}

}  // namespace
