// Synchronisation runs through the main window over the in-memory store driver: the new catalog's
// first run at start-up, later runs from the dialog launcher, the sync log kept over two runs,
// cancel while the run waits for the word index and during the folder walk, and a run with errors.
// On the sample profile's store: mail that another process delivers while a run goes on.

#include "DlgSync.h"

#include "CltMapiEvents.h"
#include "CltSources.h"
#include "CltSyncThread.h"
#include "DlgMain.h"
#include "DlgSyncStatus.h"
#include "DlgWrapper.h"
#include "JubGlobal.h"
#include "JubLog.h"
#include "JubMessageDialog.h"
#include "QoConfiguration.h"
#include "JubTreeView.h"
#include "QoGlobal.h"
#include "QoLogViewer.h"
#include "SeIndexEngine.h"
#include "WinNotifier.h"
#include "WinRegistry.h"
#include "WinSync.h"

#include "MainWindowStart.h"
#include "MapiEventsFixture.h"
#include "MapiNotify.h"
#include "MdoFixtureDriver.h"
#include "RtlException.h"
#include "RtlFiles.h"
#include "SampleProfile.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace {

int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class DlgSyncTest : public testing::Test {
protected:
    void SetUp() override {
        // Fresh settings and data each test: no catalog is registered yet.
        setenv("XDG_DATA_HOME", TestSupport::MakeTempDir("data").c_str(), 1);
        const std::string registry = TestSupport::MakeTempDir("registry");
        for (Win::TRegRoot root : {Win::HKEY_CLASSES_ROOT, Win::HKEY_CURRENT_USER, Win::HKEY_LOCAL_MACHINE})
            Win::SetRegistry(root, std::make_unique<Win::TWinRegistry>(registry + Win::RegRootName(root) + ".reg"));
        // The catalog setup makes the catalog without showing its pages.
        setenv("PEL_CATALOG_SETUP", "defaults", 1);
        JubGlobalInitialize();
        QoGlobalInitialize();
        Win::HeadlessNotifier().Clear();
        PreviousForm = ExecuteMessageForm;
        ExecuteMessageForm = [](TMessageForm& form) {
            std::string text;
            for (QLabel* label : form.findChildren<QLabel*>()) text += label->text().toStdString();
            Messages().push_back(text);
            return mrOk;
        };
        Messages().clear();
        Acted = false;
        DuringRun = {};
        TCltSources::SetDriverOpener([this](uint8_t, const std::string&, uint8_t) {
            auto driver = std::make_unique<MdoFixture::TFixtureDriver>("Sample");
            // Made in this order, the entry ids stay those of the last store with one more message.
            driver->AddMessage("Inbox/Projects").Subject = "Plan";
            for (int i = 0; i < InboxMessages; ++i) driver->AddMessage("Inbox").Subject = "In " + std::to_string(i);
            if (FailRow)
                driver->FailOn("SummaryGetMessage", [] { throw Rtl::Exception("The message cannot be read"); });
            driver->Logon("Sample", false, false);
            return std::unique_ptr<TMdoDriver>(std::move(driver));
        });
        // Each run's summary is closed as the user would, once the run has shown it.
        TFormSync::OnProgressDialog = [this](TFormSyncStatus& progress) {
            QObject::connect(&progress, &TFormSyncStatus::RunEnded, &progress, [this, &progress] {
                EndCaption = progress.windowTitle().toStdString();
                progress.accept();
            });
            if (DuringRun) DuringRun(progress);
        };
    }
    void TearDown() override {
        TFormSync::OnProgressDialog = {};
        TCltSources::SetDriverOpener({});
        ExecuteMessageForm = PreviousForm;
        QoGlobalFinalize();
        JubGlobalFinalize();
        unsetenv("PEL_CATALOG_SETUP");
    }
    static std::vector<std::string>& Messages() {
        static std::vector<std::string> messages;
        return messages;
    }

    // A new catalog is made and synchronised before the start-up completes.
    static bool Start(TPelmaraOL& window) { return StartMainWindow(window); }
    static std::string Catalog(const std::string& name) {
        return Rtl::ExtractFilePath(Configuration->GetSyncLogName()) + name;
    }
    static std::string Log() { return Rtl::ReadFileText(Catalog("Synchronize.log")); }
    static std::string FirstLine(const std::string& name) { return Rtl::ReadFileLines(Catalog(name)).at(0); }
    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    static int LastStatus() {
        Configuration->SyncLastStatus->Reset();
        return Configuration->SyncLastStatus->GetAsInteger();
    }

    // Installs a progress hook on the worker: the first report that meets the condition blocks
    // the worker until the GUI thread has acted on the progress dialog.
    void ActWhen(std::function<bool(TCltSyncContext&)> condition, std::function<void(TFormSyncStatus&)> action) {
        DuringRun = [this, condition, action](TFormSyncStatus& progress) {
            TCltSyncContext& context = *progress.Context();
            auto shown = context.OnProgress;
            context.OnProgress = [this, shown, condition, action, &progress](TCltSyncContext& c, bool force) {
                shown(c, force);
                if (Acted || !condition(c)) return;
                Acted = true;
                std::promise<void> done;
                QMetaObject::invokeMethod(
                    &progress,
                    [&] {
                        action(progress);
                        done.set_value();
                    },
                    Qt::QueuedConnection);
                done.get_future().wait();
            };
        };
    }

    int (*PreviousForm)(TMessageForm&) = nullptr;
    int InboxMessages = 2;
    bool FailRow = false;
    std::atomic<bool> Acted{false};
    std::function<void(TFormSyncStatus&)> DuringRun;
    std::string EndCaption;
};

