/*
 * Covers the content store and the filing of search results. Content is written in steps: a record
 * is inserted, bytes are appended, and the record is then glued to a message part, after which it
 * can be read by an entry id made of the message number and the part. The last test syncs
 * messages, marks their index numbers in a bitmap and files them into a saved search folder.
 */
#include "AppContent.h"
#include "JubCrc32.h"
#include "AppRulesSupport.h"
#include "AppShortcut.h"
#include "BtrTableContent.h"
#include "MessageRulesSupport.h"
#include "QoExceptions.h"
#include "SeBitmap.h"
#include "TxnContent.h"

#include "RtlException.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace MessageTest;
using AppTest::MessageOf;

class TxnContentTest : public TMessageFixture {
protected:
    // A content record of the message's part, glued from a record written under its own number.
    void PutContent(uint32_t messageId, int16_t part, const std::string& bytes) {
        // Kept outside the lambda because the later transactions need the number that the insert
        // gives the record.
        uint32_t contentId = 0;
        Txn([&] {
            TDbDataContent content;
            content.CreatedTime = Rtl::NowUtc();
            content.Crc = Crc32(bytes);
            content.Length = uint32_t(bytes.size());
            TDbTable* contents = Tables.Table(DbTableContent);
            contents->Insert(content, KeyContentId);
            contents->CheckStatus();
            // No content number is passed here, so the append follows the insert directly, inside
            // the same transaction.
            TAppContent::AppendContent(Tables, bytes.data(), uint32_t(bytes.size()));
            contentId = content.ContentId;
        });
        // A wrong checksum is tried first, in a transaction of its own. The right one then
        // succeeds on the same record, so the refusal must leave the content in place.
        EXPECT_EQ(MessageOf<EQoException>(
                      [&] { Txn([&] { TAppContent::GlueContent(Tables, contentId, part, messageId, 1); }); }),
                  "CRC mismatch when glueing contents to message.");
        Txn([&] { TAppContent::GlueContent(Tables, contentId, part, messageId, Crc32(bytes)); });
    }
    TrQoEid ContentEid(uint32_t messageId, int16_t part) {
        TrQoEid eid;
        // The message number goes into the second key and the part into the third.
        MakeEid(eidSummary, 0, Server->CatalogGuid, eid, {0, int32_t(messageId), part});
        return eid;
    }
};

TEST_F(TxnContentTest, ContentIsReadInChunksUpToItsEnd) {
    PutContent(7, 1, "0123456789");
    TTxnContentReadFirst first;
    first.EntryId = ContentEid(7, 1);
    Run(first);
    EXPECT_EQ(first.Length, 10u);
    EXPECT_EQ(first.Crc, Crc32("0123456789"));
    char buffer[8] = {};
    TTxnContentReadChunk chunk;
    chunk.EntryId = first.EntryId;
    chunk.Buffer = buffer;
    // Eight bytes are asked for from offset 6 of 10, so only four are left: Read becomes 4 and the
    // buffer starts with "6789".
    chunk.Offset = 6;
    chunk.Count = 8;
    Run(chunk);
    EXPECT_EQ(std::string(buffer, chunk.Read), "6789");

    TTxnContentReadFirst missing;
    missing.EntryId = ContentEid(7, 2);
    // Message 7 has content for part 1 only; asking for another part raises instead of giving a
    // length of zero.
    EXPECT_THROW(Run(missing), EQoErrorContentNotFound);
    Txn([&] { TAppContent::DeleteContent(Tables, 7, 1); });
    // Nothing at all is left in the table, so glueing and deleting leave no stray records behind.
    EXPECT_EQ((Count<TDbDataContent>(DbTableContent, KeyContentId)), 0u);
}

TEST_F(TxnContentTest, NewContentIsRefused) {
    TTxnContentAddNext next;
    EXPECT_TRUE(
        MessageOf<Rtl::EAssertionFailed>([&] { Run(next); }).starts_with("Archive capabilities not implemented."));
}

TEST_F(TxnContentTest, FileBitmapFilesTheMessagesOfASearch) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(Sync(*Message("m" + std::to_string(i), "Hello", {"Ann", "ann@x.example"}, {})));
    uint32_t search = 0;
    Txn([&] {
        TDbDataFolder folder;
        folder.ParentId = ftSearchRoot;
        folder.Name = u"Found";
        folder.FolderType = ftSavedSearch;
        TAppFolder::InsertFolder(Tables, folder, false);
        search = folder.FolderId;
    });
    // The bitmap is indexed by IndexId, not by message number, so the numbers come from the stored
    // summaries.
    TSeBitmap bitmap(100);
    bitmap.Include(Summary(ids[0]).IndexId);
    bitmap.Include(Summary(ids[2]).IndexId);
    bitmap.Include(99);  // a number no message holds
    // Three numbers are marked but one belongs to no message and is passed over, so two are filed.
    EXPECT_EQ(TAppShortcut::FileBitmap(Tables, 0, search, bitmap), 2);
    EXPECT_EQ(FoldersOf(ids[0]).count(search), 1u);
    EXPECT_EQ(FoldersOf(ids[1]).count(search), 0u);
    EXPECT_EQ(Folder(search).SearchFilled, 1);
    // Filing reads the summaries' fixed parts: the shortcut equals one made from the whole summary.
    const TDbDataFolder filed = Folder(search);
    TDbDataShortcut expected, stored;
    TAppShortcut::BuildShortcut(Tables, expected, 0, nullptr, Summary(ids[2]), filed);
    TAppShortcut::MakeShortcutKey(stored, search, 0, ids[2]);
    ASSERT_TRUE(TAppShortcut::ReadShortcutByKey(Tables, stored, MissingAllowed, BtrLockNone));
    EXPECT_EQ(stored.SortKey, expected.SortKey);
    // Guards the comparison above: two keys that were both left unfilled would also be equal.
    EXPECT_NE(stored.SortKey, TDbKey16{});
    EXPECT_EQ(std::tie(stored.IndexId, stored.Kind, stored.Unread, stored.SortKind),
              std::tie(expected.IndexId, expected.Kind, expected.Unread, expected.SortKind));
    EXPECT_EQ(filed.NewestDate, std::max(Summary(ids[0]).Date, Summary(ids[2]).Date));
    // Both messages already have their shortcut in the folder, so filing the same bitmap again
    // adds none.
    EXPECT_EQ(TAppShortcut::FileBitmap(Tables, 0, search, bitmap), 0);
}

}  // namespace
