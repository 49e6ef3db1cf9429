/*
 * Syncs messages, syncs changed forms of them under the same entry id, and checks that the folder
 * shortcuts follow. The fixture's helpers read the shortcut table directly, once by message for
 * attachment numbers and once in folder key order for subjects. Both tests run a table of cases
 * against the fixture's single store, so each case uses entry ids and folders of its own. Catalog
 * invariants are checked after the rewrites, so that damage outside the inspected folder shows up
 * too.
 */
#include "AppMessage.h"
#include "AppShortcut.h"
#include "MessageRulesSupport.h"

#include "RtlText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace MessageTest;
using TFolders = std::multiset<uint32_t>;

class AppMessageShortcutsTest : public TMessageFixture {
protected:
    // The attachment numbers of the message's shortcuts in a folder.
    std::multiset<uint16_t> AttachNumbersIn(uint32_t folderId, uint32_t messageId) {
        // A multiset keeps duplicates, so a stale shortcut left beside the renumbered one makes a
        // comparison fail.
        std::multiset<uint16_t> numbers;
        for (const TDbDataShortcut& s : TAppMessageShortcuts::StoredShortcuts(Tables, messageId))
            if (s.FolderId == folderId) numbers.insert(s.AttachNumber);
        return numbers;
    }
    // The subjects of a folder's messages in the folder's order.
    std::vector<std::u16string> SubjectsInOrder(uint32_t folderId) {
        std::vector<std::u16string> subjects;
        TDbTable* shortcuts = Tables.Table(DbTableShortcut);
        TDbDataShortcut shortcut;
        shortcut.FolderId = folderId;
        // Only FolderId is set in the key, so the first read lands on the folder's first shortcut
        // and the later ones step on from there. Each read overwrites the record, and the walk
        // ends when its FolderId is no longer the one asked for, or at the end of the table.
        for (TBtrGetKind get = BtrGetGreaterOrEqual;; get = BtrGetNext) {
            shortcuts->Read(shortcut, KeyShortcutFolder, BtrLockNone, get);
            if (shortcuts->EndOrCheck() || shortcut.FolderId != folderId) return subjects;
            subjects.push_back(Summary(shortcut.MessageId).Subject);
        }
    }
    void SetOrder(uint32_t folderId, uint8_t order) {
        Txn([&] {
            // The whole record is read before it is written back, so the update changes the order
            // and leaves the folder's other fields as they were stored.
            TDbDataFolder folder;
            folder.FolderId = folderId;
            TAppFolder::ReadFolderById(Tables, folder, MissingRaises, BtrLockRetry10s);
            folder.ShortcutOrder = order;
            TAppFolder::UpdateFolder(Tables, folder, KeyFolderId);
        });
    }
};

// Attachment numbers shift when one goes or the order changes; an extension folder that holds
// only this message's attachment must survive its renumbering.
TEST_F(AppMessageShortcutsTest, RenumberedAttachmentsStayFiledInTheirExtensionFolders) {
    struct Case {
        const char* Name;
        std::vector<std::string> Before, After;
    };
    // Each case has extensions of its own, so that its folders hold only its message.
    const Case cases[] = {
        {"the first of two removed", {"notes.txt", "plan.pdf"}, {"plan.pdf"}},
        {"reordered", {"plan.doc", "notes.xls"}, {"notes.xls", "plan.doc"}},
        {"both removed", {"photo.png", "files.zip"}, {}},
    };
    auto extension = [](const std::string& file) {
        // Extension folders are named in upper case: "plan.pdf" gives "PDF". A name without a dot
        // would come back whole, since npos + 1 wraps to 0.
        return Rtl::Utf8ToUtf16(Rtl::UpperCase(file.substr(file.find('.') + 1)));
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both writes of a case share this entry id, so the second one rewrites the stored message
        // instead of adding another.
        const std::string entryId = "a" + std::to_string(++number);
        auto write = [&](const std::vector<std::string>& files) {
            auto m = Message(entryId, "Files", kAnn, {kMe});
            for (const std::string& file : files) Attach(*m, file);
            return Sync(*m);
        };
        const uint32_t id = write(c.Before);
        EXPECT_EQ(write(c.After), id);
        EXPECT_EQ(CatalogTest::CatalogInvariantViolations(Tables), std::vector<std::string>{});
        std::multiset<uint16_t> all;
        for (size_t i = 0; i < c.After.size(); ++i) {
            // Attachments are numbered from 1 in list order. In the first case plan.pdf was number
            // 2 and becomes 1 once notes.txt is gone, so the PDF folder must then hold exactly
            // {1}.
            const uint32_t folder = Child(ftAttachRoot, extension(c.After[i]));
            ASSERT_NE(folder, 0u) << c.After[i];
            EXPECT_EQ(AttachNumbersIn(folder, id), (std::multiset<uint16_t>{uint16_t(i + 1)})) << c.After[i];
            all.insert(uint16_t(i + 1));
        }
        EXPECT_EQ(AttachNumbersIn(ftAttachAll, id), all);
        // A folder that lost its only attachment goes.
        for (const std::string& file : c.Before)
            if (std::find(c.After.begin(), c.After.end(), file) == c.After.end()) {
                // Child gives 0 for a folder that does not exist.
                EXPECT_EQ(Child(ftAttachRoot, extension(file)), 0u) << file;
            }
        // Another sync changes nothing.
        const TFolders filed = FoldersOf(id);
        EXPECT_EQ(write(c.After), id);
        EXPECT_EQ(FoldersOf(id), filed);
    }
}

