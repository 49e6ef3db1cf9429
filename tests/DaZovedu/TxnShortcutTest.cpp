#include "TxnShortcut.h"

#include "AppFolderTypes.h"
#include "SrvTimer.h"

#include "TxnCheckedFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace TxnTest;

class TxnShortcutTest : public TCheckedTxnFixture {
protected:
    void TearDown() override {
        Rtl::UseSystemClock();
        TCheckedTxnFixture::TearDown();
    }
    bool Stored(uint32_t folderId, uint32_t messageId) {
        bool found = false;
        Server([&](TDbTables& tables) {
            TDbDataShortcut shortcut;
            TAppShortcut::MakeShortcutKey(shortcut, folderId, 0, messageId);
            found = TAppShortcut::ReadShortcutByKey(tables, shortcut, MissingAllowed, BtrLockNone);
        });
        return found;
    }
    // Files a shortcut with a due time without arming the timer, as a catalog holds them after a
    // restart; a folder that is gone gets the bare record.
    void PutDue(uint32_t folderId, const TDbDataSummary& summary, Rtl::TDateTime due) {
        Server([&](TDbTables& tables) {
            TDbDataShortcut shortcut;
            TAppShortcut::FillShortcut(shortcut, folderId, false, due, 0, summary);
            TDbTable* shortcuts = tables.Table(DbTableShortcut);
            shortcuts->Insert(shortcut, KeyShortcutIdentity);
            shortcuts->CheckStatus();
            TDbDataFolder folder;
            folder.FolderId = folderId;
            if (!TAppFolder::ReadFolderById(tables, folder, MissingAllowed, BtrLockRetry10s)) return;
            TAppFolder::CountShortcutIn(folder, shortcut);
            TAppFolder::UpdateFolder(tables, folder, KeyFolderId);
        });
    }
    TestSupport::TScopedTimeZone Zone{"UTC"};
};

TEST_F(TxnShortcutTest, DueShortcutsMoveOnAndTheTimerWaitsForTheNext) {
    const Rtl::TDateTime now = Rtl::EncodeDate(2024, 5, 15) + 0.5 / 24;
    Rtl::SetManualClock(now);
    TDbDataSummary yesterday = PutMessage(u"late", Rtl::EncodeDate(2024, 5, 14) + 20.0 / 24);
    PutDue(ftToday, yesterday, now - 1.0 / 24);
    TDbDataSummary later = PutMessage(u"later", now);
    PutDue(ftToday, later, now + 3.0 / 24);
    // A due shortcut whose folder is gone fails alone: it is dropped, the others still run.
    TDbDataSummary orphan = PutMessage(u"orphan", now);
    PutDue(4242, orphan, now - 2.0 / 24);

    TTxnShortcutAction action;
    Run(action);
    EXPECT_FALSE(Stored(ftToday, yesterday.MessageId));
    EXPECT_TRUE(Stored(ftYesterday, yesterday.MessageId));
    EXPECT_TRUE(Stored(ftToday, later.MessageId));
    EXPECT_FALSE(Stored(4242, orphan.MessageId));
    EXPECT_EQ(Folder(ftToday).MessageCount, 1);
    // Half a second after the next due time.
    EXPECT_NEAR(Srv().Timer->DueTime(), now + 3.0 / 24 + 0.5 / 86400, 1e-7);
}

}  // namespace
