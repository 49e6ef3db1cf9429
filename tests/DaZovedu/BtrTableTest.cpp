/*
 * Runs a table class against the database engine library, from the stored byte layout up to
 * transactions and record locks. The fixture gives a test its own directory, registers the small
 * table defined here under DbTableAddress, creates the file and then gets the table from the
 * session. A test fills a record's key field and calls Read or Update; the base class uses the
 * overrides here to turn the record into key, fixed bytes and variable slots and back. The table
 * keeps a current position between calls, so Update, Delete and ReadVariable act on the record of
 * the call before, and results are judged by the table's Status.
 */
#include "BtrDatabase.h"
#include "BtrSession.h"
#include "BtrStatus.h"
#include "BtrTable.h"
#include "DbTables.h"
#include "QoExceptions.h"

#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// A small file with a catalog record layout: an autoincrement id, an 8-byte name key and the
// variable length; two variable slots, the second one wide.
struct TTestData : TDbData {
    // Zero until the record is inserted; TakeIdentifier then copies in the number from the stored
    // record.
    uint32_t Id = 0;
    std::string Name;
    std::string Text;
    std::u16string Wide;
};

// Four bytes of id at offset 0, eight of name at 4 and four of variable length at 12 make the 16.
constexpr uint32_t kFixed = 16;
constexpr TDbKeyId kKeyId{1};
constexpr TDbKeyId kKeyName{2};

class TTestTable : public TBtrTable {
public:
    explicit TTestTable(uint32_t readBuffer = 64) : TBtrTable(readBuffer, kFixed) {}

    static bool CreateFile(TBtrSession* session, const std::string& fileName, bool overwrite) {
        // Segment positions count from one, while the overrides below use offsets from zero:
        // position 1 is the id at offset 0, position 5 the name at offset 4. The two must be
        // changed together, or the engine would index other bytes than StoreFixed writes.
        TBtrSegment segments[] = {{1, 4, 0, BtrSegAutoInc, 0}, {5, 8, 0x0003, BtrSegString, 1}};
        TBtrFileDescription spec{kFixed, 4096, 2, 0x0001};
        int status = session->Wrapper->CreateFile(fileName, spec, overwrite, segments, 2);
        // A file that exists already passes this check without an exception although its status is
        // not zero, so the caller learns of it by the false result. KeysPositionsAndFiles relies
        // on that.
        CheckCreateStatus(session, status, fileName);
        return status == 0;
    }

    uint8_t SetKey(TDbKeyId keyId) override {
        // The test's own key numbers are not names of the enum.
        switch (static_cast<int>(keyId)) {
            case KeyNone: return 255;
            case kKeyId: return 0;
            case kKeyName: return 1;
            default: throw EQoException(Rtl::Format(QoResourceString::SInvalidKeyId, {keyId, std::string("Tad.dat")}));
        }
    }

protected:
    // The whole buffer is cleared first, so a short name is padded with zero bytes: "full" becomes
    // four letters and four zeros. A name longer than eight bytes is cut, and two names that share
    // their first eight bytes give the same key.
    void FillKey(const TDbData& data, uint8_t keyNumber, uint8_t* key) const override {
        const auto& d = static_cast<const TTestData&>(data);
        std::memset(key, 0, TBtrWrapper::KeyBufferSize);
        if (keyNumber == 0) std::memcpy(key, &d.Id, 4);
        else std::memcpy(key, d.Name.data(), std::min<size_t>(8, d.Name.size()));
    }
    size_t KeyLength(uint8_t keyNumber) const override { return keyNumber == 0 ? 4 : 8; }
    void LoadFixed(const uint8_t* fixed, TDbData& data) const override {
        auto& d = static_cast<TTestData&>(data);
        std::memcpy(&d.Id, fixed, 4);
        // A name of eight characters fills its field and has no terminator, so the length search
        // stops at 8 instead of running on into the variable length behind it.
        d.Name.assign(reinterpret_cast<const char*>(fixed + 4), strnlen(reinterpret_cast<const char*>(fixed + 4), 8));
    }
    // Touches offsets 0 to 11 at the most. The length at 12 is not written here, and a name under
    // eight bytes leaves the rest of its field as the buffer had it, so the buffer has to come in
    // zeroed for the stored name to match the key of FillKey.
    void StoreFixed(const TDbData& data, uint8_t* fixed) const override {
        const auto& d = static_cast<const TTestData&>(data);
        std::memcpy(fixed, &d.Id, 4);
        std::memcpy(fixed + 4, d.Name.data(), std::min<size_t>(8, d.Name.size()));
    }
    size_t VariableSlotCount() const override { return 2; }
    void StoreSlots(const TDbData& data, std::vector<std::string>& slots) const override {
        const auto& d = static_cast<const TTestData&>(data);
        // The order here fixes the slot numbers that LoadSlots reads back. Wide text goes in as
        // its raw UTF-16 units, two bytes for a unit, so u"wide" takes 8 bytes.
        slots = {d.Text, std::string(reinterpret_cast<const char*>(d.Wide.data()), d.Wide.size() * 2)};
    }
    // Both slots are indexed without a check, which relies on getting as many views as
    // VariableSlotCount says. The bytes are copied out, so the record does not depend on the
    // buffer behind the views. Halving the size drops an odd last byte of the wide slot.
    void LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const override {
        auto& d = static_cast<TTestData&>(data);
        d.Text = std::string(slots[0]);
        d.Wide.assign(reinterpret_cast<const char16_t*>(slots[1].data()), slots[1].size() / 2);
    }
    // Takes over the id alone and leaves the name and texts of the caller's record as they were.
    void TakeIdentifier(const uint8_t* fixed, TDbData& data) const override {
        std::memcpy(&static_cast<TTestData&>(data).Id, fixed, 4);
    }
};

