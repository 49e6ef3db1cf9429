/*
 * Converts RTF text to and from the "LZFu" dictionary-compressed form and the stored "MELA" form,
 * and offers both directions as streams. Each form is a 16-byte header followed by its data.
 * Compressor and decompressor never exchange a dictionary: both start from the same built-in
 * prefix and append every byte of text to it, so their write positions must advance in step. In
 * the wrapper, modify mode encodes the text when the stream is flushed, while read mode decodes
 * everything before it returns.
 */
#include "MapiRtf.h"

#include <array>
#include <cstring>
#include <vector>

#include "MapiBytes.h"
#include "MapiFaults.h"
#include "MapiStream.h"

namespace Mapi {

namespace {

constexpr uint32_t kCompressed = 0x75465A4C;    // "LZFu"
constexpr uint32_t kUncompressed = 0x414C454D;  // "MELA"
constexpr size_t kHeaderSize = 16;
// A reference has 12 bits for the dictionary offset, hence 4096 slots.
constexpr size_t kDictSize = 4096;
// The 4 length bits hold length minus 2, so a reference covers 2 to 17 bytes.
constexpr size_t kMaxMatch = 17;

// Part of the format: changing one character would make existing compressed data decode to
// different text. Its length is also the first write position on both sides.
constexpr std::string_view kPrefix =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
static_assert(kPrefix.size() == 207);

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// compSize counts the 12 header bytes after its own field plus the data, so a 3-byte body gives
// 15.
std::string Header(uint32_t compSize, uint32_t rawSize, uint32_t kind, uint32_t crc) {
    std::string h;
    PutU32(h, compSize);
    PutU32(h, rawSize);
    PutU32(h, kind);
    PutU32(h, crc);
    return h;
}

// Reads the decompressed text; writes go nowhere.
class TRtfWriteStream : public TMapiMemoryStream {
public:
    TRtfWriteStream(IStream* target, bool uncompressed)
        : TMapiMemoryStream({}, true, [this](const std::string& rtf) { return Flush(rtf); }),
          FTarget(target),
          FUncompressed(uncompressed) {
        FTarget->AddRef();
    }

protected:
    // Protected, so outside code cannot delete the stream directly; the reference taken on the
    // target is given back here.
    ~TRtfWriteStream() override { FTarget->Release(); }

private:
    // Encodes the whole text anew and replaces the target's content. Size is set before writing so
    // that a shorter result leaves no tail of the old data, and the commit is reached only if each
    // earlier step succeeded.
    HRESULT Flush(const std::string& rtf) {
        std::string data = FUncompressed ? RtfStoreUncompressed(rtf) : RtfCompress(rtf);
        if (HRESULT hr = FTarget->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr); FAILED(hr)) return hr;
        if (HRESULT hr = FTarget->SetSize(ULARGE_INTEGER{data.size()}); FAILED(hr)) return hr;
        ULONG written = 0;
        if (HRESULT hr = FTarget->Write(data.data(), static_cast<ULONG>(data.size()), &written); FAILED(hr)) return hr;
        return FTarget->Commit(STGC_DEFAULT);
    }

    IStream* FTarget;
    bool FUncompressed;
};

}  // namespace

// Works without the inversion before and after that common CRC-32 routines apply, so those give
// other results. Passing an earlier result as crc continues over the next block.
uint32_t RtfCrc32(const void* data, size_t size, uint32_t crc) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// The checksum field stays 0, as RtfDecompress does not look at it for this kind.
std::string RtfStoreUncompressed(std::string_view rtf) {
    std::string out =
        Header(static_cast<uint32_t>(rtf.size() + 12), static_cast<uint32_t>(rtf.size()), kUncompressed, 0);
    out.append(rtf);
    return out;
}

