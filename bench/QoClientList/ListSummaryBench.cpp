// The summary list over a large catalog folder: opening it (its newest message focused and shown)
// and scrolling it from the top to the bottom a page at a time, painting every page; each page
// reads its summaries from the catalog as the list reaches them. The time per page is the figure
// that matters. End from the first page: the time of that one call and the memory it adds. PEL_BENCH_MESSAGES sets the
// folder's size (100,000 by default).

#include "AppFolder.h"
#include "AppShortcut.h"
#include "BtrTableDetail.h"
#include "BtrTableSummary.h"
#include "CltCatalogSummaryReader.h"
#include "CltListSummary.h"
#include "DbTables.h"
#include "JubGlobal.h"
#include "JubHeader.h"
#include "JubVirtualListBox.h"
#include "ListEndFigures.h"
#include "QoConfiguration.h"
#include "QoRouter.h"
#include "RtlFiles.h"
#include "RtlText.h"
#include "SrvConfiguration.h"
#include "SrvServer.h"
#include "TxnFolderRead.h"
#include "WinRegistry.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int kBatch = 500;

// Runs catalog rules inside the server, in one record-manager transaction.
class TServerWork : public TTxn {
public:
    explicit TServerWork(std::function<void(TDbTables&)> work) : FWork(std::move(work)) { InTransaction = true; }
    void Execute(TSrvSession& session, const Rtl::TGUID&) override {
        TDbTables tables = session.Tables();
        FWork(tables);
    }

private:
    std::function<void(TDbTables&)> FWork;
};

int MessageCount() {
    const char* text = std::getenv("PEL_BENCH_MESSAGES");
    return text ? std::max(1, std::atoi(text)) : 100000;
}

// A catalog made by the server's own start-up with one folder of messages filed by the rules.
class TLargeCatalog {
public:
    TLargeCatalog() {
        JubGlobalInitialize();
        FDir = (std::filesystem::temp_directory_path() / ("pel-list-bench-" + std::to_string(getpid()))).string() + "/";
        std::filesystem::create_directories(FDir);
        {
            TSrvConfiguration cfg(FDir);
            cfg.Register(nullptr, nullptr);
            Catalog = cfg.CatalogGuid->GetAsGUID();
        }
        FProgram.RegisterCatalog(Catalog, 1, "store", FDir, "Bench");
        FRouter = std::make_unique<TQoRouter>(FProgram);
        TQoRouter::SetGlobal(FRouter.get());
        Session = FRouter->Connect(Catalog, "ClientMain", 0, true, 0);
        Fill(MessageCount());
    }
    ~TLargeCatalog() {
        FRouter->Disconnect(Session);
        TQoRouter::SetGlobal(nullptr);
        FRouter.reset();
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }

    std::unique_ptr<TTxnDataFolder> ReadFolder() {
        TTxnFolderRead read;
        MakeFolderEid(static_cast<int32_t>(FFolderId), Catalog, read.FolderEid);
        read.Run(Session.get(), true);
        return std::move(read.Folder);
    }

    Rtl::TGUID Catalog;
    std::unique_ptr<TQoSession> Session;

private:
    void Run(std::function<void(TDbTables&)> work) {
        TServerWork txn(std::move(work));
        txn.Run(Session.get(), true);
    }

