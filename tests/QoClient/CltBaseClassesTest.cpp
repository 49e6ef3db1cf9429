/*
 * Exercises the content and view base classes through two probes that write what is called on them
 * into string journals, so a test checks order by comparing a whole list. Requests go in through
 * RequestDisplay, and a deferred one comes out through the probe's Display once an event loop
 * runs. Activation, showing and hiding pass along LinkedContent from one probe to the next. The
 * shared timer is static, so its test also checks that nothing of it is left running.
 */
#include "CltBaseClasses.h"

#include "RtlException.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the operations of a content in one shared journal.
class TProbe : public TCltContent {
public:
    // The journal is held by reference, so it has to be declared before the probes that write to
    // it.
    TProbe(std::string name, std::vector<std::string>& journal) : FName(std::move(name)), FJournal(journal) {}

    // The data pointers are not owned and serve only for comparing addresses.
    std::vector<std::pair<TTxnData*, TCltDisplayMode>> Displays;
    std::function<void()> AfterDisplay;

    TTxnData* GetCurrentData() override { return nullptr; }
    void Display(TCltContent*, TTxnData* data, int32_t, TCltDisplayMode mode) override {
        Displays.emplace_back(data, mode);
        FJournal.push_back(FName + ".Display");
        // Runs last, so whoever is woken by it already finds the display recorded.
        if (AfterDisplay) AfterDisplay();
    }
    void Activate() override {
        // The entry is written before the base call moves on to the linked content, so the journal
        // reads from the outer content to the inner one.
        FJournal.push_back(FName + ".Activate");
        TCltContent::Activate();
    }
    void Deactivate() override {
        FJournal.push_back(FName + ".Deactivate");
        TCltContent::Deactivate();
    }
    void BindControls() override {}
    void Reload(TCltDisplayMode mode) override {
        FJournal.push_back(FName + ".Reload" + std::to_string(static_cast<int>(mode)));
    }

private:
    std::string FName;
    std::vector<std::string>& FJournal;
};

class TProbeView : public TCltView {
public:
    // Kept apart from the journal of the list, so the order between view and list reloads is not
    // compared.
    std::vector<std::string> Journal;
    TTxnData* GetCurrentData() override { return nullptr; }
    void Display(TCltContent*, TTxnData*, int32_t, TCltDisplayMode) override {}
    void BindControls() override {}
    void Reload(TCltDisplayMode mode) override {
        Journal.push_back("view.Reload" + std::to_string(static_cast<int>(mode)));
    }
};

// Runs the event loop until the probe displays or a generous limit passes.
void WaitForDisplay(TProbe& probe) {
    // The display must still be pending on entry; one that has already happened would leave the
    // loop to run its full limit. A timeout reports nothing here, so callers check what was
    // displayed.
    QEventLoop loop;
    probe.AfterDisplay = [&loop] { loop.quit(); };
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    // The callback refers to the local loop and must not outlive it.
    probe.AfterDisplay = nullptr;
}

TEST(CltContent, DeferredRequestsDisplayOnlyTheLastOnceWithModeZero) {
    std::vector<std::string> journal;
    TProbe list("list", journal);
    list.DisplayDelay = 30;
    TTxnDataFolder first, second;
    list.RequestDisplay(nullptr, &first, 1, TCltDisplayMode::Deferred);
    list.RequestDisplay(nullptr, &second, 1, TCltDisplayMode::Deferred);
    EXPECT_TRUE(list.Displays.empty()) << "a deferred request never displays at once";
    WaitForDisplay(list);
    ASSERT_EQ(list.Displays.size(), 1u);
    EXPECT_EQ(list.Displays[0].first, &second);
    // The request was made as Deferred, but the display that the delay leads to arrives as Normal.
    EXPECT_EQ(list.Displays[0].second, TCltDisplayMode::Normal);
    EXPECT_FALSE(list.DisplayPending());
}

TEST(CltContent, ImmediateRequestCancelsThePendingOne) {
    std::vector<std::string> journal;
    TProbe list("list", journal);
    list.DisplayDelay = 10;
    TTxnDataFolder deferred, now;
    list.RequestDisplay(nullptr, &deferred, 1, TCltDisplayMode::Deferred);
    // No event loop runs between this call and the checks, so the display has to happen inside the
    // call.
    list.RequestDisplay(nullptr, &now, 1, TCltDisplayMode::Forced);
    ASSERT_EQ(list.Displays.size(), 1u);
    EXPECT_EQ(list.Displays[0].first, &now);
    EXPECT_FALSE(list.DisplayPending());
    // A later deferred request still works after the cancel.
    list.RequestDisplay(nullptr, &deferred, 1, TCltDisplayMode::Deferred);
    WaitForDisplay(list);
    ASSERT_EQ(list.Displays.size(), 2u);
    EXPECT_EQ(list.Displays[1].first, &deferred);
}

