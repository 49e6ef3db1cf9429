// The twelve catalog files on the real engine: creation, insert, and reads by every key.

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
#include "BtrTableWordQueue.h"
#include "CatalogTableSupport.h"
#include "QoExceptions.h"

using namespace CatalogTest;

namespace {

// Each test takes its table from the fixture's Table<T>() and works through these three helpers.
// Insert and ReadBy check table.Status themselves, so a test that expects a refusal calls
// table.Insert directly and inspects Status or Duplicate.
class CatalogTables : public TCatalogFixture {
protected:
    // The record is taken by non-const reference because inserting writes back into it: numbers
    // such as AddressId or FolderId are read from the same object afterwards.
    template <class D>
    void Insert(TDbTable& table, D& record, TDbKeyId keyId) {
        table.Insert(record, keyId);
        // A fatal assertion needs a void function, and it leaves this helper but not the calling
        // test, which runs on to its next statement.
        ASSERT_EQ(table.Status, 0) << table.FileName;
    }

    // Reads by the key with the key fields of `probe`; gives the record or fails.
    template <class D>
    D ReadBy(TDbTable& table, const D& probe, TDbKeyId keyId, TBtrGetKind getKind = BtrGetEqual) {
        // Reading overwrites the record that supplies the key fields, so it works on a copy and
        // the caller's probe keeps its values for further reads.
        D record = probe;
        table.Read(record, keyId, BtrLockNone, getKind);
        // The function returns a value, so the check has to be the non-fatal kind. After a failed
        // read the caller still gets a record and its own expectations run too.
        EXPECT_EQ(table.Status, 0) << table.FileName << " key id " << keyId;
        return record;
    }

    // The values of a field in key order, reading the key from its start.
    template <class D, class T>
    std::vector<T> KeyOrder(TDbTable& table, TDbKeyId keyId, T D::*field) {
        // Records that the engine keeps out of a key never turn up in this walk, so the result
        // shows which records are in the key as well as their order.
        std::vector<T> values;
        D record;
        table.Read(record, keyId, BtrLockNone, BtrGetFirst);
        // AtEnd is tested before Status, so running off the end of the key finishes the loop and
        // is not counted as a failed read. An empty key gives an empty vector.
        while (!table.AtEnd()) {
            EXPECT_EQ(table.Status, 0);
            values.push_back(record.*field);
            table.Read(record, keyId, BtrLockNone, BtrGetNext);
        }
        return values;
    }
};

}  // namespace

TEST_F(CatalogTables, CreatingAnExistingFileKeepsIt) {
    auto& table = Table<TBtrTableSource>(DbTableSource);
    TDbDataSource source;
    source.StoreKey.fill(1);
    Insert(table, source, KeySourceNumber);
    // CreateFile answers false for a file that is already there. The read below then proves that
    // the record inserted earlier survived the call.
    EXPECT_FALSE(TBtrCatalogTable::CreateFile(Session.get(), "Bso.dat", false, TBtrTableSource::Layout));
    TDbDataSource again;
    again.SourceNumber = source.SourceNumber;
    // The returned record is not needed, since the status check inside ReadBy is the assertion
    // here.
    ReadBy(table, again, KeySourceNumber);
}

TEST_F(CatalogTables, KeyIdsOfAnotherFileAreRefused) {
    auto& table = Table<TBtrTableAddress>(DbTableAddress);
    // SetKey turns a program-wide key id into the key's number within this file: KeyNone gives 255
    // and KeyAddressMoveTarget gives 3.
    EXPECT_EQ(table.SetKey(KeyNone), 255);
    EXPECT_EQ(table.SetKey(KeyAddressMoveTarget), 3);
    try {
        table.SetKey(KeyFolderHot);
        // Reached when SetKey accepts the foreign id without throwing.
        FAIL();
    } catch (const EQoException& e) {
        // The message carries the program-wide id, 17 for KeyFolderHot, and the file name of the
        // table that refused it.
        EXPECT_STREQ(e.what(), "Invalid key id \"17\" specified for table \"Tad.dat\".");
    }
}

