// The extended reads of the cross-reference, shortcut, word index and summary files on the real
// engine: index bitmaps of sources and folders, folder pages, word lists and display reads.

#include "BtrTableIndexXref.h"
#include "BtrTableShortcut.h"
#include "BtrTableSummary.h"
#include "BtrTableWordIndex.h"
#include "CatalogTableSupport.h"

#include <algorithm>
#include <set>

using namespace CatalogTest;

namespace {

// Collects the included index numbers in a set, so a test can compare them with what it expects.
// An index of 0 or one above the highest fails the test, which holds the table reads to the range
// 1 to HighestIndex.
class TTestBitmap : public TDbIndexBitmap {
public:
    explicit TTestBitmap(uint32_t highest) : FHighest(highest) {}
    uint32_t HighestIndex() const override { return FHighest; }
    void Include(uint32_t index) override {
        EXPECT_GE(index, 1u);
        EXPECT_LE(index, FHighest);
        Bits.insert(index);
    }
    std::set<uint32_t> Bits;

private:
    uint32_t FHighest;
};

// SourceBitmap calls this with the highest index number of the file; the test owns the result and
// casts it back to TTestBitmap to see the bits.
std::unique_ptr<TDbIndexBitmap> MakeTestBitmap(uint32_t highest) { return std::make_unique<TTestBitmap>(highest); }

const Rtl::TGUID kCatalog = Rtl::StringToGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");

class ExtendedReads : public TCatalogFixture {
protected:
    // Runs the writes in one transaction, for speed.
    template <class Write>
    void Batch(Write write) {
        // A fatal assertion inside the writes leaves only their lambda, so the commit still runs.
        Session->BeginTransaction();
        write();
        Session->CommitTransaction();
    }

    // The index number equals the message number, so bitmap tests can expect message numbers. All
    // bytes of the sort key get the one value, so keys order as the sort values do: 2 before 10.
    TDbDataShortcut Shortcut(uint32_t folder, uint32_t message, uint8_t sort, uint8_t kind = 0) {
        TDbDataShortcut s;
        s.CatalogNumber = 0;
        s.MessageId = message;
        s.FolderId = folder;
        s.IndexId = message;
        s.SortKey.fill(sort);
        s.Kind = kind;
        return s;
    }

    void InsertShortcut(TDbDataShortcut s) {
        auto& table = Table<TBtrTableShortcut>(DbTableShortcut);
        table.Insert(s, KeyShortcutIdentity);
        ASSERT_EQ(table.Status, 0);
    }

    // The message numbers of a page.
    static std::vector<int32_t> Messages(const std::vector<TDbShortcutPageItem>& page) {
        std::vector<int32_t> out;
        for (const TDbShortcutPageItem& item : page) out.push_back(item.Eid.Key2);
        return out;
    }

    static std::vector<int32_t> Range(int32_t first, int32_t last) {
        std::vector<int32_t> out;
        for (int32_t i = first; i <= last; ++i) out.push_back(i);
        return out;
    }

    TDbCatalogGuidOf Guids = [](uint16_t) { return kCatalog; };
};

}  // namespace

TEST_F(ExtendedReads, SourceBitmapHoldsTheSourcesNumbersInUse) {
    auto& xref = Table<TBtrTableIndexXref>(DbTableIndexXref);
    // An empty file still yields a bitmap, with highest index 1 and no bits.
    auto empty = xref.SourceBitmap(1, MakeTestBitmap);
    EXPECT_EQ(empty->HighestIndex(), 1u);
    EXPECT_TRUE(static_cast<TTestBitmap&>(*empty).Bits.empty());

    std::set<uint32_t> expected;
    Batch([&] {
        for (uint32_t i = 1; i <= 2500; ++i) {
            TDbDataIndexXref x;
            x.MessageId = i;
            // Every third record goes to source 2 and every hundredth is freed, so source 1 keeps
            // 1667 - 17 = 1650 numbers: of the 25 freed ones, the 8 divisible by 300 belong to
            // source 2.
            x.SourceNumber = i % 3 == 0 ? 2 : 1;
            if (i % 100 == 0) x.FreedTime = 45000;  // given up: not in use
            xref.Insert(x, KeyIndexXrefId);
            ASSERT_EQ(xref.Status, 0);
            // The test never sets IndexId; it is read after Insert, which has filled it in by
            // then.
            if (x.SourceNumber == 1 && x.FreedTime == 0) expected.insert(x.IndexId);
        }
    });
    auto bitmap = xref.SourceBitmap(1, MakeTestBitmap);
    EXPECT_EQ(bitmap->HighestIndex(), 2500u);
    EXPECT_EQ(static_cast<TTestBitmap&>(*bitmap).Bits, expected);
    EXPECT_GT(expected.size(), 1000u);

    // A source without records still gets the highest index of the whole file.
    auto none = xref.SourceBitmap(7, MakeTestBitmap);
    EXPECT_EQ(none->HighestIndex(), 2500u);
    EXPECT_TRUE(static_cast<TTestBitmap&>(*none).Bits.empty());
}

