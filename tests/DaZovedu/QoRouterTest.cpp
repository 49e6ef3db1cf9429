/*
 * Runs small transactions that post events on a session's queue and checks which handlers the
 * router calls, in what order and how often. The fixture registers one catalogue, makes a router
 * and connects sessions to it. A transaction's Run leads to Execute, which posts the events; after
 * a commit the handlers get them between a begin and an end marker, while a failure inside a
 * record-manager transaction drops them. Expected counts therefore include the markers: two posted
 * events reach a plain handler as four calls.
 */
#include "QoRouter.h"

#include "JubGlobal.h"
#include "QoConfiguration.h"
#include "QoExceptions.h"
#include "SrvServer.h"
#include "Txn.h"

#include "TestSupport.h"
#include "WinNotifier.h"
#include "WinRegistry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Posts what the test asks for on the session's queue, then fails when asked.
class TPostingTxn : public TTxn {
public:
    std::vector<uint8_t> Plain;
    std::vector<uint32_t> FolderIds;
    std::vector<std::pair<uint32_t, uint32_t>> Shortcuts;  // folder, message
    bool Fail = false;

    explicit TPostingTxn(bool inTransaction = true) { InTransaction = inTransaction; }
    // Posts plain types, then folders, then shortcuts, whatever order the test filled the lists
    // in. The throw comes last, so a failing transaction has already queued events that can be
    // dropped or kept.
    void Execute(TSrvSession& session, const Rtl::TGUID&) override {
        for (uint8_t type : Plain) session.EventQueue->PostEvent(type);
        for (uint32_t id : FolderIds) {
            TDbDataFolder folder;
            folder.FolderId = id;
            session.EventQueue->PostFolderEvent(QoEventFolderChanged, folder);
        }
        for (auto [folderId, messageId] : Shortcuts) {
            TDbDataShortcut shortcut;
            shortcut.FolderId = folderId;
            shortcut.MessageId = messageId;
            session.EventQueue->PostShortcutEvent(QoEventShortcutAdded, shortcut);
        }
        if (Fail) throw EQoError("failed on purpose");
    }
};

class RouterTest : public testing::Test {
protected:
    void SetUp() override {
        JubGlobalInitialize();
        Dir = TestSupport::MakeTempDir("router");
        TSrvConfiguration cfg(Dir);
        cfg.Register(nullptr, nullptr);
        // Read after Register and then given to Program, because Connect looks a catalogue up by
        // this GUID and refuses one that Program does not know.
        Catalog = cfg.CatalogGuid->GetAsGUID();
        Program.RegisterCatalog(Catalog, 1, "store", Dir, "Test");
        Router = std::make_unique<TQoRouter>(Program);
        TQoRouter::SetGlobal(Router.get());
        // The notifier outlives the fixture, so messages of an earlier test would spoil the exact
        // count that the handler-error test makes.
        Win::HeadlessNotifier().Clear();
    }
    void TearDown() override { Router.reset(); }

    std::unique_ptr<TQoSession> Connect(bool events = true) {
        return Router->Connect(Catalog, "ClientMain", 0, events, 0);
    }

    std::string Dir;
    Rtl::TGUID Catalog;
    Win::TWinRegistry Machine, User;
    TQoConfiguration Program{Machine, User};
    std::unique_ptr<TQoRouter> Router;
};

TEST_F(RouterTest, UnknownCatalogIsRefused) {
    Rtl::TGUID other = Rtl::CreateGuid();
    try {
        Router->Connect(other, "ClientMain", 0, true, 0);
        FAIL();
    } catch (const EQoError& e) {
        EXPECT_EQ(e.Message(),
                  "Tavrin Organizer database is not configured for GUID=" + Rtl::GuidToString(other) + ".");
    }
    EXPECT_FALSE(Router->Server);
}

