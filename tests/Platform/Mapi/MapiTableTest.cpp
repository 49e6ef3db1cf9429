/*
 * Checks an in-memory MAPI table: column selection, reading in batches, restrictions, sorting and
 * the lookup of values in a row. Most tests fill a table from one generator whose values follow
 * from the row number, so expected counts can be worked out by arithmetic. The last test builds
 * single rows by hand to control the order of their values. Rows come back as row sets that the
 * test frees, and each table is released at the end of its test.
 */
#include <gtest/gtest.h>

#include "MapiTable.h"
#include "MapiTags.h"
#include "MapiUtil.h"

using namespace Mapi;

namespace {

// A multiple of 100, so that batches of 100 come out even. The counts expected in the tests below
// are worked out for this number and have to change with it.
constexpr ULONG kRows = 10000;

// Row i: PR_ROWID i, PR_IMPORTANCE i % 3, PR_SUBJECT "Subject <i % 100>"; every tenth row lacks PR_SUBJECT.
TMapiTable* NewTable() {
    std::vector<TMapiTableRow> rows(kRows);
    for (ULONG i = 0; i < kRows; ++i) {
        TMapiPropBag bag;
        bag[PROP_ID(PR_ROWID)] = TMapiValue::Long(PR_ROWID, i);
        bag[PROP_ID(PR_IMPORTANCE)] = TMapiValue::Long(PR_IMPORTANCE, i % 3);
        if (i % 10 != 0)
            bag[PROP_ID(PR_SUBJECT)] = TMapiValue::String(PR_SUBJECT, "Subject " + std::to_string(i % 100));
        EXPECT_EQ(MakeTableRow(bag, rows[i]), S_OK);
    }
    // PR_ROWID is the sole column until a test sets others, which is why a test can read
    // lpProps[0] as the row number without calling SetColumns. The caller owns the table and ends
    // it with Release.
    return new TMapiTable({PR_ROWID}, std::move(rows));
}

SPropValue LongValue(ULONG tag, LONG value) {
    SPropValue v{};
    v.ulPropTag = tag;
    v.Value.l = value;
    return v;
}

}  // namespace

TEST(MapiTableTest, ColumnsComeInTheOrderAskedWithErrorsForMissingValues) {
    TMapiTable* table = NewTable();
    // The list holds a column twice, one that no row has, and the subject in both its 8-bit and
    // its wide form. Each must get its own place in the result, so a row has five values even
    // where some are missing.
    SizedSPropTagArray(5, columns) = {5, {PR_SUBJECT, PR_ROWID, PR_BODY, PR_ROWID, PR_SUBJECT_W}};
    ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), TBL_BATCH), S_OK);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(table->QueryRows(2, 0, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 2u);
    const SPropValue* first = rows->aRow[0].lpProps;
    ASSERT_EQ(rows->aRow[0].cValues, 5u);
    // Row 0 has no subject because 0 % 10 is 0. The column is kept, with the property id unchanged
    // and the type replaced by PT_ERROR.
    EXPECT_EQ(first[0].ulPropTag, CHANGE_PROP_TYPE(PR_SUBJECT, PT_ERROR));
    EXPECT_EQ(first[0].Value.err, MAPI_E_NOT_FOUND);
    EXPECT_EQ(first[1].ulPropTag, PR_ROWID);
    EXPECT_EQ(first[2].ulPropTag, CHANGE_PROP_TYPE(PR_BODY, PT_ERROR));
    EXPECT_EQ(first[3].ulPropTag, PR_ROWID);
    const SPropValue* second = rows->aRow[1].lpProps;
    EXPECT_STREQ(second[0].Value.lpszA, "Subject 1");
    EXPECT_EQ(second[1].Value.l, 1);
    // The rows store just the 8-bit subject. Asking for the same id with the wide type makes the
    // table convert the text.
    EXPECT_EQ(second[4].ulPropTag, PR_SUBJECT_W);
    EXPECT_EQ(std::u16string(second[4].Value.lpszW), u"Subject 1");
    FreeProws(rows);
    table->Release();
}

