// Shows a 1 MB HTML mail and a 1 MB rich-text mail in the preview, through the controller as the
// preview pane does, up to the first screen painted. The time per iteration is the figure that
// matters (aim: under 100 ms each).
// BM_HostileHtml shows hostile HTML bodies until the view has laid them out to their end and
// reports the longest time the GUI thread was held in one go (max_block_ms; aim: under 100 ms),
// measured as the longest gap between the ticks of a timer that fires whenever the loop is free;
// max_block_cpu_ms is the GUI thread's own processor time in its longest gap, the same figure
// without the time that other processes on a loaded machine took from it. The second argument
// reads the body from the fixture's memory (0) or, as the program does, from a store file that
// holds only this message (1) or also 40 others with bodies of a megabyte each (2).

#include "MapiBuilder.h"
#include "MapiMsgStore.h"
#include "MapiTags.h"
#include "MdoFixtureDriver.h"
#include "MdoMessageView.h"
#include "MdoPBearMessageView.h"
#include "RichEditReader.h"

#include "JubGlobal.h"
#include "QoGlobal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kMailBytes = 1024 * 1024;

class TNoStatus : public TMdoStatusPanel {
public:
    void SetText(const std::string&) override {}
};

// A newsletter: headings, paragraphs with bold runs and links, and a table now and then.
std::string MakeHtml() {
    std::string html = "<html><head><meta charset=\"utf-8\"><title>News</title></head><body>";
    for (int n = 0; html.size() < kMailBytes; ++n) {
        html += "<h2>Section " + std::to_string(n) +
                "</h2><p>Caf\xC3\xA9 news for the week: <b>important</b> "
                "items, <a href=\"http://news.example/item" +
                std::to_string(n) +
                "\">read more</a>, and a long "
                "sentence that runs over the width of the preview so that lines wrap as they do in real mail.</p>";
        if (n % 10 == 0) {
            html += "<table border=1>";
            for (int r = 0; r < 5; ++r)
                html += "<tr><td>Row " + std::to_string(r) + "</td><td>12.50</td><td>EUR</td></tr>";
            html += "</table>";
        }
    }
    return html + "</body></html>";
}

// A report in rich text: a font and colour table, formatted runs, code-page bytes and Unicode.
std::string MakeRtf() {
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
        "{\\f1\\froman\\fcharset0 Times New Roman;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs20 ";
    for (int n = 0; rtf.size() < kMailBytes; ++n) {
        rtf += "{\\b Section " + std::to_string(n) +
               "}\\par Caf\\'e9 news for the week: {\\i important} items, "
               "{\\cf1 marked} text and \\u8364? prices, with a long sentence that runs over the width of the "
               "preview so that lines wrap as they do in real mail. http://news.example/item" +
               std::to_string(n) + "\\par ";
        if (n % 10 == 0)
            for (int r = 0; r < 5; ++r)
                rtf += "\\trowd\\cellx2000\\cellx4000 Row " + std::to_string(r) + "\\cell 12.50\\cell\\row ";
    }
    return rtf + "}";
}

void ShowMail(benchmark::State& state, bool html) {
    MdoFixture::TFixtureDriver driver;
    driver.Logon("", false, false);
    MdoFixture::TFixtureMessage& model = driver.AddMessage("Inbox");
    model.Subject = "Large mail";
    model.SetSender("Ann", "ann@example.com").AddTo("Bob", "bob@example.com");
    model.Charset = "utf-8";
    if (html) model.HtmlBody = MakeHtml();
    else model.RtfBody = MakeRtf();
    QWidget window;
    window.resize(800, 600);
    TNoStatus status;
    auto* button = new QToolButton;
    TMdoMessageView view(&window, 1, &status, button, &window);
    window.show();
    QApplication::processEvents();
    TMdoMessageViewContext context;
    QImage canvas(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        std::unique_ptr<TMdoMessage> message = driver.GetMessage(driver.StoreEntryId, model.EntryId);
        view.ShowMessage(&driver, message.get(), &context);
        QPainter painter(&canvas);
        window.render(&painter);
        painter.end();
        state.PauseTiming();
        view.Clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(html ? model.HtmlBody->size() : model.RtfBody->size()));
    delete button;
}

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

