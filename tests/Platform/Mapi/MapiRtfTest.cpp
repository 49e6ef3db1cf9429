/*
 * Checks compressed RTF in both directions: known streams must decompress to known text, varied
 * inputs must survive a round trip, and damaged streams must give an error. The last test does the
 * same through IStream wrappers, reading from one memory stream and writing to another. The simple
 * example stream also serves as the base for most of the damaged ones.
 */
#include <gtest/gtest.h>

#include <random>

#include "MapiRtf.h"
#include "MapiStream.h"

using namespace Mapi;

namespace {

// The streams contain zero bytes, so the string is built byte by byte instead of from a C string,
// which would end at the first zero.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// The two example streams published with the compressed-RTF format.
const std::string kSimpleExample =
    Bytes({0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5, 0xc7, 0xa7, 0x03,
           0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20, 0x68, 0x65,
           0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f, 0xa0});
// The pair 0x0d 0x6e is a reference to offset 0xd6 with length 0xe + 2 = 16. Just the four bytes
// WXYZ exist there when the copy starts, so the other 12 come from its own output.
const std::string kCrossingExample =
    Bytes({0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xe2, 0xd4, 0x4b,
           0x51, 0x41, 0x00, 0x04, 0x20, 0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0});

std::string Roundtrip(const std::string& rtf) {
    std::string out;
    EXPECT_EQ(RtfDecompress(RtfCompress(rtf), out), S_OK);
    return out;
}

}  // namespace

TEST(MapiRtfTest, PublishedExamplesDecompress) {
    std::string rtf;
    ASSERT_EQ(RtfDecompress(kSimpleExample, rtf), S_OK);
    EXPECT_EQ(rtf, "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n");
    // A reference that reads bytes it writes itself.
    ASSERT_EQ(RtfDecompress(kCrossingExample, rtf), S_OK);
    EXPECT_EQ(rtf, "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}");
}

TEST(MapiRtfTest, CompressionRoundTrips) {
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(20000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string repeated;
    for (int i = 0; i < 3000; ++i) repeated += "{\\pard\\plain\\f0 line " + std::to_string(i % 37) + "\\par}\r\n";
    const std::string cases[] = {
        "",
        "x",
        "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n",
        "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}",
        std::string(10000, 'a'),
        noise,
        repeated,
    };
    for (const std::string& rtf : cases) {
        EXPECT_EQ(Roundtrip(rtf), rtf) << rtf.size();
        std::string out;
        ASSERT_EQ(RtfDecompress(RtfStoreUncompressed(rtf), out), S_OK);
        EXPECT_EQ(out, rtf);
    }
    // The input has just 37 different lines, repeated over 3000, so a compressor that finds
    // repeats must get well below a quarter.
    EXPECT_LT(RtfCompress(repeated).size(), repeated.size() / 4);
}

TEST(MapiRtfTest, CorruptStreamsGiveAnErrorNotACrash) {
    std::string badCrc = kSimpleExample;
    // Byte 20 lies behind the 16-byte header, so the data no longer fits the stored checksum.
    badCrc[20] ^= 0x01;
    std::string badKind = kSimpleExample;
    badKind[8] = 'X';
    std::string longSize = kSimpleExample;
    longSize[0] = 0x7F;  // more compressed bytes than there are
    std::string rawTooLong = RtfStoreUncompressed("abc");
    // The header now claims 16 raw bytes while three are stored.
    rawTooLong[4] = 0x10;
    const std::string cases[] = {
        "", kSimpleExample.substr(0, 15), kSimpleExample.substr(0, 30), badCrc, badKind, longSize, rawTooLong,
    };
    for (const std::string& data : cases) {
        std::string out;
        EXPECT_EQ(RtfDecompress(data, out), MAPI_E_CORRUPT_DATA) << data.size();
    }
    // Every truncation and every single-byte change of a real stream is caught.
    std::string valid = RtfCompress("{\\rtf1\\ansi some text that repeats, some text that repeats}");
    // The loop starts behind the header. XOR with a nonzero value changes the byte in each case,
    // and a cut at i = 16 leaves the header alone.
    for (size_t i = 16; i < valid.size(); ++i) {
        std::string broken = valid;
        broken[i] = static_cast<char>(broken[i] ^ 0x5A);
        std::string out;
        EXPECT_NE(RtfDecompress(broken, out), S_OK) << i;
        EXPECT_NE(RtfDecompress(valid.substr(0, i), out), S_OK) << i;
    }
}

TEST(MapiRtfTest, WrappedStreamsReadAndWrite) {
    auto* compressed = new TMapiMemoryStream(kSimpleExample);
    IStream* plain = nullptr;
    ASSERT_EQ(WrapCompressedRTFStream(compressed, 0, &plain), S_OK);
    std::string text;
    ASSERT_EQ(ReadWholeStream(plain, text), S_OK);
    EXPECT_EQ(text, "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n");
    plain->Release();

    auto* target = new TMapiMemoryStream();
    IStream* writer = nullptr;
    ASSERT_EQ(WrapCompressedRTFStream(target, MAPI_MODIFY, &writer), S_OK);
    std::string rtf = "{\\rtf1\\ansi written through the wrapper}";
    ULONG written = 0;
    ASSERT_EQ(writer->Write(rtf.data(), static_cast<ULONG>(rtf.size()), &written), S_OK);
    // The content is checked after Commit and the writer's release; the test's own reference keeps
    // target alive until then.
    ASSERT_EQ(writer->Commit(0), S_OK);
    writer->Release();
    std::string back;
    ASSERT_EQ(RtfDecompress(target->Content(), back), S_OK);
    EXPECT_EQ(back, rtf);

    IStream* broken = new TMapiMemoryStream(kSimpleExample.substr(0, 20));
    IStream* none = nullptr;
    // The damage is reported when the stream is wrapped, not at a later read, and no stream is
    // handed out that would need a release.
    EXPECT_EQ(WrapCompressedRTFStream(broken, 0, &none), MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(none, nullptr);
    broken->Release();
    target->Release();
    compressed->Release();
}