TEST(CltContent, ChainActsOnTheLinkedContentFirstAndSetsTheCurrentReferences) {
    std::vector<std::string> journal;
    TProbe view("view", journal), list("list", journal), body("body", journal);
    TCltContent *currentView = nullptr, *currentList = nullptr, *currentBody = nullptr;
    // Each reference is the address of a pointer variable, into which activation writes the
    // content itself.
    view.CurrentReference = &currentView;
    list.CurrentReference = &currentList;
    body.CurrentReference = &currentBody;
    view.LinkedContent = &list;
    list.LinkedContent = &body;
    std::vector<std::string> fired;
    // The list gets no handler, which also covers activating a content whose OnActivate is empty.
    view.OnActivate = [&](TCltContent*) { fired.push_back("view"); };
    body.OnActivate = [&](TCltContent*) { fired.push_back("body"); };

    view.Activate();
    EXPECT_EQ(journal, (std::vector<std::string>{"view.Activate", "list.Activate", "body.Activate"}));
    // The reverse of the journal order: view enters first, but its handler waits until list and
    // body are done.
    EXPECT_EQ(fired, (std::vector<std::string>{"body", "view"})) << "each content fires when it is done";
    EXPECT_EQ(currentView, &view);
    EXPECT_EQ(currentList, &list);
    EXPECT_EQ(currentBody, &body);
    EXPECT_TRUE(view.Active && list.Active && body.Active);

    view.Show();
    EXPECT_TRUE(view.Visible && list.Visible && body.Visible);
    view.Hide();
    EXPECT_FALSE(view.Visible || list.Visible || body.Visible);
    view.Deactivate();
    EXPECT_FALSE(view.Active || list.Active || body.Active);
}

TEST(CltContent, SharedTimerHasOneOwnerAndStopsWhenItsOwnerIsFreed) {
    std::vector<std::string> journal;
    // Outlives the inner block, so the checks after it run while a content still exists.
    TProbe keeper("keeper", journal);
    {
        TProbe first("first", journal);
        TProbe second("second", journal);
        first.TakeSharedTimer();
        TCltContent::SharedTimer().start();
        EXPECT_EQ(TCltContent::SharedTimerOwner(), &first);
        second.TakeSharedTimer();
        EXPECT_EQ(TCltContent::SharedTimerOwner(), &second);
        EXPECT_FALSE(TCltContent::SharedTimer().isActive()) << "a new owner stops the old owner's ticks";
        // Started again under the second owner, so the stop seen after the block can only come
        // from freeing that owner. Locals die in reverse order, so second goes while first still
        // exists, and ownership does not fall back to first.
        TCltContent::SharedTimer().start();
    }
    EXPECT_EQ(TCltContent::SharedTimerOwner(), nullptr);
    EXPECT_FALSE(TCltContent::SharedTimer().isActive());
}

TEST(CltContent, FreeingAContentStopsItsPendingDisplay) {
    std::vector<std::string> journal;
    TProbe witness("witness", journal);
    witness.DisplayDelay = 40;
    TTxnDataFolder folder;
    {
        TProbe doomed("doomed", journal);
        doomed.DisplayDelay = 1;
        doomed.RequestDisplay(nullptr, &folder, 0, TCltDisplayMode::Deferred);
    }
    // The 40 ms wait is far longer than the freed probe's 1 ms, so a display left over from it
    // would reach the shared journal before the witness's own.
    witness.RequestDisplay(nullptr, &folder, 0, TCltDisplayMode::Deferred);
    WaitForDisplay(witness);
    EXPECT_EQ(journal, (std::vector<std::string>{"witness.Display"}));
}

TEST(CltView, NameAndPropertiesShown) {
    TProbeView view;
    view.ViewName = " &Hot ";
    // Outer spaces and the ampersand are both dropped from the name.
    EXPECT_EQ(view.GetName(), "Hot");
    std::vector<std::string> journal;
    TProbe list("list", journal);
    view.LinkedContent = &list;
    view.SetPropertiesShown(0);
    view.SetPropertiesShown(1);
    // Two calls, with 0 and then 1, leave a single reload in each journal, and it carries mode 0.
    EXPECT_EQ(journal, (std::vector<std::string>{"list.Reload0"}));
    EXPECT_EQ(view.Journal, (std::vector<std::string>{"view.Reload0"}));
    // Only 0 and 1 pass; 2 is refused with an assertion error.
    EXPECT_THROW(view.SetPropertiesShown(2), Rtl::EAssertionFailed);
}

}  // namespace