std::string RtfCompress(std::string_view rtf) {
    // Absolute positions: the dictionary prefix first, then the input. The byte at position a sits in
    // dictionary slot a % 4096 while it is among the last 4095 written.
    std::string history(kPrefix);
    history.append(rtf);
    const size_t total = history.size();
    constexpr size_t kHashSize = 1 << 14;
    // Chains of earlier positions with the same hash: head holds the newest, previous leads to the
    // next older, and -1 ends a chain.
    std::vector<int64_t> head(kHashSize, -1);
    std::vector<int64_t> previous(total, -1);
    auto hashAt = [&](size_t a) {
        auto b = [&](size_t i) { return static_cast<uint8_t>(history[i]); };
        return ((b(a) << 6) ^ (b(a + 1) << 3) ^ b(a + 2)) & (kHashSize - 1);
    };
    auto insert = [&](size_t a) {
        // A hash needs three bytes, so the last two positions are never entered.
        if (a + 2 >= total) return;
        size_t h = hashAt(a);
        previous[a] = head[h];
        head[h] = static_cast<int64_t>(a);
    };
    // Lets the very first input bytes refer back into the prefix.
    for (size_t a = 0; a < kPrefix.size(); ++a) insert(a);

    std::string body;
    size_t controlAt = 0;
    int tokens = 8;
    // One control byte precedes each group of up to eight tokens, lowest bit first; a set bit
    // marks a reference. The control byte is kept by index because body may reallocate as it
    // grows.
    auto startToken = [&](bool reference) {
        if (tokens == 8) {
            controlAt = body.size();
            body.push_back(0);
            tokens = 0;
        }
        if (reference) body[controlAt] = static_cast<char>(body[controlAt] | (1 << tokens));
        ++tokens;
    };

    size_t cur = kPrefix.size();
    while (cur < total) {
        size_t bestLength = 0, bestAt = 0;
        if (cur + 2 < total) {
            int chain = 0;
            // Equal hashes may still be different bytes, so candidates are compared in full. The
            // limit of 256 bounds the time spent on repetitive text, at the price of perhaps
            // missing a longer match.
            for (int64_t a = head[hashAt(cur)]; a >= 0 && chain < 256; a = previous[a], ++chain) {
                size_t at = static_cast<size_t>(a);
                // Positions only get older along the chain, so the search can end here. A distance
                // of exactly 4096 must be excluded: with cur 5000 and at 904 both fall in slot
                // 904, which the decompressor would take for the end mark.
                if (cur - at >= kDictSize) break;
                size_t n = 0;
                while (n < kMaxMatch && cur + n < total && history[at + n] == history[cur + n]) ++n;
                if (n > bestLength) {
                    bestLength = n;
                    bestAt = at;
                    if (n == kMaxMatch) break;
                }
            }
        }
        if (bestLength >= 2) {
            startToken(true);
            // High byte first: slot 300 with length 5 gives 300 * 16 + 3 = 0x12C3, written as 12
            // C3.
            uint16_t ref = static_cast<uint16_t>(((bestAt % kDictSize) << 4) | (bestLength - 2));
            body.push_back(static_cast<char>(ref >> 8));
            body.push_back(static_cast<char>(ref & 0xFF));
            // Positions inside the match are entered too, so later matches can start there.
            for (size_t i = 0; i < bestLength; ++i) insert(cur + i);
            cur += bestLength;
        } else {
            startToken(false);
            body.push_back(history[cur]);
            insert(cur);
            ++cur;
        }
    }
    // The closing reference points at the write position.
    startToken(true);
    // For empty input this is 207 * 16 = 0x0CF0, and the body is just 01 0C F0.
    uint16_t end = static_cast<uint16_t>((cur % kDictSize) << 4);
    body.push_back(static_cast<char>(end >> 8));
    body.push_back(static_cast<char>(end & 0xFF));

    std::string out = Header(static_cast<uint32_t>(body.size() + 12), static_cast<uint32_t>(rtf.size()), kCompressed,
                             RtfCrc32(body.data(), body.size()));
    out += body;
    return out;
}

