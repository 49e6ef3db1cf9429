// Own addresses from transport headers: the scan of every received message, and inputs
// that make the grammar backtrack.

#include "MdoMyAddress.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char* const kReceived =
    "Received: from mx2.example.net (mx2.example.net [192.0.2.7])\r\n"
    "\tby mail.example.com (Postfix) with ESMTPS id 4F1A22C0123\r\n"
    "\tfor <pat.doe@example.com>; Tue,  3 Sep 2019 10:15:02 +0200 (CEST)\r\n";

std::string TypicalHeaders(int received) {
    std::string text = "Return-Path: <list-bounces@lists.example.org>\r\n";
    for (int i = 0; i < received; ++i) text += kReceived;
    text +=
        "From: \"Lists, Example\" <list@lists.example.org>\r\nTo: pat.doe@example.com\r\n"
        "Subject: hello\r\nMessage-ID: <20190903081500.12345@lists.example.org>\r\n\r\n";
    return text;
}

void Run(benchmark::State& state, const std::string& text) {
    TExpContainer container;
    TMdoMyAddress finder(container);
    TMemoryStream stream;
    stream.Write(text);
    for (auto _ : state) {
        stream.SetPosition(0);
        benchmark::DoNotOptimize(finder.FromHeaders(stream, stream.Size()).size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_FromHeadersTypical(benchmark::State& state) { Run(state, TypicalHeaders(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_FromHeadersTypical)->Arg(1)->Arg(4)->Arg(32);

// A From field of many addresses that are not addresses: every item is tried three ways.
void BM_FromHeadersLongBrokenList(benchmark::State& state) {
    std::string text = "Received: by a; x\r\nFrom: ";
    for (int64_t i = 0; i < state.range(0); ++i) text += "\"x\" y z (c) ,";
    Run(state, text + "\r\n");
}
BENCHMARK(BM_FromHeadersLongBrokenList)->Arg(100)->Arg(1000);

// Unclosed comments and quotes up to the end of a long field.
void BM_FromHeadersUnclosed(benchmark::State& state) {
    std::string text = "Received: from " + std::string(static_cast<size_t>(state.range(0)), '(') + "\r\nTo: a " +
                       std::string(static_cast<size_t>(state.range(0)), '"') + "\r\n";
    Run(state, text);
}
BENCHMARK(BM_FromHeadersUnclosed)->Arg(1000)->Arg(10000);

}  // namespace