class TableTest : public testing::Test {
protected:
    void SetUp() override {
        Dir = TestSupport::MakeTempDir("tables");
        // The factory has to be registered before GetTable asks for this table number, since the
        // cast below counts on getting a TTestTable.
        RegisterBtrTableClass(DbTableAddress, [] { return std::make_unique<TTestTable>(); });
        Database = std::make_unique<TBtrDatabase>(Dir, TestSupport::BinDir() + "libwbtrv32.so");
        Session = std::make_unique<TBtrSession>(Database.get(), 1, 0, "TestSession");
        TTestTable::CreateFile(Session.get(), DbTableFileName(DbTableAddress), false);
        Table = static_cast<TTestTable*>(Session->GetTable(DbTableAddress));
    }
    void TearDown() override {
        // The session was built on a raw pointer to the database, so it has to go first.
        Session.reset();
        Database.reset();
    }

    // Hands back the record as the table left it, with its new Id and VariableLength, which
    // several tests compare later. CheckStatus turns a failed insert into an exception, so a test
    // does not go on without its data. Afterwards the table stands on the inserted record.
    TTestData Insert(const std::string& name, const std::string& text, const std::u16string& wide = u"") {
        TTestData d;
        d.Name = name;
        d.Text = text;
        d.Wide = wide;
        Table->Insert(d, kKeyId);
        Table->CheckStatus();
        return d;
    }

    std::string Dir;
    std::unique_ptr<TBtrDatabase> Database;
    std::unique_ptr<TBtrSession> Session;
    // Borrowed from the session and not deleted here; the pointer is of no use once TearDown has
    // reset the session.
    TTestTable* Table = nullptr;
};

TEST_F(TableTest, RecordsRoundTripWithTheirVariableParts) {
    TTestData empty = Insert("empty", "");
    EXPECT_EQ(empty.VariableLength, 2);  // the slot count and one bitmap byte
    std::string longText(30000, 'q');
    TTestData full = Insert("full", longText, u"\u00e9t\u00e9 \U0001F600");
    EXPECT_NE(empty.Id, full.Id);

    // Longer than the read buffer: the rest comes through chunk reads.
    TTestData read;
    read.Name = "full";
    Table->Read(read, kKeyName, BtrLockNone, BtrGetEqual);
    ASSERT_EQ(Table->Status, 0);
    EXPECT_EQ(read.Id, full.Id);
    EXPECT_EQ(read.Text, longText);
    EXPECT_EQ(read.Wide, u"\u00e9t\u00e9 \U0001F600");
    EXPECT_TRUE(read.HasVariable);

    read = TTestData();
    read.Name = "empty";
    Table->Read(read, kKeyName, BtrLockNone, BtrGetEqual);
    ASSERT_EQ(Table->Status, 0);
    EXPECT_EQ(read.Text, "");
    EXPECT_EQ(read.Wide, u"");
}

