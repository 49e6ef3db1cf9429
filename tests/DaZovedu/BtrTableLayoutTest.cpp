// Golden bytes of every catalog record: a record object stored to the exact bytes of its file
// (fields at their offsets, slots in order) and loaded back.

#include "BtrTableAddress.h"
#include "BtrTableAttach.h"
#include "BtrTableCatalog.h"
#include "BtrTableContent.h"
#include "BtrTableDetail.h"
#include "BtrTableFolder.h"
#include "BtrTableIndexXref.h"
#include "BtrTableShortcut.h"
#include "BtrTableSource.h"
#include "BtrTableSummary.h"
#include "BtrTableWordIndex.h"
#include "BtrTableWordOrder.h"
#include "BtrTableWordQueue.h"
#include "CatalogTableSupport.h"
#include "JubCrc32.h"

using namespace CatalogTest;

namespace {

// Stores, compares with the golden bytes, loads into a fresh object and stores that again.
template <class T, class D>
void ExpectGolden(const D& record, const std::string& golden) {
    TProbe<T> table;
    std::string stored = table.Stored(record);
    EXPECT_EQ(Hex(stored), Hex(golden));
    D back;
    // Storing the loaded object shows a field that Load misses: it keeps its default in the fresh
    // object, so a golden value other than the default does not come back.
    table.Load(stored, back);
    EXPECT_EQ(Hex(table.Stored(back)), Hex(golden));
}

// Sixteen consecutive byte values, 0x40 to 0x4F for a first of 0x40, so a shifted or reversed key
// cannot match.
std::array<uint8_t, 16> Key16(uint8_t first) {
    std::array<uint8_t, 16> key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(first + i);
    return key;
}

// The layout check refuses a width that is not the member's, overlapping fields and fields past
// the fixed part; flags may share their byte.
struct TCheckData {
    uint32_t Number = 0;
    uint8_t Byte = 0;
    bool Flag1 = false;
    bool Flag2 = false;
    TAppFolderType Type = ftNone;
};
using FT = TDbFieldType;
// Number takes bytes 0 to 3 and the flags take bits 0 and 2 of byte 4, so five bytes hold
// everything.
static_assert(DbCheckLayout(std::array<TDbField<TCheckData>, 3>{{{0, 4, FT::UInt32, &TCheckData::Number},
                                                                 {4, 1, FT::Flag, &TCheckData::Flag1, 0},
                                                                 {4, 1, FT::Flag, &TCheckData::Flag2, 2}}},
                            5));
// Two bytes cannot hold the four-byte Number.
static_assert(!DbCheckLayout(std::array<TDbField<TCheckData>, 1>{{{0, 2, FT::UInt32, &TCheckData::Number}}}, 8));
// The width is right here; the type is not, because the member is unsigned.
static_assert(!DbCheckLayout(std::array<TDbField<TCheckData>, 1>{{{0, 4, FT::Int32, &TCheckData::Number}}}, 8));
// Byte at offset 3 falls on the last byte of Number.
static_assert(!DbCheckLayout(std::array<TDbField<TCheckData>, 2>{{{0, 4, FT::UInt32, &TCheckData::Number},
                                                                  {3, 1, FT::Byte, &TCheckData::Byte}}},
                             8));
// Offset 5 and width 4 end at 9, past the 8 bytes given.
static_assert(!DbCheckLayout(std::array<TDbField<TCheckData>, 1>{{{5, 4, FT::UInt32, &TCheckData::Number}}}, 8));
// A code enum on a byte is stored as a byte.
static_assert(DbCheckLayout(std::array<TDbField<TCheckData>, 1>{{{0, 1, FT::Byte, &TCheckData::Type}}}, 8));
// The enum is one byte wide, so a two-byte field is refused.
static_assert(!DbCheckLayout(std::array<TDbField<TCheckData>, 1>{{{0, 2, FT::UInt16, &TCheckData::Type}}}, 8));
// Sharing a byte is allowed, sharing bit 1 of it is not.
static_assert(!DbCheckLayout(std::array<TDbField<TCheckData>, 2>{{{0, 1, FT::Flag, &TCheckData::Flag1, 1},
                                                                  {0, 1, FT::Flag, &TCheckData::Flag2, 1}}},
                             8));

}  // namespace