TEST_F(DlgSyncTest, TheFirstRunFillsTheCatalogAndTheLogKeepsThePreviousRun) {
    TPelmaraOL window;
    ASSERT_TRUE(Start(window));
    EXPECT_EQ(EndCaption, "Synchronize Status");
    EXPECT_EQ(LastStatus(), ssSuccessful);
    std::string first = Log();
    EXPECT_TRUE(EndsWith(FirstLine("Synchronize.log"), ", Successful")) << first;
    EXPECT_NE(first.find("  3 messages added to catalog"), std::string::npos) << first;
    EXPECT_EQ(first.find("errors"), std::string::npos) << "no error line without errors";
    EXPECT_TRUE(Rtl::FileExists(Catalog("SBulk.dat")));
    EXPECT_FALSE(Rtl::FileExists(Catalog("Synchronize.OLD")));

    // A later run finds one new message; the first run's log becomes the backup.
    InboxMessages = 3;
    EXPECT_TRUE(TDlgWrapper::ShowSynchronize(&window, window.SessionMain(), TSyncPassMode::Full));
    std::string second = Log();
    EXPECT_NE(second.find("  1 messages added to catalog"), std::string::npos) << second;
    EXPECT_NE(second.find("  3 messages already organized"), std::string::npos) << second;
    EXPECT_EQ(Rtl::ReadFileText(Catalog("Synchronize.OLD")), first);
    Rtl::TStringList both;
    TJubLog::LoadLines(Catalog("Synchronize.log"), Catalog("Synchronize.OLD"), both);
    EXPECT_EQ(
        std::count_if(both.begin(), both.end(),
                      [](const std::string& line) { return line.find("Synchronize finished") != std::string::npos; }),
        2);

    // A log larger than the limit is moved to the backup as it is closed.
    Configuration->SyncMaximumLogSize->SetAsInteger(10);
    Configuration->SyncMaximumLogSize->Save();
    EXPECT_TRUE(TDlgWrapper::ShowSynchronize(&window, window.SessionMain(), TSyncPassMode::Quick));
    EXPECT_FALSE(Rtl::FileExists(Catalog("Synchronize.log")));
    std::string third = Rtl::ReadFileText(Catalog("Synchronize.OLD"));
    EXPECT_NE(third.find("  4 messages already organized"), std::string::npos) << third;
    window.close();
}

// With PEL_CATALOG_SETUP=defaults nobody is there to close the first run's summary: it closes
// itself.
TEST_F(DlgSyncTest, AnUnattendedFirstRunDoesNotWaitAtItsSummary) {
    TFormSync::OnProgressDialog = {};
    bool waited = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* summary = qobject_cast<TFormSyncStatus*>(QApplication::activeModalWidget());
        if (summary && !summary->Running()) {
            waited = true;
            summary->accept();
        }
    });
    watch.start(100);
    TPelmaraOL window;
    ASSERT_TRUE(Start(window));
    EXPECT_FALSE(waited) << "the summary waited for its OK";
    EXPECT_EQ(LastStatus(), ssSuccessful);
    window.close();
}