std::string HostileHtml(int64_t kind) {
    switch (kind) {
        case 0: return Repeat("<table><tr><td>", 3000) + "inner text" + Repeat("</td></tr></table>", 3000);
        case 1: return Repeat("<table><tr><td>x", 50) + "inner text";
        case 2: {
            std::string flat = "<html><body>";
            while (flat.size() < 8'700'000) flat += "<p>A paragraph of a very long mail, <b>bold</b> and plain.</p>\n";
            return flat + "</body></html>";
        }
        default: return MakeHtml();
    }
}

// A message of a new store file whose HTML body the preview opens as the program's driver does;
// half of the other messages come before it in the file, half after.
class TStoreMessage {
public:
    TStoreMessage(const std::string& html, int others)
        : FFolder(std::filesystem::temp_directory_path() / ("MdoViewsBench." + std::to_string(getpid()))) {
        std::filesystem::create_directories(FFolder);
        std::string path = (FFolder / "store.pst").string();
        Mapi::LPMDB store = nullptr;
        if (Mapi::CreateMsgStoreFile(path, "Bench") != Mapi::S_OK || Mapi::OpenMsgStoreFile(path, &store) != Mapi::S_OK)
            std::abort();
        Mapi::LPMAPIFOLDER inbox = Mapi::TMapiBuilder::Folder(store, "Inbox");
        if (!inbox) std::abort();
        Mapi::TMapiMessageDesc other;
        other.Subject = "Other";
        other.Html = std::string(kMailBytes, 'x');
        for (int i = 0; i < others / 2; ++i)
            if (Mapi::TMapiBuilder::AddMessage(inbox, other) != Mapi::S_OK) std::abort();
        Mapi::TMapiMessageDesc desc;
        desc.Subject = "Hostile";
        desc.Html = html;
        std::string id;
        if (Mapi::TMapiBuilder::AddMessage(inbox, desc, &id) != Mapi::S_OK) std::abort();
        for (int i = others / 2; i < others; ++i)
            if (Mapi::TMapiBuilder::AddMessage(inbox, other) != Mapi::S_OK) std::abort();
        Mapi::ULONG type = 0;
        Mapi::LPUNKNOWN unknown = nullptr;
        if (store->OpenEntry(static_cast<Mapi::ULONG>(id.size()), reinterpret_cast<Mapi::LPENTRYID>(id.data()), nullptr,
                             0, &type, &unknown) != Mapi::S_OK)
            std::abort();
        FMessage = static_cast<Mapi::IMessage*>(unknown);
        inbox->Release();
        store->Release();
    }
    ~TStoreMessage() {
        FMessage->Release();
        std::filesystem::remove_all(FFolder);
    }
    Mapi::IMessage* Get() const { return FMessage; }

private:
    std::filesystem::path FFolder;
    Mapi::IMessage* FMessage = nullptr;
};

// The HTML body of a store message, its stream opened on first use.
class TStoreBody : public TMdoBody, public TMdoBodyCollection {
public:
    explicit TStoreBody(Mapi::IMessage* message) : FMessage(message) {
        MediaType = "text";
        MediaSubtype = "HTML";
        Charset = "utf-8";
        Count = 1;
    }
    ~TStoreBody() override {
        if (FStream) FStream->Release();
    }
    Mapi::IStream* GetStream() override {
        if (!FStream) {
            Mapi::LPUNKNOWN unknown = nullptr;
            if (FMessage->OpenProperty(Mapi::PR_BODY_HTML, &Mapi::IID_IStream, 0, Mapi::MAPI_DEFERRED_ERRORS,
                                       &unknown) != Mapi::S_OK)
                return nullptr;
            FStream = static_cast<Mapi::IStream*>(unknown);
        }
        FStream->Seek(Mapi::LARGE_INTEGER{}, Mapi::STREAM_SEEK_SET, nullptr);
        return FStream;
    }
    TMemoryStream* GetMemoryStream() override { return nullptr; }
    TMdoBody* First() override { return this; }
    TMdoBody* Next() override { return nullptr; }

private:
    Mapi::IMessage* FMessage;
    Mapi::IStream* FStream = nullptr;
};

