// Speed of taking HTML out of encapsulated rich text, as the preview of an HTML message does it.

#include <benchmark/benchmark.h>

#include <string>

#include "MapiMessageDesc.h"
#include "MapiStream.h"
#include "OrrabelRtfHtml.h"

namespace {

// Encapsulated rich text of an HTML body of about `bytes` bytes.
std::string MakeRtf(size_t bytes) {
    std::string html = "<html><body>";
    for (int i = 0; html.size() < bytes; ++i)
        html += "<p class=\"x\">Paragraph " + std::to_string(i) + " with caf\xC3\xA9 and <b>bold</b> text.</p>\n";
    return Mapi::EncapsulateHtmlInRtf(html + "</body></html>");
}

void BM_ConvertRtfStreamToHtml(benchmark::State& state) {
    const std::string rtf = MakeRtf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto* stream = new Mapi::TMapiMemoryStream(rtf, false);
        Mapi::IStream* html = nullptr;
        if (Orrabel::ConvertRtfStreamToHtml(stream, 65001, &html) != 0) state.SkipWithError("conversion failed");
        if (html) html->Release();
        stream->Release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rtf.size()));
}
BENCHMARK(BM_ConvertRtfStreamToHtml)->Arg(20000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
