// Start-up to a shown list on a catalog made as the program makes one: the sync benchmark's
// generated store (PEL_BENCH_MESSAGES messages, 100,000 by default) synchronised into a fresh
// catalog, which is then closed. Timed: the catalog server's start-up on the first connection,
// the My Folders view loading its tree, the Inbox selected and its list shown and painted. Then
// the Inbox list is scrolled from top to bottom a page at a time, as in the list benchmark, and
// End is pressed in it from its first row (that call's time and the memory it adds).
//
// The whole main window: the generated mail in a store file of a MAPI profile, the program's own
// first start makes the catalog and synchronises it (not timed), the word index is drained and
// the Inbox left selected in My Folders. Timed: a later start, from making the window until the
// first view's list and the preview are shown and painted, then the Inbox list of My Folders
// shown and painted; then the window's Inbox list scrolled from top to bottom.
//
// With --maildir DIR on the command line both use one's own mail instead of the generated store:
// DIR (a Maildir, or a folder of Maildirs) imported into a store file with mailstore; the first
// catalog is then synchronised from it by the client's pass through the MAPI driver.

#include "AppFolderTypes.h"
#include "CltBaseClasses.h"
#include "CltCatalogSummaryReader.h"
#include "CltListSummary.h"
#include "CltViewFolder.h"
#include "DbStartup.h"
#include "DlgMain.h"
#include "DlgSync.h"
#include "DlgSyncStatus.h"
#include "JubGlobal.h"
#include "JubHeader.h"
#include "JubMessageDialog.h"
#include "JubTreeView.h"
#include "JubVirtualListBox.h"
#include "ListEndFigures.h"
#include "QoConfiguration.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "SrvConfiguration.h"
#include "RtlFiles.h"
#include "SrvServer.h"
#include "StorePass.h"
#include "SyncStoreFile.h"
#include "SyncStoreGenerator.h"
#include "TxnSystem.h"
#include "WinRegistry.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

int GeneratedCount() {
    const char* text = std::getenv("PEL_BENCH_MESSAGES");
    return text ? std::max(1, std::atoi(text)) : 100000;
}

// The Maildir that --maildir names on the command line, or "" (the benchmark library hands the
// arguments it does not know to no one).
std::string MaildirArgument() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\0', start), text.size());
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--maildir") return arguments[i + 1];
    return {};
}

std::string Mailstore() { return Rtl::ExtractFilePath(Rtl::ProgramFileName()) + "mailstore"; }

// The synchronised catalog's directory and identity; made once, closed after the pass.
class TSyncedCatalog {
public:
    TSyncedCatalog() {
        JubGlobalInitialize();
        Root =
            (std::filesystem::temp_directory_path() / ("pel-startup-bench-" + std::to_string(getpid()))).string() + "/";
        Dir = Root;
        std::filesystem::create_directories(Dir);
        if (const std::string maildir = MaildirArgument(); !maildir.empty()) SyncMaildir(maildir);
        else SyncGenerated();
        TSrvConfiguration cfg(Dir);
        Catalog = cfg.CatalogGuid->GetAsGUID();
        Program.RegisterCatalog(Catalog, 1, "store", Dir, "Bench");
    }
    ~TSyncedCatalog() {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }

    // The folder of the run, and the catalog's in it.
    std::string Root, Dir;
    Rtl::TGUID Catalog;
    int Messages = 0;
    Win::TWinRegistry Machine, User;
    TQoConfiguration Program{Machine, User};

private:
    // The store file of the mail, its profile and registry beside the catalog.
    void SyncMaildir(const std::string& maildir) {
        setenv("PEL_MAPI_PROFILES", (Dir + "Profiles.ini").c_str(), 1);
        setenv("PEL_REGISTRY_DIR", (Dir + "registry").c_str(), 1);
        int files = 0;
        ImportMaildir(Mailstore(), Root, maildir, files);
        Dir = Root + "catalog/";
        std::filesystem::create_directories(Dir);
        TStoreCatalog store(Dir);
        Messages = store.Sync().Added;
    }

