/*
 * Checks an MD5 implementation against known digests, first for whole buffers and then for data
 * fed in pieces through a context. The context must be initialised, updated any number of times
 * and finalised, in that order. A separate string digest is compared with the buffer digest of the
 * same text after its non-ASCII bytes are removed. Digests are turned into lower-case hex so that
 * they can be compared as text.
 */
#include "JubMD5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const TMD5Digest& digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        // High half first, so the byte 0x90 becomes "90".
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string Md5Hex(const std::string& text) { return Hex(MD5Buffer(text.data(), text.size())); }

TEST(JubMD5, PublishedVectorsAndBlockBoundaries) {
    struct Case {
        std::string Input;
        const char* Digest;
    };
    const std::vector<Case> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Padding fits the block (55), spills into a second block (56), and whole blocks.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
        {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
        {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
    };
    // Padding adds at least one marker byte and an 8-byte length: 55 + 9 fills a block of 64,
    // while 56 + 9 needs a second. The same step recurs between 119 and 120.
    for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.Input), c.Digest) << c.Input.size() << " bytes";
}

TEST(JubMD5, PiecewiseUpdatesGiveTheOneBufferDigest) {
    std::string data;
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
    const std::string expected = "b2ea9f7fcea831a4a63b213f41a8855b";
    // Confirms the whole-buffer result first, so a later mismatch points at the piecewise path.
    ASSERT_EQ(Md5Hex(data), expected);
    // The sizes stay below, meet, straddle and exceed the 64-byte block. With 200, the 1024 bytes
    // end in a short piece of 24.
    for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 200u}) {
        TMD5Context context;
        MD5Init(context);
        for (size_t at = 0; at < data.size(); at += piece)
            MD5Update(context, data.data() + at, std::min(piece, data.size() - at));
        // An empty update with a null pointer must not alter the digest.
        MD5Update(context, nullptr, 0);
        TMD5Digest digest;
        MD5Final(context, digest);
        EXPECT_EQ(Hex(digest), expected) << "pieces of " << piece;
    }
}

TEST(JubMD5, StringDigestIgnoresBytesOf128AndAbove) {
    EXPECT_EQ(StringDigest("\xC3\xA9\xC3\xBC\xE2\x82\xAC"), MD5Buffer("", 0));
    EXPECT_EQ(StringDigest("Ren\xC3\xA9 M\xC3\xBCller"), StringDigest("Ren Mller"));
    // The literal is split because the e would otherwise be read as another hex digit of \xAC.
    EXPECT_EQ(StringDigest("\xC3\xA9Zo\xE2\x82\xAC"
                           "e\xC3\xA9"),
              StringDigest("Zoe"));
    EXPECT_EQ(Hex(StringDigest("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_NE(StringDigest("abc"), StringDigest("abd"));
    // Longer than the routine's own piece buffer.
    std::string longText;
    std::string ascii;
    for (int i = 0; i < 1000; ++i) {
        longText += "x\xC3\xA9" + std::to_string(i);
        ascii += "x" + std::to_string(i);
    }
    EXPECT_EQ(StringDigest(longText), MD5Buffer(ascii.data(), ascii.size()));
}

}  // namespace