// A search without a match sets NotFound and a step past the last record sets Eof, and the two
// exclude each other here. EndOrCheck answers true for such an outcome instead of throwing, so a
// caller can end a loop with it.
TEST_F(TableTest, EndOfFileAndNotFoundAreResultsNotErrors) {
    Insert("a", "1");
    TTestData d;
    d.Name = "zzz";
    Table->Read(d, kKeyName, BtrLockNone, BtrGetEqual);
    EXPECT_TRUE(Table->NotFound);
    EXPECT_FALSE(Table->Eof);
    EXPECT_TRUE(Table->EndOrCheck());
    // The failed search gave no position to step from. Get First puts the table on the one record
    // there is, so the Get Next after it runs off the end.
    Table->Read(d, kKeyName, BtrLockNone, BtrGetFirst);
    ASSERT_EQ(Table->Status, 0);
    Table->Read(d, kKeyName, BtrLockNone, BtrGetNext);
    EXPECT_TRUE(Table->Eof);
    EXPECT_FALSE(Table->NotFound);
    EXPECT_EQ(Table->StatusCategory(), DbStatusEndOfFile);
}

// Results come back in the order of the request, not of the key, and a missing name is reported by
// its false entry in found while Status stays 0. For a name stored twice the record inserted first
// is the one read, as with Get Equal.
TEST_F(TableTest, ReadEqualManyReadsWhatGetEqualReads) {
    // The names in key order: a, b, dup (twice), full, huge; full and huge fill most of a call's
    // buffer and more than one.
    const TTestData a = Insert("a", "1", u"one");
    const TTestData dup = Insert("dup", "first");
    Insert("dup", "second");
    Insert("full", std::string(40000, 'f'));
    Insert("huge", std::string(40000, 'h'), std::u16string(15000, u'w'));
    Insert("b", "2");
    const std::vector<std::string> names = {"full", "missing", "dup", "b", "huge", "a"};
    // Sized once before the addresses are taken: growing the vector later would move the records
    // and leave the pointers in data dangling.
    std::vector<TTestData> records(names.size());
    std::vector<TDbData*> data;
    for (size_t i = 0; i < names.size(); ++i) {
        records[i].Name = names[i];
        data.push_back(&records[i]);
    }

    std::vector<bool> found;
    Table->ReadEqualMany(data, kKeyName, found);
    EXPECT_EQ(found, (std::vector<bool>{true, false, true, true, true, true}));
    EXPECT_EQ(Table->Status, 0);
    EXPECT_EQ(records[0].Text, std::string(40000, 'f'));
    EXPECT_EQ(records[2].Id, dup.Id);
    EXPECT_EQ(records[2].Text, "first");
    EXPECT_EQ(records[3].Text, "2");
    EXPECT_EQ(records[4].Text, std::string(40000, 'h'));
    EXPECT_EQ(records[4].Wide, std::u16string(15000, u'w'));
    EXPECT_EQ(records[5].Id, a.Id);
    EXPECT_EQ(records[5].Wide, u"one");

    // A change of the session's open transaction is read as Get Equal reads it.
    Session->BeginTransaction();
    TTestData current;
    current.Name = "a";
    Table->Read(current, kKeyName, BtrLockNone, BtrGetEqual);
    // Deletes "a", the record the read just before made current. The session sees its own
    // uncommitted delete, so the last entry of found turns false, and the abort puts the record
    // back.
    Table->Delete();
    Table->ReadEqualMany(data, kKeyName, found);
    EXPECT_EQ(found, (std::vector<bool>{true, false, true, true, true, false}));
    Session->AbortTransaction();
}

