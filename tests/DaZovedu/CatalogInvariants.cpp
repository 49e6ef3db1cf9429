#include "CatalogInvariants.h"

#include "AppFolder.h"
#include "BtrTableDetail.h"
#include "BtrTableFolder.h"
#include "BtrTableShortcut.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "DbTables.h"

#include <map>
#include <set>

namespace CatalogTest {

namespace {

// Every record of a table in the key's order.
template <typename D, typename F>
void ForEach(TDbTables& Tables, int Table, int KeyId, F Visit) {
    TDbTable* table = Tables.Table(Table);
    D record;
    for (int get = BtrGetFirst;; get = BtrGetNext) {
        table->ReadFixed(record, KeyId, BtrLockNone, get);
        if (table->EndOrCheck()) return;
        Visit(record);
    }
}

std::string Counters(const TDbDataFolder& f) {
    return std::to_string(f.MessageCount) + "/" + std::to_string(f.UnreadCount) + "/" + std::to_string(f.SortedCount) +
           "/" + std::to_string(f.SortedUnreadCount) + "/" + std::to_string(f.OtherCount);
}

}  // namespace

std::vector<std::string> CatalogInvariantViolations(TDbTables& Tables) {
    std::vector<std::string> violations;
    std::set<uint32_t> summaries, details;
    ForEach<TDbDataSummary>(Tables, DbTableSummary, KeySummaryMessage,
                            [&](const TDbDataSummary& s) { summaries.insert(s.MessageId); });
    ForEach<TDbDataDetail>(Tables, DbTableDetail, KeyDetailMessage,
                           [&](const TDbDataDetail& d) { details.insert(d.MessageId); });
    for (uint32_t id : details)
        if (!summaries.count(id)) violations.push_back("detail " + std::to_string(id) + " has no summary");
    for (uint32_t id : summaries)
        if (!details.count(id)) violations.push_back("summary " + std::to_string(id) + " has no detail");

    // The counters each folder should have, by the folder rules' own counting.
    std::map<uint32_t, TDbDataFolder> expected;
    ForEach<TDbDataShortcut>(Tables, DbTableShortcut, KeyShortcutIdentity, [&](const TDbDataShortcut& s) {
        if (s.CatalogNumber != 0) return;
        if (!summaries.count(s.MessageId))
            violations.push_back("shortcut of message " + std::to_string(s.MessageId) + " in folder " +
                                 std::to_string(s.FolderId) + " has no summary");
        TAppFolder::CountShortcutIn(expected[s.FolderId], s);
    });
    std::set<uint32_t> folders;
    ForEach<TDbDataFolder>(Tables, DbTableFolder, KeyFolderId, [&](const TDbDataFolder& f) {
        folders.insert(f.FolderId);
        std::string want = Counters(expected[f.FolderId]);
        if (Counters(f) != want)
            violations.push_back("folder " + std::to_string(f.FolderId) + " counts " + Counters(f) + ", holds " + want);
    });
    for (const auto& [id, counted] : expected)
        if (!folders.count(id) && counted.MessageCount + counted.OtherCount > 0)
            violations.push_back("shortcuts in missing folder " + std::to_string(id));
    return violations;
}

}  // namespace CatalogTest
