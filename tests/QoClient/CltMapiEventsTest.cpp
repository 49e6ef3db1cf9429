// Store notifications applied to a catalog while the mailstore tool, in another process, changes
// the store the way a mail program would. After every change the catalog must hold what the store
// holds, folder by folder.

#include "CltMapiEvents.h"

#include "MapiEventsFixture.h"

#include "CltBaseClasses.h"
#include "JubGlobal.h"
#include "MapiFaults.h"
#include "MapiNotify.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "QoRunParameters.h"
#include "RtlFiles.h"
#include "TestSupport.h"
#include "WinFolders.h"
#include "TxnSync.h"
#include "WinNotifier.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// How long a change made by another process may take to reach the window: a delivery starts a
// program of its own, which on a loaded machine under the sanitizer takes seconds.
constexpr auto kPatience = 30s;

// Keeps the status texts in the order shown, so a test can check both their number and their
// wording.
class TRecordingPanel : public TCltStatusPanel {
public:
    void SetText(const std::string& text) override { Texts.push_back(text); }
    std::vector<std::string> Texts;
};

class CltMapiEventsTest : public testing::Test {
protected:
    // The message boxes are recorded in one notifier for the whole process, so it is cleared here;
    // boxes left by an earlier test would fail NoErrorShown and the exact box counts. The global
    // initialisation comes before the fixture that runs on top of it.
    void SetUp() override {
        JubGlobalInitialize();
        QoGlobalInitialize();
        Win::HeadlessNotifier().Clear();
        Events = std::make_unique<TMapiEventsFixture>(TestSupport::MakeTempDir("events"));
        Events->Start(&Panel);
    }
    // Events goes first, while the globals and the Panel it was started with still exist. The
    // faults are reset so that one armed by a test but not used up cannot strike the next.
    void TearDown() override {
        Events.reset();
        Mapi::TMapiFaults::Reset();
        QoGlobalFinalize();
        JubGlobalFinalize();
    }