TEST(MapiTableTest, BatchesOf100ReadEveryRowThenNone) {
    TMapiTable* table = NewTable();
    ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
    ULONG seen = 0, batches = 0;
    // Each QueryRows goes on where the last one stopped. The end shows as S_OK with zero rows and
    // not as an error, so the loop ends on the count, after 10000 / 100 = 100 full batches.
    for (;;) {
        LPSRowSet rows = nullptr;
        ASSERT_EQ(table->QueryRows(100, 0, &rows), S_OK);
        ULONG count = rows->cRows;
        for (ULONG i = 0; i < count; ++i) EXPECT_EQ(rows->aRow[i].lpProps[0].Value.l, static_cast<LONG>(seen + i));
        FreeProws(rows);
        if (count == 0) break;
        EXPECT_EQ(count, 100u);
        seen += count;
        ++batches;
    }
    EXPECT_EQ(seen, kRows);
    EXPECT_EQ(batches, 100u);
    // Back to the beginning, the first row comes again.
    LONG sought = 0;
    ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, &sought), S_OK);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
    EXPECT_EQ(rows->aRow[0].lpProps[0].Value.l, 0);
    FreeProws(rows);
    table->Release();
}

TEST(MapiTableTest, RestrictionsSelectRows) {
    // The restrictions below hold pointers to these values and to each other, so all of them have
    // to live until the last Restrict call.
    SPropValue importance = LongValue(PR_IMPORTANCE, 2);
    SPropValue low = LongValue(PR_ROWID, 100);
    // The compound restrictions share this array and differ in how many parts they count: two take
    // in the first two, three add the test for a subject.
    SRestriction parts[3]{};
    parts[0].rt = RES_PROPERTY;
    parts[0].res.resProperty = {RELOP_EQ, PR_IMPORTANCE, &importance};
    parts[1].rt = RES_PROPERTY;
    parts[1].res.resProperty = {RELOP_LT, PR_ROWID, &low};
    parts[2].rt = RES_EXIST;
    parts[2].res.resExist = {0, PR_SUBJECT, 0};
    SRestriction notExist{};
    notExist.rt = RES_NOT;
    notExist.res.resNot = {0, &parts[2]};
    SRestriction both{};
    both.rt = RES_AND;
    both.res.resAnd = {2, parts};
    SRestriction either{};
    either.rt = RES_OR;
    either.res.resOr = {2, parts};
    SRestriction all{};
    all.rt = RES_AND;
    all.res.resAnd = {3, parts};
    // The 67 are the row ids below 100 that do not already have i % 3 == 2, 100 - 33. The 30 are
    // those 33 less 20, 50 and 80, which have no subject.
    struct {
        SRestriction* Restriction;
        ULONG Count;
    } cases[] = {
        {&parts[0], 3333},     // i % 3 == 2
        {&both, 33},           // and below 100
        {&either, 3333 + 67},  // or below 100
        {&parts[2], 9000},     // has a subject
        {&notExist, 1000},     // has none
        {&all, 30},            // i % 3 == 2, below 100, i % 10 != 0
        {nullptr, kRows},      // no restriction again
    };
    TMapiTable* table = NewTable();
    for (const auto& c : cases) {
        // Each call replaces the restriction before it. If they added up, "has none" right after
        // "has a subject" would leave 0 rows instead of 1000.
        ASSERT_EQ(table->Restrict(c.Restriction, TBL_BATCH), S_OK);
        ULONG count = 0;
        ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
        EXPECT_EQ(count, c.Count);
    }
    SRestriction unsupported{};
    unsupported.rt = RES_SUBRESTRICTION;
    EXPECT_EQ(table->Restrict(&unsupported, 0), MAPI_E_TOO_COMPLEX);
    table->Release();
}

