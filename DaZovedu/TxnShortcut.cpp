#include "TxnShortcut.h"

#include "AppFolder.h"
#include "AppShortcut.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "JubExceptionHandler.h"
#include "JubGlobal.h"
#include "SrvCatalogMap.h"
#include "SrvServer.h"
#include "SrvTimer.h"
#include "TxnFolder.h"

#include "RtlFormat.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace {

constexpr uint8_t kOtherItemKind = 7;
constexpr size_t kPresizeExtra = 100;
constexpr size_t kUnknownFolderSize = 1000;
// The timer fires half a second after the due time, so that the shortcut is due when read.
constexpr Rtl::TDateTime kHalfSecond = 5.787037e-6;

// The earliest shortcut with a due time, locked; false when there is none.
bool ReadEarliestDue(TDbTables& tables, TDbDataShortcut& shortcut) {
    shortcut = TDbDataShortcut();
    return TAppShortcut::ReadShortcut(tables, shortcut, MissingAllowed, BtrLockRetry10s, BtrGetFirst, KeyShortcutDue);
}

// A shortcut whose action failed goes without its action: through the rules when its folder is
// still there, else as a bare record.
void DropShortcut(TSrvSession& session, const TDbDataShortcut& shortcut, const std::exception& error) {
    if (ExceptionHandler) {
        ExceptionHandler->LogText(
            Rtl::Format("The due action of a shortcut (folder %0:d, message %1:d) failed and "
                        "the shortcut was removed: %2:s",
                        {shortcut.FolderId, shortcut.MessageId, std::string(error.what())}));
    }
    TDbTables tables = session.Tables();
    try {
        TTxnSessionTransaction transaction(session);
        TAppShortcut::RemoveShortcut(tables, shortcut);
        transaction.Commit();
        return;
    } catch (const std::exception& removal) {
        // A folder already gone is expected; the bare record goes below either way.
        if (ExceptionHandler) ExceptionHandler->LogException(removal, false);
    }
    TTxnSessionTransaction transaction(session);
    TDbDataShortcut stored = shortcut;
    if (TAppShortcut::ReadShortcutByKey(tables, stored, MissingAllowed, BtrLockRetry10s)) {
        TDbTable* shortcuts = tables.Table(DbTableShortcut);
        shortcuts->Delete();
        shortcuts->CheckStatus();
    }
    transaction.Commit();
}

}  // namespace

void TTxnShortcutRead::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Eids.clear();
    ReadCount = 0;
    const uint32_t folderId = CheckedFolderNumber(FolderEid, catalog);
    TDbTables tables = session.Tables();
    size_t expected = MaxCount >= 0 ? static_cast<size_t>(MaxCount) : kUnknownFolderSize;
    if (MaxCount >= 0) expected = static_cast<size_t>(MaxCount);
    if (!Continuation) {
        TDbDataFolder folder;
        folder.FolderId = folderId;
        TAppFolder::ReadFolderFixedById(tables, folder, MissingRaises, BtrLockNone);
        size_t stored = kUnknownFolderSize;
        if (Kind == 0) stored = static_cast<size_t>(std::max(folder.MessageCount, 0));
        else if (Kind == kOtherItemKind) stored = static_cast<size_t>(std::max(folder.OtherCount, 0));
        expected = MaxCount >= 0 ? std::min(expected, stored) : stored;
    }
    Eids.reserve(expected + kPresizeExtra);
    TSrvMemTableCatalog* map = tables.CatalogMap();
    auto guidOf = [&](uint16_t number) { return map ? map->GuidOf(number) : catalog; };
    int32_t count = MaxCount;
    tables.Table<TBtrTableShortcut>(DbTableShortcut)
        ->ReadFolderPage(guidOf, folderId, AtEnd, Eids, count, Continuation, Backward, HideUnsorted, Kind);
    ReadCount = count;
}

void TTxnShortcutAction::Execute(TSrvSession& session, const Rtl::TGUID&) {
    TDbTables tables = session.Tables();
    const int commitCount = CommitCount(tables);
    Rtl::TDateTime next = 0;
    for (;;) {
        // A batch ends at the first shortcut not yet due, or at one whose action fails: that batch
        // is undone, the failing shortcut dropped on its own, and the batch runs again without it.
        std::optional<TDbDataShortcut> failed;
        std::string failure;
        {
            TTxnSessionTransaction transaction(session);
            TDbDataShortcut shortcut;
            int done = 0;
            while (ReadEarliestDue(tables, shortcut)) {
                const Rtl::TDateTime due = PackedToDateTime(shortcut.DueTime);
                if (due > Rtl::Now()) {
                    next = due;
                    break;
                }
                try {
                    TAppShortcut::RunShortcutAction(tables, shortcut);
                } catch (const std::exception& e) {
                    failed = shortcut;
                    failure = e.what();
                    break;
                }
                if (++done >= commitCount) {
                    transaction.CommitAndBegin();
                    done = 0;
                }
            }
            if (!failed) {
                transaction.Commit();
                break;
            }
        }
        DropShortcut(session, *failed, std::runtime_error(failure));
    }
    if (next > 0 && tables.Timer()) tables.Timer()->SetDue(next + kHalfSecond);
}