// A message whose sort value changes moves to its new place in a folder sorted by that value.
TEST_F(AppMessageShortcutsTest, AChangedMessageMovesToItsNewSortPlace) {
    struct TMessage {
        std::string Subject;
        TAddress From;
        int Day;
    };
    struct Case {
        const char* Name;
        uint8_t Order;
        std::function<void(TTxnSyncMessage&)> Change;
    };
    // Subject, sender and day sort alike: Banana, Cherry, Date; the change puts Cherry first.
    const TMessage messages[] = {{"Banana", kBob, 2}, {"Cherry", kCarl, 3}, {"Date", kDan, 4}};
    // Each change gives Cherry a value below Banana's: Aardvark before Banana, Ann before Bob, 1
    // May before 2 May.
    const Case cases[] = {
        {"subject", 11, [](TTxnSyncMessage& m) { m.Subject = "Aardvark"; }},
        {"correspondent", 10,
         [](TTxnSyncMessage& m) {
             // The sender is already in list 0, so it has to be cleared first; otherwise Ann would
             // be added behind Carl.
             m.Addresses.Lists[0].ClearEntries();
             AddTo(m, 0, kAnn);
         }},
        {"date", 0, [](TTxnSyncMessage& m) { m.Delivered.SetDateTime(Rtl::EncodeDate(2024, 5, 1) + 0.5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case name is part of the folder's entry id and so of its messages' ids, which keeps
        // the three cases apart: "BY-subjectBanana" is not "BY-dateBanana".
        const std::string folderEntryId = std::string("BY-") + c.Name;
        const uint32_t folder = SyncFolder(folderEntryId, "ROOT", 'A', Rtl::Utf8ToUtf16(c.Name));
        // The order is set while the folder is still empty, so all three shortcuts are filed under
        // it.
        SetOrder(folder, c.Order);
        auto make = [&](const TMessage& message) {
            auto m = Message(folderEntryId + message.Subject, message.Subject, message.From, {kMe});
            m->FolderEntryId = folderEntryId;
            m->Delivered.SetDateTime(Rtl::EncodeDate(2024, 5, message.Day) + 0.5);
            return m;
        };
        for (const TMessage& message : messages) Sync(*make(message));
        // The starting order has to hold, or the move checked below would prove nothing.
        ASSERT_EQ(SubjectsInOrder(folder), (std::vector<std::u16string>{u"Banana", u"Cherry", u"Date"}));

        // The entry id is built from the original subject before the change is applied, so even
        // the renamed message is synced as the known one.
        auto changed = make(messages[1]);
        c.Change(*changed);
        Sync(*changed);
        // Only the subject case alters this; in the other two it is still "Cherry".
        const std::u16string renamed = Rtl::Utf8ToUtf16(changed->Subject);
        EXPECT_EQ(SubjectsInOrder(folder), (std::vector<std::u16string>{renamed, u"Banana", u"Date"}));
        EXPECT_EQ(CatalogTest::CatalogInvariantViolations(Tables), std::vector<std::string>{});
    }
}

}  // namespace