TEST_F(ExtendedReads, FolderIndexBitmapHoldsTheFoldersMessages) {
    std::set<uint32_t> expected;
    Batch([&] {
        // The messages spread over seven sort keys, and the bitmap must gather them from all
        // seven. Numbers 1251 to 1300 are in the folder but above the bitmap's range, where
        // Include would fail.
        for (uint32_t m = 1; m <= 1300; ++m) {
            InsertShortcut(Shortcut(1001, m, uint8_t(m % 7)));
            if (m <= 1250) expected.insert(m);
        }
        for (uint32_t m = 1301; m <= 1310; ++m) InsertShortcut(Shortcut(1001, m, 1, 1));  // another kind
        for (uint32_t m = 2001; m <= 2010; ++m) InsertShortcut(Shortcut(1002, m, 1));
        // Folders 1000 and 1002 lie on both sides of 1001 and catch a read that runs past either
        // edge of the folder.
        InsertShortcut(Shortcut(1000, 3000, 1));
    });
    TTestBitmap bitmap(1250);  // numbers above its highest index are left out
    Table<TBtrTableShortcut>(DbTableShortcut).FolderIndexBitmap(bitmap, 1001);
    EXPECT_EQ(bitmap.Bits, expected);

    TTestBitmap empty(5000);
    Table<TBtrTableShortcut>(DbTableShortcut).FolderIndexBitmap(empty, 1500);
    EXPECT_TRUE(empty.Bits.empty());
}

TEST_F(ExtendedReads, FolderPagesNeverEndInsideARunOfEqualSortKeys) {
    // Messages 1..45 sorted by message number, except that 19, 20 and 21 share one sort key.
    Batch([&] {
        for (uint32_t m = 1; m <= 45; ++m) InsertShortcut(Shortcut(1001, m, uint8_t(m >= 19 && m <= 21 ? 19 : m)));
        for (uint32_t m = 100; m <= 105; ++m) InsertShortcut(Shortcut(1002, m, 1));
    });
    auto& table = Table<TBtrTableShortcut>(DbTableShortcut);
    std::unique_ptr<TDbDataShortcut> next;
    std::vector<TDbShortcutPageItem> page;
    bool atEnd = false;
    int32_t count = 5;  // below the minimum page
    // The 5 does not limit the page. It stops at 18 because ending at 19 or 20 would split the run
    // 19 to 21. The count comes back as the number of items, and next holds the last shortcut
    // returned, after which the following call goes on.
    table.ReadFolderPage(Guids, 1001, atEnd, page, count, next, false, false, 0);
    EXPECT_EQ(Messages(page), Range(1, 18));
    EXPECT_EQ(count, 18);
    EXPECT_FALSE(atEnd);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->MessageId, 18u);
    EXPECT_EQ(page[0].Eid.Kind, eidShortcut);
    EXPECT_EQ(page[0].Eid.Key1, 1001);
    EXPECT_EQ(page[0].Eid.Catalog, kCatalog);

    count = 20;
    table.ReadFolderPage(Guids, 1001, atEnd, page, count, next, false, false, 0);
    EXPECT_EQ(Messages(page), Range(19, 38));
    count = 20;
    // Seven are left, fewer than the 20 asked for, so the read reports the end and clears next.
    table.ReadFolderPage(Guids, 1001, atEnd, page, count, next, false, false, 0);
    EXPECT_EQ(Messages(page), Range(39, 45));
    EXPECT_TRUE(atEnd);
    EXPECT_FALSE(next);

    // Backwards from the end, without a limit.
    count = -1;
    // next is null after the last page, so this read starts afresh; the first flag turns the
    // direction round, and -1 lifts the limit.
    table.ReadFolderPage(Guids, 1001, atEnd, page, count, next, true, false, 0);
    std::vector<int32_t> all = Range(1, 45);
    std::reverse(all.begin(), all.end());
    std::vector<int32_t> got = Messages(page);
    // Equal sort keys come in key order of the rest of the key, reversed.
    EXPECT_EQ(got, all);
    EXPECT_TRUE(atEnd);
}