TEST_F(TableTest, UpdateRewritesAndShortensTheVariablePart) {
    Insert("rec", std::string(20000, 'x'), u"wide");
    TTestData d;
    d.Name = "rec";
    Table->Read(d, kKeyName, BtrLockNone, BtrGetEqual);
    d.Text = "short";
    d.Wide.clear();
    // The record still carries what the read learned of the 20000 byte text, while its new content
    // is 5 bytes and an empty wide slot. The update has to shorten the stored part as well as
    // overwrite its start.
    Table->Update(d, kKeyName);
    ASSERT_EQ(Table->Status, 0);

    TTestData again;
    again.Name = "rec";
    Table->Read(again, kKeyName, BtrLockNone, BtrGetEqual);
    EXPECT_EQ(again.Text, "short");
    EXPECT_EQ(again.Wide, u"");
    // No bytes of the old part are left behind it.
    uint32_t count = 0;
    std::vector<char> rest(30000);
    // Asks from offset 0 for more bytes than the old part held, so a remainder of it would raise
    // count above the new length.
    Table->ReadVariable(rest.data(), 0, count, 30000);
    EXPECT_EQ(count, static_cast<uint32_t>(again.VariableLength));
}

// A length read without a lock may be stale by the time of the update: another session may have
// made the record longer since, and nothing of that may stay behind the new variable part.
TEST_F(TableTest, AnUpdateAfterAnUnlockedReadCutsWhatAnotherSessionAddedSince) {
    Insert("rec", "short");
    TTestData mine;
    mine.Name = "rec";
    Table->Read(mine, kKeyName, BtrLockNone, BtrGetEqual);
    ASSERT_EQ(Table->Status, 0);

    // Shares the database but has its own table object and position. Being local to the test, it
    // is destroyed before TearDown resets the database it points to.
    TBtrSession other(Database.get(), 2, 0, "Other");
    auto* otherTable = static_cast<TTestTable*>(other.GetTable(DbTableAddress));
    TTestData theirs;
    theirs.Name = "rec";
    otherTable->Read(theirs, kKeyName, BtrLockNone, BtrGetEqual);
    theirs.Text = std::string(5000, 'y');
    otherTable->Update(theirs, kKeyName);
    ASSERT_EQ(otherTable->Status, 0);

    // The new text has 15 characters: more than the 5 that this record remembers from its read,
    // far fewer than the 5000 stored by now. Judged by the remembered length the record only grows
    // and nothing would need cutting, so this case shows that the stored length counts.
    mine.Text = "a little longer";
    Table->Update(mine, kKeyName);
    ASSERT_EQ(Table->Status, 0);
    uint32_t count = 0;
    std::vector<char> rest(10000);
    Table->ReadVariable(rest.data(), 0, count, 10000);
    EXPECT_EQ(count, static_cast<uint32_t>(mine.VariableLength));
    TTestData again;
    again.Name = "rec";
    otherTable->Read(again, kKeyName, BtrLockNone, BtrGetEqual);
    EXPECT_EQ(again.Text, "a little longer");
}

