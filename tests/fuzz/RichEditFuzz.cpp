// Feeds arbitrary bytes to the rich-text reader: it must stay inside its input and its limits, and
// never make more characters than the input has bytes.

#include "RichEditReader.h"

#include <QTextDocument>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    TRichEditLimits limits;
    // Small limits, so that inputs of a fuzzer's size reach them.
    limits.MaxGroupDepth = 64;
    limits.MaxBinaryBytes = 512;
    limits.MaxPictureBytes = 1024;
    QTextDocument document;
    std::string error;
    bool ok = ReadRichText(input, document, error, limits);
    Check(ok == error.empty());
    Check(static_cast<size_t>(document.characterCount()) <= size + 1);
    return 0;
}
