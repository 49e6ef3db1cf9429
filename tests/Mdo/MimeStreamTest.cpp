#include "MimeStream.h"
#include "MdoTestFakes.h"

#include <gtest/gtest.h>

using MdoTest::Buffer;

namespace {

std::string ReadField(TMimeStream& stream) {
    std::string text;
    char ch;
    while (ReadUnfolded(stream, ch)) text += ch;
    return text;
}

TEST(MimeStream, GrowsInBlocksAndBehavesAsAMemoryStream) {
    TMimeStream stream;
    EXPECT_EQ(stream.Write("abc"), 3);
    EXPECT_EQ(stream.Capacity(), 8192);
    std::string big(8190, 'x');
    stream.Write(big);
    EXPECT_EQ(stream.Size(), 8193);
    EXPECT_EQ(stream.Capacity(), 16384);

    char out[4] = {};
    stream.Seek(1, TSeekOrigin::soBeginning);
    EXPECT_EQ(stream.Read(out, 2), 2);
    EXPECT_STREQ(out, "bc");
    EXPECT_EQ(stream.Seek(-3, TSeekOrigin::soEnd), 8190);
    EXPECT_EQ(stream.Read(out, 10), 3);
    EXPECT_EQ(stream.Read(out, 10), 0);
    stream.Seek(-5, TSeekOrigin::soBeginning);
    EXPECT_EQ(stream.Read(out, 1), 0);
    EXPECT_EQ(stream.Write("z"), 0);

    // A write beyond the end leaves zeros in the gap.
    stream.Seek(8200, TSeekOrigin::soBeginning);
    stream.Write("q");
    stream.Seek(8195, TSeekOrigin::soBeginning);
    EXPECT_EQ(stream.Read(out, 1), 1);
    EXPECT_EQ(out[0], 0);

    stream.Seek(100, TSeekOrigin::soBeginning);
    stream.SetSize(10);
    EXPECT_EQ(stream.Position(), 10);
    EXPECT_EQ(stream.Capacity(), 8192);
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Capacity(), 0);
    EXPECT_EQ(stream.Memory(), nullptr);
}

TEST(MimeStream, UnfoldsAFieldAndStopsAtItsEnd) {
    auto stream = Buffer("Subject: a\r\n b\r\nTo: x\r\n");
    stream->Seek(8, TSeekOrigin::soBeginning);
    EXPECT_EQ(ReadField(*stream), " a b");
    EXPECT_EQ(stream->Position(), 14);
    EXPECT_TRUE(IsEndOfHeaderField(*stream));

    // All blanks and tabs of a fold read as one blank.
    auto tabs = Buffer("a\r\n \t  b\r\n");
    EXPECT_EQ(ReadField(*tabs), "a b");
    // A bare carriage return ends the field too.
    auto bare = Buffer("a\rb");
    EXPECT_EQ(ReadField(*bare), "a");
    EXPECT_EQ(bare->Position(), 1);
}

TEST(MimeStream, EveryReaderStopsAtTheEndMark) {
    auto stream = Buffer("ab");
    char ch;
    stream->Seek(2, TSeekOrigin::soBeginning);
    EXPECT_THROW(PeekChar(*stream, ch), EMimeEndOfMessage);
    EXPECT_THROW(NextChar(*stream, ch), EMimeEndOfMessage);
    EXPECT_THROW(ReadUnfolded(*stream, ch), EMimeEndOfMessage);
    EXPECT_THROW(MatchKeyword(*stream, "x"), EMimeEndOfMessage);
    EXPECT_FALSE(IsEndOfHeaderField(*stream));
    stream->Seek(0, TSeekOrigin::soBeginning);
    EXPECT_THROW(SkipToEndOfLine(*stream), EMimeEndOfMessage);

    // Without an end mark the buffer's end counts as one: nothing reads past it.
    TMimeStream unmarked;
    unmarked.Write("To");
    unmarked.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_THROW(MatchKeyword(unmarked, "To:"), EMimeEndOfMessage);
    unmarked.Seek(2, TSeekOrigin::soBeginning);
    EXPECT_THROW(ReadUnfolded(unmarked, ch), EMimeEndOfMessage);
    EXPECT_THROW(PeekChar(unmarked, ch), EMimeEndOfMessage);
    // A fold at the very end does not read beyond it either.
    auto fold = Buffer("a\r\n");
    fold->Seek(1, TSeekOrigin::soBeginning);
    EXPECT_FALSE(ReadUnfolded(*fold, ch));
}