// A caller that builds the record afresh and writes it over the one the table holds: the stored
// record is exactly the new one, however the table came to hold the old one.
TEST_F(TableTest, AFreshRecordWrittenOverALongerOneLeavesNothingOfIt) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing and get the table as
        // their argument. After the call the table must stand on "rec" with Status 0.
        void (*hold)(TTestTable&);
    };
    const Case cases[] = {
        {"read",
         [](TTestTable& t) {
             TTestData d;
             d.Name = "rec";
             t.Read(d, kKeyName, BtrLockNone, BtrGetEqual);
         }},
        {"fixed read",
         [](TTestTable& t) {
             TTestData d;
             d.Name = "rec";
             t.ReadFixed(d, kKeyName, BtrLockNone, BtrGetEqual);
         }},
        {"restored position",
         [](TTestTable& t) {
             TTestData d;
             d.Name = "rec";
             t.Read(d, kKeyName, BtrLockNone, BtrGetEqual);
             auto saved = t.SavePosition();
             // Moves the table to "aaa", so that the update later hits "rec" only if the position
             // was really restored.
             t.Read(d, kKeyName, BtrLockNone, BtrGetFirst);
             t.RestorePosition(saved.get());
         }},
        {"inserted", [](TTestTable&) {}},
        {"read, then grown by an appended chunk",
         [](TTestTable& t) {
             TTestData d;
             d.Name = "rec";
             t.Read(d, kKeyName, BtrLockNone, BtrGetEqual);
             // The stored part grows by 40 bytes while the record that was read knows nothing of
             // it.
             const std::string more(40, 'y');
             t.AppendVariable(more.data(), static_cast<uint32_t>(more.size()), kKeyName);
         }},
    };
    // Sorts before "rec", which gives the restored position case another record to move to with
    // Get First.
    Insert("aaa", "first");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Small enough for one read, which then sees a length that does not match.
        TTestData old = Insert("rec", std::string(20, 'x'), u"wide");
        c.hold(*Table);
        ASSERT_EQ(Table->Status, 0);
        TTestData fresh;
        fresh.Id = old.Id;
        fresh.Name = "rec";
        fresh.Text = "short";
        // Update throws for a record without this flag, as
        // UpdateNeedsTheVariablePartAndTheRecordItRead shows. A record that was read gets it from
        // Read; one built by hand has to set it.
        fresh.HasVariable = true;
        Table->Update(fresh, kKeyName);
        ASSERT_EQ(Table->Status, 0);

        TTestData again;
        again.Name = "rec";
        Table->Read(again, kKeyName, BtrLockNone, BtrGetEqual);
        ASSERT_EQ(Table->Status, 0);
        EXPECT_EQ(again.Text, "short");
        EXPECT_EQ(again.Wide, u"");
        EXPECT_EQ(again.VariableLength, fresh.VariableLength);
        uint32_t count = 0;
        std::vector<char> rest(100);
        // The old part has 20 bytes of text and 8 of wide text, and 40 more in the appended case,
        // so a buffer of 100 leaves room for a remainder to show.
        Table->ReadVariable(rest.data(), 0, count, 100);
        EXPECT_EQ(count, static_cast<uint32_t>(fresh.VariableLength));
        // The name key takes duplicates, so without this delete the next case would insert a
        // second "rec" and its reads could find the wrong one.
        Table->Delete();
        ASSERT_EQ(Table->Status, 0);
    }
}