TEST_F(CatalogTables, AddressByEveryKeyAndADuplicateAddressKey) {
    auto& table = Table<TBtrTableAddress>(DbTableAddress);
    TDbDataAddress a, b;
    a.FolderId = 1005;
    a.AddressKey.fill('a');
    a.AddrType = "SMTP";
    a.EmailAddress = "a@example.org";
    // A character outside ASCII shows that the name comes back unchanged from the file.
    a.DisplayName = u"\u00c4nne";
    b.FolderId = 1005;
    // b alone has a move target, which is what separates the two addresses in the
    // KeyAddressMoveTarget walk below.
    b.MoveTargetId = 1010;
    b.AddressKey.fill('b');
    Insert(table, a, KeyAddressId);
    Insert(table, b, KeyAddressId);
    // AddressId was left unset in both records, and the insert numbers them in order of arrival.
    EXPECT_EQ(a.AddressId, 1u);
    EXPECT_EQ(b.AddressId, 2u);

    TDbDataAddress probe;
    probe.AddressId = 1;
    EXPECT_EQ(ReadBy(table, probe, KeyAddressId).DisplayName, u"\u00c4nne");
    // The probe is reset between reads so that no field from the previous key is carried into the
    // next one.
    probe = TDbDataAddress();
    probe.AddressKey.fill('b');
    EXPECT_EQ(ReadBy(table, probe, KeyAddressKey).AddressId, 2u);
    probe = TDbDataAddress();
    probe.FolderId = 1005;
    // Both addresses lie in folder 1005, so the AddressId is needed to pick a out of that folder.
    probe.AddressId = 1;
    EXPECT_EQ(ReadBy(table, probe, KeyAddressFolder).EmailAddress, "a@example.org");
    // Only an unfinished move puts an address in key 4.
    EXPECT_EQ(KeyOrder(table, KeyAddressMoveTarget, &TDbDataAddress::AddressId), std::vector<uint32_t>{2});

    // The new record has no AddressId of its own, so the clash comes from the AddressKey it shares
    // with a. Status 5 is Btrieve's code for a duplicate key value.
    TDbDataAddress copy;
    copy.AddressKey.fill('a');
    table.Insert(copy, KeyAddressId);
    EXPECT_EQ(table.Status, 5);
    EXPECT_TRUE(table.Duplicate);
}

TEST_F(CatalogTables, AttachmentsByMessageAndNumber) {
    auto& table = Table<TBtrTableAttach>(DbTableAttach);
    // Number 2 goes in before number 1, so the order 1, 2 expected at the end must come from the
    // key and not from the order of insertion.
    for (int16_t n : {2, 1}) {
        TDbDataAttach a;
        a.MessageId = 40;
        a.AttachNumber = n;
        a.FileName = "file" + std::to_string(n);
        Insert(table, a, KeyAttachMessage);
    }
    TDbDataAttach probe;
    probe.MessageId = 40;
    probe.AttachNumber = 2;
    EXPECT_EQ(ReadBy(table, probe, KeyAttachMessage).FileName, "file2");
    EXPECT_EQ(KeyOrder(table, KeyAttachMessage, &TDbDataAttach::AttachNumber), (std::vector<int16_t>{1, 2}));
}

TEST_F(CatalogTables, CatalogNumbersByNumberAndGuid) {
    auto& table = Table<TBtrTableCatalog>(DbTableCatalog);
    TDbDataCatalog c;
    c.CatalogGuid = Rtl::CreateGuid();
    Insert(table, c, KeyCatalogNumber);
    EXPECT_EQ(c.CatalogNumber, 1u);
    TDbDataCatalog probe;
    probe.CatalogGuid = c.CatalogGuid;
    EXPECT_EQ(ReadBy(table, probe, KeyCatalogGuid).CatalogNumber, 1u);
    probe = TDbDataCatalog();
    probe.CatalogNumber = 1;
    EXPECT_EQ(ReadBy(table, probe, KeyCatalogNumber).CatalogGuid, c.CatalogGuid);
}

