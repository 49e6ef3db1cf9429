/*
 * Checks the rows of a folder's contents table against messages written behind the table's back.
 * The fixture holds one store file twice: as MAPI objects, through which the tables are read, and
 * as a TMapiStoreFile, through which messages are created, changed and deleted under its lock. The
 * tests cover how many buffers a table holds, what is fixed when it is made and what is read
 * later, and how long values are cut to their heads. Tables have to be released before a test
 * ends, because the teardown expects no living MAPI object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include <sqlite3.h>

#include "MapiEntryId.h"
#include "MapiMemory.h"
#include "MapiObject.h"
#include "MapiStoreFile.h"
#include "MapiTable.h"
#include "MapiTestSupport.h"
#include "TestSupport.h"

using namespace Mapi;
using namespace MapiTest;

namespace {

// The number is padded to four digits, so sorting by text equals sorting by number up to 9999. The
// sort checks rely on this.
std::string SubjectOf(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "Message %04d", i);
    return text;
}

class MapiContentsTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        FStore = NewStore("contents", &FPath);
        FInbox = OpenTopFolder(FStore, "Inbox");
        ASSERT_NE(FInbox, nullptr);
        // The Inbox is known as a MAPI object only. Its entry id is taken apart to get the object
        // number that CreateObject wants as the parent.
        std::string entry = EntryIdOf(FInbox);
        TMapiEntryId id;
        ASSERT_TRUE(ParseEntryId(entry.data(), static_cast<ULONG>(entry.size()), id));
        FInboxId = id.Object;
        // A second way into the file that FStore already has open; what is written here shows up
        // in the tables of FInbox.
        ASSERT_EQ(TMapiStoreFile::Open(FPath, FFile), S_OK);
    }
    void TearDown() override {
        // The teardown also runs after a failed SetUp, when these may still be null.
        if (FInbox) FInbox->Release();
        if (FStore) FStore->Release();
        FFile.reset();
        // Counted after everything the fixture holds has been given up, so a table that a test
        // forgot to release fails here.
        EXPECT_EQ(MapiLiveObjectCount(), 0u);
    }
    // Messages "Message 0000"... with a body of `bodyBytes`, of importance 2 for the odd ones.
    std::vector<int64_t> AddMessages(int count, size_t bodyBytes) {
        std::vector<int64_t> ids;
        // Declared before the transaction and therefore destroyed after it: the transaction ends
        // while the lock is still held.
        std::lock_guard lock(FFile->Lock());
        TMapiStoreTransaction txn(*FFile);
        EXPECT_EQ(txn.Started(), S_OK);
        for (int i = 0; i < count; ++i) {
            TMapiPropBag bag;
            bag[PROP_ID(PR_SUBJECT)] = TMapiValue::String(PR_SUBJECT, SubjectOf(i));
            bag[PROP_ID(PR_IMPORTANCE)] = TMapiValue::Long(PR_IMPORTANCE, i % 2 ? 2 : 1);
            bag[PROP_ID(PR_BODY)] = TMapiValue::String(PR_BODY, std::string(bodyBytes, 'a' + i % 26));
            int64_t id = 0;
            EXPECT_EQ(FFile->CreateObject(MAPI_MESSAGE, FInboxId, bag, false, id), S_OK);
            ids.push_back(id);
        }
        EXPECT_EQ(txn.Commit(), S_OK);
        return ids;
    }
    // Makes a table with just these columns, in this order, so lpProps[n] of a row is columns[n].
    // The caller releases the table.
    LPMAPITABLE Contents(std::vector<ULONG> columns) {
        LPMAPITABLE table = nullptr;
        EXPECT_EQ(FInbox->GetContentsTable(0, &table), S_OK);
        // The tag array has a variable length, so its block is sized for the number of columns and
        // not by sizeof.
        std::vector<char> block(CbNewSPropTagArray(columns.size()));
        auto* tags = reinterpret_cast<LPSPropTagArray>(block.data());
        tags->cValues = static_cast<ULONG>(columns.size());
        for (size_t i = 0; i < columns.size(); ++i) tags->aulPropTag[i] = columns[i];
        EXPECT_EQ(table->SetColumns(tags, 0), S_OK);
        return table;
    }

    std::string FPath;
    LPMDB FStore = nullptr;
    LPMAPIFOLDER FInbox = nullptr;
    // Number of the Inbox inside the file, the parent of the messages the tests create.
    int64_t FInboxId = 0;
    std::shared_ptr<TMapiStoreFile> FFile;
};

// The odd messages: those of high importance. The restriction points into `value`.
SRestriction HighImportance(SPropValue& value) {
    value = {};
    value.ulPropTag = PR_IMPORTANCE;
    value.Value.l = 2;
    SRestriction restriction{};
    restriction.rt = RES_PROPERTY;
    restriction.res.resProperty = {RELOP_EQ, PR_IMPORTANCE, &value};
    return restriction;
}

}  // namespace

TEST_F(MapiContentsTableTest, ALargeFolderIsReadHoldingABoundedBatchOfRows) {
    constexpr int kMessages = 1200;
    constexpr LONG kBatch = 50;
    AddMessages(kMessages, 3000);
    // Taken after the messages are written and before the table is made, so later differences are
    // the table's own buffers and the rows handed out.
    const size_t before = MapiLiveBufferCount();
    LPMAPITABLE table = Contents({PR_SUBJECT, PR_IMPORTANCE});
    // What the table holds besides one batch handed out (its rows and the row set).
    const size_t bound = TMapiTable::kReadAhead + kBatch + 1;
    size_t most = 0;
    // Every row from the cursor on in batches; the subjects in table order.
    auto walk = [&] {
        std::vector<std::string> subjects;
        for (;;) {
            LPSRowSet rows = nullptr;
            EXPECT_EQ(table->QueryRows(kBatch, 0, &rows), S_OK);
            // A failed call leaves the pointer null, and without this the loop would go on from a
            // row set that is not there.
            if (!rows) break;
            // Measured while the batch is still held, since that is when the number of buffers is
            // highest.
            most = std::max(most, MapiLiveBufferCount() - before);
            ULONG got = rows->cRows;
            // The subject is copied into a string here because FreeProws frees the memory it lies
            // in.
            for (ULONG i = 0; i < got; ++i) subjects.push_back(rows->aRow[i].lpProps[0].Value.lpszA);
            FreeProws(rows);
            // A row set without rows marks the end of the table. It is an allocation too, so it is
            // freed before the loop is left.
            if (!got) break;
        }
        return subjects;
    };
    ULONG count = 0;
    ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, static_cast<ULONG>(kMessages));
    std::vector<std::string> subjects = walk();
    ASSERT_EQ(subjects.size(), static_cast<size_t>(kMessages));
    EXPECT_EQ(subjects.front(), SubjectOf(0));
    EXPECT_EQ(subjects.back(), SubjectOf(kMessages - 1));

    // The odd ones, last first.
    SPropValue important{};
    SRestriction restriction = HighImportance(important);
    ASSERT_EQ(table->Restrict(&restriction, 0), S_OK);
    // Subjects descending among the odd messages: 1199 comes first and 1 last, 600 rows in all.
    SizedSSortOrderSet(1, sort) = {1, 0, 0, {{PR_SUBJECT, TABLE_SORT_DESCEND}}};
    ASSERT_EQ(table->SortTable(reinterpret_cast<LPSSortOrderSet>(&sort), 0), S_OK);
    // No batch is out at this moment, so this is what restricting and sorting alone leave
    // allocated.
    EXPECT_LE(MapiLiveBufferCount() - before, bound);
    ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, static_cast<ULONG>(kMessages / 2));
    // The first walk ended at the last row. This one begins at the top again without a seek, since
    // restricting and sorting put the cursor back.
    subjects = walk();
    ASSERT_EQ(subjects.size(), static_cast<size_t>(kMessages / 2));
    EXPECT_EQ(subjects.front(), SubjectOf(kMessages - 1));
    EXPECT_EQ(subjects.back(), SubjectOf(1));

    // Backward from the end to a row, then on from just before it.
    SPropValue wanted{};
    wanted.ulPropTag = PR_SUBJECT;
    // A named, non-const string, because lpszA is a pointer to non-const char and has to stay
    // valid until FindRow is done.
    std::string subject = SubjectOf(101);
    wanted.Value.lpszA = subject.data();
    SRestriction find{};
    find.rt = RES_PROPERTY;
    find.res.resProperty = {RELOP_EQ, PR_SUBJECT, &wanted};
    ASSERT_EQ(table->FindRow(&find, BOOKMARK_END, DIR_BACKWARD), S_OK);
    // Searching reads rows as well, so it must keep to the same bound.
    most = std::max(most, MapiLiveBufferCount() - before);
    ULONG row = 0, numerator = 0, denominator = 0;
    ASSERT_EQ(table->QueryPosition(&row, &numerator, &denominator), S_OK);
    // In descending order message 2k+1 is at row 599 - k. For 101 k is 50, which gives row 549, or
    // 600 - 51.
    EXPECT_EQ(row, static_cast<ULONG>(kMessages / 2 - 51));
    LONG sought = 0;
    // One row back is row 548, message 103. From there to row 599 there are 52 rows, the number
    // expected below.
    ASSERT_EQ(table->SeekRow(BOOKMARK_CURRENT, -1, &sought), S_OK);
    subjects = walk();
    ASSERT_EQ(subjects.size(), 52u);
    EXPECT_EQ(subjects[0], SubjectOf(103));
    EXPECT_EQ(subjects[1], SubjectOf(101));
    EXPECT_LE(most, bound);
    table->Release();
    // Releasing the table gives back all that it held, the rows read ahead included.
    EXPECT_EQ(MapiLiveBufferCount(), before);
}

TEST_F(MapiContentsTableTest, RowsAreTheMessagesOfTheTimeTheTableIsMadeWithTheirValuesWhenRead) {
    std::vector<int64_t> ids = AddMessages(3, 10);
    LPMAPITABLE table = Contents({PR_ENTRYID, PR_SUBJECT});
    // This message comes after the table was made and must not appear in it: the count below stays
    // 3.
    AddMessages(1, 10);
    {
        std::lock_guard lock(FFile->Lock());
        TMapiPropBag changed;
        changed[PROP_ID(PR_SUBJECT)] = TMapiValue::String(PR_SUBJECT, "Changed");
        // Written after the table was made but before its rows are read, so the row shows the new
        // subject.
        ASSERT_EQ(FFile->WriteProps(ids[0], changed, {}), S_OK);
        ASSERT_EQ(FFile->DeleteTree(ids[1]), S_OK);
    }
    ULONG count = 0;
    ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 3u);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(table->QueryRows(10, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 3u);
    EXPECT_STREQ(rows->aRow[0].lpProps[1].Value.lpszA, "Changed");
    // The deleted one keeps its place and its entry id.
    const SPropValue* gone = rows->aRow[1].lpProps;
    // Compared by length and not as a C string, since an entry id is binary and may hold zero
    // bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gone[0].Value.bin.lpb), gone[0].Value.bin.cb),
              FFile->EntryIdOf(MAPI_MESSAGE, ids[1]));
    // A value that cannot be given keeps its column: the tag has the property's id with the type
    // PT_ERROR, and the value is the error code.
    EXPECT_EQ(gone[1].ulPropTag, CHANGE_PROP_TYPE(PR_SUBJECT, PT_ERROR));
    EXPECT_EQ(gone[1].Value.err, MAPI_E_NOT_FOUND);
    EXPECT_STREQ(rows->aRow[2].lpProps[1].Value.lpszA, SubjectOf(2).c_str());
    FreeProws(rows);
    table->Release();
}

TEST_F(MapiContentsTableTest, ARowCarriesItsColumnsWhileSortAndFindSeeEveryValue) {
    // Bodies of 20,000 bytes, of 40,000 (past what GetProps hands out) and none; long headers stored apart.
    // Objects of another folder lie between the second message and the third.
    std::vector<int64_t> ids = AddMessages(2, 10);
    const std::string headers(6000, 'h');
    {
        std::lock_guard lock(FFile->Lock());
        // These 40 objects take up numbers in between, so the three Inbox messages are not
        // neighbours in the file when their values are fetched together.
        for (int i = 0; i < 40; ++i) {
            int64_t other = 0;
            ASSERT_EQ(FFile->CreateObject(MAPI_MESSAGE, TMapiStoreFile::kIpmSubtree, {}, false, other), S_OK);
        }
    }
    ids.push_back(AddMessages(1, 10).front());
    {
        std::lock_guard lock(FFile->Lock());
        const size_t bodies[] = {20000, 40000};
        for (int i = 0; i < 2; ++i) {
            TMapiPropBag changed;
            changed[PROP_ID(PR_BODY)] = TMapiValue::String(PR_BODY, std::string(bodies[i], 'b'));
            changed[PROP_ID(PR_TRANSPORT_MESSAGE_HEADERS)] = TMapiValue::String(PR_TRANSPORT_MESSAGE_HEADERS, headers);
            // Only the second message is marked as having attachments; the flags column is checked
            // against this below.
            changed[PROP_ID(PR_HASATTACH)] = TMapiValue::Bool(PR_HASATTACH, i == 1);
            ASSERT_EQ(FFile->WriteProps(ids[i], changed, {}), S_OK);
        }
        // The third argument lists property ids to remove, so the last message has no body at all.
        // It was never given headers either.
        ASSERT_EQ(FFile->WriteProps(ids[2], {}, {PROP_ID(PR_BODY)}), S_OK);
    }
    LPMAPITABLE table = Contents({PR_ENTRYID, PR_BODY, PR_TRANSPORT_MESSAGE_HEADERS, PR_MESSAGE_FLAGS, PR_SENDER_NAME});
    LPSRowSet rows = nullptr;
    ASSERT_EQ(table->QueryRows(10, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 3u);
    for (ULONG i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SRow& row = rows->aRow[i];
        // A row has all five columns even if the message lacks some of the values.
        ASSERT_EQ(row.cValues, 5u);
        const SPropValue* v = row.lpProps;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v[0].Value.bin.lpb), v[0].Value.bin.cb),
                  FFile->EntryIdOf(MAPI_MESSAGE, ids[i]));
        // Long values come as their heads, also one too large for GetProps.
        const std::string head(TMapiStoreFile::kRowHeadBytes, 'b');
        if (i < 2) EXPECT_EQ(std::string(v[1].Value.lpszA), head);
        else EXPECT_EQ(v[1].ulPropTag, CHANGE_PROP_TYPE(PR_BODY, PT_ERROR));
        if (i < 2) EXPECT_EQ(std::string(v[2].Value.lpszA), headers.substr(0, TMapiStoreFile::kRowHeadBytes));
        else EXPECT_EQ(v[2].ulPropTag, CHANGE_PROP_TYPE(PR_TRANSPORT_MESSAGE_HEADERS, PT_ERROR));
        ASSERT_EQ(v[3].ulPropTag, PR_MESSAGE_FLAGS);
        // No flags were written for these messages. The attachment bit follows from the
        // PR_HASATTACH value stored above.
        EXPECT_EQ((v[3].Value.l & MSGFLAG_HASATTACH) != 0, i == 1);
        EXPECT_EQ(v[4].ulPropTag, CHANGE_PROP_TYPE(PR_SENDER_NAME, PT_ERROR));
    }
    FreeProws(rows);

    // Columns set after rows were read, a find and a sort on values that are no column.
    std::vector<char> block(CbNewSPropTagArray(1));
    auto* tags = reinterpret_cast<LPSPropTagArray>(block.data());
    tags->cValues = 1;
    tags->aulPropTag[0] = PR_SUBJECT;
    ASSERT_EQ(table->SetColumns(tags, 0), S_OK);
    // The batch above left the cursor behind the last row, so it has to go back before the next
    // read. The null pointer means that the number of rows moved is not wanted.
    ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
    // TBL_NOADVANCE leaves the cursor where it is.
    ASSERT_EQ(table->QueryRows(1, TBL_NOADVANCE, &rows), S_OK);
    EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, SubjectOf(0).c_str());
    FreeProws(rows);
    SPropValue important{};
    SRestriction find = HighImportance(important);
    // The importance is not among the columns now, yet the search sees it. Only the second message
    // has importance 2.
    ASSERT_EQ(table->FindRow(&find, BOOKMARK_BEGINNING, 0), S_OK);
    ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
    EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, SubjectOf(1).c_str());
    FreeProws(rows);
    SizedSSortOrderSet(1, sort) = {1, 0, 0, {{PR_IMPORTANCE, TABLE_SORT_DESCEND}}};
    ASSERT_EQ(table->SortTable(reinterpret_cast<LPSSortOrderSet>(&sort), 0), S_OK);
    ASSERT_EQ(table->QueryRows(10, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 3u);
    EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, SubjectOf(1).c_str());
    // The first and the third message were both made as number 0, so the subject is the same
    // whichever of them comes second.
    EXPECT_STREQ(rows->aRow[1].lpProps[0].Value.lpszA, SubjectOf(0).c_str());
    FreeProws(rows);
    LPSPropTagArray all = nullptr;
    ASSERT_EQ(table->QueryColumns(TBL_ALL_COLUMNS, &all), S_OK);
    // Asked for all columns, the table also names the body, although only the subject is set as a
    // column. The array is the caller's to free.
    EXPECT_NE(std::find(all->aulPropTag, all->aulPropTag + all->cValues, PR_BODY), all->aulPropTag + all->cValues);
    MAPIFreeBuffer(all);
    table->Release();
}

namespace {

// The values of one object as a batch of rows gives them.
TMapiPropBag RowBag(TMapiStoreFile& file, int64_t id, const std::set<ULONG>* wanted) {
    std::vector<TMapiStoreFile::TRowValues> rows;
    std::lock_guard lock(file.Lock());
    EXPECT_EQ(file.LoadRowValues({id}, wanted, rows), S_OK);
    return rows.size() == 1 ? rows[0].Bag : TMapiPropBag{};
}

// Works on the file through a connection of its own, past the store code. A failed open leaves
// only this function; the calling test goes on.
void ExecSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

}  // namespace

TEST(MapiContentsTableHeadsTest, AFileMadeWithoutHeadsGivesTheSameRowsAndKeepsThemWithItsValues) {
    const std::string path = TestSupport::MakeTempDir("heads") + "store.pst";
    // The same property id as the headers, but of Unicode type, so its head must end at a whole
    // character.
    const ULONG wideTag = CHANGE_PROP_TYPE(PR_TRANSPORT_MESSAGE_HEADERS, PT_UNICODE);
    const std::string wide = [] {
        std::string text;
        for (int i = 0; i < 600; ++i) text += "\xC3\xA9";  // é: a cut at 255 bytes would split one
        return text;
    }();
    // Bytes have no character boundary, so this value is cut at exactly kRowHeadBytes.
    const std::string binary(3000, '\x01');
    int64_t message = 0;
    {
        std::shared_ptr<TMapiStoreFile> file;
        ASSERT_EQ(TMapiStoreFile::Create(path, "Heads", file), S_OK);
        // Declared after `file`, so it is given up before the store is closed at the end of the
        // block. The store has to be closed before the SQL below changes its tables.
        std::lock_guard lock(file->Lock());
        TMapiPropBag bag;
        bag[PROP_ID(PR_SUBJECT)] = TMapiValue::String(PR_SUBJECT, "short");
        bag[PROP_ID(wideTag)] = TMapiValue::String(wideTag, wide);
        bag[PROP_ID(PR_SEARCH_KEY)] = TMapiValue::Binary(PR_SEARCH_KEY, binary);
        bag[PROP_ID(PR_BODY)] = TMapiValue::String(PR_BODY, std::string(50000, 'b'));
        ASSERT_EQ(file->CreateObject(MAPI_MESSAGE, TMapiStoreFile::kIpmSubtree, bag, false, message), S_OK);
    }
    // What a file made before heads were kept holds.
    ExecSql(path,
            "DROP TRIGGER largeheads_insert; DROP TRIGGER largeheads_update; DROP TRIGGER largeheads_delete; "
            "DROP TABLE largeheads");
    std::shared_ptr<TMapiStoreFile> file;
    ASSERT_EQ(TMapiStoreFile::Open(path, file), S_OK);
    const std::set<ULONG> wanted = {PROP_ID(PR_SUBJECT), PROP_ID(wideTag), PROP_ID(PR_SEARCH_KEY), PROP_ID(PR_BODY)};
    // Both ways of loading are checked: a list of ids and null for all. The cast is needed because
    // the braces must hold elements of one pointer type.
    for (const std::set<ULONG>* ids : {&wanted, static_cast<const std::set<ULONG>*>(nullptr)}) {
        SCOPED_TRACE(ids ? "listed" : "every value");
        TMapiPropBag bag = RowBag(*file, message, ids);
        EXPECT_EQ(bag[PROP_ID(PR_SUBJECT)].Bytes, "short");
        // Each character takes two bytes, so 254 bytes are 127 whole ones. A 255th byte would be
        // the first half of the next.
        EXPECT_EQ(bag[PROP_ID(wideTag)].Bytes, wide.substr(0, 254));
        EXPECT_EQ(bag[PROP_ID(PR_SEARCH_KEY)].Bytes, binary.substr(0, TMapiStoreFile::kRowHeadBytes));
        EXPECT_EQ(bag[PROP_ID(PR_BODY)].Bytes, std::string(TMapiStoreFile::kRowHeadBytes, 'b'));
    }
    // The heads follow every write of the values: a new value, one moved inline, a copy, a delete.
    int64_t copy = 0;
    {
        std::lock_guard lock(file->Lock());
        TMapiPropBag changed;
        changed[PROP_ID(PR_BODY)] = TMapiValue::String(PR_BODY, std::string(2000, 'n'));
        // The value shrinks from 3000 to 11 bytes and is no longer stored apart, so the old head
        // must not be returned for it.
        changed[PROP_ID(PR_SEARCH_KEY)] = TMapiValue::Binary(PR_SEARCH_KEY, "kept inline");
        ASSERT_EQ(file->WriteProps(message, changed, {}), S_OK);
        // The copy is made before the wide value is removed, so the copy keeps it while the
        // original loses it. Both are checked below.
        ASSERT_EQ(file->CopyTree(message, TMapiStoreFile::kIpmSubtree, false, copy), S_OK);
        ASSERT_EQ(file->WriteProps(message, {}, {PROP_ID(wideTag)}), S_OK);
    }
    TMapiPropBag bag = RowBag(*file, message, &wanted);
    EXPECT_EQ(bag[PROP_ID(PR_BODY)].Bytes, std::string(TMapiStoreFile::kRowHeadBytes, 'n'));
    EXPECT_EQ(bag[PROP_ID(PR_SEARCH_KEY)].Bytes, "kept inline");
    // This uses count and not the index operator, which would add an empty entry for a missing id.
    EXPECT_EQ(bag.count(PROP_ID(wideTag)), 0u);
    bag = RowBag(*file, copy, &wanted);
    EXPECT_EQ(bag[PROP_ID(wideTag)].Bytes, wide.substr(0, 254));
    {
        std::lock_guard lock(file->Lock());
        ASSERT_EQ(file->DeleteTree(copy), S_OK);
    }
    // Closes the store before SQLite opens the same file directly.
    file.reset();
    // Nothing is left of the deleted copy, and the file kept its heads.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    // Three numbers: the heads, the values stored apart, and the heads whose value is gone. Equal
    // counts with no stray head show that the two tables still match after the change, the copy
    // and the deletes.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT count(*) FROM largeheads), (SELECT count(*) FROM largeprops), "
                                 "(SELECT count(*) FROM largeheads h WHERE NOT EXISTS (SELECT 1 FROM largeprops l "
                                 "WHERE l.object = h.object AND l.id = h.id))",
                                 -1, &q, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(q, 0), sqlite3_column_int(q, 1));
    // The new body of 2000 bytes is still stored apart, so there is a head left to compare and the
    // equal counts are not just two zeros.
    EXPECT_GT(sqlite3_column_int(q, 0), 0);
    EXPECT_EQ(sqlite3_column_int(q, 2), 0);
    sqlite3_finalize(q);
    sqlite3_close(db);
}

// Rows read after others hold their own message's values only, whichever values the messages
// before them had: strings of other lengths, lists of other sizes and kinds, or none.
TEST_F(MapiContentsTableTest, RowsOfLaterBatchesHoldTheirOwnValuesOnly) {
    // Read 70 at a time this makes batches of 70, 70, 70 and 50 rows, then an empty one that ends
    // the loop.
    constexpr int kMessages = 260;
    constexpr ULONG kNames = PROP_TAG(PT_MV_STRING8, 0x6701), kCounts = PROP_TAG(PT_MV_LONG, 0x6702);
    // One to four names. Message and item number are part of each text, so a name left over from
    // another row would not match.
    auto names = [](int i) {
        std::vector<std::string> items;
        for (int j = 0; j <= i % 4; ++j) items.push_back("name " + std::to_string(i) + "-" + std::to_string(j));
        return items;
    };
    auto counts = [](int i) {
        std::vector<int64_t> values;
        for (int j = 0; j <= i % 5; ++j) values.push_back(i * 10 + j);
        return values;
    };
    // Lengths run from 40 to 56 and the letter changes with each message, so both the rest of a
    // longer value and a stale one would show.
    auto sender = [](int i) { return std::string(40 + i % 17, char('a' + i % 26)); };
    {
        std::lock_guard lock(FFile->Lock());
        TMapiStoreTransaction txn(*FFile);
        ASSERT_EQ(txn.Started(), S_OK);
        for (int i = 0; i < kMessages; ++i) {
            TMapiPropBag bag;
            bag[PROP_ID(PR_SUBJECT)] = TMapiValue::String(PR_SUBJECT, SubjectOf(i));
            // The remainder by 3 picks names, counts or neither, and even numbers get a sender. So
            // message 0 has one name and 40 times "a", message 1 has the counts 10 and 11 and no
            // sender, message 2 has no list but 42 times "c".
            if (i % 3 == 0) {
                TMapiValue& v = bag[PROP_ID(kNames)];
                v.Tag = kNames;
                v.Items = names(i);
            } else if (i % 3 == 1) {
                TMapiValue& v = bag[PROP_ID(kCounts)];
                v.Tag = kCounts;
                v.Ints = counts(i);
            }
            if (i % 2 == 0) bag[PROP_ID(PR_SENDER_NAME)] = TMapiValue::String(PR_SENDER_NAME, sender(i));
            int64_t id = 0;
            ASSERT_EQ(FFile->CreateObject(MAPI_MESSAGE, FInboxId, bag, false, id), S_OK);
        }
        ASSERT_EQ(txn.Commit(), S_OK);
    }
    LPMAPITABLE table = Contents({PR_SUBJECT, kNames, kCounts, PR_SENDER_NAME});
    int i = 0;
    for (;;) {
        LPSRowSet rows = nullptr;
        ASSERT_EQ(table->QueryRows(70, 0, &rows), S_OK);
        // Kept aside because the rows are freed before the loop tests for the end.
        const ULONG got = rows->cRows;
        // `i` runs on across the batches, so it stays the number of the message from which the
        // expected values are worked out.
        for (ULONG r = 0; r < got; ++r, ++i) {
            SCOPED_TRACE(i);
            const SPropValue* v = rows->aRow[r].lpProps;
            EXPECT_STREQ(v[0].Value.lpszA, SubjectOf(i).c_str());
            if (i % 3 == 0) {
                ASSERT_EQ(v[1].ulPropTag, kNames);
                const auto& list = v[1].Value.MVszA;
                // Copied from the pointer and the count of the list, so an item too many or too
                // few shows in the comparison.
                std::vector<std::string> items(list.lppszA, list.lppszA + list.cValues);
                EXPECT_EQ(items, names(i));
            } else {
                // A message without this list must give an error here, not the list of the row
                // before it.
                EXPECT_EQ(v[1].ulPropTag, CHANGE_PROP_TYPE(kNames, PT_ERROR));
            }
            if (i % 3 == 1) {
                ASSERT_EQ(v[2].ulPropTag, kCounts);
                std::vector<int64_t> values(v[2].Value.MVl.lpl, v[2].Value.MVl.lpl + v[2].Value.MVl.cValues);
                EXPECT_EQ(values, counts(i));
            } else {
                EXPECT_EQ(v[2].ulPropTag, CHANGE_PROP_TYPE(kCounts, PT_ERROR));
            }
            if (i % 2 == 0) EXPECT_STREQ(v[3].Value.lpszA, sender(i).c_str());
            else EXPECT_EQ(v[3].ulPropTag, CHANGE_PROP_TYPE(PR_SENDER_NAME, PT_ERROR));
        }
        FreeProws(rows);
        if (!got) break;
    }
    // Every message came exactly once over all batches, with none lost or repeated where one batch
    // meets the next.
    EXPECT_EQ(i, kMessages);
    table->Release();
}
