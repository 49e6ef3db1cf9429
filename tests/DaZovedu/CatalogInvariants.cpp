/*
 * Reads a catalog's summaries, details, shortcuts and folders and reports contradictions between
 * them as text. The message ids of summaries and details are collected first, because the shortcut
 * pass looks them up. Shortcuts are then tallied per folder with TAppFolder's own counting, and
 * the folder pass compares the tallies with the stored counters. Violations are gathered in one
 * list, so one finding does not hide the next.
 */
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
void ForEach(TDbTables& Tables, int Table, TDbKeyId KeyId, F Visit) {
    TDbTable* table = Tables.Table(Table);
    D record;
    for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
        // Only the fixed part is read here, which leaves the variable part to be judged by
        // CheckWhole.
        table->ReadFixed(record, KeyId, BtrLockNone, get);
        if (table->EndOrCheck()) return;
        Visit(record);
    }
}

// The record a fixed read just found reads whole, and nothing lies behind its variable part.
template <typename D>
void CheckWhole(TDbTables& Tables, int Table, TDbKeyId KeyId, const D& Fixed, const char* What,
                std::vector<std::string>& Violations) {
    TDbTable* table = Tables.Table(Table);
    const std::string name = std::string(What) + " " + std::to_string(Fixed.MessageId);
    // One byte more than the record claims, so that surplus shows up. With a VariableLength of 40
    // the buffer has 41: a count of 41 means bytes behind the part, 38 means two are missing.
    std::vector<char> variable(static_cast<size_t>(Fixed.VariableLength) + 1);
    uint32_t count = 0;
    table->ReadVariable(variable.data(), 0, count, static_cast<uint32_t>(variable.size()));
    const uint32_t length = static_cast<uint32_t>(Fixed.VariableLength);
    if (count > length) Violations.push_back(name + " has bytes stored behind its variable part");
    else if (count < length)
        Violations.push_back(name + " holds " + std::to_string(count) + " of its " + std::to_string(length) +
                             " variable bytes");
    // The copy supplies the key for the equal read, which lands on the same record, so the
    // caller's walk can go on from there.
    D whole = Fixed;
    table->Read(whole, KeyId, BtrLockNone, BtrGetEqual);
    // Status is looked at directly, so a failed read becomes a violation.
    if (table->Status != 0)
        Violations.push_back(name + " does not read whole: status " + std::to_string(table->Status));
}

std::string Counters(const TDbDataFolder& f) {
    // One string serves both for comparing and for the message.
    return std::to_string(f.MessageCount) + "/" + std::to_string(f.UnreadCount) + "/" + std::to_string(f.SortedCount) +
           "/" + std::to_string(f.SortedUnreadCount) + "/" + std::to_string(f.OtherCount);
}

}  // namespace

std::vector<std::string> CatalogInvariantViolations(TDbTables& Tables) {
    std::vector<std::string> violations;
    std::set<uint32_t> summaries, details;
    ForEach<TDbDataSummary>(Tables, DbTableSummary, KeySummaryMessage, [&](const TDbDataSummary& s) {
        summaries.insert(s.MessageId);
        CheckWhole(Tables, DbTableSummary, KeySummaryMessage, s, "summary", violations);
    });
    ForEach<TDbDataDetail>(Tables, DbTableDetail, KeyDetailMessage, [&](const TDbDataDetail& d) {
        details.insert(d.MessageId);
        CheckWhole(Tables, DbTableDetail, KeyDetailMessage, d, "detail", violations);
    });
    for (uint32_t id : details)
        if (!summaries.count(id)) violations.push_back("detail " + std::to_string(id) + " has no summary");
    for (uint32_t id : summaries)
        if (!details.count(id)) violations.push_back("summary " + std::to_string(id) + " has no detail");

    // The counters each folder should have, by the folder rules' own counting.
    std::map<uint32_t, TDbDataFolder> expected;
    ForEach<TDbDataShortcut>(Tables, DbTableShortcut, KeyShortcutIdentity, [&](const TDbDataShortcut& s) {
        // Shortcuts of other catalog numbers take part in neither check.
        if (s.CatalogNumber != 0) return;
        if (!summaries.count(s.MessageId))
            violations.push_back("shortcut of message " + std::to_string(s.MessageId) + " in folder " +
                                 std::to_string(s.FolderId) + " has no summary");
        // The first shortcut of a folder creates its tally.
        TAppFolder::CountShortcutIn(expected[s.FolderId], s);
    });
    std::set<uint32_t> folders;
    ForEach<TDbDataFolder>(Tables, DbTableFolder, KeyFolderId, [&](const TDbDataFolder& f) {
        folders.insert(f.FolderId);
        // A folder without shortcuts gets a default record here, so its stored counters are
        // compared too.
        std::string want = Counters(expected[f.FolderId]);
        if (Counters(f) != want)
            violations.push_back("folder " + std::to_string(f.FolderId) + " counts " + Counters(f) + ", holds " + want);
    });
    // Tallies left without a folder record are reported only if they counted something in
    // MessageCount or OtherCount.
    for (const auto& [id, counted] : expected)
        if (!folders.count(id) && counted.MessageCount + counted.OtherCount > 0)
            violations.push_back("shortcuts in missing folder " + std::to_string(id));
    return violations;
}

}  // namespace CatalogTest