TEST_F(CatalogTables, ContentIsAppendedAndReadInChunks) {
    auto& table = Table<TBtrTableContent>(DbTableContent);
    std::string content(30000, 'c');
    TDbDataContent c;
    c.MessageId = 7;
    c.Part = 1;
    // The length is stored in the fixed part by the insert, before the content bytes themselves
    // are appended.
    c.Length = uint32_t(content.size());
    Insert(table, c, KeyContentId);
    EXPECT_EQ(c.ContentId, 1u);
    // The call names no record: it extends the one just inserted, so nothing may move the table to
    // another record in between.
    table.AppendVariable(content.data(), c.Length, KeyContentId);
    ASSERT_EQ(table.Status, 0);

    TDbDataContent probe;
    probe.MessageId = 7;
    probe.Part = 1;
    TDbDataContent read = ReadBy(table, probe, KeyContentMessage);
    EXPECT_EQ(read.ContentId, 1u);
    EXPECT_EQ(read.Length, content.size());
    // The fixed part takes 42 bytes and the appended content 30000, so the record size is 30042.
    EXPECT_EQ(table.RecordSize(read), int32_t(42 + content.size()));
    // ReadVariable fills memory owned by the caller, so the string must have its full size
    // beforehand.
    std::string back(content.size(), '\0');
    uint32_t count = 0;
    // Offset 0 is the start of the variable part, not of the record, so the 42 fixed bytes are not
    // counted.
    table.ReadVariable(back.data(), 0, count, uint32_t(back.size()));
    EXPECT_EQ(count, content.size());
    EXPECT_EQ(back, content);
    probe = TDbDataContent();
    probe.ContentId = 1;
    EXPECT_EQ(ReadBy(table, probe, KeyContentId).MessageId, 7u);
}

TEST_F(CatalogTables, DetailsByMessageReportTagAndPurgeMark) {
    auto& table = Table<TBtrTableDetail>(DbTableDetail);
    TDbDataDetail normal, report;
    normal.MessageId = 1;
    normal.Category = 0;
    normal.MessageKind = 1;
    normal.ReportTagKey = ReportTagKey("", 1);
    // The \x escape takes in as many hex digits as follow it. This works because w is not one; a
    // word starting with a to f would be swallowed into the escape.
    normal.IndexedWords = u"\x02word";
    report.MessageId = 2;
    report.Category = 2;
    report.MessageKind = 3;
    report.ReportTag = "tag";
    report.ReportTagKey = ReportTagKey(report.ReportTag, 3);
    report.PurgePending = 1;
    Insert(table, normal, KeyDetailMessage);
    Insert(table, report, KeyDetailMessage);

    TDbDataDetail probe;
    probe.MessageId = 1;
    EXPECT_EQ(ReadBy(table, probe, KeyDetailMessage).IndexedWords, u"\x02word");
    probe = TDbDataDetail();
    probe.ReportTagKey = report.ReportTagKey;
    // The report-tag key is read with the category beside the tag key, so the probe fills both.
    probe.Category = 2;
    EXPECT_EQ(ReadBy(table, probe, KeyDetailReportTag).ReportTag, "tag");
    // A zero report-tag key and a clear purge mark leave a detail out of keys 1 and 2.
    EXPECT_EQ(KeyOrder(table, KeyDetailReportTag, &TDbDataDetail::MessageId), std::vector<uint32_t>{2});
    EXPECT_EQ(KeyOrder(table, KeyDetailPurge, &TDbDataDetail::MessageId), std::vector<uint32_t>{2});
}