TEST(MapiTableTest, SortOrdersAndQueryAllRows) {
    TMapiTable* table = NewTable();
    // Two sort keys, followed by zero categories and zero expanded categories: a flat sort without
    // grouping.
    SizedSSortOrderSet(2, sort) = {2, 0, 0, {{PR_SUBJECT, TABLE_SORT_DESCEND}, {PR_ROWID, TABLE_SORT_ASCEND}}};
    SizedSPropTagArray(2, columns) = {2, {PR_SUBJECT, PR_ROWID}};
    SPropValue importance = LongValue(PR_IMPORTANCE, 0);
    SRestriction restriction{};
    restriction.rt = RES_PROPERTY;
    // Of the row numbers 0 to 9999, 3334 are divisible by 3, which leaves 10000 - 3334 = 6666
    // rows.
    restriction.res.resProperty = {RELOP_NE, PR_IMPORTANCE, &importance};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), &restriction,
                             reinterpret_cast<LPSSortOrderSet>(&sort), 0, &rows),
              S_OK);
    ASSERT_EQ(rows->cRows, 6666u);
    // Subjects compare as text: "Subject 99" comes first, ties by ascending row id; rows without a
    // subject come last in descending order.
    EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, "Subject 99");
    EXPECT_LT(rows->aRow[0].lpProps[1].Value.l, rows->aRow[1].lpProps[1].Value.l);
    EXPECT_EQ(PROP_TYPE(rows->aRow[rows->cRows - 1].lpProps[0].ulPropTag), PT_ERROR);
    for (ULONG i = 1; i < rows->cRows; ++i) {
        // The sort is descending, so no subject may be less than the one after it. Where two are
        // equal, the second key decides and the row ids must rise strictly.
        int c = ComparePropValues(&rows->aRow[i - 1].lpProps[0], &rows->aRow[i].lpProps[0]);
        ASSERT_GE(c, 0) << i;
        if (c == 0) {
            ASSERT_LT(rows->aRow[i - 1].lpProps[1].Value.l, rows->aRow[i].lpProps[1].Value.l);
        }
    }
    FreeProws(rows);
    // The limit of 10 is far below the row count with or without the restriction from above, so
    // the call has to refuse rather than cut the result short.
    EXPECT_EQ(HrQueryAllRows(table, nullptr, nullptr, nullptr, 10, &rows), MAPI_E_TABLE_TOO_BIG);
    table->Release();
}

namespace {

// Packs the values into one MAPI buffer that the row then owns. The row keeps the order given
// here, which is what the test varies.
TMapiTableRow RowOf(std::vector<SPropValue> values) {
    TMapiTableRow row;
    LPSPropValue packed = nullptr;
    EXPECT_EQ(PackPropValues(static_cast<ULONG>(values.size()), values.data(), &packed), S_OK);
    row.Props.reset(packed);
    row.Count = static_cast<ULONG>(values.size());
    return row;
}

SPropValue ErrorValue(ULONG tag) {
    SPropValue v{};
    v.ulPropTag = CHANGE_PROP_TYPE(tag, PT_ERROR);
    // A code other than MAPI_E_NOT_FOUND, so the test can tell a stored error from the one the
    // table reports for a missing value.
    v.Value.err = MAPI_E_NOT_ENOUGH_MEMORY;
    return v;
}

}  // namespace

// Whatever the order of a row's values, a column finds the first value of its id that is not an error.
TEST(MapiTableTest, AColumnTakesTheFirstValueOfItsIdInAnyOrderOfTheRow) {
    const SPropValue importance = LongValue(PR_IMPORTANCE, 2), rowId = LongValue(PR_ROWID, 7),
                     size = LongValue(PR_MESSAGE_SIZE, 900), flags = ErrorValue(PR_MESSAGE_FLAGS);
    struct TCase {
        const char* Name;
        std::vector<SPropValue> Values;
    };
    const TCase cases[] = {
        {"increasing ids", {importance, flags, size, rowId}},
        {"decreasing ids", {rowId, size, flags, importance}},
        {"an error before a value of the same id", {ErrorValue(PR_ROWID), rowId, importance, flags, size}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TMapiTableRow> rows;
        rows.push_back(RowOf(c.Values));
        // The columns are asked for in an order that matches none of the rows, so a lookup that
        // relied on position would fail.
        TMapiTable* table = new TMapiTable({PR_ROWID, PR_MESSAGE_FLAGS, PR_IMPORTANCE, PR_SUBJECT, PR_MESSAGE_SIZE},
                                           std::move(rows));
        LPSRowSet result = nullptr;
        ASSERT_EQ(table->QueryRows(1, 0, &result), S_OK);
        ASSERT_EQ(result->cRows, 1u);
        const SPropValue* got = result->aRow[0].lpProps;
        EXPECT_EQ(got[0].ulPropTag, PR_ROWID);
        EXPECT_EQ(got[0].Value.l, 7);
        EXPECT_EQ(got[1].ulPropTag, CHANGE_PROP_TYPE(PR_MESSAGE_FLAGS, PT_ERROR));
        // The stored error does not come through: a column with nothing but an error value counts
        // as missing.
        EXPECT_EQ(got[1].Value.err, MAPI_E_NOT_FOUND);
        EXPECT_EQ(got[2].Value.l, 2);
        EXPECT_EQ(got[3].ulPropTag, CHANGE_PROP_TYPE(PR_SUBJECT, PT_ERROR));
        EXPECT_EQ(got[4].Value.l, 900);
        FreeProws(result);
        table->Release();
    }
}