TEST_F(ExtendedReads, AFolderPageOfOneRunReadsOnToItsEnd) {
    Batch([&] {
        for (uint32_t m = 1; m <= 30; ++m) InsertShortcut(Shortcut(1001, m, 5));
        for (uint32_t m = 31; m <= 60; ++m) InsertShortcut(Shortcut(1001, m, 6));
    });
    auto& table = Table<TBtrTableShortcut>(DbTableShortcut);
    std::unique_ptr<TDbDataShortcut> next;
    std::vector<TDbShortcutPageItem> page;
    bool atEnd = false;
    int32_t count = 20;
    // Cutting back to the start of the run would leave nothing here, since the first 30 records
    // share key 5. The page grows past the 20 asked for to 30 items, and the next one does the
    // same for key 6.
    table.ReadFolderPage(Guids, 1001, atEnd, page, count, next, false, false, 0);
    EXPECT_EQ(Messages(page), Range(1, 30));
    EXPECT_FALSE(atEnd);
    count = 20;
    table.ReadFolderPage(Guids, 1001, atEnd, page, count, next, false, false, 0);
    EXPECT_EQ(Messages(page), Range(31, 60));
    EXPECT_TRUE(atEnd);
}

TEST_F(ExtendedReads, HiddenUnsortedShortcutsAndOtherKindsStayOffThePage) {
    Batch([&] {
        for (uint32_t m = 1; m <= 10; ++m) {
            TDbDataShortcut s = Shortcut(1001, m, uint8_t(m));
            // Odd messages are marked unsorted, so the read that hides them returns the five even
            // ones.
            s.Unsorted = m % 2;
            InsertShortcut(s);
        }
        InsertShortcut(Shortcut(1001, 50, 1, 1));
    });
    auto& table = Table<TBtrTableShortcut>(DbTableShortcut);
    std::unique_ptr<TDbDataShortcut> next;
    std::vector<TDbShortcutPageItem> page;
    bool atEnd = false;
    int32_t count = 20;
    table.ReadFolderPage(Guids, 1001, atEnd, page, count, next, false, true, 0);
    EXPECT_EQ(Messages(page), (std::vector<int32_t>{2, 4, 6, 8, 10}));
    EXPECT_TRUE(atEnd);
    count = 20;
    table.ReadFolderPage(Guids, 1001, atEnd, page, count, next, false, false, 0);
    EXPECT_EQ(Messages(page), Range(1, 10));
    count = 20;
    table.ReadFolderPage(Guids, 1001, atEnd, page, count, next, false, false, 1);
    EXPECT_EQ(Messages(page), std::vector<int32_t>{50});
    EXPECT_EQ(page[0].Kind, 1);
    count = 20;
    // An empty folder clears the page left by the read before and sets the count to 0.
    table.ReadFolderPage(Guids, 1500, atEnd, page, count, next, false, false, 0);
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(atEnd);
}