// On failure rtf may hold part of the text, so it is meaningful only with S_OK.
HRESULT RtfDecompress(std::string_view data, std::string& rtf) {
    rtf.clear();
    if (data.size() < kHeaderSize) return MAPI_E_CORRUPT_DATA;
    uint32_t compSize = ReadU32(data.data());
    uint32_t rawSize = ReadU32(data.data() + 4);
    uint32_t kind = ReadU32(data.data() + 8);
    uint32_t crc = ReadU32(data.data() + 12);
    std::string_view rest = data.substr(kHeaderSize);
    if (kind == kUncompressed) {
        if (rawSize > rest.size()) return MAPI_E_CORRUPT_DATA;
        rtf.assign(rest.substr(0, rawSize));
        return S_OK;
    }
    // The test against 12 comes before the subtraction, which would otherwise wrap around. Bytes
    // beyond compSize are ignored.
    if (kind != kCompressed || compSize < 12 || compSize - 12 > rest.size()) return MAPI_E_CORRUPT_DATA;
    std::string_view body = rest.substr(0, compSize - 12);
    if (RtfCrc32(body.data(), body.size()) != crc) return MAPI_E_CORRUPT_DATA;

    std::array<char, kDictSize> dict{};
    std::memcpy(dict.data(), kPrefix.data(), kPrefix.size());
    size_t write = kPrefix.size();
    size_t in = 0;
    // The header's size is not trusted for the reservation: each input byte yields at most 17 bytes.
    rtf.reserve(rawSize < body.size() * 17 ? rawSize : body.size() * 17);
    for (;;) {
        // Only the closing reference ends the text; running out of input first is an error.
        if (in >= body.size()) return MAPI_E_CORRUPT_DATA;
        uint8_t control = static_cast<uint8_t>(body[in++]);
        for (int bit = 0; bit < 8; ++bit) {
            if (control & (1 << bit)) {
                if (in + 2 > body.size()) return MAPI_E_CORRUPT_DATA;
                uint16_t ref = uint16_t(static_cast<uint8_t>(body[in]) << 8 | static_cast<uint8_t>(body[in + 1]));
                in += 2;
                size_t offset = ref >> 4;
                size_t length = (ref & 0xF) + 2;
                // Must be tested before copying; the length bits of this reference are ignored.
                if (offset == write) {
                    if (rtf.size() != rawSize) return MAPI_E_CORRUPT_DATA;
                    return S_OK;
                }
                // Copied byte by byte because the source may overlap what is being written: offset
                // write - 1 with length 5 repeats the last byte five times.
                for (size_t i = 0; i < length; ++i) {
                    char c = dict[(offset + i) % kDictSize];
                    rtf.push_back(c);
                    dict[write] = c;
                    write = (write + 1) % kDictSize;
                }
            } else {
                if (in >= body.size()) return MAPI_E_CORRUPT_DATA;
                char c = body[in++];
                rtf.push_back(c);
                dict[write] = c;
                write = (write + 1) % kDictSize;
            }
            // Checked after each token, so output exceeds the declared size by at most 17 bytes
            // before it is refused.
            if (rtf.size() > rawSize) return MAPI_E_CORRUPT_DATA;
        }
    }
}

extern "C" HRESULT WrapCompressedRTFStream(IStream* lpCompressedRTFStream, ULONG ulFlags,
                                           IStream** lpUncompressedRTFStream) {
    MAPI_ENTER(nullptr, "WrapCompressedRTFStream", ulFlags);
    if (!lpCompressedRTFStream || !lpUncompressedRTFStream) return MAPI_E_INVALID_PARAMETER;
    *lpUncompressedRTFStream = nullptr;
    // The target's present content is not read: the new stream starts empty.
    // STORE_UNCOMPRESSED_RTF matters only here, since reading takes the kind from the header.
    if (ulFlags & MAPI_MODIFY) {
        *lpUncompressedRTFStream = new TRtfWriteStream(lpCompressedRTFStream, (ulFlags & STORE_UNCOMPRESSED_RTF) != 0);
        return S_OK;
    }
    std::string data, rtf;
    if (HRESULT hr = ReadWholeStream(lpCompressedRTFStream, data); FAILED(hr)) return hr;
    // Corrupt data is reported by this call rather than by a later read, and the caller's pointer
    // then stays null.
    if (HRESULT hr = RtfDecompress(data, rtf); FAILED(hr)) return hr;
    *lpUncompressedRTFStream = new TMapiMemoryStream(std::move(rtf), false);
    return S_OK;
}

}  // namespace Mapi