TEST(BtrTableLayout, Address) {
    TDbDataAddress d;
    d.AddressId = 0x01020304;
    d.FolderId = 1001;
    d.MoveTargetId = 7;
    d.AddressKey.fill(0xAB);
    d.Value60 = 60;
    d.Value64 = 64;
    d.AddressClass = 2;
    d.Tentative = 1;
    d.Flag70 = 0x70;
    d.Flag71 = 0x71;
    d.Value86 = 0x86868686;
    d.AddrType = "SMTP";
    d.EmailAddress = "ann@example.org";
    d.DisplayName = u"Ann \u00c5berg";
    std::string var = VarPart(3, {{0, "SMTP"}, {1, "ann@example.org"}, {2, Wide(u"Ann \u00c5berg")}});
    TBytes b(94);
    // The key is 48 bytes long, from 12 up to 60, where Value60 begins.
    b.U32(0, 0x01020304).U32(4, 1001).U32(8, 7).Fill(12, 48, 0xAB).U32(60, 60).U32(64, 64);
    // The last four fixed bytes, at 90, hold the length of the variable part that follows, so a
    // longer text changes the fixed part too.
    b.U8(68, 2).U8(69, 1).U8(70, 0x70).U8(71, 0x71).U32(86, 0x86868686).U32(90, uint32_t(var.size()));
    ExpectGolden<TBtrTableAddress>(d, b.Str() + var);
}

TEST(BtrTableLayout, Attach) {
    TDbDataAttach d;
    d.MessageId = 42;
    d.AttachNumber = 3;
    d.AttachValue8 = 8;
    d.AttachFlag = 1;
    d.AttachKind = 2;
    d.AttachValue22 = 22;
    d.Size = 123456;
    d.EmbeddedMessageId = -5;
    d.MediaType = "image";
    d.MediaSubtype = "png";
    d.Name = "Chart";
    d.FileName = "chart.png";
    d.Reference = "3";
    // Slots 2 and 6 get no text here; the count stays 7 and the texts after a gap keep their slot
    // numbers.
    std::string var = VarPart(7, {{0, "image"}, {1, "png"}, {3, "Chart"}, {4, "chart.png"}, {5, "3"}});
    TBytes b(50);
    // The negative message number is stored in two's complement: -5 becomes 0xFFFFFFFB.
    b.U32(0, 42).U16(4, 3).U32(8, 8).U8(12, 1).U8(13, 2).U32(22, 22).U32(26, 123456).U32(30, uint32_t(-5));
    b.U32(46, uint32_t(var.size()));
    ExpectGolden<TBtrTableAttach>(d, b.Str() + var);
}

