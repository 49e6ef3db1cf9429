/*
 * Checks how message lists are filled: summaries read by a list of keys, and shortcuts read from a
 * folder page by page. Messages, attachments and names are put into the catalog first, then a read
 * transaction runs and its results are compared by position. A summary read answers key by key,
 * with names built from address ids, and a shortcut read carries its own continuation from one run
 * to the next.
 */
#include "TxnShortcut.h"
#include "TxnSummary.h"

#include "AppFolderTypes.h"
#include "BtrTableAttach.h"
#include "QoExceptions.h"

#include "TxnCheckedFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace TxnTest;

class TxnSummaryTest : public TCheckedTxnFixture {};

TEST_F(TxnSummaryTest, OneCopyPerKeyInOrder) {
    uint32_t folder = AddFolder(ftMyFoldersRoot, u"Work");
    TDbDataSummary first =
        PutMessage(u"First", 45000, 1, [](TDbDataSummary& s, TDbDataDetail&) { s.SourceNumber = 3; });
    TDbDataSummary second = PutMessage(u"Second", 45001);
    Server([&](TDbTables& tables) {
        TDbDataAttach attach;
        attach.MessageId = second.MessageId;
        attach.AttachNumber = 1;
        attach.AttachKind = 2;
        attach.Size = 4321;
        attach.FileName = "report.pdf";
        TDbTable* attachments = tables.Table(DbTableAttach);
        attachments->Insert(attach, KeyAttachMessage);
        attachments->CheckStatus();
    });
    // Holds a stored message's number under another catalog's guid, so a lookup by number alone
    // would wrongly find it.
    TrQoEid foreign = MessageEid(first.MessageId);
    foreign.Catalog = Rtl::CreateGuid();

    TTxnSummaryRead read;
    // Results keep the positions of the keys: a hit, two misses that leave empty entries, and a
    // hit on attachment 1.
    read.Keys = {ShortcutEid(folder, first.MessageId), foreign, MessageEid(9999),
                 ShortcutEid(folder, second.MessageId, 1)};
    TDbKey16 key{};
    key[0] = 7;
    read.SortKeys.assign(4, key);
    Run(read);
    ASSERT_EQ(read.Summaries.size(), 4u);
    ASSERT_TRUE(read.Summaries[0]);
    EXPECT_EQ(read.Summaries[0]->Subject(), u"First");
    EXPECT_EQ(read.Summaries[0]->SourceEid.Key3, 3);
    EXPECT_EQ(read.Summaries[0]->SourceEid.Kind, eidSource);
    EXPECT_EQ(read.Summaries[0]->SortKey, key);
    EXPECT_EQ(read.Summaries[0]->Unread, 1);
    EXPECT_FALSE(read.Summaries[1]);
    EXPECT_FALSE(read.Summaries[2]);
    // An attachment shortcut shows the attachment: its file name when it has no name, its size.
    ASSERT_TRUE(read.Summaries[3]);
    EXPECT_EQ(read.Summaries[3]->Subject(), u"report.pdf");
    EXPECT_EQ(read.Summaries[3]->TotalSize, 4321u);
    EXPECT_EQ(read.Summaries[3]->AttachKind, 2);

    // A missing attachment fails the whole read, while a missing message above just left its entry
    // empty.
    TTxnSummaryRead missingAttachment;
    missingAttachment.Keys = {ShortcutEid(folder, first.MessageId, 4)};
    EXPECT_THROW(Run(missingAttachment), EQoErrorAttachNotFound);
    EXPECT_TRUE(missingAttachment.Summaries.empty());
}

TEST_F(TxnSummaryTest, NamesComeFromTheNameCacheInOneCall) {
    uint32_t smithFolder = 0;
    uint32_t smith = PutName(u"John", u"Smith", "john@example.com", &smithFolder);
    uint32_t jones = PutName(u"Ann", u"Jones", "ann@example.com");
    // Copies the ids into the callback, which outlives the parameter. The stored name text must
    // give way to the names behind the ids.
    auto withIds = [](std::string ids) {
        return [ids](TDbDataSummary& s, TDbDataDetail&) {
            s.AddressIds = ids;
            s.NameText = u"stored names";
        };
    };
    TDbDataSummary one = PutMessage(u"one", 45000, 0, withIds(AddressIds({smith})));
    TDbDataSummary none = PutMessage(u"none", 45000);
    TDbDataSummary two = PutMessage(u"two", 45000, 0, withIds(AddressIds({jones, smith})));

    TTxnSummaryRead read;
    read.Keys = {MessageEid(one.MessageId), MessageEid(none.MessageId), MessageEid(two.MessageId)};
    Run(read);
    TDbDataFolder folder = Folder(smithFolder);
    std::u16string smithName = TAppFolder::NameFolderDisplayName(folder, ConfiguredSummaryNameFormat());
    ASSERT_FALSE(smithName.empty());
    EXPECT_EQ(read.Summaries[0]->WideText(dtNameText), smithName);
    EXPECT_EQ(read.Summaries[1]->WideText(dtNameText), u"");
    std::u16string both = read.Summaries[2]->WideText(dtNameText);
    // Smith is the last id, so the end of the text is compared: the length of his name plus two
    // for the separator.
    EXPECT_EQ(both.substr(both.size() - smithName.size() - 2), u"; " + smithName);
    EXPECT_NE(both.find(u"Jones"), std::u16string::npos);
}

TEST_F(TxnSummaryTest, ShortcutPagesGoOnFromTheirContinuation) {
    uint32_t folder = AddFolder(ftMyFoldersRoot, u"Work");
    for (int i = 0; i < 25; ++i) File(folder, PutMessage(u"m", 45000 + i));
    TTxnShortcutRead read;
    read.FolderEid = FolderEid(folder);
    read.MaxCount = 20;
    Run(read);
    EXPECT_EQ(read.ReadCount, 20);
    EXPECT_FALSE(read.AtEnd);
    ASSERT_TRUE(read.Continuation);
    EXPECT_EQ(read.Eids.front().Eid.Kind, eidShortcut);
    EXPECT_EQ(read.Eids.front().Eid.Key1, int32_t(folder));
    // Kept now, since the next run fills Eids anew.
    int32_t lastOfFirst = read.Eids.back().Eid.Key2;
    // Running the same object again hands its continuation back: 25 shortcuts come as 20 and then
    // 5.
    Run(read);
    EXPECT_EQ(read.ReadCount, 5);
    EXPECT_TRUE(read.AtEnd);
    EXPECT_FALSE(read.Continuation);
    EXPECT_NE(read.Eids.front().Eid.Key2, lastOfFirst);

    // No MaxCount is set here, and all 25 come at once.
    TTxnShortcutRead all;
    all.FolderEid = FolderEid(folder);
    Run(all);
    EXPECT_EQ(all.ReadCount, 25);
    TTxnShortcutRead gone;
    gone.FolderEid = FolderEid(77777);
    EXPECT_THROW(Run(gone), EQoErrorFolderNotFound);
}

}  // namespace
