// The log viewer on a large error log: the program's error log writer writes the entries while the
// log cannot be moved to its backup, so the file keeps growing (as it does when the backup name
// cannot be written). Times opening the viewer on it until its first page is painted, newest first
// with every entry expanded (as the sync log is shown) and in file order (as the support log is).
//
//     QoLogViewerBench [--entries=N]      (30000 by default)

#include "JubExceptions.h"
#include "JubExceptionHandler.h"
#include "JubGlobal.h"
#include "JubTreeView.h"
#include "QoLogViewer.h"
#include "RtlFiles.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int gEntries = 30000;
std::string gLog;

void WriteErrorLog() {
    std::string dir =
        (std::filesystem::temp_directory_path() / ("logviewer-bench-" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(dir);
    gLog = dir + "Error.log";
    ExceptionHandler->ErrorLogName = gLog;
    ExceptionHandler->ErrorLogBackupName = dir + "missing/Error.OLD";
    for (int i = 1; i <= gEntries; ++i)
        ExceptionHandler->LogException(EJubError("Cannot read folder number " + std::to_string(i) + " of the catalog"),
                                       true);
}

void Open(benchmark::State& state, bool newestFirst) {
    int entries = 0;
    for (auto _ : state) {
        TFormQoLogViewer viewer;
        viewer.LoadLog(gLog, "", newestFirst, true);
        if (newestFirst) viewer.ExpandAll();
        viewer.show();
        QApplication::processEvents();
        entries = viewer.Tree().Items().Count();
    }
    state.counters["entries"] = entries;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(gLog));
}

void BM_OpenNewestFirstExpanded(benchmark::State& state) { Open(state, true); }
void BM_OpenInFileOrder(benchmark::State& state) { Open(state, false); }
BENCHMARK(BM_OpenNewestFirstExpanded)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenInFileOrder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--entries=", 10) == 0) gEntries = std::atoi(argv[i] + 10);
    QApplication app(argc, argv);
    JubGlobalInitialize();
    WriteErrorLog();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(std::filesystem::path(gLog).parent_path());
    JubGlobalFinalize();
    return 0;
}