// A rewrite may skip the read that makes the table stand on its record only while no call moved
// the table and the lock that read or insert took still holds.
TEST_F(TableTest, ATableStandsOnARecordItLockedUntilItMovesOrTheTransactionEnds) {
    Insert("one", "first");
    Insert("two", "second");
    // Returns the record by value. Whether the table stands on it therefore cannot hang on the
    // address of the object, which the case with an explicit copy checks too.
    auto read = [&](const char* name, TBtrLockMode lock, bool fixedOnly = false) {
        TTestData d;
        d.Name = name;
        if (fixedOnly) Table->ReadFixed(d, kKeyName, lock, BtrGetEqual);
        else Table->Read(d, kKeyName, lock, BtrGetEqual);
        return d;
    };
    struct Case {
        const char* Name;
        // These lambdas capture the fixture and the read helper, so a plain function pointer would
        // not do here.
        std::function<TTestData()> Hold;
        bool Stands;
    };
    const Case cases[] = {
        {"locked read", [&] { return read("one", BtrLockRetry10s); }, true},
        {"locked fixed read", [&] { return read("one", BtrLockRetry10s, true); }, true},
        {"inserted", [&] { return Insert("three", "third"); }, true},
        {"a copy of the record read", [&] { return TTestData(read("one", BtrLockRetry10s)); }, true},
        {"rewritten since",
         [&] {
             TTestData d = read("one", BtrLockRetry10s);
             d.Text = "changed";
             // The session's own update leaves both position and lock in place, so the rewritten
             // record may be rewritten again without another read.
             Table->Update(d, kKeyName);
             return d;
         },
         true},
        {"read without a lock", [&] { return read("one", BtrLockNone); }, false},
        {"another record read since",
         [&] {
             TTestData d = read("one", BtrLockRetry10s);
             read("two", BtrLockNone);
             return d;
         },
         false},
        {"the same record read again since",
         [&] {
             TTestData d = read("one", BtrLockRetry10s);
             // Same record, same lock, yet the earlier copy no longer counts: the later read may
             // have seen other content, and the table goes by the last read rather than by the
             // name or id.
             read("one", BtrLockRetry10s);
             return d;
         },
         false},
        {"a read that found nothing since",
         [&] {
             TTestData d = read("one", BtrLockRetry10s);
             // A search without a match moves the table off its record too, although it loads
             // nothing.
             read("nobody", BtrLockRetry10s);
             return d;
         },
         false},
        {"the position block handed out since",
         [&] {
             TTestData d = read("one", BtrLockRetry10s);
             // The call alone matters, its result is dropped. Whoever has the block can move the
             // position through the wrapper without the table noticing, so the table stops
             // vouching for its record.
             Table->PositionBlock();
             return d;
         },
         false},
        {"read in the transaction before",
         [&] {
             TTestData d = read("one", BtrLockRetry10s);
             // The commit releases the lock, and a new transaction does not bring it back. The new
             // one is needed all the same, so that the loop below has a transaction to abort.
             Session->CommitTransaction();
             Session->BeginTransaction();
             return d;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Session->BeginTransaction();
        const TTestData held = c.Hold();
        EXPECT_EQ(Table->StandsOn(held), c.Stands);
        // Takes back what the case changed, such as the inserted "three" or the text "changed",
        // and ends the lock, so the answer must now be false even for cases that stood before.
        Session->AbortTransaction();
        EXPECT_FALSE(Table->StandsOn(held));
    }
    // Outside a transaction nothing is locked, an insert neither.
    EXPECT_FALSE(Table->StandsOn(Insert("four", "fourth")));
}

TEST_F(TableTest, UpdateNeedsTheVariablePartAndTheRecordItRead) {
    Insert("one", "first");
    Insert("two", "second");
    TTestData fixedOnly;
    fixedOnly.Name = "one";
    Table->ReadFixed(fixedOnly, kKeyName, BtrLockNone, BtrGetEqual);
    ASSERT_EQ(Table->Status, 0);
    EXPECT_FALSE(fixedOnly.HasVariable);
    // The record came from ReadFixed, so its texts are empty for want of reading. The exception
    // keeps an update from storing those empty texts over the real ones.
    EXPECT_THROW(Table->Update(fixedOnly, kKeyName), EQoException);

    // A failed read leaves no record to write: the update goes nowhere.
    TTestData missing;
    missing.Name = "nobody";
    Table->Read(missing, kKeyName, BtrLockNone, BtrGetEqual);
    ASSERT_TRUE(Table->NotFound);
    // Gets past the check for the variable part, so what stops this update is that the table has
    // no current record. That comes back as a status, not as an exception.
    missing.HasVariable = true;
    missing.Text = "overwritten";
    Table->Update(missing, kKeyName);
    EXPECT_NE(Table->Status, 0);
    for (const char* name : {"one", "two"}) {
        TTestData check;
        check.Name = name;
        Table->Read(check, kKeyName, BtrLockNone, BtrGetEqual);
        EXPECT_NE(check.Text, "overwritten");
    }
}

TEST_F(TableTest, CorruptStoredLengthIsReported) {
    // A record whose stored variable length promises more than the record holds.
    uint8_t fixed[kFixed] = {};
    std::memcpy(fixed + 4, "bad", 3);
    uint32_t promised = 5000;
    std::memcpy(fixed + 12, &promised, 4);
    uint8_t key[TBtrWrapper::KeyBufferSize] = {};
    // Goes through the wrapper because Table->Insert would not keep the false length at offset 12.
    // It works on the table's own position block, so the append below reaches the record just
    // inserted.
    ASSERT_EQ(Session->Wrapper->Insert(Table->PositionBlock(), fixed, 0, key, kFixed), 0);
    std::string part =
        "\x01\x01\x05\x00"
        "abcde";
    ASSERT_EQ(
        Session->Wrapper->AppendChunks(Table->PositionBlock(), part.data(), static_cast<uint32_t>(part.size()), 0), 0);
    TTestData d;
    d.Name = "bad";
    Table->Read(d, kKeyName, BtrLockNone, BtrGetEqual);
    // Read itself does not throw on the mismatch; it leaves the status for the caller, and
    // CheckStatus makes the exception.
    EXPECT_EQ(Table->Status, BtrStatusVariableLengthMismatch);
    EXPECT_THROW(Table->CheckStatus(), EQoError);
}

TEST_F(TableTest, KeysPositionsAndFiles) {
    EXPECT_THROW(Table->SetKey(TDbKeyId{17}), EQoException);
    Insert("a", "1");
    Insert("b", "2");
    TTestData d;
    d.Name = "a";
    Table->Read(d, kKeyName, BtrLockNone, BtrGetEqual);
    auto saved = Table->SavePosition();
    ASSERT_TRUE(saved);
    Table->Read(d, kKeyName, BtrLockNone, BtrGetLast);
    EXPECT_EQ(d.Name, "b");
    Table->RestorePosition(saved.get());
    // Tells the restored position from the later one: the step from "a" arrives at "b", whereas a
    // step from "b" would have met the end of the file.
    Table->Read(d, kKeyName, BtrLockNone, BtrGetNext);
    EXPECT_EQ(d.Name, "b");
    // Creating a file that exists keeps it.
    EXPECT_FALSE(TTestTable::CreateFile(Session.get(), DbTableFileName(DbTableAddress), false));
    Table->Read(d, kKeyName, BtrLockNone, BtrGetFirst);
    EXPECT_EQ(d.Name, "a");
    Rtl::TStringList files;
    TDbTables::CatalogFileList(files);
    EXPECT_EQ(files.size(), 15u);
    EXPECT_NE(std::find(files.begin(), files.end(), "Two.dat"), files.end());
    EXPECT_EQ(files.front(), "Tad.dat");
    EXPECT_EQ(files.back(), "SScan.dat");
}

}  // namespace

namespace {

// The first session keeps the record locked in its open transaction while the second tries the
// lock modes. The modes end with the same status and differ in how long they keep trying before
// they give up.
TEST_F(TableTest, LockModesAgainstASecondSessionHoldingTheRecord) {
    Insert("locked", "x");
    TBtrSession other(Database.get(), 2, 0, "Other");
    auto* otherTable = static_cast<TTestTable*>(other.GetTable(DbTableAddress));

    Session->BeginTransaction();
    TTestData mine;
    mine.Name = "locked";
    Table->Read(mine, kKeyName, BtrLockNoRetry, BtrGetEqual);
    ASSERT_EQ(Table->Status, 0);

    // Ticks are taken from the manual clock from here on, so the waits of 10 and 60 seconds can be
    // checked within 100 ms.
    Rtl::SetManualClock(Rtl::EncodeDate(2026, 12, 15));
    // Without a transaction of its own the second session would get the status checked at the end
    // of this test, and the lock of the first would not come into play.
    other.BeginTransaction();
    struct Case {
        TBtrLockMode mode;
        uint64_t minMs, maxMs;
    };
    for (const Case& c :
         {Case{BtrLockNoRetry, 0, 0}, Case{BtrLockRetry10s, 10000, 10100}, Case{BtrLockRetry60s, 60000, 60100}}) {
        TTestData theirs;
        theirs.Name = "locked";
        uint64_t start = Rtl::GetTickCount64();
        otherTable->Read(theirs, kKeyName, c.mode, BtrGetEqual);
        uint64_t waited = Rtl::GetTickCount64() - start;
        EXPECT_EQ(otherTable->Status, BtrStatusRecordLocked) << static_cast<int>(c.mode);
        EXPECT_TRUE(otherTable->Locked);
        EXPECT_GE(waited, c.minMs);
        EXPECT_LE(waited, c.maxMs);
    }
    other.AbortTransaction();
    Rtl::UseSystemClock();
    Session->CommitTransaction();

    // Outside a transaction a locking read answers 500.
    TTestData again;
    again.Name = "locked";
    // The commit has released the record and the second session's transaction was aborted, so the
    // missing transaction is the one reason left for a refusal.
    otherTable->Read(again, kKeyName, BtrLockNoRetry, BtrGetEqual);
    EXPECT_EQ(otherTable->Status, BtrStatusLockOutsideTransaction);
}

// Table numbers run from 0 to DbTableCount - 1. The two nearest values outside raise an assertion
// instead of a database status, as a wrong number is a mistake of the calling code.
TEST_F(TableTest, GetTableOutsideTheListIsASoftwareError) {
    EXPECT_THROW(Session->GetTable(DbTableCount), Rtl::EAssertionFailed);
    EXPECT_THROW(Session->GetTable(-1), Rtl::EAssertionFailed);
}

}  // namespace