TEST_F(CatalogTables, FoldersByEveryKey) {
    auto& table = Table<TBtrTableFolder>(DbTableFolder);
    TDbDataFolder root, hot, cold;
    root.FolderId = 53;  // a default folder's number is kept
    root.Name = u"My Folders";
    root.NameKey.fill('m');
    root.Hot = 1;
    Insert(table, root, KeyFolderId);
    EXPECT_EQ(root.FolderId, 53u);
    hot.ParentId = 53;
    hot.NameKey.fill('h');
    hot.Name = u"Hot";
    hot.Hot = 1;
    hot.EntryIdKey = 0xABC;
    hot.NameClass = ncBulkMail;
    hot.NameState = nsEmpty;
    hot.SearchFilled = 1;
    cold.ParentId = 53;
    cold.NameKey.fill('c');
    cold.Name = u"Cold";
    Insert(table, hot, KeyFolderId);
    Insert(table, cold, KeyFolderId);
    // The numbering goes on from the highest number in the file: after the preset 53, Hot gets 54
    // and Cold gets 55.
    EXPECT_EQ(hot.FolderId, 54u);

    // The root has no parent set and sorts first, followed by the children of 53 in number order.
    // By name key Cold ('c') would come before Hot ('h') and the result would be 53, 55, 54.
    EXPECT_EQ(KeyOrder(table, KeyFolderParent, &TDbDataFolder::FolderId), (std::vector<uint32_t>{53, 54, 55}));
    TDbDataFolder probe;
    probe.ParentId = 53;
    probe.NameKey.fill('c');
    EXPECT_EQ(ReadBy(table, probe, KeyFolderName).Name, u"Cold");
    probe = TDbDataFolder();
    probe.EntryIdKey = 0xABC;
    EXPECT_EQ(ReadBy(table, probe, KeyFolderEntryId).FolderId, 54u);
    // Hot 0 leaves a folder out of the hot key.
    EXPECT_EQ(KeyOrder(table, KeyFolderHot, &TDbDataFolder::FolderId), (std::vector<uint32_t>{53, 54}));
    probe = TDbDataFolder();
    probe.NameClass = ncBulkMail;
    probe.NameState = nsEmpty;
    EXPECT_EQ(ReadBy(table, probe, KeyFolderNameClass).FolderId, 54u);
    EXPECT_EQ(KeyOrder(table, KeyFolderSearchFilled, &TDbDataFolder::FolderId), std::vector<uint32_t>{54});

    // The twin repeats Cold's parent and name key while its FolderId is left unset, so the refusal
    // comes from the name key.
    TDbDataFolder twin;
    twin.ParentId = 53;
    twin.NameKey.fill('c');
    table.Insert(twin, KeyFolderId);
    EXPECT_TRUE(table.Duplicate);
}