    void SyncGenerated() {
        MdoFixture::TFixtureDriver driver("Bench");
        Generate(GeneratedCount(), [&](const TBenchMessage& b) { AddToFixture(driver, b); });
        driver.SourceName = "Generated Store";
        driver.Logon("Bench", false, false);
        {
            TSrvServer server(Dir, DbStartupNormal, 0);
            TTxnSystemConnect connect;
            connect.Name = "ClientMain";
            TSrvSessionId id = server.OpenSession(connect);
            SyncTest::TStorePass pass(server, id, driver);
            Messages = pass.Run().Written;
        }
    }
};

TSyncedCatalog& SyncedCatalog() {
    static TSyncedCatalog catalog;
    return catalog;
}

// The running client's part: router and session, the My Folders view with its list in a window
// of 40 list rows.
class TClient {
public:
    TClient() {
        TSyncedCatalog& catalog = SyncedCatalog();
        Router = std::make_unique<TQoRouter>(catalog.Program);
        TQoRouter::SetGlobal(Router.get());
        Session = Router->Connect(catalog.Catalog, "ClientMain", 0, true, 0);
        Window.resize(1000, 20 + 17 * 40);
        Tree.setParent(&Window);
        Tree.setGeometry(0, 0, 250, 20 + 17 * 40);
        Pane.setParent(&Window);
        Pane.setGeometry(250, 0, 750, 20 + 17 * 40);
        List.ParentControl = &Pane;
        List.Session = Session.get();
        List.Reader = &Reader;
        View = std::make_unique<TCltViewFolder>();
        View->Catalog = catalog.Catalog;
        View->Session = Session.get();
        View->ViewName = "&My Folders";
        View->ViewKind = vkMyFolders;
        View->ParentControl = &Tree;
        View->SummaryReader = &Reader;
        View->LinkedContent = &List;
        TCltViewFolderSpec spec;
        spec.RootKind = ftIpmSubtree;
        View->SetSpec(spec);
        List.BindControls();
        List.Panel()->setGeometry(0, 0, 750, 20 + 17 * 40);
        View->BindControls();
        View->Tree()->setGeometry(0, 0, 250, 20 + 17 * 40);
        Window.show();
        View->Show();
        View->Activate();
        List.Activate();
    }
    ~TClient() {
        View->LinkedContent = nullptr;
        View.reset();
        Router->Disconnect(Session);
        TQoRouter::SetGlobal(nullptr);
    }

    // Selects the store's Inbox and shows its list now (the view's delay left out).
    void ShowInbox() {
        for (TJubTreeViewNode* node : View->Tree()->Items().AllNodes())
            if (TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node); folder && folder->FolderType == ftSyncInbox) {
                View->Tree()->SetSelected(node);
                break;
            }
        View->Reload(TCltDisplayMode::Forced);
        List.ListBox()->Viewport()->repaint();
    }

    std::unique_ptr<TQoRouter> Router;
    std::unique_ptr<TQoSession> Session;
    QWidget Window, Tree, Pane;
    TCltCatalogSummaryReader Reader;
    TCltListSummary List;
    std::unique_ptr<TCltViewFolder> View;
};

void BM_StartupToShownList(benchmark::State& state) {
    SyncedCatalog();
    int rows = 0;
    for (auto _ : state) {
        // Closing the catalog again is not part of the start-up.
        auto start = std::chrono::steady_clock::now();
        TClient client;
        client.ShowInbox();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        rows = client.List.Table()->Total();
    }
    state.counters["catalog_messages"] = SyncedCatalog().Messages;
    state.counters["inbox_rows"] = rows;
}
BENCHMARK(BM_StartupToShownList)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Page timings of a list scrolled from its top to its bottom, each page painted.
struct TScrollFigures {
    int64_t Pages = 0;
    double Worst = 0, First = 0, Total = 0;