    void Fill(int count) {
        Run([&](TDbTables& tables) {
            TDbDataFolder folder;
            folder.ParentId = ftMyFoldersRoot;
            folder.FolderType = ftLocalUser;
            folder.Name = u"Large";
            TAppFolder::InsertFolder(tables, folder, false);
            FFolderId = folder.FolderId;
        });
        for (int done = 0; done < count;) {
            int batch = std::min(kBatch, count - done);
            Run([&](TDbTables& tables) {
                for (int i = 0; i < batch; ++i) {
                    int n = done + i;
                    TDbDataSummary summary;
                    summary.Subject = u"Message about item " + Rtl::Utf8ToUtf16(std::to_string(n * 7919 % count));
                    summary.NameText = u"Correspondent " + Rtl::Utf8ToUtf16(std::to_string(n % 97));
                    summary.Date = 36000 + n / 24.0;
                    summary.Direction = n % 3 == 0 ? 1 : 2;
                    summary.Unread = n % 5 == 0;
                    summary.IndexId = static_cast<uint32_t>(n + 1);
                    TDbTable* summaries = tables.Table(DbTableSummary);
                    summaries->Insert(summary, KeySummaryMessage);
                    summaries->CheckStatus();
                    TDbDataDetail detail;
                    detail.MessageId = summary.MessageId;
                    TDbTable* details = tables.Table(DbTableDetail);
                    details->Insert(detail, KeyDetailMessage);
                    details->CheckStatus();
                    TAppShortcut::AddShortcut(tables, FFolderId, 0, nullptr, summary);
                }
            });
            done += batch;
        }
    }

    std::string FDir;
    Win::TWinRegistry FMachine, FUser;
    TQoConfiguration FProgram{FMachine, FUser};
    std::unique_ptr<TQoRouter> FRouter;
    uint32_t FFolderId = 0;
};

TLargeCatalog& LargeCatalog() {
    static TLargeCatalog catalog;
    return catalog;
}

// The list in a window of 40 rows, as the main window shows it.
struct TListWindow {
    QWidget Window;
    TCltCatalogSummaryReader Reader;
    TCltListSummary List;
    TListWindow() {
        Window.resize(800, 20 + 17 * 40);
        List.ParentControl = &Window;
        List.Session = LargeCatalog().Session.get();
        List.Reader = &Reader;
        List.BindControls();
        List.Panel()->setGeometry(0, 0, 800, 20 + 17 * 40);
        Window.show();
        QApplication::processEvents();
    }
};

void BM_OpenFolder(benchmark::State& state) {
    auto folder = LargeCatalog().ReadFolder();
    folder->SortDirection = state.range(0);
    for (auto _ : state) {
        TListWindow window;
        window.List.Display(nullptr, folder.get(), 1, TCltDisplayMode::Forced);
        window.List.ListBox()->Viewport()->repaint();
    }
    state.counters["messages"] = folder->MessageCount;
}
// Argument 1: newest first, one page read. Argument 0: oldest first, so the newest message is the
// last row, focused and shown, and the whole folder is read at once.
BENCHMARK(BM_OpenFolder)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// Newest first: the folder opens on its first page and the list reads the rest as it scrolls.
void BM_ScrollTopToBottom(benchmark::State& state) {
    auto folder = LargeCatalog().ReadFolder();
    folder->SortDirection = 1;
    int64_t pages = 0;
    double worst = 0, first = 0;
    for (auto _ : state) {
        TListWindow window;
        window.List.Display(nullptr, folder.get(), 1, TCltDisplayMode::Forced);
        TJubVirtualListModel& model = window.List.ListBox()->Model();
        QImage canvas(window.List.ListBox()->Viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        while (true) {
            auto start = std::chrono::steady_clock::now();
            QPainter painter(&canvas);
            window.List.ListBox()->Viewport()->render(&painter);
            painter.end();
            ++pages;
            int top = model.TopIndex();
            model.PageScroll(1);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // The first page also lays out the window and caches the fonts.
            if (pages == 1) first = ms;
            else worst = std::max(worst, ms);
            if (model.TopIndex() == top) break;
        }
    }
    state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kDefaults);
    state.counters["time_per_page"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["first_page_ms"] = first;
    state.counters["worst_later_page_ms"] = worst;
}
BENCHMARK(BM_ScrollTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(1);

// Newest first, opened on its first page; End then shows the oldest messages.
void BM_EndOfFolder(benchmark::State& state) {
    auto folder = LargeCatalog().ReadFolder();
    folder->SortDirection = 1;
    ListEnd::TFigures figures;
    for (auto _ : state) {
        TListWindow window;
        window.List.Display(nullptr, folder.get(), 1, TCltDisplayMode::Forced);
        figures.PressEnd(window.List);
    }
    figures.Report(state);
}
BENCHMARK(BM_EndOfFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