TEST(BtrTableLayout, CatalogNumberHasNoVariablePart) {
    TDbDataCatalog d;
    d.CatalogNumber = 9;
    d.CatalogGuid = Rtl::StringToGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    TBytes b(20);
    // The first three GUID groups are stored little-endian, 00112233 as 33 22 11 00, and the last
    // eight bytes in written order. The explicit length is needed because of the zero byte among
    // them.
    b.U32(0, 9).Raw(4, std::string("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16));
    ExpectGolden<TBtrTableCatalog>(d, b.Str());
}

TEST(BtrTableLayout, ContentKeepsItsLengthInTheFixedPart) {
    TDbDataContent d;
    d.MessageId = 77;
    d.Part = 2;
    d.ContentId = 0x0A0B0C0D;
    d.CreatedTime = 45000.5;
    d.Crc = Crc32("abc");
    d.Length = 5000;
    TBytes b(42);
    // The CRC is written out as a number, so this test also fixes what Crc32 computes: the usual
    // CRC-32 of abc, 0x352441C2, without its final inversion.
    b.U32(0, 77).U16(4, 2).U32(6, 0x0A0B0C0D).F64(10, 45000.5).U32(34, 0xCADBBE3D).U32(38, 5000);
    ExpectGolden<TBtrTableContent>(d, b.Str());
    TBtrTableContent table;
    // The content counts towards the record size although the stored fixed part leaves it out: 42
    // + 5000 = 5042.
    EXPECT_EQ(table.RecordSize(d), 42 + 5000);
}

TEST(BtrTableLayout, Detail) {
    TDbDataDetail d;
    d.MessageId = 500;
    d.Version = -2;
    d.ReportTag = "<tag@example>";
    d.MessageKind = 3;
    d.ReportTagKey = ReportTagKey(d.ReportTag, d.MessageKind);
    d.Category = 2;
    d.PurgePending = 1;
    d.Archived = 0;
    d.NoSortKey = 1;
    d.Sent.SetDateTime(Rtl::EncodeDate(2024, 5, 6) + Rtl::EncodeTime(7, 8, 9, 0));
    d.Received.SetDateTime(Rtl::EncodeDate(2024, 5, 6) + Rtl::EncodeTime(7, 9, 0, 0));
    d.CreatedTime = 45001.25;
    d.UpdatedTime = 45002.75;
    d.BodySize = 4096;
    d.AttachSize = 100;
    d.AttachCount = 1;
    d.AddressLists[0] = "list1";
    d.AddressLists[5] = "list6";
    d.Subject = "Hello";
    d.RecycledShortcuts = "rs";
    d.IndexedWords = u"\x02hello";
    // The address list at index 5 goes to slot 6, so an index is not always its slot number.
    std::string var = VarPart(
        18, {{0, "list1"}, {6, "list6"}, {7, "Hello"}, {12, "<tag@example>"}, {15, "rs"}, {16, Wide(u"\x02hello")}});
    // The expected bytes come from SaveToRecord, so this checks where the two times stand, not how
    // ten bytes encode a time.
    uint8_t sent[10], received[10];
    d.Sent.SaveToRecord(sent);
    d.Received.SaveToRecord(received);
    TBytes b(100);
    // The kind joins the tag as decimal text: continuing the CRC over the digit 3 gives the CRC of
    // the two strings joined.
    b.U32(0, 500).U16(4, uint16_t(-2)).U32(6, Crc32Update(Crc32("<tag@example>"), "3"));
    b.U8(10, 2).U8(11, 1).U8(12, 3).U8(13, 0).U8(14, 1);
    b.Raw(50, std::string(reinterpret_cast<char*>(sent), 10))
        .Raw(60, std::string(reinterpret_cast<char*>(received), 10));
    b.F64(70, 45001.25).F64(78, 45002.75).U32(86, 4096).U32(90, 100).U16(94, 1).U32(96, uint32_t(var.size()));
    ExpectGolden<TBtrTableDetail>(d, b.Str() + var);

    // Details of earlier catalogs have one slot fewer, or a word order in slot 17: both read.
    for (const std::string& older : {VarPart(17, {{7, "Hello"}, {16, Wide(u"\x02hello")}}),
                                     VarPart(18, {{7, "Hello"}, {16, Wide(u"\x02hello")}, {17, "\x01\x02"}})}) {
        TBytes o(100);
        // Only the number and the length are set. The reader must take the slot count from the
        // record, 17 or 18, and get past a filled slot 17 without disturbing slot 16.
        o.U32(0, 500).U32(96, uint32_t(older.size()));
        TDbDataDetail back;
        TProbe<TBtrTableDetail>().Load(o.Str() + older, back);
        EXPECT_EQ(back.IndexedWords, u"\x02hello");
        EXPECT_EQ(back.Subject, "Hello");
    }

    // A word stream takes the place of the wide text, up to its position.
    TMemoryStream words;
    words.Write(Wide(u"\x02world"));
    words.Write("tail past the position");
    // The first write is six characters of two bytes each, so position 12 lies just before the
    // tail.
    words.SetPosition(12);
    // The record holds only a pointer, so the stream must live until Stored returns. IndexedWords
    // still has its old text, which must not be written beside the stream's.
    d.WordStream = &words;
    std::string withStream = TProbe<TBtrTableDetail>().Stored(d);
    EXPECT_NE(withStream.find(Wide(u"\x02world")), std::string::npos);
    EXPECT_EQ(withStream.find("tail"), std::string::npos);
    EXPECT_EQ(withStream.find(Wide(u"\x02hello")), std::string::npos);
}

TEST(BtrTableLayout, DetailWithoutTextsIsTheCountAndBitmapOnly) {
    TDbDataDetail d;
    d.MessageId = 1;
    std::string stored = TProbe<TBtrTableDetail>().Stored(d);
    // The length at 96 is 4: the slot count 0x12, which is 18, and three zero bytes, enough for
    // one bit a slot.
    EXPECT_EQ(Hex(stored.substr(96)), Hex(std::string("\x04\x00\x00\x00\x12\x00\x00\x00", 8)));
}

// A folder type, name class or name state that no name stands for reads and stores as its byte.
TEST(BtrTableLayout, FolderCodesKeepBytesWithoutNames) {
    TDbDataFolder d;
    d.FolderType = static_cast<TAppFolderType>(200);
    d.PreRecycleType = static_cast<TAppFolderType>(255);
    d.NameClass = static_cast<TAppNameClass>(201);
    d.NameState = static_cast<TAppNameState>(202);
    TProbe<TBtrTableFolder> table;
    std::string stored = table.Stored(d);
    // Offsets 62 to 67 hold type 200, kind 0, type 255, hot 0, class 201 and state 202. Codes pass
    // through as they are and are not reset to a known value.
    EXPECT_EQ(Hex(stored.substr(62, 6)), Hex(std::string("\xC8\x00\xFF\x00\xC9\xCA", 6)));
    TDbDataFolder back;
    table.Load(stored, back);
    EXPECT_EQ(Hex(table.Stored(back)), Hex(stored));
    EXPECT_EQ(int(back.FolderType), 200);
    EXPECT_EQ(int(back.NameState), 202);
}

TEST(BtrTableLayout, FolderWithEmptyNamePartsStoresOnlyItsName) {
    TDbDataFolder d;
    d.FolderId = 1000;
    d.Version = 3;
    d.ParentId = 53;
    d.NameKey.fill('k');
    d.EntryIdKey = 0xE1;
    d.FolderType = ftSyncUser;
    d.FolderKind = 'H';
    d.PreRecycleType = ftMapiFolderView;
    d.Hot = 1;
    d.NameClass = ncBulkMail;
    d.NameState = nsTentative;
    d.SearchFilled = 5;
    d.EntryIdKind = 2;
    d.FolderByte78 = 0x78;
    d.DeleteWhenEmpty = 1;
    d.NameNumber = 0x1234;
    d.ShortcutOrder = 6;
    d.SortDirection = 1;
    d.NewestDate = 45000;
    d.UserChanged = 45001;
    d.ResetTime = 45002;
    d.FolderValue108 = -1;
    d.MessageCount = 10;
    d.UnreadCount = 4;
    d.SortedCount = 8;
    d.SortedUnreadCount = 3;
    d.OtherCount = 2;
    d.Name = u"Projects";
    // Of the 14 slots just the first has a text; the empty parts are left out and take no entry.
    std::string var = VarPart(14, {{0, Wide(u"Projects")}});
    TBytes b(146);
    b.U32(0, 1000).U16(4, 3).U32(6, 53).Fill(10, 48, 'k').U32(58, 0xE1);
    // The enum values stand here as plain numbers: ftSyncUser 59, ftMapiFolderView 4, ncBulkMail 2
    // and nsTentative 3. Renumbering an enum would misread folders already stored, and fails here.
    b.U8(62, 59).U8(63, 'H').U8(64, 4).U8(65, 1).U8(66, 2).U8(67, 3).U8(68, 5).U8(69, 2).U8(78, 0x78).U8(79, 1);
    b.U16(80, 0x1234).U8(82, 6).U8(83, 1).F64(84, 45000).F64(92, 45001).F64(100, 45002).U16(108, 0xFFFF);
    b.U32(110, 10).U32(114, 4).U32(118, 8).U32(122, 3).U32(126, 2).U32(142, uint32_t(var.size()));
    ExpectGolden<TBtrTableFolder>(d, b.Str() + var);

    d.Last = u"Smith";
    d.OrderText = "0001";
    d.Text2 = "t2";
    std::string stored = TProbe<TBtrTableFolder>().Stored(d);
    // The parts filled in later go to their own slots, 3, 11 and 13, and do not move the name from
    // slot 0.
    EXPECT_EQ(Hex(stored.substr(146)),
              Hex(VarPart(14, {{0, Wide(u"Projects")}, {3, Wide(u"Smith")}, {11, "0001"}, {13, "t2"}})));
}

TEST(BtrTableLayout, IndexXref) {
    TDbDataIndexXref d;
    d.IndexId = 12;
    d.MessageId = 34;
    d.SourceNumber = 2;
    d.FreedTime = 45100.5;
    d.DateKey = {1, 2, 3, 4, 5, 6};
    TBytes b(26);
    // DateKey fills the last six bytes, 20 to 25, as they stand. The record has no variable part
    // and so no length at its end.
    b.U32(0, 12).U32(4, 34).U32(8, 2).F64(12, 45100.5).Raw(20, "\x01\x02\x03\x04\x05\x06");
    ExpectGolden<TBtrTableIndexXref>(d, b.Str());
}

TEST(BtrTableLayout, ShortcutFlagByteHoldsUnreadAndManual) {
    TDbDataShortcut d;
    d.CatalogNumber = 1;
    d.MessageId = 0x11223344;
    d.AttachNumber = 2;
    d.FolderId = 1005;
    d.IndexId = 99;
    d.DueTime = 0x01020304;
    d.SortKey = Key16(0x40);
    d.SortKind = 1;
    d.Kind = 0;
    d.Unsorted = 1;
    d.Manual = true;
    TBytes b(40);
    b.U16(0, 1).U32(2, 0x11223344).U16(6, 2).U32(8, 1005).U32(12, 99).U32(16, 0x01020304);
    b.Raw(20, std::string(d.SortKey.begin(), d.SortKey.end())).U8(36, 1).U8(37, 0).U8(38, 1).U8(39, 4);
    ExpectGolden<TBtrTableShortcut>(d, b.Str());
    // Unread is bit 0 and Manual bit 2 of byte 39, so together they make 1 + 4 = 5.
    d.Unread = true;
    b.U8(39, 5);
    ExpectGolden<TBtrTableShortcut>(d, b.Str());
}

TEST(BtrTableLayout, Source) {
    TDbDataSource d;
    d.SourceNumber = 3;
    d.Version = 7;
    d.StoreKey = Key16(0x10);
    d.DriverType = 1;
    d.OpenFlag = 2;
    d.SourceFlag1 = 0;
    d.SourceFlag2 = 1;
    d.SourceFlag3 = 9;
    d.RootFolderId = 1001;
    d.InboxFolderId = 1002;
    d.RecycleFolderId = 1003;
    d.Name = "Mailbox";
    d.StoreIdentity = "Profile";
    d.StoreEntryId = "0000ABCD";
    std::string var = VarPart(3, {{0, "Mailbox"}, {1, "Profile"}, {2, "0000ABCD"}});
    TBytes b(94);
    // StoreKey runs from 6 to 21, directly before DriverType at 22.
    b.U32(0, 3).U16(4, 7).Raw(6, std::string(d.StoreKey.begin(), d.StoreKey.end()));
    b.U8(22, 1).U8(23, 2).U8(24, 0).U8(25, 1).U8(26, 9).U32(78, 1001).U32(82, 1002).U32(86, 1003);
    b.U32(90, uint32_t(var.size()));
    ExpectGolden<TBtrTableSource>(d, b.Str() + var);
}

TEST(BtrTableLayout, Summary) {
    TDbDataSummary d;
    d.MessageId = 1;
    d.IndexId = 2;
    d.SourceNumber = 3;
    d.EntryIdKey = 4;
    d.BodyInfoCrc = 5;
    d.MessageIdKey = 6;
    d.ParentKey = 7;
    using D_ = TDbDataSummary;
    // The order of this table is the order in the record: entry i stands at byte 28 + i, so
    // SummaryByte33 is entry 5 and SummaryByte47 entry 19. A field added in between would move all
    // that follow.
    uint8_t D_::*bytes[] = {&D_::Category,    &D_::ReportKind,     &D_::MessageKind, &D_::Archived,
                            &D_::EntryIdKind, &D_::SummaryByte33,  &D_::Direction,   &D_::NoSortKey,
                            &D_::Recycled,    &D_::Modified,       &D_::Unread,      &D_::Unsent,
                            &D_::Submitted,   &D_::Replied,        &D_::Forwarded,   &D_::Priority,
                            &D_::Importance,  &D_::Sensitivity,    &D_::Tag,         &D_::SummaryByte47,
                            &D_::Keep,        &D_::HasAttachments, &D_::Unsorted,    &D_::WordsTruncated};
    TBytes b(154);
    for (size_t i = 0; i < std::size(bytes); ++i) {
        // Each of the 24 bytes gets its own value, 0x80 to 0x97, so two swapped fields show up.
        d.*bytes[i] = uint8_t(0x80 + i);
        b.U8(28 + i, uint8_t(0x80 + i));
    }
    // Several values from here on equal their offset, such as 60, 64, 112, 128 and 138, which
    // makes a misplaced field easy to spot in the hex.
    d.HomeFolderId = 60;
    d.ToDoFolderId = 64;
    d.DueDate = 45010;
    d.ToDoMark = 1;
    // Two bytes wide despite its name; a value above 255 shows that the high byte at 79 is kept.
    d.SummaryByte78 = 0x0178;
    d.SentDate = 45011.5;
    d.Date = 45012.5;
    d.ModifyTime = Key16(0xA0);
    d.SummaryValue112 = 112;
    d.SummaryValue116 = 116;
    d.PassTime = 45013;
    d.TotalSize = 128;
    d.SubjectPrefixLength = 4;
    d.BodyCrc32 = 134;
    d.AttachInfoCrc = 138;
    d.AddressIds = std::string("\x05\x00\x00\x00\x06\x00\x00\x00", 8);
    d.NameText = u"Ann; Bob";
    d.Subject = u"RE: plans";
    d.EntryId = "EID";
    d.MessageClass = "IPM.Note";
    d.Keywords = "k1";
    d.InternetMessageId = "<m@x>";
    d.BodyInfoText = "bi";
    std::string var = VarPart(19, {{0, d.AddressIds},
                                   {1, Wide(u"Ann; Bob")},
                                   {3, Wide(u"RE: plans")},
                                   {4, "EID"},
                                   {10, "IPM.Note"},
                                   {12, "k1"},
                                   {16, "<m@x>"},
                                   {18, "bi"}});
    b.U32(0, 1).U32(4, 2).U32(8, 3).U32(12, 4).U32(16, 5).U32(20, 6).U32(24, 7);
    b.U32(60, 60).U32(64, 64).F64(68, 45010).U8(76, 1).U16(78, 0x0178).F64(80, 45011.5).F64(88, 45012.5);
    b.Raw(96, std::string(d.ModifyTime.begin(), d.ModifyTime.end())).U32(112, 112).U32(116, 116);
    b.F64(120, 45013).U32(128, 128).U16(132, 4).U32(134, 134).U32(138, 138).U32(150, uint32_t(var.size()));
    ExpectGolden<TBtrTableSummary>(d, b.Str() + var);
}

TEST(BtrTableLayout, WordIndexKeepsLongWordsByCrcAndTail) {
    TDbDataWordIndex d;
    d.Word = u"catalogue";
    d.WordKind = 2;
    d.WordFlags = 1;
    d.Header = {3, 5, 40, 6};
    TBytes b(44);
    // Nine characters take 18 bytes of the 24-byte key, and the tail length at 27 is 0. The four
    // header numbers follow from 28.
    b.Raw(0, Wide(u"catalogue")).U8(24, 2).U8(25, 1).U8(27, 0).U32(28, 3).U32(32, 5).U32(36, 40).U32(40, 6);
    ExpectGolden<TBtrTableWordIndex>(d, b.Str());

    d.Word = u"internationalisation";  // 20 characters: 10 keyed, 10 in the tail
    TProbe<TBtrTableWordIndex> table;
    std::string stored = table.Stored(d);
    TBytes k(44);
    // Ten characters fill bytes 0 to 19, the CRC of the other ten takes 20 to 23, and byte 27
    // holds the tail's length in characters. The tail itself is not in these 44 bytes, so they
    // alone cannot give the word back.
    k.Raw(0, Wide(u"internatio")).U32(20, Crc32(Wide(u"nalisation"))).U8(24, 2).U8(25, 1).U8(27, 10);
    k.U32(28, 3).U32(32, 5).U32(36, 40).U32(40, 6);
    EXPECT_EQ(Hex(stored), Hex(k.Str()));
    // The size adds up the fixed part, the tail's ten characters at two bytes each, and 6, the
    // last header number.
    EXPECT_EQ(table.RecordSize(d), 44 + 20 + 6);
}

TEST(BtrTableLayout, WordQueue) {
    TDbDataWordQueue d;
    d.QueueId = 8;
    d.IndexId = -1;
    d.SourceMessageId = 0;
    d.Words.Write(Wide(u"\x02word"));
    std::string var = VarPart(1, {{0, Wide(u"\x02word")}});
    TBytes b(16);
    b.U32(0, 8).U32(4, 0xFFFFFFFF).U32(8, 0).U32(12, uint32_t(var.size()));
    TProbe<TBtrTableWordQueue> table;
    EXPECT_EQ(Hex(table.Stored(d)), Hex(b.Str() + var));
    TDbDataWordQueue back;
    // A second Stored yields the words again, so storing leaves the stream usable. After Load the
    // stream stands at its end, and a reader must first set the position back.
    table.Load(table.Stored(d), back);
    EXPECT_EQ(back.Words.ToString(), Wide(u"\x02word"));
    EXPECT_EQ(back.Words.Position(), back.Words.Size());
}

TEST(BtrTableLayout, WordOrder) {
    TDbDataWordOrder d;
    d.IndexId = 77;
    d.Tags = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    d.Order = std::string("\x01\x02\x00\x02", 4);
    d.Places = std::string("\x01\x02\x36", 3);
    std::string var = VarPart(3, {{0, d.Tags}, {1, d.Order}, {2, d.Places}});
    TBytes b(8);
    b.U32(0, 77).U32(4, uint32_t(var.size()));
    ExpectGolden<TBtrTableWordOrder>(d, b.Str() + var);
    // A record written before places were kept has two fields and reads with none.
    TProbe<TBtrTableWordOrder> table;
    TDbDataWordOrder old;
    // The old text shows that Load clears a field whose slot the record lacks; otherwise a reused
    // object would carry Places over from another record.
    old.Places = "stale";
    std::string oldVar = VarPart(2, {{0, d.Tags}, {1, d.Order}});
    TBytes oldFixed(8);
    oldFixed.U32(0, 77).U32(4, uint32_t(oldVar.size()));
    table.Load(oldFixed.Str() + oldVar, old);
    EXPECT_EQ(old.Order, d.Order);
    EXPECT_TRUE(old.Places.empty());
}

TEST(WordKey, TwelveCharactersStandWholeThirteenGoByCrc) {
    // Twelve characters fill the 24 key bytes exactly. From thirteen on, ten stay and the rest is
    // the tail: 13 - 10 = 3 and 40 - 10 = 30, so a tail of 1 or 2 does not occur.
    struct {
        std::u16string Word;
        uint8_t Tail;
    } cases[] = {{u"", 0}, {u"abcdefghijkl", 0}, {u"abcdefghijklm", 3}, {std::u16string(40, u'x'), 30}};
    for (const auto& c : cases) {
        TDbWordKey key;
        // Starts at 99 so that the 0 of a short word must really have been written.
        uint8_t tail = 99;
        MakeWordKey(c.Word, key, tail);
        EXPECT_EQ(tail, c.Tail) << Rtl::Utf16ToUtf8(c.Word);
        std::string bytes(key.begin(), key.end());
        if (c.Tail == 0) {
            // The rest of the key is zero: all 24 bytes for the empty word, none for twelve
            // characters.
            EXPECT_EQ(bytes, Wide(c.Word) + std::string(24 - 2 * c.Word.size(), '\0'));
        } else {
            TBytes expected(24);
            expected.Raw(0, Wide(c.Word.substr(0, 10))).U32(20, Crc32(Wide(c.Word.substr(10))));
            EXPECT_EQ(Hex(bytes), Hex(expected.Str()));
        }
    }
    // Two 14-character words sharing their first 10 characters differ in the CRC of their tails.
    TDbWordKey a, b;
    uint8_t tailA, tailB;
    MakeWordKey(u"abcdefghijwxyz", a, tailA);
    MakeWordKey(u"abcdefghijwxyy", b, tailB);
    EXPECT_EQ(tailA, 4);
    EXPECT_EQ(tailB, 4);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 20, b.begin()));
    // The tails differ in one byte, a change that a CRC-32 is certain to notice.
    EXPECT_NE(a, b);
}

TEST(ReportTagKey, CrcOfTheTagAndTheKindUnlessBothAreAbsent) {
    EXPECT_EQ(ReportTagKey("tag", 1), Crc32("tag1"));
    // Without a tag the kind decides: 0 and 3 still give the CRC of their digit, while 1 and 2
    // give 0.
    EXPECT_EQ(ReportTagKey("", 0), Crc32("0"));
    EXPECT_EQ(ReportTagKey("", 3), Crc32("3"));
    EXPECT_EQ(ReportTagKey("", 1), 0u);
    EXPECT_EQ(ReportTagKey("", 2), 0u);
}
