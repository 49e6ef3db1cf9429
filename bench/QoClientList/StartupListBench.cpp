// Start-up to a shown list on a catalog made as the program makes one: the sync benchmark's
// generated store (PEL_BENCH_MESSAGES messages, 100,000 by default) synchronised into a fresh
// catalog, which is then closed. Timed: the catalog server's start-up on the first connection,
// the My Folders view loading its tree, the Inbox selected and its list shown and painted. Then
// the Inbox list is scrolled from top to bottom a page at a time, as in the list benchmark.

#include "AppFolderTypes.h"
#include "CltCatalogSummaryReader.h"
#include "CltListSummary.h"
#include "CltViewFolder.h"
#include "DbStartup.h"
#include "JubGlobal.h"
#include "JubHeader.h"
#include "JubTreeView.h"
#include "JubVirtualListBox.h"
#include "QoConfiguration.h"
#include "QoRouter.h"
#include "SrvConfiguration.h"
#include "SrvServer.h"
#include "StorePass.h"
#include "SyncStoreGenerator.h"
#include "TxnSystem.h"
#include "WinRegistry.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

int GeneratedCount() {
    const char* text = std::getenv("PEL_BENCH_MESSAGES");
    return text ? std::max(1, std::atoi(text)) : 100000;
}

// The synchronised catalog's directory and identity; made once, closed after the pass.
class TSyncedCatalog {
public:
    TSyncedCatalog() {
        JubGlobalInitialize();
        Dir = (std::filesystem::temp_directory_path() / ("pel-startup-bench-" + std::to_string(getpid()))).string() +
              "/";
        std::filesystem::create_directories(Dir);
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
        TSrvConfiguration cfg(Dir);
        Catalog = cfg.CatalogGuid->GetAsGUID();
        Program.RegisterCatalog(Catalog, 1, "store", Dir, "Bench");
    }
    ~TSyncedCatalog() {
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }

    std::string Dir;
    Rtl::TGUID Catalog;
    int Messages = 0;
    Win::TWinRegistry Machine, User;
    TQoConfiguration Program{Machine, User};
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
        View->Reload(cdmForced);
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

void BM_ScrollInboxTopToBottom(benchmark::State& state) {
    SyncedCatalog();
    int64_t pages = 0;
    double worst = 0, first = 0, total = 0;
    for (auto _ : state) {
        TClient client;
        client.ShowInbox();
        TJubVirtualListModel& model = client.List.ListBox()->Model();
        model.SetItemIndex(0);
        QImage canvas(client.List.ListBox()->Viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        while (true) {
            auto start = std::chrono::steady_clock::now();
            QPainter painter(&canvas);
            client.List.ListBox()->Viewport()->render(&painter);
            painter.end();
            ++pages;
            int top = model.TopIndex();
            model.PageScroll(1);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            total += ms;
            if (pages == 1)
                first = ms;
            else
                worst = std::max(worst, ms);
            if (model.TopIndex() == top) break;
        }
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["mean_page_ms"] = total / static_cast<double>(std::max<int64_t>(pages, 1));
    state.counters["first_page_ms"] = first;
    state.counters["worst_later_page_ms"] = worst;
}
BENCHMARK(BM_ScrollInboxTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