TEST_F(DlgSyncTest, TheDialogShowsEveryFolderItSyncsAndACleanRunsLogShowsItsTotals) {
    TPelmaraOL window;
    ASSERT_TRUE(Start(window));
    {
        TFormSync dialog(&window);
        dialog.Setup(window.SessionMain());
        std::vector<TJubTreeViewNode*> nodes = dialog.Tree->Items().AllNodes();
        ASSERT_GT(nodes.size(), 1u);
        for (TJubTreeViewNode* node : nodes) EXPECT_TRUE(node->Checked()) << node->Text();
    }
    // Show Log on the summary of a run without errors or warnings.
    std::vector<std::string> shown;
    DuringRun = [&shown](TFormSyncStatus& progress) {
        QObject::connect(&progress, &TFormSyncStatus::RunEnded, &progress, [&shown, &progress] {
            QTimer::singleShot(0, [&shown] {
                auto* viewer = dynamic_cast<TFormQoLogViewer*>(QApplication::activeModalWidget());
                if (!viewer) return;
                for (TJubTreeViewNode* node : viewer->Tree().Items().AllNodes()) shown.push_back(node->Text());
                viewer->reject();
            });
            progress.ShowLog();
        });
    };
    EXPECT_TRUE(TDlgWrapper::ShowSynchronize(&window, window.SessionMain(), TSyncPassMode::Full));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string& line) {
        return line.find("messages already organized") != std::string::npos;
    })) << testing::PrintToString(shown);
    window.close();
}

struct TCancelCase {
    const char* Name;
    bool HoldIndexMutex;
    std::function<bool(TCltSyncContext&)> When;
    // Closing the window during a run stops it instead.
    bool ByClosing;
};

TEST_F(DlgSyncTest, ACancelledRunEndsAsCancelledWithOneTotalsBlockAndNoBulkMarker) {
    const TCancelCase cases[] = {
        {"waiting for the word index", true, [](TCltSyncContext& c) { return c.Status == ssWaiting; }, false},
        {"in the folder walk", false, [](TCltSyncContext& c) { return c.Step == stOrganizing && c.FoldersDone >= 1; },
         true},
    };
    for (const TCancelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        bool closed = true;
        ActWhen(c.When, [&](TFormSyncStatus& progress) {
            if (c.ByClosing) closed = progress.close();
            else progress.StopSync();
        });
        std::unique_ptr<Win::TWinNamedMutex> index;
        if (c.HoldIndexMutex) {
            index = std::make_unique<Win::TWinNamedMutex>(TSeIndexEngine::MutexName);
            ASSERT_EQ(index->Wait(0), Win::TWaitResult::Signaled);
        }
        TPelmaraOL window;
        ASSERT_TRUE(Start(window));
        if (index) index->Release();
        EXPECT_TRUE(Acted);
        if (c.ByClosing) {
            EXPECT_FALSE(closed) << "the progress dialog stays while its run goes on";
        }
        EXPECT_EQ(LastStatus(), ssCancelled);
        std::string log = Log();
        EXPECT_TRUE(EndsWith(FirstLine("Synchronize.log"), ", Cancelled")) << log;
        EXPECT_EQ(CountOf(log, "Synchronize finished"), 1) << log;
        EXPECT_EQ(CountOf(log, "messages added to catalog"), 1) << log;
        EXPECT_FALSE(Rtl::FileExists(Catalog("SBulk.dat"))) << "a cancelled run leaves the bulk mail for the next";
        window.close();
    }
}

TEST_F(DlgSyncTest, ARunWithErrorsCompletesAndPointsToTheLog) {
    FailRow = true;
    TPelmaraOL window;
    ASSERT_TRUE(Start(window));
    EXPECT_EQ(LastStatus(), ssSuccessful);
    std::string log = Log();
    EXPECT_TRUE(EndsWith(FirstLine("Synchronize.log"), ", Completed - 3 errors")) << log;
    EXPECT_NE(log.find("*** Error = The message cannot be read"), std::string::npos) << log;
    EXPECT_NE(log.find("  3 errors"), std::string::npos) << log;
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "3 errors occurred during synchronizing. Click 'Show Log' to view the errors.");
    window.close();
}

