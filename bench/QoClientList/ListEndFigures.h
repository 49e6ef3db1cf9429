#pragma once
// End pressed in a list that shows its first rows: the one call on the window's thread that
// reads and paints the last rows, and the memory it adds (the heap in use and the resident size).

#include "CltListSummary.h"
#include "JubVirtualListBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

namespace ListEnd {

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
inline double StatusKb(const char* name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0 && line.size() > std::string(name).size() + 1)
            return std::atof(line.c_str() + std::string(name).size() + 1);
    return 0;
}

struct TFigures {
    double WorstMs = 0, HeapMb = 0, ResidentMb = 0;
    int Rows = 0, Focus = -1;

    // The list shows its first row when called.
    void PressEnd(TCltListSummary& list) {
        TJubCustomVirtualListBox* box = list.ListBox();
        box->Model().SetItemIndex(0);
        box->Viewport()->repaint();
        const size_t heap = mallinfo2().uordblks;
        const double resident = StatusKb("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QApplication::sendEvent(box, &end);
        box->Viewport()->repaint();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        WorstMs = std::max(WorstMs, ms);
        HeapMb = std::max(HeapMb, (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heap)) / 1048576.0);
        ResidentMb = std::max(ResidentMb, (StatusKb("VmRSS:") - resident) / 1024.0);
        Rows = list.Table()->Total();
        Focus = box->ItemIndex();
    }
    void Report(benchmark::State& state) const {
        state.counters["rows"] = Rows;
        state.counters["focused_row"] = Focus;
        state.counters["end_call_ms"] = WorstMs;
        state.counters["heap_added_mb"] = HeapMb;
        state.counters["rss_added_mb"] = ResidentMb;
        state.counters["peak_rss_mb"] = StatusKb("VmHWM:") / 1024.0;
    }
};

}  // namespace ListEnd