TEST_F(ExtendedReads, ListWordsOfAPrefix) {
    auto& table = Table<TBtrTableWordIndex>(DbTableWordIndex);
    struct {
        std::u16string Word;
        uint8_t Kind;
    } words[] = {{u"a", 2},
                 {u"ab", 2},
                 {u"abc", 2},
                 {u"abcdefghijklmnopq", 2},
                 {u"abcdefghijklmnopr", 2},
                 {u"abz", 1},
                 {u"abz", 2},
                 {u"ac", 2},
                 {u"b", 2},
                 {u"\u00e4b", 2}};
    Batch([&] {
        for (const auto& w : words) {
            TDbDataWordIndex record;
            record.Word = w.Word;
            record.WordKind = w.Kind;
            table.Insert(record, KeyWordIndex);
            ASSERT_EQ(table.Status, 0);
        }
    });
    // Long words sort by the CRC of their tails, so their order among themselves is the key's.
    auto sorted = [](std::vector<std::u16string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<std::u16string> list;
    // The prefix matches without regard to case, and abz comes twice because it is stored under
    // two kinds.
    table.ListWords(u"AB", list);
    EXPECT_EQ(sorted(list),
              (std::vector<std::u16string>{u"ab", u"abc", u"abcdefghijklmnopq", u"abcdefghijklmnopr", u"abz", u"abz"}));
    EXPECT_EQ(list.front(), u"ab");
    EXPECT_EQ(list.back(), u"abz");
    table.ListWords(u"abcdefghijklmn", list);  // compared on its first 10 characters
    EXPECT_EQ(sorted(list), (std::vector<std::u16string>{u"abcdefghijklmnopq", u"abcdefghijklmnopr"}));
    table.ListWords(u"\u00c4", list);
    EXPECT_EQ(list, std::vector<std::u16string>{u"\u00e4b"});
    table.ListWords(u"zz", list);
    EXPECT_TRUE(list.empty());
}

namespace {

class TTestDisplay : public TDbSummaryDisplay {
public:
    void SetFrom(const TDbDataSummary& summary) override { Unread = summary.Unread; }
    uint8_t Unread = 0;
};

}  // namespace

TEST_F(ExtendedReads, ReadForDisplayFillsTheTextBlockAndTheAddressNumbers) {
    auto& table = Table<TBtrTableSummary>(DbTableSummary);
    TDbDataSummary m;
    m.Unread = 1;
    // The length is given because the zero bytes would otherwise end the string. Two little-endian
    // numbers, 7 and 9, make eight bytes and so an AddressCount of 2.
    m.AddressIds = std::string("\x07\x00\x00\x00\x09\x00\x00\x00", 8);
    m.NameText = u"Ann; Bob";
    m.Subject = u"Plans \u20ac";
    m.EntryId = "ENTRY";
    m.MessageClass = "IPM.Note";
    m.ExtraText = "extra";
    table.Insert(m, KeySummaryMessage);
    ASSERT_EQ(table.Status, 0);

    TTestDisplay display;
    MakeEid(eidSummary, 0, kCatalog, display.SummaryEid, {0, int32_t(m.MessageId), 0});
    TMemoryStream addresses;
    // With the flag false the message class stays empty; the second read passes true and gets it
    // together with the extra text.
    table.ReadForDisplay(display, &addresses, false, "*F");
    ASSERT_EQ(table.Status, 0);
    EXPECT_EQ(display.Unread, 1);
    EXPECT_EQ(display.WideText(dtNameText), u"Ann; Bob");
    EXPECT_EQ(display.WideText(dtSubject), u"Plans \u20ac");
    EXPECT_EQ(display.Texts[dtEntryId], "ENTRY");
    // ENTRY fills bytes 0 to 4, so byte 5 must be a terminator that lets the text be read in place
    // as a C string.
    EXPECT_EQ(display.Texts[dtEntryId].data()[5], '\0');
    EXPECT_TRUE(display.Texts[dtMessageClass].empty());
    EXPECT_EQ(display.AddressCount, 2);
    EXPECT_EQ(addresses.ToString(), m.AddressIds);

    TMemoryStream none;
    // The other mode string leaves the address numbers out: the count goes from 2 to 0 and the
    // stream stays empty.
    table.ReadForDisplay(display, &none, true, "*N");
    EXPECT_EQ(display.Texts[dtMessageClass], "IPM.Note");
    EXPECT_EQ(display.Texts[dtExtraText], "extra");
    EXPECT_EQ(display.AddressCount, 0);
    EXPECT_EQ(none.Size(), 0);

    // No summary has number 999; the failed read sets NotFound and must not wipe texts filled in
    // earlier.
    MakeEid(eidSummary, 0, kCatalog, display.SummaryEid, {0, 999, 0});
    table.ReadForDisplay(display, &none, true, "*F");
    EXPECT_TRUE(table.NotFound);
    EXPECT_EQ(display.Texts[dtMessageClass], "IPM.Note");  // left as it was
}