TEST_F(CatalogTables, IndexNumbersByNumberMessageAndFreedTime) {
    auto& table = Table<TBtrTableIndexXref>(DbTableIndexXref);
    for (uint32_t message : {10u, 11u, 12u}) {
        TDbDataIndexXref x;
        x.MessageId = message;
        x.SourceNumber = 1;
        // Message 10 stays in use with time 0, while 11 is freed at 45000 and 12 at 44000. The
        // later insert thus has the earlier time, and the freed key must list index 3 before index
        // 2.
        x.FreedTime = message == 11 ? 45000.0 : message == 12 ? 44000.0 : 0.0;
        // A freed number belongs to no message. Two records end up with MessageId 0 and both
        // inserts must succeed, so zero may not collide in the message key.
        if (x.FreedTime != 0) x.MessageId = 0;
        Insert(table, x, KeyIndexXrefId);
    }
    TDbDataIndexXref probe;
    probe.MessageId = 10;
    EXPECT_EQ(ReadBy(table, probe, KeyIndexXrefMessage).IndexId, 1u);
    // Only freed numbers, oldest first.
    EXPECT_EQ(KeyOrder(table, KeyIndexXrefFreed, &TDbDataIndexXref::IndexId), (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(KeyOrder(table, KeyIndexXrefId, &TDbDataIndexXref::IndexId), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(CatalogTables, ShortcutsByIdentityFolderOrderAndDueTime) {
    auto& table = Table<TBtrTableShortcut>(DbTableShortcut);
    // IndexId simply repeats the message number; the tests vary the sort key and the due time.
    auto make = [](uint32_t message, uint8_t sort, uint32_t due) {
        TDbDataShortcut s;
        s.CatalogNumber = 1;
        s.MessageId = message;
        s.FolderId = 1001;
        s.IndexId = message;
        s.SortKey.fill(sort);
        s.DueTime = due;
        return s;
    };
    // The smaller message number has the larger sort key (9 against 3), so folder order 6, 5 can't
    // be mistaken for message order. Only b has a due time, so only b appears in the due key.
    TDbDataShortcut a = make(5, 9, 0), b = make(6, 3, 777);
    Insert(table, a, KeyShortcutIdentity);
    Insert(table, b, KeyShortcutIdentity);
    // The sort key differs from the stored one on purpose: the identity read has to find a without
    // it and bring back the 9s.
    TDbDataShortcut probe = make(5, 0, 0);
    EXPECT_EQ(ReadBy(table, probe, KeyShortcutIdentity).SortKey, a.SortKey);
    EXPECT_EQ(KeyOrder(table, KeyShortcutFolder, &TDbDataShortcut::MessageId), (std::vector<uint32_t>{6, 5}));
    EXPECT_EQ(KeyOrder(table, KeyShortcutDue, &TDbDataShortcut::MessageId), std::vector<uint32_t>{6});

    // This differs from a in the sort key alone, which does not make it a different shortcut, so
    // the insert is refused.
    TDbDataShortcut twin = make(5, 1, 0);
    table.Insert(twin, KeyShortcutIdentity);
    EXPECT_EQ(table.Status, 5);
    EXPECT_TRUE(table.Duplicate);
}

TEST_F(CatalogTables, ManualShortcutsStayManualThroughRewrites) {
    auto& table = Table<TBtrTableShortcut>(DbTableShortcut);
    TDbDataShortcut s;
    s.MessageId = 1;
    s.FolderId = 1001;
    s.Manual = true;
    Insert(table, s, KeyShortcutIdentity);
    for (int round = 0; round < 3; ++round) {
        // An update rewrites the record the table is positioned on, so each round reads it first.
        // Starting from the stored copy also means that a Manual flag lost in one round shows up
        // in the next.
        TDbDataShortcut read = ReadBy(table, s, KeyShortcutIdentity);
        EXPECT_TRUE(read.Manual);
        // Rounds 0, 1 and 2 write Unread as true, false, true and DueTime as 1, 2, 3, which gives
        // the final values checked below.
        read.Unread = round % 2 == 0;
        read.DueTime = uint32_t(round + 1);
        table.Update(read, KeyShortcutIdentity);
        ASSERT_EQ(table.Status, 0);
    }
    TDbDataShortcut last = ReadBy(table, s, KeyShortcutIdentity);
    EXPECT_TRUE(last.Manual);
    EXPECT_TRUE(last.Unread);
    EXPECT_EQ(last.DueTime, 3u);
}

TEST_F(CatalogTables, SourcesByNumberAndStoreKey) {
    auto& table = Table<TBtrTableSource>(DbTableSource);
    TDbDataSource s;
    s.StoreKey.fill(0x5A);
    s.StoreIdentity = "Outlook";
    Insert(table, s, KeySourceNumber);
    TDbDataSource probe;
    probe.StoreKey.fill(0x5A);
    EXPECT_EQ(ReadBy(table, probe, KeySourceStoreKey).SourceNumber, s.SourceNumber);
    probe = TDbDataSource();
    probe.SourceNumber = s.SourceNumber;
    EXPECT_EQ(ReadBy(table, probe, KeySourceNumber).StoreIdentity, "Outlook");
}

TEST_F(CatalogTables, SummariesByEveryKey) {
    auto& table = Table<TBtrTableSummary>(DbTableSummary);
    TDbDataSummary m;
    m.IndexId = 4;
    m.SourceNumber = 2;
    m.EntryIdKey = 0xE0;
    m.BodyInfoCrc = 0xB0;
    m.MessageIdKey = 0xD0;
    m.ParentKey = 0xF0;
    m.Subject = std::u16string(1500, u'\u00e9');  // longer than the read buffer
    Insert(table, m, KeySummaryMessage);
    TDbDataSummary quiet;  // its zero keys are left out of keys 5 and 6
    // It shares source 2 with m, so the read by KeySummarySource must still land on m.
    quiet.SourceNumber = 2;
    Insert(table, quiet, KeySummaryMessage);

    const TDbKeyId keys[] = {KeySummaryMessage,  KeySummarySource,       KeySummaryIndex, KeySummaryEntryId,
                             KeySummaryBodyInfo, KeySummaryMessageIdKey, KeySummaryParent};
    for (TDbKeyId key : keys) {
        // m itself serves as the probe because it holds the fields of every key in the list,
        // including the ones its insert filled in.
        TDbDataSummary read = ReadBy(table, m, key);
        EXPECT_EQ(read.MessageId, m.MessageId) << key;
        EXPECT_EQ(read.Subject, m.Subject) << key;
    }
    EXPECT_EQ(KeyOrder(table, KeySummaryParent, &TDbDataSummary::MessageId), std::vector<uint32_t>{m.MessageId});
}

TEST_F(CatalogTables, WordsShortAndLongWithTheirBitmapBytes) {
    auto& table = Table<TBtrTableWordIndex>(DbTableWordIndex);
    std::string bitmap(300, '\x5A');
    // The two long words share their first fourteen letters and differ in the last, which lies in
    // the tail outside the fixed part. The key must still keep them apart.
    for (std::u16string word : {u"mail", u"correspondences", u"correspondencez"}) {
        TDbDataWordIndex w;
        w.Word = word;
        w.WordKind = 2;
        // The bitmap has 300 bytes, which is 2400 bits.
        w.Header = {3, 1, 2400, int32_t(bitmap.size())};
        Insert(table, w, KeyWordIndex);
        // The insert has already written the word's tail, so the bitmap bytes land behind it in
        // the variable part.
        table.AppendVariable(bitmap.data(), uint32_t(bitmap.size()), KeyWordIndex);
        ASSERT_EQ(table.Status, 0);
    }
    TDbDataWordIndex probe;
    probe.Word = u"correspondencez";
    probe.WordKind = 2;
    TDbDataWordIndex read = ReadBy(table, probe, KeyWordIndex);
    EXPECT_EQ(read.Word, u"correspondencez");
    // Ten of the fifteen letters fit in the fixed part, which leaves five for the tail.
    EXPECT_EQ(read.TailLength, 5);
    EXPECT_EQ(read.Header.LastBit, 2400);
    // 44 fixed bytes, 10 for the five UTF-16 units of the tail and 300 of bitmap make 354.
    EXPECT_EQ(table.RecordSize(read), 44 + 10 + 300);
    std::string back(bitmap.size(), '\0');
    uint32_t count = 0;
    // The tail comes first in the variable part, so the bitmap starts at 2 * 5 = 10 bytes. Reading
    // from 0 would return tail letters as bitmap bytes.
    table.ReadVariable(back.data(), 2u * read.TailLength, count, uint32_t(back.size()));
    EXPECT_EQ(count, bitmap.size());
    EXPECT_EQ(back, bitmap);

    // A header rewrite leaves the tail and the bitmap bytes in place.
    read.Header.BitCount = 9;
    table.Update(read, KeyWordIndex);
    ASSERT_EQ(table.Status, 0);
    // The word is read again as well as the header, since its last five letters live in the tail
    // that the update must not disturb.
    TDbDataWordIndex again = ReadBy(table, probe, KeyWordIndex);
    EXPECT_EQ(again.Header.BitCount, 9);
    EXPECT_EQ(again.Word, u"correspondencez");
    table.ReadVariable(back.data(), 2u * again.TailLength, count, uint32_t(back.size()));
    EXPECT_EQ(back, bitmap);

    probe.Word = u"mail";
    EXPECT_EQ(ReadBy(table, probe, KeyWordIndex).Word, u"mail");
}

TEST_F(CatalogTables, QueueEntriesWithAndWithoutWords) {
    auto& table = Table<TBtrTableWordQueue>(DbTableWordQueue);
    TDbDataWordQueue carried, byDetail;
    carried.IndexId = 5;
    carried.Words.Write(Wide(u"\x02hello\x02world"));
    byDetail.IndexId = 6;
    byDetail.SourceMessageId = 77;
    // These words are set so that their absence can be checked: with a SourceMessageId present the
    // entry refers to a message instead, and the insert stores no words.
    byDetail.Words.Write(Wide(u"\x02ignored"));
    Insert(table, carried, KeyWordQueue);
    Insert(table, byDetail, KeyWordQueue);
    EXPECT_EQ(carried.QueueId, 1u);
    EXPECT_EQ(byDetail.QueueId, 2u);
    EXPECT_EQ(byDetail.VariableLength, 0);

    TDbDataWordQueue first, second;
    table.Read(first, KeyWordQueue, BtrLockNone, BtrGetFirst);
    ASSERT_EQ(table.Status, 0);
    EXPECT_EQ(first.Words.ToString(), Wide(u"\x02hello\x02world"));
    // BtrGetNext continues from the position left by the BtrGetFirst above, so the two reads must
    // stay in this order.
    table.Read(second, KeyWordQueue, BtrLockNone, BtrGetNext);
    ASSERT_EQ(table.Status, 0);
    EXPECT_EQ(second.SourceMessageId, 77u);
    EXPECT_EQ(second.Words.Size(), 0);
    EXPECT_EQ(second.VariableLength, 0);  // the fixed part alone
}
