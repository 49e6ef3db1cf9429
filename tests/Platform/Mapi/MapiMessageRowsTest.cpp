/*
 * Checks that the packed row a store file keeps for a message stays equal to the message's
 * property values. The fixture looks at one file from two sides: through MAPI objects (FStore and
 * its folders), which do the writing, and through a TMapiStoreFile, whose StaleMessageRows names
 * the objects with a differing row. The first test runs a sequence of writes and asks for stale
 * rows after each, then changes a value with plain SQL. The second strips rows, triggers and an
 * index from a closed file and reads the message again after opening it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "MapiBuilder.h"
#include "MapiEntryId.h"
#include "MapiMailImport.h"
#include "MapiMemory.h"
#include "MapiObject.h"
#include "MapiStoreFile.h"
#include "MapiTestSupport.h"
#include "MapiUtil.h"
#include "TestSupport.h"

using namespace Mapi;
using namespace MapiTest;

namespace {

std::string WriteMailFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

// The statement runs on a connection of its own, past the store's code, so only what lives in the
// file itself, such as triggers, can react to it. A failed open ends this function but not the
// calling test.
void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The number inside the entry id is the one the tables use in their object column, which lets a
// test address a message in SQL or compare it with a stale list.
int64_t StoreObjectOf(const std::string& entryId) {
    TMapiEntryId id;
    EXPECT_TRUE(ParseEntryId(entryId.data(), static_cast<ULONG>(entryId.size()), id));
    return id.Object;
}

class MapiMessageRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FStore = NewStore("rows", &FPath);
        FInbox = OpenTopFolder(FStore, "Inbox");
        FOther = TMapiBuilder::Folder(FStore, "Other");
        ASSERT_NE(FInbox, nullptr);
        ASSERT_NE(FOther, nullptr);
        ASSERT_EQ(TMapiStoreFile::Open(FPath, FFile), S_OK);
    }
    void TearDown() override {
        // The pointers are null after a failed SetUp or when a test has closed the store itself,
        // so each is checked before its release. The live count must then be zero, which turns a
        // reference leaked by a test into a failure.
        for (LPUNKNOWN object :
             {static_cast<LPUNKNOWN>(FOther), static_cast<LPUNKNOWN>(FInbox), static_cast<LPUNKNOWN>(FStore)})
            if (object) object->Release();
        FFile.reset();
        EXPECT_EQ(MapiLiveObjectCount(), 0u);
    }
    std::vector<int64_t> Stale() {
        std::vector<int64_t> stale;
        std::lock_guard lock(FFile->Lock());
        EXPECT_EQ(FFile->StaleMessageRows(stale), S_OK);
        return stale;
    }
    IMessage* Open(const std::string& id) { return OpenMessage(FStore, id); }
    // The subject of a message as its folder's contents table gives it.
    std::string TableSubject(LPMAPIFOLDER folder, const std::string& id) {
        LPMAPITABLE table = nullptr;
        EXPECT_EQ(folder->GetContentsTable(0, &table), S_OK);
        LPSRowSet rows = nullptr;
        SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_SUBJECT}};
        EXPECT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
        // Three outcomes stay apart in the result: no row with this id, a row whose subject column
        // is an error because the property is missing, and the subject itself.
        std::string subject = "<no row>";
        for (ULONG i = 0; i < rows->cRows; ++i) {
            const SPropValue* v = rows->aRow[i].lpProps;
            // Entry ids are binary, so they are compared by counted length and not as C strings.
            if (std::string(reinterpret_cast<char*>(v[0].Value.bin.lpb), v[0].Value.bin.cb) == id)
                subject = PROP_TYPE(v[1].ulPropTag) == PT_ERROR ? "<none>" : v[1].Value.lpszA;
        }
        FreeProws(rows);
        table->Release();
        return subject;
    }

    std::string FPath;
    LPMDB FStore = nullptr;
    LPMAPIFOLDER FInbox = nullptr;
    LPMAPIFOLDER FOther = nullptr;
    std::shared_ptr<TMapiStoreFile> FFile;
};

}  // namespace

TEST_F(MapiMessageRowsTest, EveryWriteOfAMessageKeepsItsPackedRowEqualToItsValues) {
    const std::string dir = TestSupport::MakeTempDir("rows-mail");
    const std::string mail = WriteMailFile(dir + "one.eml",
                                           "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Imported\r\n"
                                           "Message-ID: <one@example.org>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                                           "Received: from x by y; Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nbody\r\n");
    TMailImportResult result;
    ASSERT_EQ(ImportMail(FStore, "Inbox", {mail}, {}, TMailImportMode::Import, result), S_OK) << result.Error;
    // The same mail goes in a second time in the other mode and becomes a message of its own; with
    // the built one that makes three.
    ASSERT_EQ(ImportMail(FStore, "Inbox", {mail}, {}, TMailImportMode::Deliver, result), S_OK) << result.Error;
    TMapiMessageDesc desc;
    desc.Subject = "Built";
    desc.Body = "built body";
    TMapiAttachmentDesc embedded;
    embedded.Embedded = std::make_shared<TMapiMessageDesc>();
    embedded.Embedded->Subject = "Inner";
    desc.Attachments = {embedded};
    std::string built;
    ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, desc, &built), S_OK);
    std::vector<std::string> ids = MessageIds(FInbox);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(Stale(), std::vector<int64_t>{});

    auto setSubject = [&](const std::string& id, const char* subject) {
        IMessage* message = Open(id);
        SPropValue value{};
        value.ulPropTag = PR_SUBJECT;
        value.Value.lpszA = const_cast<char*>(subject);
        EXPECT_EQ(message->SetProps(1, &value, nullptr), S_OK);
        EXPECT_EQ(message->SaveChanges(0), S_OK);
        message->Release();
    };
    SBinary first = Bin(ids[0]), second = Bin(ids[1]);
    ENTRYLIST one{1, &first}, other{1, &second};
    // The writes are kept as functions so that the loop below can run them one by one and check
    // after each. Their order counts: ids[1] loses its subject before it is moved away, and ids[0]
    // is copied before it is deleted.
    const struct {
        const char* Name;
        std::function<void()> Write;
    } writes[] = {
        {"a property set", [&] { setSubject(ids[0], "Changed"); }},
        {"a property deleted",
         [&] {
             IMessage* message = Open(ids[1]);
             SizedSPropTagArray(1, gone) = {1, {PR_SUBJECT}};
             EXPECT_EQ(message->DeleteProps(reinterpret_cast<LPSPropTagArray>(&gone), nullptr), S_OK);
             EXPECT_EQ(message->SaveChanges(0), S_OK);
             message->Release();
         }},
        {"the read state", [&] { EXPECT_EQ(FInbox->SetReadFlags(&one, 0, nullptr, CLEAR_READ_FLAG), S_OK); }},
        {"all read", [&] { EXPECT_EQ(FInbox->SetReadFlags(nullptr, 0, nullptr, 0), S_OK); }},
        {"a flag",
         [&] {
             IMessage* message = Open(ids[2]);
             SPropValue value{};
             value.ulPropTag = PR_FLAG_STATUS;
             value.Value.l = FLAG_STATUS_MARKED;
             EXPECT_EQ(message->SetProps(1, &value, nullptr), S_OK);
             EXPECT_EQ(message->SaveChanges(0), S_OK);
             message->Release();
         }},
        {"a copy", [&] { EXPECT_EQ(FInbox->CopyMessages(&one, nullptr, FOther, 0, nullptr, 0), S_OK); }},
        {"a move", [&] { EXPECT_EQ(FInbox->CopyMessages(&other, nullptr, FOther, 0, nullptr, MESSAGE_MOVE), S_OK); }},
        {"a new message",
         [&] {
             IMessage* message = nullptr;
             EXPECT_EQ(FInbox->CreateMessage(nullptr, 0, &message), S_OK);
             SPropValue value{};
             value.ulPropTag = PR_SUBJECT;
             value.Value.lpszA = const_cast<char*>("New");
             EXPECT_EQ(message->SetProps(1, &value, nullptr), S_OK);
             EXPECT_EQ(message->SaveChanges(0), S_OK);
             message->Release();
         }},
        {"a delete", [&] { EXPECT_EQ(FInbox->DeleteMessages(&one, 0, nullptr, 0), S_OK); }},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.Name);
        write.Write();
        EXPECT_EQ(Stale(), std::vector<int64_t>{});
    }
    EXPECT_EQ(TableSubject(FInbox, ids[2]), "Built");
    EXPECT_EQ(MessageIds(FOther).size(), 2u);
    // A write that packs no row (a program of before) leaves no stale row: the row is dropped, and the
    // table reads the values.
    RunSql(FPath, ("UPDATE props SET value = 'Behind' WHERE id = " + std::to_string(PROP_ID(PR_SUBJECT)) +
                   " AND object = " + std::to_string(StoreObjectOf(ids[2])))
                      .c_str());
    // The row of ids[2] is reported although only SQL touched its values, and the table already
    // shows "Behind". The next save through the message packs a row again, which empties the list.
    EXPECT_EQ(Stale(), std::vector<int64_t>{StoreObjectOf(ids[2])});
    EXPECT_EQ(TableSubject(FInbox, ids[2]), "Behind");
    setSubject(ids[2], "Again");
    EXPECT_EQ(Stale(), std::vector<int64_t>{});
    EXPECT_EQ(TableSubject(FInbox, ids[2]), "Again");
}

TEST_F(MapiMessageRowsTest, AFileMadeWithoutPackedRowsOrTheChildrenIndexGetsThemWhenOpened) {
    std::string id;
    TMapiMessageDesc desc;
    desc.Subject = "Before";
    desc.Body = std::string(3000, 'b');
    ASSERT_EQ(TMapiBuilder::AddMessage(FInbox, desc, &id), S_OK);
    // The store and the file object are let go before the schema is changed, and the pointers are
    // nulled so that TearDown does not release them a second time.
    FInbox->Release();
    FOther->Release();
    FStore->Release();
    FInbox = FOther = nullptr;
    FStore = nullptr;
    FFile.reset();
    // Seven triggers go along with the row table and the index, which leaves the stored property
    // values as the source for new rows.
    RunSql(FPath,
           "DROP TRIGGER messagerows_props_insert; DROP TRIGGER messagerows_props_update; "
           "DROP TRIGGER messagerows_props_delete; DROP TRIGGER messagerows_large_insert; "
           "DROP TRIGGER messagerows_large_update; DROP TRIGGER messagerows_large_delete; "
           "DROP TRIGGER messagerows_object_delete; DROP TABLE messagerows; DROP INDEX objects_children");
    ASSERT_EQ(TMapiStoreFile::Open(FPath, FFile), S_OK);
    EXPECT_EQ(Stale(), std::vector<int64_t>{});
    std::vector<TMapiStoreFile::TRowValues> rows;
    {
        std::lock_guard lock(FFile->Lock());
        ASSERT_EQ(FFile->LoadRowValues({StoreObjectOf(id)}, nullptr, rows), S_OK);
    }
    ASSERT_EQ(rows.size(), 1u);
    // Bags are keyed by property id, the upper half of the tag: PR_SUBJECT, 0x0037001E as an 8-bit
    // string, is found under 0x0037.
    EXPECT_EQ(rows[0].Bag[PROP_ID(PR_SUBJECT)].Bytes, "Before");
    // The 3000-byte body comes back as its first kRowHeadBytes bytes: rows carry the heads of long
    // values, not the whole of them.
    EXPECT_EQ(rows[0].Bag[PROP_ID(PR_BODY)].Bytes, std::string(TMapiStoreFile::kRowHeadBytes, 'b'));
}
