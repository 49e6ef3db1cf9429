// Paints the owner-data list box with a header over 1,000,000 rows and scrolls it from the top to
// the bottom a page at a time; the time per page is the figure that matters.

#include "JubHeader.h"
#include "JubVirtualListBox.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void BM_ScrollMillionRows(benchmark::State& state) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new TJubHeader(&window);
    auto* list = new TJubVirtualListBox(&window);
    layout->addWidget(header);
    layout->addWidget(list);
    header->setFixedHeight(20);
    for (const char* caption : {"From", "Subject", "Received", "Size"}) header->Sections().Add()->SetCaption(caption);
    header->Model().AutoFit = true;
    list->SetHeader(header);
    // Draws the whole row itself: a background that alternates with the row number, then one text
    // per header section, with x moved on by each section's width.
    list->OnDrawItem = [header](QPainter& painter, int index, const QRect& rect, bool focused) {
        painter.fillRect(rect, (index & 1) ? QColor(245, 245, 245) : QColor(Qt::white));
        int x = rect.left();
        for (int i = 0; i < header->GetSectionCount(); ++i) {
            int w = header->GetSection(i)->Width();
            // The text is inset by 4 on either side: a section 200 wide starting at 0 has its text
            // from 4 to 196.
            painter.drawText(QRect(x + 4, rect.top(), w - 8, rect.height()), Qt::AlignVCenter,
                             QString("Item %1 column %2").arg(index).arg(i));
            x += w;
        }
    };
    list->SetItemCount(1000000);
    // The layout has no margins or spacing, so 20 goes to the header and 680 to the list.
    window.resize(800, 20 + 17 * 40);
    window.show();
    // Lets the layout settle before the viewport's size is taken for the canvas.
    QApplication::processEvents();
    QImage canvas(list->Viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int64_t pages = 0;
    for (auto _ : state) {
        list->Model().ScrollTo(0, true);
        // Each page is painted before the scroll, so the last one counts too. The end is reached
        // when a page scroll leaves the top row where it was.
        while (true) {
            QPainter painter(&canvas);
            list->Viewport()->render(&painter);
            ++pages;
            int top = list->Model().TopIndex();
            list->Model().PageScroll(1);
            if (list->Model().TopIndex() == top) break;
        }
    }
    state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kDefaults);
    // Inverting the rate gives seconds per page: 500 pages in 2 s show as 0.004.
    state.counters["time_per_page"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// One iteration is already a full run from top to bottom.
BENCHMARK(BM_ScrollMillionRows)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks the platform. The final 0 leaves a value already set
    // in the environment alone.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
