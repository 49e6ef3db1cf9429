/*
 * Checks the MAPI buffer allocator and the packing of property values by what they leave behind.
 * The first two tests take MapiLiveBufferCount at their start and compare it after allocating and
 * after freeing, so a leak shows as a wrong count. The other two check contents: packed values are
 * read after their sources have been overwritten, and an encoded multi-value is decoded from
 * shortened and altered bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MapiMemory.h"
#include "MapiProps.h"
#include "MapiTags.h"

using namespace Mapi;

TEST(MapiMemoryTest, FreeingTheHeadFreesTheWholeChain) {
    size_t before = MapiLiveBufferCount();
    void* head = nullptr;
    ASSERT_EQ(MAPIAllocateBuffer(64, &head), S_OK);
    void* link = head;
    // The parent passed in is the latest block, not the head, so the chain has to be found from a
    // block that is itself linked. Sizes run from 16 to 115 bytes, and each block is filled to its
    // full length.
    for (int i = 0; i < 100; ++i) {
        void* more = nullptr;
        // Each block links to the previous one; all join the head's chain.
        ASSERT_EQ(MAPIAllocateMore(static_cast<ULONG>(16 + i), link, &more), S_OK);
        std::memset(more, 0xAB, 16 + i);
        link = more;
    }
    // The 100 linked blocks add nothing to the count: the whole chain counts as one buffer.
    EXPECT_EQ(MapiLiveBufferCount(), before + 1);
    // A block of a chain is not a head and is refused.
    EXPECT_NE(MAPIFreeBuffer(link), static_cast<ULONG>(S_OK));
    EXPECT_EQ(MAPIFreeBuffer(head), static_cast<ULONG>(S_OK));
    EXPECT_EQ(MapiLiveBufferCount(), before);
    EXPECT_EQ(MAPIFreeBuffer(nullptr), static_cast<ULONG>(S_OK));
}

TEST(MapiMemoryTest, FreeProwsFreesEveryRowAndTheSet) {
    size_t before = MapiLiveBufferCount();
    void* block = nullptr;
    ASSERT_EQ(MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(3)), &block), S_OK);
    auto* rows = static_cast<SRowSet*>(block);
    rows->cRows = 3;
    for (ULONG i = 0; i < 3; ++i) {
        SPropValue value{};
        value.ulPropTag = PR_SUBJECT;
        value.Value.lpszA = const_cast<char*>("subject");
        rows->aRow[i].cValues = 1;
        ASSERT_EQ(PackPropValues(1, &value, &rows->aRow[i].lpProps), S_OK);
    }
    // One buffer for the row set and one for the properties of each of the three rows make four.
    EXPECT_EQ(MapiLiveBufferCount(), before + 4);
    FreeProws(rows);
    EXPECT_EQ(MapiLiveBufferCount(), before);
}

TEST(MapiMemoryTest, PackedValuesCarryTheirOwnCopies) {
    std::string subject = "Grüße";
    std::u16string wide = u"Wide ✓";
    // The length is given because the first byte is zero; without it the string would end up
    // empty.
    std::string bytes("\x00\x01\x02", 3);
    LPSTR items[] = {const_cast<char*>("one"), const_cast<char*>("two")};
    SPropValue values[4]{};
    values[0].ulPropTag = PR_SUBJECT;
    values[0].Value.lpszA = subject.data();
    values[1].ulPropTag = PR_DISPLAY_NAME_W;
    values[1].Value.lpszW = wide.data();
    values[2].ulPropTag = PR_ENTRYID;
    values[2].Value.bin = SBinary{3, reinterpret_cast<LPBYTE>(bytes.data())};
    values[3].ulPropTag = PROP_TAG(PT_MV_STRING8, 0x8002);
    values[3].Value.MVszA = SStringArray{2, items};
    LPSPropValue packed = nullptr;
    ASSERT_EQ(PackPropValues(4, values, &packed), S_OK);
    subject.assign("xxxxxx");
    wide.assign(u"xxxxxx");
    bytes.assign("zzz");
    items[0] = nullptr;
    EXPECT_STREQ(packed[0].Value.lpszA, "Grüße");
    EXPECT_EQ(std::u16string(packed[1].Value.lpszW), u"Wide ✓");
    ASSERT_EQ(packed[2].Value.bin.cb, 3u);
    EXPECT_EQ(std::memcmp(packed[2].Value.bin.lpb, "\x00\x01\x02", 3), 0);
    ASSERT_EQ(packed[3].Value.MVszA.cValues, 2u);
    EXPECT_STREQ(packed[3].Value.MVszA.lppszA[0], "one");
    EXPECT_STREQ(packed[3].Value.MVszA.lppszA[1], "two");
    MAPIFreeBuffer(packed);
}

TEST(MapiMemoryTest, MultiValueEncodingRejectsDamagedData) {
    TMapiValue value;
    value.Tag = PT_MV_STRING8;
    value.Items = {"a", "", "long value"};
    std::string encoded = EncodeMultiValue(value);
    TMapiValue decoded;
    ASSERT_TRUE(DecodeMultiValue(PT_MV_STRING8, encoded, decoded));
    EXPECT_EQ(decoded.Items, value.Items);
    // The loop stops one byte short of the full size, since the whole encoding does decode.
    for (size_t cut = 0; cut < encoded.size(); ++cut)
        EXPECT_FALSE(DecodeMultiValue(PT_MV_STRING8, std::string_view(encoded).substr(0, cut), decoded)) << cut;
    std::string huge = encoded;
    huge[3] = '\x7F';  // a count far beyond the data
    EXPECT_FALSE(DecodeMultiValue(PT_MV_STRING8, huge, decoded));
}
