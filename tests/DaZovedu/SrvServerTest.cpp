/*
 * Runs a server on a temporary catalog directory together with its word index engine, which works
 * on a thread of its own. Hooks and callbacks change flags through Signal and the test body waits
 * for them in WaitFor, both under the same Lock. Settings files and the cleanup hook are put in
 * place before the server is built, because its engine may start a pass at once.
 */
#include "SrvServer.h"

#include "AppWordQueue.h"
#include "DbStartup.h"
#include "JubGlobal.h"
#include "SeWordList.h"
#include "WordIndexSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

class SrvServerTest : public testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        Dir = TestSupport::MakeTempDir("server");
    }
    // The hooks capture locals of a test body by reference, so none may be left for the next test.
    void TearDown() override { SetSrvIndexCleanup(nullptr); }

    // The engine's passes start as soon as they are asked for.
    void NoQuietTime() {
        // Saved to the file so that a server built afterwards on the same directory reads zero
        // waits.
        TSrvConfiguration configuration(Dir);
        configuration.IndexCleanupTimer->SetAsInteger(0);
        configuration.IndexDelayTimer->SetAsInteger(0);
        configuration.Save();
    }
    TSrvSessionId Open(TSrvServer& server) {
        TTxnSystemConnect connect;
        connect.Name = "ClientMain";
        connect.EventsEnabled = 1;
        return server.OpenSession(connect);
    }
    // Waits until the condition, read under Lock, holds; false after the limit.
    template <typename F>
    bool WaitFor(F condition) {
        std::unique_lock<std::mutex> lock(Lock);
        // The lock is released while waiting and held again whenever the condition is evaluated,
        // so conditions may read the flags directly.
        return Changed.wait_for(lock, 20s, condition);
    }
    void Signal(const std::function<void()>& change) {
        // Changing the flag under Lock ensures that a waiter either sees the new value or is
        // already waiting when the notification comes. The change itself must not call Signal or
        // WaitFor, as the mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(Lock);
        change();
        Changed.notify_all();
    }

    std::string Dir;
    std::mutex Lock;
    std::condition_variable Changed;
};

TEST_F(SrvServerTest, CatalogSettingsSaveWhileTheCatalogIsOpen) {
    TSrvServer server(Dir, DbStartupNormal, 0);
    TSrvConfiguration settings(Dir);
    settings.AddressMoveActive->SetAsBoolean(true);
    settings.Save();
    server.Configuration->CatalogName->SetAsString("Open");
    // The server loaded its settings before the other object saved, so it still holds the old
    // AddressMoveActive. Were Save to write back everything it had loaded, the true just stored
    // would be lost.
    server.Configuration->Save();
    TSrvConfiguration again(Dir);
    EXPECT_TRUE(again.AddressMoveActive->GetAsBoolean());
    EXPECT_EQ(again.CatalogName->GetAsString(), "Open");
}

TEST_F(SrvServerTest, TheServersEngineCleansUpFirstThenIndexesQueuedWordsAndNotifies) {
    NoQuietTime();
    bool cleaned = false;
    int passesEnded = 0;
    SetSrvIndexCleanup([&](TDbSession&, TDbTables&) { Signal([&] { cleaned = true; }); });
    TSrvServer server(Dir, DbStartupNormal, 0);
    ASSERT_TRUE(WaitFor([&] { return cleaned; }));

    TSrvSessionId id = Open(server);
    TTxnSystemWordIndexNotify notify;
    notify.Callback = [&](int activity, auto&&...) {
        if (activity == 0) Signal([&] { ++passesEnded; });
    };
    // Registered before the words are queued, so the end of the pass that indexes them cannot be
    // missed.
    server.ExecuteTxn(&id, notify);
    TDbTables tables = server.SessionOf(id).Tables();
    TSeWordList words(97, 100);
    words.AddText("catalogue", "", TSeWordList::MarkAdd);
    // The words are queued under number 4, which is the only posting expected for "catalogue" once
    // a pass has ended.
    TAppWordQueue::Enqueue(tables, 4, &words, 0);
    ASSERT_TRUE(WaitFor([&] { return passesEnded > 0; }));
    EXPECT_EQ(WordIndexTest::Postings(tables, u"catalogue"), WordIndexTest::TSet{4});
}

TEST_F(SrvServerTest, ShutDownGoesOnPastAHungPassAndItsThreadFreesTheRestWhenItEnds) {
    NoQuietTime();
    bool entered = false, released = false, engineFreed = false, restFreed = false;
    SetSrvIndexCleanup([&](TDbSession&, TDbTables&) {
        Signal([&] { entered = true; });
        // Holds the engine's thread inside the cleanup until the test sets released, or until
        // WaitFor's limit runs out.
        WaitFor([&] { return released; });
    });
    auto server = std::make_unique<TSrvServer>(Dir, DbStartupNormal, 0);
    // Short, so that destroying the server soon gives up on the blocked pass.
    server->IndexStopTimeout = 20ms;
    server->IndexLeftoverFreed = [&] { Signal([&] { restFreed = true; }); };
    // The callback goes with the engine: its token says when that is freed.
    std::shared_ptr<int> token(new int(0), [&](int* p) {
        delete p;
        Signal([&] { engineFreed = true; });
    });
    TTxnSystemWordIndexNotify notify;
    notify.Callback = [token](int, auto&&...) {};
    // The test drops its token here and the copy in notify below, which leaves the engine's
    // callback as the last holder. The deleter then runs exactly when that callback is destroyed.
    token.reset();
    server->ExecuteTxn(nullptr, notify);
    notify.Callback = nullptr;
    ASSERT_TRUE(WaitFor([&] { return entered; }));

    server.reset();
    // The reset has returned although the pass is still blocked, so what the thread uses must
    // still be alive.
    EXPECT_FALSE(engineFreed);
    Signal([&] { released = true; });
    ASSERT_TRUE(WaitFor([&] { return engineFreed && restFreed; }));
    // The catalog was let go with the rest.
    TSrvServer again(Dir, DbStartupNormal, 0);
}

}  // namespace