    void Scroll(TCltListSummary& list) {
        TJubVirtualListModel& model = list.ListBox()->Model();
        model.SetItemIndex(0);
        QImage canvas(list.ListBox()->Viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        while (true) {
            auto start = std::chrono::steady_clock::now();
            QPainter painter(&canvas);
            list.ListBox()->Viewport()->render(&painter);
            painter.end();
            ++Pages;
            int top = model.TopIndex();
            model.PageScroll(1);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            Total += ms;
            if (Pages == 1) First = ms;
            else Worst = std::max(Worst, ms);
            if (model.TopIndex() == top) break;
        }
    }
    void Report(benchmark::State& state) const {
        state.counters["pages"] = static_cast<double>(Pages);
        state.counters["mean_page_ms"] = Total / static_cast<double>(std::max<int64_t>(Pages, 1));
        state.counters["first_page_ms"] = First;
        state.counters["worst_later_page_ms"] = Worst;
    }
};

void BM_ScrollInboxTopToBottom(benchmark::State& state) {
    SyncedCatalog();
    TScrollFigures figures;
    for (auto _ : state) {
        TClient client;
        client.ShowInbox();
        figures.Scroll(client.List);
    }
    figures.Report(state);
}
BENCHMARK(BM_ScrollInboxTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(1);

// The Inbox listed in its own order descending (newest first by date), then End.
void BM_InboxEnd(benchmark::State& state) {
    SyncedCatalog();
    ListEnd::TFigures figures;
    for (auto _ : state) {
        TClient client;
        client.ShowInbox();
        TTxnDataFolder folder;
        folder.Assign(*client.List.Table()->Folder());
        folder.SortDirection = 1;
        client.List.Display(nullptr, &folder, 1, TCltDisplayMode::Forced);
        figures.PressEnd(client.List);
    }
    figures.Report(state);
}
BENCHMARK(BM_InboxEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The whole main window

// Runs the loop until the window's start-up completed or it closed.
bool RunUntilStarted(TPelmaraOL& window) {
    QEventLoop loop;
    QObject::connect(&window, &TPelmaraOL::StartupCompleted, &loop, &QEventLoop::quit);
    QObject::connect(&window, &TPelmaraOL::Closed, &loop, &QEventLoop::quit);
    window.resize(1000, 740);
    window.show();
    loop.exec();
    return window.StartupDone();
}

void WaitForDisplay(TCltContent* content) {
    while (content && content->DisplayPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The active view's list and the preview once their deferred displays ran, the window painted.
void PaintShown(TPelmaraOL& window) {
    TCltViewFolder* view = window.ActiveView();
    WaitForDisplay(view);
    WaitForDisplay(view ? view->List() : nullptr);
    WaitForDisplay(window.Body());
    window.repaint();
}

// My Folders made the active view, as a click into its tree does, with its saved selection.
TCltViewFolder* ShowMyFolders(TPelmaraOL& window) {
    TCltViewFolder* view = window.ViewOfKind(vkMyFolders);
    view->Show();
    view->Activate();
    PaintShown(window);
    return view;
}

// A box of the run (a synchronisation's errors) is answered, its text shown: the run goes on.
int AnswerMessageForm(TMessageForm& form) {
    for (QLabel* label : form.findChildren<QLabel*>())
        std::fprintf(stderr, "message: %s\n", label->text().toStdString().c_str());
    return mrOk;
}

// A user of the generated store: own folders and settings, the store file as the default profile's
// store, the catalog made and synchronised by the program's first start.
class TMainWindowUser {
public:
    TMainWindowUser() {
        Dir = (std::filesystem::temp_directory_path() / ("pel-mainwindow-bench-" + std::to_string(getpid()))).string() +
              "/";
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            std::filesystem::create_directories(Dir + folder);
            setenv(folder, (Dir + folder).c_str(), 1);
        }
        setenv("PEL_MAPI_PROFILES", (Dir + "Profiles.ini").c_str(), 1);
        unsetenv("PEL_REGISTRY_DIR");
        for (Win::TRegRoot root : {Win::HKEY_CLASSES_ROOT, Win::HKEY_CURRENT_USER, Win::HKEY_LOCAL_MACHINE})
            Win::SetRegistry(root, nullptr);
        if (const std::string maildir = MaildirArgument(); !maildir.empty()) {
            int files = 0;
            ImportMaildir(Mailstore(), Dir, maildir, files);
        } else {
            BuildStoreFile(Mailstore(), Dir, GeneratedCount());
        }

        // The first start: the catalog at the setup's default place, its first synchronisation's
        // summary closed as soon as the run ends.
        setenv("PEL_CATALOG_SETUP", "defaults", 1);
        JubGlobalInitialize();
        QoGlobalInitialize();
        ExecuteMessageForm = AnswerMessageForm;
        TFormSync::OnProgressDialog = [](TFormSyncStatus& progress) {
            QObject::connect(&progress, &TFormSyncStatus::RunEnded, &progress, &QDialog::accept);
        };
        std::string catalogDir;
        {
            TPelmaraOL window;
            if (!RunUntilStarted(window)) throw std::runtime_error("the first start failed");
            TCltViewFolder* myFolders = ShowMyFolders(window);
            for (TJubTreeViewNode* node : myFolders->Tree()->Items().AllNodes())
                if (TTxnDataFolder* folder = TCltTreeUtils::NodeFolder(node);
                    folder && folder->FolderType == ftSyncInbox) {
                    myFolders->Tree()->SetSelected(node);
                    InboxMessages = folder->MessageCount;
                    break;
                }
            PaintShown(window);
            catalogDir = Configuration->GetCatalogPath(window.CatalogGuid());
            window.close();
        }
        TFormSync::OnProgressDialog = {};
        // A user's catalog has its word index done; a start with the index busy measures the index.
        TSrvServer server(catalogDir, DbStartupNormal, 0);
        TTxnSystemConnect connect;
        connect.Name = "ClientMain";
        TSrvSessionId id = server.OpenSession(connect);
        TDbTables tables = server.SessionOf(id).Tables();
        server.IndexEngine->RunNow(*tables.Session(), tables);
    }
    ~TMainWindowUser() {
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }

    std::string Dir;
    int32_t InboxMessages = 0;
};

TMainWindowUser& MainWindowUser() {
    static TMainWindowUser user;
    return user;
}

void BM_MainWindowStartupToShownList(benchmark::State& state) {
    MainWindowUser();
    double inbox = 0, rows = 0;
    int starts = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        TPelmaraOL window;
        if (!RunUntilStarted(window)) {
            state.SkipWithError("the start failed");
            break;
        }
        PaintShown(window);
        auto shown = std::chrono::steady_clock::now();
        TCltViewFolder* myFolders = ShowMyFolders(window);
        auto inboxShown = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        inbox += std::chrono::duration<double, std::milli>(inboxShown - start).count();
        ++starts;
        rows = myFolders->List()->Table()->Total();
        window.close();
    }
    state.counters["inbox_messages"] = MainWindowUser().InboxMessages;
    state.counters["inbox_rows"] = rows;
    state.counters["to_inbox_list_ms"] = inbox / std::max(starts, 1);
}
BENCHMARK(BM_MainWindowStartupToShownList)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_MainWindowScrollInbox(benchmark::State& state) {
    MainWindowUser();
    TScrollFigures figures;
    for (auto _ : state) {
        TPelmaraOL window;
        if (!RunUntilStarted(window)) {
            state.SkipWithError("the start failed");
            break;
        }
        figures.Scroll(*ShowMyFolders(window)->List());
        window.close();
    }
    figures.Report(state);
}
BENCHMARK(BM_MainWindowScrollInbox)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