    // An empty answer from the tool means success. ASSERT_EQ in a helper leaves only the helper,
    // so after a failed command the test itself goes on and its later checks still run.
    void Mailstore(const std::vector<std::string>& arguments) { ASSERT_EQ(Events->Mailstore(arguments), ""); }
    ::testing::AssertionResult CatalogFollows(std::chrono::milliseconds deadline = kMapiChangeDeadline) {
        std::string differs = Events->WaitForCatalog(deadline);
        if (differs.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << differs;
    }
    void NoErrorShown() {
        for (const Win::TRecordedMessage& box : Win::HeadlessNotifier().Messages()) ADD_FAILURE() << box.Text;
        EXPECT_TRUE(Panel.Texts.empty());
    }
    // Hands the main thread's work on until the panel shows that many texts.
    bool WaitForPanelTexts(size_t count) {
        // Panel texts arrive through this thread's event queue, so merely sleeping here would
        // never see one. The count is a lower bound: if the panel already shows enough texts, this
        // returns at once.
        for (auto end = std::chrono::steady_clock::now() + kPatience; Panel.Texts.size() < count;) {
            if (std::chrono::steady_clock::now() >= end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    std::unique_ptr<TMapiEventsFixture> Events;
    TRecordingPanel Panel;
};

}  // namespace

TEST_F(CltMapiEventsTest, TheCatalogFollowsEveryKindOfChangeFromAnotherProcess) {
    ASSERT_TRUE(CatalogFollows()) << "after the first pass";
    const std::string store = Events->StorePath;
    struct Step {
        const char* What;
        std::vector<std::string> Arguments;
    };
    // The order matters, since many steps start from what an earlier one left. The third message
    // arrives in the Inbox, moves to Projects and is copied back; the folder Lists is created in
    // the Inbox, filled, renamed to Mailing lists, then taken through Projects, Deleted Items and
    // the Inbox again before it is deleted. A step added in the middle must leave these paths
    // valid.
    const std::vector<Step> steps = {
        {"new mail", {"deliver", store, Events->Eml("third", "Third"), Events->Eml("fourth", "Fourth")}},
        {"a move", {"move", store, "Inbox", "Projects", "<third@example.org>"}},
        {"a copy", {"copy", store, "Projects", "Inbox", "<third@example.org>"}},
        {"a delete", {"delete", store, "Inbox", "<first@example.org>"}},
        {"a move to Deleted Items", {"move", store, "Inbox", "Deleted Items", "<second@example.org>"}},
        {"a folder created", {"folder", "create", store, "Inbox/Lists"}},
        {"mail into it", {"deliver", store, Events->Eml("list", "List mail"), "--folder", "Inbox/Lists"}},
        {"a folder renamed", {"folder", "rename", store, "Inbox/Lists", "Mailing lists"}},
        {"a folder moved", {"folder", "move", store, "Inbox/Mailing lists", "Projects"}},
        {"a folder moved to Deleted Items", {"folder", "move", store, "Projects/Mailing lists", "Deleted Items"}},
        {"a folder moved back", {"folder", "move", store, "Deleted Items/Mailing lists", "Inbox"}},
        {"a folder deleted", {"folder", "delete", store, "Inbox/Mailing lists"}},
        {"mail in the calendar", {"deliver", store, Events->Eml("meeting", "Meeting"), "--folder", "Calendar"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        Mailstore(step.Arguments);
        EXPECT_TRUE(CatalogFollows());
    }
    NoErrorShown();
}

TEST_F(CltMapiEventsTest, AStormOfAThousandChangesLeavesTheCatalogAsTheStore) {
    const std::string mbox = Events->Dir + "storm.mbox";
    FILE* out = std::fopen(mbox.c_str(), "w");
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 1000; ++i)
        std::fprintf(out,
                     "From anna@example.org Tue May 14 09:00:00 2024\nFrom: Anna <anna@example.org>\n"
                     "To: sam@example.org\nSubject: Storm %d\nMessage-ID: <storm%d@example.org>\n\nRain %d.\n\n",
                     i, i, i);
    std::fclose(out);
    Mailstore({"deliver", Events->StorePath, mbox});
    EXPECT_TRUE(CatalogFollows(60s));
    // The 1000 new messages join the two the Inbox starts with, first and second.
    EXPECT_EQ(Events->CatalogContents()["/Inbox"].size(), 1002u);
    NoErrorShown();
}

TEST_F(CltMapiEventsTest, ChangesQueuedWhileTheThreadIsBusyAreHandledAndRepeatsCollapse) {
    // The thread is held inside the first notification of a message while more arrive for it.
    std::mutex holdLock;
    std::condition_variable holdChanged;
    bool holding = false, release = false;
    TMapiEvent first;
    // The watcher runs on the notification thread and blocks it there. Only the first message
    // event is stopped: holding stays true afterwards, so later ones pass straight through. The
    // event is copied to first so that its ids and context can be reused for the reports made
    // below.
    Events->SetWatcher([&](const TMapiEvent& event, bool done) {
        if (done || event.ObjectKind != mokMessage) return;
        std::unique_lock lock(holdLock);
        if (holding || release) return;
        first = event;
        holding = true;
        holdChanged.notify_all();
        holdChanged.wait(lock, [&] { return release; });
    });
    Mailstore({"deliver", Events->StorePath, Events->Eml("held", "Held")});
    // A plain wait for holding could last forever, because the thread may itself be waiting for
    // this one to take its change events. So the loop alternates between pumping events and
    // waiting 2 ms, and the lock is taken only after the pumping.
    for (const auto end = std::chrono::steady_clock::now() + kPatience;;) {
        // The thread may first hand other notifications' change events to this thread.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::unique_lock lock(holdLock);
        if (holdChanged.wait_for(lock, 2ms, [&] { return holding; })) break;
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "no change of the message arrived";
    }
    // The held notification is not counted as handled yet, so it will be at index before, the
    // change at before + 1 and the deletion at before + 2.
    const size_t before = Events->Handled().size();
    auto report = [&](int32_t kind) {
        const uint8_t* id = reinterpret_cast<const uint8_t*>(first.EntryId.data());
        const uint8_t* parent = reinterpret_cast<const uint8_t*>(first.ParentEntryId.data());
        MapiEventCallback(nullptr, first.Context, kind, mokMessage, uint32_t(first.EntryId.size()), &id,
                          uint32_t(first.ParentEntryId.size()), &parent, 0, nullptr, 0, nullptr);
    };
    for (int i = 0; i < 10; ++i) report(mekModified);
    report(mekDeleted);
    // Unknown kinds never reach the queue.
    const uint8_t* none = nullptr;
    MapiEventCallback(nullptr, first.Context, 0, mokMessage, 0, &none, 0, &none, 0, nullptr, 0, nullptr);
    MapiEventCallback(nullptr, first.Context, mekCreated, 3, 0, &none, 0, &none, 0, nullptr, 0, nullptr);
    // The held one, one change (the ten and the store's own new-mail report repeat each other
    // while they wait), and the deletion.
    ASSERT_TRUE(Mapi::TMapiNotifications::WaitForDelivery());
    EXPECT_EQ(MapiEventsQueued(), 3u);
    {
        std::lock_guard lock(holdLock);
        release = true;
        holdChanged.notify_all();
    }
    ASSERT_TRUE(Events->WaitForHandled(before + 3, 10s));
    const std::vector<TMapiEvent> handled = Events->Handled();
    ASSERT_EQ(handled.size(), before + 3);
    EXPECT_EQ(handled[before + 1].EntryId, first.EntryId);
    // Which report was kept is left open, since the store's own new-mail report may have been
    // waiting before the ten changes.
    EXPECT_NE(handled[before + 1].EventKind, mekDeleted);
    EXPECT_EQ(handled[before + 2].EventKind, mekDeleted);
    // The catalog drops the message although the store still has it: its deletion was reported here.
    TTxnSyncFindMessage find;
    find.SourceEid = Events->SourceEid;
    find.EntryId = first.EntryId;
    find.PassMode = TSyncPassMode::StoreEvent;
    find.UseEntryId = true;
    // MAPI allows one object to have entry ids with different bytes, so the search compares them
    // through the driver instead of byte by byte.
    find.CompareEntryIds = [this](const std::string& s, const std::string& a, const std::string& b) {
        return Events->Driver->CompareEntryIds(s, a, b);
    };
    Events->Router->Execute(Events->SessionMain.get(), find, true);
    EXPECT_EQ(find.Reference, nullptr);
    NoErrorShown();
}

TEST_F(CltMapiEventsTest, ABurstOfChangesToOneMessageEndsInItsLastState) {
    // Repeated reports of a change collapse while one waits; the one kept reads the message as it
    // is then, so the last change is never lost.
    const std::string store = Events->StorePath;
    // There is no waiting between the commands, so that reports can pile up. The list ends with
    // read, which is the state expected for both messages.
    for (const char* mark : {"read", "unread", "read", "unread", "read", "unread", "read"})
        Mailstore({mark, store, "Inbox", "<first@example.org>", "<second@example.org>"});
    EXPECT_TRUE(CatalogFollows()) << "both read";
    for (const char* mark : {"unread", "read", "unread"}) Mailstore({mark, store, "Inbox", "<second@example.org>"});
    EXPECT_TRUE(CatalogFollows()) << "the second unread";
    NoErrorShown();
}

TEST_F(CltMapiEventsTest, NotificationsQueuedDuringASynchronisationRunAreProcessedAfterResume) {
    Mailstore({"deliver", Events->StorePath, Events->Eml("early", "Early")});
    SuspendMapiEvents();
    Mailstore({"deliver", Events->StorePath, Events->Eml("during", "During")});
    // Without this wait the count below could be taken before the report has reached the queue.
    ASSERT_TRUE(Mapi::TMapiNotifications::WaitForDelivery());
    EXPECT_GT(MapiEventsQueued(), 0u);
    // Here a difference is expected and the whole deadline is spent waiting, so it is kept short.
    EXPECT_FALSE(CatalogFollows(100ms));
    ResumeMapiEvents();
    EXPECT_TRUE(CatalogFollows());
}

TEST_F(CltMapiEventsTest, AFailingNotificationIsReportedOnceAndTheNextOnesGoOn) {
    // The fault is armed before the delivery, so that it hits when the notification is handled and
    // the message is opened.
    Mapi::TMapiFaults::FailNext("IMsgStore::OpenEntry", Mapi::MAPI_E_CALL_FAILED);
    Mailstore({"deliver", Events->StorePath, Events->Eml("lost", "Lost")});
    ASSERT_TRUE(WaitForPanelTexts(1));
    EXPECT_EQ(Panel.Texts[0], "\x01Synchronization error. Click Sync on toolbar to re-sync.");
    std::vector<Win::TRecordedMessage> boxes = Win::HeadlessNotifier().Messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text.find("may no longer be synchronized with Outlook"), std::string::npos) << boxes[0].Text;

    // A second failure only shows the status text; later changes are applied.
    Mapi::TMapiFaults::FailNext("IMsgStore::OpenEntry", Mapi::MAPI_E_CALL_FAILED);
    Mailstore({"deliver", Events->StorePath, Events->Eml("lost2", "Lost too")});
    ASSERT_TRUE(WaitForPanelTexts(2));
    EXPECT_EQ(Win::HeadlessNotifier().Messages().size(), 1u);
    // The two messages whose handling failed are removed, so the last comparison does not depend
    // on whether the catalog took them in.
    Mailstore({"delete", Events->StorePath, "Inbox", "<lost@example.org>", "<lost2@example.org>"});
    EXPECT_TRUE(CatalogFollows());
}

TEST_F(CltMapiEventsTest, RepeatsCollapseUnlessEveryNotificationIsAskedFor) {
    // Nothing is started while processing is off, so every queued notification counts.
    const std::string id = "message-id", parent = "folder-id";
    const uint8_t* idBytes = reinterpret_cast<const uint8_t*>(id.data());
    const uint8_t* parentBytes = reinterpret_cast<const uint8_t*>(parent.data());
    auto report = [&](int32_t object, int32_t kind) {
        MapiEventCallback(nullptr, nullptr, kind, object, uint32_t(id.size()), &idBytes, uint32_t(parent.size()),
                          &parentBytes, 0, nullptr, 0, nullptr);
    };
    // Kinds are reported in the given order for the same ids. For a message, new mail, created and
    // modified count as one change, so the first case queues 1. Deletions, moves and copies are
    // kept each time: a change and two deletions give 3, two moves and two copies give 4. For a
    // folder only the modifications collapse, so two of them and two creations give 3. With the
    // option nothing collapses and all 4 stay.
    struct Case {
        const char* Option;
        int32_t Object;
        std::vector<int32_t> Kinds;
        size_t Queued;
    } cases[] = {
        {"", mokMessage, {mekNewMail, mekCreated, mekModified, mekModified}, 1},
        {"", mokMessage, {mekModified, mekDeleted, mekDeleted}, 3},
        {"", mokMessage, {mekMoved, mekMoved, mekCopied, mekCopied}, 4},
        {"", mokFolder, {mekModified, mekModified, mekCreated, mekCreated}, 3},
        {"-tallmapievents", mokMessage, {mekNewMail, mekCreated, mekModified, mekModified}, 4},
    };
    TQoRunParameters* saved = RunParameters;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Option);
        // parameters lives only for this pass, so RunParameters must point back to saved before
        // the pass ends.
        TQoRunParameters parameters("", {c.Option});
        RunParameters = &parameters;
        // The expected counts are absolute, so each case relies on the queue being empty here;
        // suspending before and after the reports keeps the cases apart.
        SuspendMapiEvents();
        for (int32_t kind : c.Kinds) report(c.Object, kind);
        EXPECT_EQ(MapiEventsQueued(), c.Queued);
        SuspendMapiEvents();
        RunParameters = saved;
    }
}

TEST_F(CltMapiEventsTest, TheTraceGoesToTheStateFolder) {
    TQoRunParameters* saved = RunParameters;
    TQoRunParameters parameters("", {"-tmapievents"});
    RunParameters = &parameters;
    Mailstore({"deliver", Events->StorePath, Events->Eml("traced", "Traced")});
    // Handling must be finished before the options are put back, because the trace option is in
    // force only while RunParameters points to these.
    EXPECT_TRUE(CatalogFollows());
    RunParameters = saved;
    const std::string trace = Rtl::ReadFileText(Win::StateFolder() + "MapiEvents.txt");
    for (const char* line : {"   -----------------\r\n", "   MAPI Event: Message Created\r\n",
                             "   EntryId: ", "   ParentEntryId: ", "   --> HandleSyncMessage: Traced\r\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << " in\n" << trace;
}