TEST_F(DlgSyncTest, TheProgressThrottleDropsNoStepChangeAndNoForcedReport) {
    TCltSyncContext context;
    TFormSyncStatus progress;
    progress.SetContext(&context);
    context.Status = ssRunning;
    context.Step = stOrganizing;
    constexpr int32_t kRows = 100000;
    context.ProgressTotal = kRows;
    // Runs the reports on a worker while this thread refreshes, then waits at most a second for
    // the dialog to show the text.
    auto report = [&](std::function<void()> reports, const char* shown) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            reports();
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worker.join();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (progress.LabelProgressCount->text() != shown && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(progress.LabelProgressCount->text().toStdString(), shown);
    };
    // Every row reported, far faster than the dialog refreshes, then a new step without force: the
    // new step shows with the last row.
    report(
        [&] {
            for (int32_t row = 1; row <= kRows; ++row) {
                context.ProgressPosition = row;
                context.OnProgress(context, false);
            }
            context.Step = stCleanup;
            context.OnProgress(context, false);
        },
        "100000 of 100000");
    EXPECT_EQ(progress.LabelStepName->text().toStdString(), "Cleanup");
    // A forced report right after shows although nothing else changed.
    report(
        [&] {
            context.ProgressTotal = 4;
            context.ProgressPosition = 3;
            context.OnProgress(context, true);
        },
        "3 of 4");
    EXPECT_EQ(progress.ProgressBar->value(), 75);
}

// The MAPI driver on the sample profile, so the store notifications follow the store.
class DlgSyncStoreTest : public DlgSyncTest {
protected:
    void SetUp() override {
        DlgSyncTest::SetUp();
        TCltSources::SetDriverOpener({});
        SampleDir = SampleProfile::Make();
    }

    // Hands the main thread's work on until no store report waits and the catalog holds what the
    // store holds, folder by folder; empty then, else what differs at the deadline.
    static std::string CatalogFollows(TPelmaraOL& window) {
        TMdoDriver& driver = *window.Sources()->Items(0)->Driver;
        const TrQoEid source = window.Sources()->Items(0)->Source->SourceEid;
        const auto end = std::chrono::steady_clock::now() + kMapiChangeDeadline;
        QTimer tick;
        tick.start(10);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (MapiEventsQueued() == 0 && StoreContentsOf(driver) == CatalogContentsOf(window.SessionMain(), source))
                return {};
        }
        return "queued " + std::to_string(MapiEventsQueued()) + ";" +
               ContentsDiffer(StoreContentsOf(driver), CatalogContentsOf(window.SessionMain(), source));
    }

    std::string SampleDir;
};

TEST_F(DlgSyncStoreTest, MailDeliveredDuringARunIsCataloguedOnceAfterIt) {
    TPelmaraOL window;
    ASSERT_TRUE(Start(window));
    ASSERT_TRUE(MapiEventsRegistered());
    ASSERT_EQ(CatalogFollows(window), "") << "after the first run";
    // Delivered before the walk, the pass files the message and its report then finds it filed;
    // delivered after the walk, only the report files it.
    struct TDeliveryCase {
        const char* Name;
        std::function<bool(TCltSyncContext&)> When;
    };
    const TDeliveryCase cases[] = {
        {"before the folder walk", [](TCltSyncContext& c) { return c.Step == stOrganizing && c.FoldersDone == 0; }},
        {"after the folder walk",
         [](TCltSyncContext& c) {
             return c.Step == stOrganizing && c.ProgressTotal > 0 && c.ProgressPosition == c.ProgressTotal;
         }},
    };
    int delivered = 0;
    for (const TDeliveryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = "during" + std::to_string(++delivered);
        const std::string mail = WriteEml(SampleDir, name, "Delivered " + name);
        size_t queued = 0;
        Acted = false;
        ActWhen(c.When, [&](TFormSyncStatus&) {
            EXPECT_EQ(RunMailstore(SampleDir, {"deliver", SampleDir + "Sample.pst", mail}), "");
            EXPECT_TRUE(Mapi::TMapiNotifications::WaitForDelivery());
            queued = MapiEventsQueued();
        });
        EXPECT_TRUE(TDlgWrapper::ShowSynchronize(&window, window.SessionMain(), TSyncPassMode::Full));
        EXPECT_TRUE(Acted);
        EXPECT_GT(queued, 0u) << "the store's reports wait while the run goes on";
        EXPECT_EQ(LastStatus(), ssSuccessful);
        EXPECT_EQ(CatalogFollows(window), "");
    }
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Win::HeadlessNotifier().Messages().empty());
    window.close();
}

}  // namespace