TEST(MimeStream, MatchKeyword) {
    struct Case {
        const char* text;
        const char* keyword;
        bool matched;
        int64_t position;
    } cases[] = {
        {"TO: x", "to:", true, 3},
        {"To: x", "to:", true, 3},
        {"To : x", "to:", false, 0},
        {"T\r\no:", "to:", false, 0},
        {"\r\nTo:", "to:", false, 0},
        // On a fold the comparison starts on its last blank.
        {"\r\n  with", " with", true, 8},
        {"\r\n\twith", "with", false, 0},
    };
    for (const Case& c : cases) {
        auto stream = Buffer(c.text);
        EXPECT_EQ(MatchKeyword(*stream, c.keyword), c.matched) << c.text;
        EXPECT_EQ(stream->Position(), c.position) << c.text;
    }
}

TEST(MimeStream, SkipToEndOfLineTakesFoldsAlong) {
    auto stream = Buffer("Received: from a\r\n\tby b\r\nTo: c\r\n");
    SkipToEndOfLine(*stream);
    EXPECT_EQ(stream->Position(), 25);
    EXPECT_TRUE(MatchKeyword(*stream, "To:"));
    // A fold is not the end of a field.
    auto fold = Buffer("a\r\n b");
    fold->Seek(1, TSeekOrigin::soBeginning);
    EXPECT_FALSE(IsEndOfHeaderField(*fold));
}

TEST(MimeStream, LineFeedsEndAndFoldFieldsAsCrLfDoes) {
    // Each text read as a field, then what the readers see at its end.
    struct Case {
        const char* text;
        const char* field;
        int64_t end;       // the position ReadUnfolded stops at
        int64_t nextLine;  // the position after SkipToEndOfLine from the start
    } cases[] = {
        {"a\r\n b\r\nTo: x", "a b", 5, 7},
        {"a\n b\nTo: x", "a b", 4, 5},
        {"a\n\t b\r\nTo: x", "a b", 5, 7},
        {"ab\nTo: x", "ab", 2, 3},
        // A bare carriage return never folds.
        {"a\r b\nTo: x", "a", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        auto stream = Buffer(c.text);
        EXPECT_EQ(ReadField(*stream), c.field);
        EXPECT_EQ(stream->Position(), c.end);
        EXPECT_TRUE(IsEndOfHeaderField(*stream));
        EXPECT_FALSE(MatchKeyword(*stream, "To:"));
        stream->Seek(0, TSeekOrigin::soBeginning);
        SkipToEndOfLine(*stream);
        EXPECT_EQ(stream->Position(), c.nextLine);
    }
    // A keyword never reaches across a line feed; on a fold it starts on the last blank.
    auto split = Buffer("T\no:");
    EXPECT_FALSE(MatchKeyword(*split, "to:"));
    auto fold = Buffer("\n  with");
    EXPECT_TRUE(MatchKeyword(*fold, " with"));
    EXPECT_EQ(fold->Position(), 7);
}

TEST(MimeGlobal, ResultsToAddresses) {
    struct Pair {
        const char* name;
        const char* value;
    };
    struct Case {
        std::vector<Pair> pairs;
        std::vector<std::pair<std::string, std::string>> addresses;  // name, address
    } cases[] = {
        {{{"name", "Ann"}, {"name", "Bob"}, {"address", "bob@x"}}, {{"Ann", ""}, {"Bob", "bob@x"}}},
        {{{"address", "a@x"}, {"routeaddress", "a@x"}, {"name", ""}, {"address", ""}}, {{"", "a@x"}}},
        {{{"name", "N"}, {"routeaddress", ""}, {"address", "N"}}, {{"N", ""}, {"", "N"}}},
    };
    for (const Case& c : cases) {
        TExpResultCollection results;
        for (const Pair& p : c.pairs) results.AddPair(p.name, p.value);
        TMimeAddressCollection addresses;
        EXPECT_TRUE(ResultsToAddresses(results, addresses));
        ASSERT_EQ(addresses.Count, static_cast<int32_t>(c.addresses.size()));
        TMdoAddress* a = addresses.First();
        for (const auto& [name, address] : c.addresses) {
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->DisplayName, name);
            EXPECT_EQ(a->Address, address);
            EXPECT_EQ(a->AddressType, "SMTP");
            a = addresses.Next();
        }
        EXPECT_EQ(a, nullptr);
    }
    TExpResultCollection empty;
    TMimeAddressCollection none;
    EXPECT_FALSE(ResultsToAddresses(empty, none));
}

}  // namespace