void BM_HostileHtml(benchmark::State& state) {
    MdoFixture::TFixtureDriver driver;
    driver.Logon("", false, false);
    MdoFixture::TFixtureMessage& model = driver.AddMessage("Inbox");
    model.Charset = "utf-8";
    model.HtmlBody = HostileHtml(state.range(0));
    std::unique_ptr<TStoreMessage> stored;
    if (state.range(1)) stored = std::make_unique<TStoreMessage>(*model.HtmlBody, state.range(1) == 2 ? 40 : 0);
    QWidget window;
    window.resize(800, 600);
    TNoStatus status;
    auto* button = new QToolButton;
    TMdoMessageView view(&window, 1, &status, button, &window);
    window.show();
    QApplication::processEvents();
    TMdoMessageViewContext context;
    qint64 maxBlock = 0;
    double maxBlockCpu = 0;
    qint64 showCall = 0;
    for (auto _ : state) {
        std::unique_ptr<TMdoMessage> message = driver.GetMessage(driver.StoreEntryId, model.EntryId);
        if (stored) message->Bodies = std::make_unique<TStoreBody>(stored->Get());
        QEventLoop loop;
        QObject::connect(view.HtmlView()->Viewer, &TMdoHtmlViewer::Shown, &loop, &QEventLoop::quit);
        QElapsedTimer gap;
        double gapCpu = 0;
        auto endGap = [&] {
            maxBlock = std::max(maxBlock, gap.restart());
            double cpu = ThreadCpuMs();
            maxBlockCpu = std::max(maxBlockCpu, cpu - gapCpu);
            gapCpu = cpu;
        };
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, endGap);
        tick.start(0);
        gap.start();
        gapCpu = ThreadCpuMs();
        QElapsedTimer call;
        call.start();
        view.ShowMessage(&driver, message.get(), &context);
        showCall = std::max(showCall, call.elapsed());
        loop.exec();
        endGap();
        tick.stop();
        state.PauseTiming();
        view.Clear();
        state.ResumeTiming();
    }
    state.counters["max_block_ms"] = static_cast<double>(maxBlock);
    state.counters["max_block_cpu_ms"] = maxBlockCpu;
    // Of which the call that hands the message over (reading its body from the store included).
    state.counters["show_call_ms"] = static_cast<double>(showCall);
    delete button;
}
BENCHMARK(BM_HostileHtml)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Iterations(3);

// The rich-text reader alone, into a document that no control shows.
void BM_ReadRichText(benchmark::State& state) {
    std::string rtf = MakeRtf();
    for (auto _ : state) {
        QTextDocument document;
        std::string error;
        benchmark::DoNotOptimize(ReadRichText(rtf, document, error));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rtf.size()));
}
BENCHMARK(BM_ReadRichText)->Unit(benchmark::kMillisecond);

void BM_ShowHtmlMail(benchmark::State& state) { ShowMail(state, true); }
void BM_ShowRichTextMail(benchmark::State& state) { ShowMail(state, false); }
BENCHMARK(BM_ShowHtmlMail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowRichTextMail)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The settings go to a folder of the run's own, never the user's.
    char root[] = "/tmp/mdoviewsbench-XXXXXX";
    if (!mkdtemp(root)) return 1;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        setenv(name, root, 1);
    QApplication app(argc, argv);
    JubGlobalInitialize();
    QoGlobalInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QoGlobalFinalize();
    JubGlobalFinalize();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
