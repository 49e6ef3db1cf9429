#pragma once
// Compressed rich text: our codec of the published compressed-RTF format (a 16-byte header, then
// either the raw text or LZ-style runs over a 4096-byte dictionary preloaded with common RTF), and
// WrapCompressedRTFStream over it.

#include <string>
#include <string_view>

#include "MapiInterfaces.h"

namespace Mapi {

// The format's CRC-32 (reflected polynomial 0xEDB88320, starting at 0, no final inversion).
uint32_t RtfCrc32(const void* data, size_t size, uint32_t crc = 0);

// The compressed form of `rtf`.
std::string RtfCompress(std::string_view rtf);
// The uncompressed form (header plus the raw text).
std::string RtfStoreUncompressed(std::string_view rtf);
// MAPI_E_CORRUPT_DATA for a stream that is short, of an unknown kind, fails its CRC, refers outside
// what has been written, or does not give the size its header tells.
HRESULT RtfDecompress(std::string_view data, std::string& rtf);

extern "C" {
// Flags 0: the new stream reads the decompressed text of `lpCompressedRTFStream` from its current
// position. MAPI_MODIFY: the new stream takes uncompressed RTF and, on Commit, writes it compressed
// (uncompressed with STORE_UNCOMPRESSED_RTF) to the start of the wrapped stream and commits that.
HRESULT WrapCompressedRTFStream(IStream* lpCompressedRTFStream, ULONG ulFlags, IStream** lpUncompressedRTFStream);
}

}  // namespace Mapi