TEST_F(RouterTest, ConnectionsShareTheServerAndNumberTheirSessions) {
    auto first = Connect();
    TSrvServer* server = Router->Server.get();
    auto second = Connect();
    EXPECT_EQ(Router->Server.get(), server);
    EXPECT_EQ(second->SessionId.SessionNumber, first->SessionId.SessionNumber + 1);
    // Two of the server's own sessions and the two connections.
    EXPECT_EQ(server->SessionCount(), 4u);
    TSrvSessionId stale = first->SessionId;
    Router->Disconnect(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(server->SessionCount(), 3u);
    EXPECT_THROW(server->SessionOf(stale), EQoErrorInvalidSession);
    // The same session number with another creation value is refused, so the number alone does not
    // identify a session.
    TSrvSessionId forged = second->SessionId;
    forged.Created += 1;
    EXPECT_THROW(server->SessionOf(forged), EQoErrorInvalidSession);
    std::unique_ptr<TQoSession> none;
    Router->Disconnect(none);
}

TEST_F(RouterTest, DeliveryFollowsKindsFiltersAndOrder) {
    auto session = Connect();
    std::vector<std::string> seen;
    // Each recorder notes its letter and the event type, so a folder handler called for type 3
    // adds F3. who is captured by value because the outer lambda has returned by the time events
    // arrive.
    auto record = [&](const char* who) {
        return [&seen, who](TQoEvent& e) { seen.push_back(std::string(who) + std::to_string(e.EventType)); };
    };
    Router->Register(record("P"));
    Router->RegisterFolderEvents(record("F"));
    TQoEventRegistration* shortcuts = Router->RegisterShortcutEvents(record("S"));
    TrQoEid filter;
    MakeEid(2, 0, Catalog, filter, {1001});
    Router->SetRegistrationFilter(shortcuts, filter);

    TPostingTxn empty;
    empty.Run(session.get());
    EXPECT_TRUE(seen.empty());

    TPostingTxn txn;
    txn.FolderIds = {5};
    // Only the shortcut in folder 1001 passes the filter, which gives one S9 and nothing for 1002.
    // P gets just the markers 12 and 13, since Register does not subscribe to folder or shortcut
    // events.
    txn.Shortcuts = {{1001, 1}, {1002, 2}};
    txn.Run(session.get());
    // Newest registration first for every event; shortcuts only of the filtered folder.
    EXPECT_EQ(seen, (std::vector<std::string>{"S12", "F12", "P12", "F3", "S9", "S13", "F13", "P13"}));
}

TEST_F(RouterTest, HandlerErrorsNeitherStopDeliveryNorReachTheCallerAndAreReported) {
    auto session = Connect();
    int later = 0;
    Router->Register([&](TQoEvent&) { ++later; });
    // The system's own errors and standard ones alike.
    Router->Register([](TQoEvent& e) {
        if (e.EventType == QoEventFolderOrder) throw std::out_of_range("index past the end");
        throw EQoError("handler failed");
    });
    TPostingTxn txn;
    txn.Plain = {QoEventFolderOrder, QoEventBulkBegin};
    EXPECT_NO_THROW(txn.Run(session.get()));
    // Two posted events and two markers make four calls. The throwing handler was registered last
    // and so runs first each time, yet the older one still gets all four.
    EXPECT_EQ(later, 4);
    const auto& reported = Win::HeadlessNotifier().Messages();
    ASSERT_EQ(reported.size(), 4u);
    // Index 0 belongs to the begin marker, so the exception of the folder-order event is the
    // second report.
    EXPECT_NE(reported[1].Text.find("index past the end"), std::string::npos);
}

TEST_F(RouterTest, AHandlerMayUnregisterItselfWhileItRuns) {
    auto session = Connect();
    std::vector<std::string> seen;
    TQoEventRegistration* self = nullptr;
    // The handler's captured state is used after it unregistered.
    std::string name = "a handler whose name is longer than any short-string buffer";
    // self is captured by reference because Register returns the pointer only after the lambda has
    // been built; a copy would still be null.
    self = Router->Register([this, &self, &seen, name](TQoEvent&) {
        Router->Unregister(self);
        seen.push_back(name);
    });
    TPostingTxn txn;
    txn.Plain = {QoEventFolderOrder};
    txn.Run(session.get());
    EXPECT_EQ(seen, std::vector<std::string>{name});
}

TEST_F(RouterTest, EventsOfAHandlersTransactionComeAfterTheEndMarker) {
    auto session = Connect();
    std::vector<uint8_t> seen;
    Router->Register([&](TQoEvent& e) {
        seen.push_back(e.EventType);
        // The folder-order event posted below reaches this handler too, so posting again for every
        // event would never end.
        if (e.EventType != QoEventBulkBegin) return;
        // Its own dispatch returns at once; the running one delivers what it committed.
        TPostingTxn committed;
        committed.Plain = {QoEventFolderOrder};
        committed.Run(session.get());
        TPostingTxn aborted;
        aborted.Plain = {QoEventSummaryNames};
        aborted.Fail = true;
        EXPECT_THROW(aborted.Run(session.get()), EQoError);
    });
    TPostingTxn txn;
    txn.Plain = {QoEventBulkBegin, QoEventBulkEnd};
    txn.Run(session.get());
    // The folder-order event follows the end marker without a pair of its own, and the aborted
    // summary event does not appear at all.
    EXPECT_EQ(seen, (std::vector<uint8_t>{QoEventDeliveryBegin, QoEventBulkBegin, QoEventBulkEnd, QoEventDeliveryEnd,
                                          QoEventFolderOrder}));
    EXPECT_TRUE(session->EventQueue->Empty());
}

TEST_F(RouterTest, FailedTransactionsDropTheirEvents) {
    auto session = Connect();
    int delivered = 0;
    Router->Register([&](TQoEvent&) { ++delivered; });
    TPostingTxn failing;
    failing.Plain = {QoEventFolderOrder, QoEventBulkBegin, QoEventBulkEnd};
    failing.Fail = true;
    EXPECT_THROW(failing.Run(session.get()), EQoError);
    TPostingTxn nothing;
    nothing.Run(session.get());
    EXPECT_EQ(delivered, 0);

    // Without a record-manager transaction the events stay even when the body fails.
    TPostingTxn outside(false);
    outside.Plain = {QoEventFolderOrder};
    outside.Fail = true;
    EXPECT_THROW(outside.Run(session.get()), EQoError);
    Router->DispatchEvents(session.get());
    // The kept event and its two markers make three; the events of the failing transaction above
    // have not come back.
    EXPECT_EQ(delivered, 3);
}

TEST_F(RouterTest, StopEndsDeliveryAndLeavesTheRest) {
    auto session = Connect();
    int delivered = 0;
    Router->Register([&](TQoEvent& e) {
        ++delivered;
        if (e.EventType == QoEventFolderOrder) Router->Stop();
    });
    TPostingTxn txn;
    txn.Plain = {QoEventFolderOrder, QoEventBulkBegin};
    txn.Run(session.get());
    EXPECT_EQ(delivered, 2);
    // Four deliveries were due. The stop during the second leaves the other two in the queue.
    EXPECT_EQ(session->EventQueue->Count(), 2u);
}

TEST_F(RouterTest, DisabledQueuesPostNothing) {
    auto session = Connect(false);
    int delivered = 0;
    Router->Register([&](TQoEvent&) { ++delivered; });
    TPostingTxn txn;
    txn.Plain = {QoEventFolderOrder};
    txn.Run(session.get());
    EXPECT_EQ(delivered, 0);
}

}  // namespace
