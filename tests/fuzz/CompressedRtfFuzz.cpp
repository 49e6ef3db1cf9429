// Feeds arbitrary bytes to the compressed-RTF codec: decoding gives the text or a clear error, and
// whatever is compressed (or stored uncompressed) comes back out unchanged.

#include "MapiRtf.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckRoundTrip(std::string_view text) {
    std::string back;
    Check(Mapi::RtfDecompress(Mapi::RtfCompress(text), back) == Mapi::S_OK && back == text);
    Check(Mapi::RtfDecompress(Mapi::RtfStoreUncompressed(text), back) == Mapi::S_OK && back == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string rtf;
    Mapi::HRESULT hr = Mapi::RtfDecompress(input, rtf);
    Check(hr == Mapi::S_OK || hr == Mapi::MAPI_E_CORRUPT_DATA);
    if (hr == Mapi::S_OK) CheckRoundTrip(rtf);
    CheckRoundTrip(input);
    return 0;
}
