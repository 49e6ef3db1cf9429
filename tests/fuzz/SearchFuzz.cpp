// Feeds arbitrary bytes as a search phrase to the search language compiler, with the system's
// program capacity and with a small one, and checks that every result is either a sound program
// or a known error at a position inside the phrase.

#include "SeCompiler.h"
#include "SeProgramCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(const TSeCompileResult& r, const std::string& phrase) {
    std::string problem;
    if (r.Success) {
        problem = SeProgramCheck::Problem(r);
        if (problem.empty() && r.ErrorCode != SeErrorNone) problem = "error code on success";
    } else if (r.ErrorCode < SeErrorTooLarge || r.ErrorCode > SeErrorSyntax || r.ErrorText.empty()) {
        problem = "failure without a known error";
    } else if (r.Program.size() != size_t{r.Capacity} + 1 || r.Length > r.Program.size()) {
        problem = "written past the program buffer";
    }
    const int32_t characters = static_cast<int32_t>(Rtl::Utf8ToUtf32(Rtl::Trim(phrase)).size());
    if (problem.empty() && (r.Position < 1 || r.Position > characters + 1)) problem = "position outside the phrase";
    if (!problem.empty()) {
        std::fprintf(stderr, "%s (error %d, position %d)\n", problem.c_str(), r.ErrorCode, r.Position);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string phrase(reinterpret_cast<const char*>(data), size);
    TSeCompiler compiler;
    for (uint16_t capacity : {TSeCompileResult::DefaultCapacity, uint16_t{24}}) {
        TSeCompileResult result(capacity);
        compiler.Compile(phrase, result);
        Check(result, phrase);
    }
    return 0;
}
