/*
 * Stands in for the catalog reader with messages held in memory. ReadShortcuts hands out ordered
 * keys page by page, and ReadSummaries turns such keys into full summaries by looking the messages
 * up again. Both work on the current Messages, so a test may change the list between calls. Reads
 * and sort key updates are also logged for tests to check.
 */
#include "SummaryFixture.h"

#include "AppFolderTypes.h"
#include "BtrCatalogTable.h"
#include "RtlText.h"

#include <algorithm>
#include <cstring>

namespace {

// The shortcut read last, as the catalog's position is: rows added or removed meanwhile move no
// page.
class TFixturePosition : public TCltReadPosition {
public:
    bool Started = false;
    std::pair<TDbKey16, int32_t> Last{};
};

// The attachment number breaks ties between entries that share a message number and so a sort key.
std::pair<TDbKey16, int32_t> FolderOrder(const TFixtureMessage& m) { return {FixtureSortKey(m.Number), m.Attachment}; }

}  // namespace

TrQoEid FixtureShortcutEid(int32_t number, int32_t attachment) {
    TrQoEid eid;
    // Number and attachment land in Key2 and Key3, which Find compares.
    MakeEid(eidShortcut, 0, Rtl::TGUID{}, eid, {1000, number, attachment});
    return eid;
}

TDbKey16 FixtureSortKey(int32_t number) {
    TDbKey16 key{};
    // Highest byte first, so that comparing bytes from the left orders non-negative numbers by
    // value: 258 gives 0, 0, 1, 2 and sorts after 255, which gives 0, 0, 0, 255.
    for (int i = 0; i < 4; ++i) key[static_cast<size_t>(i)] = static_cast<uint8_t>(number >> (24 - 8 * i));
    return key;
}

std::unique_ptr<TTxnDataSummary> MakeFixtureSummary(const TFixtureMessage& m) {
    auto s = std::make_unique<TTxnDataSummary>();
    s->SummaryEid = FixtureShortcutEid(m.Number, m.Attachment);
    s->SortKey = FixtureSortKey(m.Number);
    s->Date = m.Date;
    s->Direction = m.Direction;
    s->Unread = m.Unread;
    s->Keep = m.Keep;
    s->KeepCode = m.Keep ? dcKeep : dcNone;
    s->Recycled = m.Recycled;
    s->Unsorted = m.Unsorted;
    s->Submitted = m.Submitted;
    s->SubjectPrefixLength = m.SubjectPrefixLength;
    std::string texts[dtCount];
    texts[dtNameText] = DbWideSlot(m.Name);
    texts[dtSubject] = DbWideSlot(m.Subject);
    texts[dtEntryId] = "entry-" + std::to_string(m.Number);
    texts[dtFolderEntryId] = "folder-1000";
    size_t size = 0;
    // One extra byte per text for its terminator; slots left empty above take just that byte.
    for (auto& t : texts) size += t.size() + 1;
    s->TextBlock = std::make_unique<char[]>(size);
    char* at = s->TextBlock.get();
    for (int i = 0; i < dtCount; ++i) {
        std::memcpy(at, texts[i].data(), texts[i].size());
        at[texts[i].size()] = '\0';
        // The view points into TextBlock, so it is valid only while the summary keeps that block.
        // Its length leaves out the terminator.
        s->Texts[static_cast<size_t>(i)] = std::string_view(at, texts[i].size());
        at += texts[i].size() + 1;
    }
    return s;
}

void TFixtureReader::Fill(int count) {
    Messages.clear();
    for (int n = 1; n <= count; ++n) {
        TFixtureMessage m;
        m.Number = n;
        m.Date = 40000 + n;
        m.Subject = u"Subject " + Rtl::Utf8ToUtf16(std::to_string(n));
        // The remainder repeats seven sender names, 0 to 6, so messages 1 and 8 share one.
        m.Name = u"Sender " + Rtl::Utf8ToUtf16(std::to_string(n % 7));
        Messages.push_back(m);
    }
}

TTxnDataFolder TFixtureReader::Folder() const {
    TTxnDataFolder folder;
    MakeFolderEid(1000, Rtl::TGUID{}, folder.FolderEid);
    folder.FolderType = ftLocalUser;
    folder.DisplayName = u"Fixture";
    folder.MessageCount = static_cast<int32_t>(Messages.size());
    // Messages marked Unsorted count in MessageCount but not here.
    folder.SortedCount = static_cast<int32_t>(
        std::count_if(Messages.begin(), Messages.end(), [](const TFixtureMessage& m) { return !m.Unsorted; }));
    return folder;
}

TCltShortcutPage TFixtureReader::ReadShortcuts(TQoSession*, const TTxnDataFolder&, bool hideBulk, uint8_t direction,
                                               int maxCount, std::unique_ptr<TCltReadPosition>& position) {
    ShortcutReads.push_back(maxCount);
    // Pointers into Messages, used only within this call; the position keeps a copied order key
    // instead.
    std::vector<const TFixtureMessage*> ordered;
    for (auto& m : Messages)
        if (!hideBulk || !m.Unsorted) ordered.push_back(&m);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](auto* a, auto* b) { return FolderOrder(*a) < FolderOrder(*b); });
    if (direction == 1) std::reverse(ordered.begin(), ordered.end());
    if (!position) position = std::make_unique<TFixturePosition>();
    // The cast is unchecked, so a position passed in must be one made by this reader.
    auto& at = static_cast<TFixturePosition&>(*position);
    auto next = ordered.begin();
    // Resumes strictly beyond the last key served, whether or not that message still exists. With
    // messages 1 to 5, direction 1 and pages of two, the first page gives 5 and 4; the next starts
    // at 3, or at 2 if 3 has been removed meanwhile.
    if (at.Started)
        next = std::find_if(ordered.begin(), ordered.end(), [&](const TFixtureMessage* m) {
            return direction == 1 ? FolderOrder(*m) < at.Last : at.Last < FolderOrder(*m);
        });
    TCltShortcutPage page;
    for (; next != ordered.end() && static_cast<int>(page.Keys.size()) < maxCount; ++next) {
        const TFixtureMessage* m = *next;
        page.Keys.push_back({FixtureShortcutEid(m->Number, m->Attachment), FixtureSortKey(m->Number)});
        at.Started = true;
        at.Last = FolderOrder(*m);
    }
    // Already true on a full page that takes the last message: four messages in pages of two end
    // with the second page, with no empty third.
    page.AtEnd = next == ordered.end();
    return page;
}

const TFixtureMessage* TFixtureReader::Find(const TrQoEid& eid) const {
    for (auto& m : Messages)
        if (m.Number == eid.Key2 && m.Attachment == eid.Key3) return &m;
    return nullptr;
}

std::vector<std::unique_ptr<TTxnDataSummary>> TFixtureReader::ReadSummaries(TQoSession*,
                                                                            const std::vector<TCltShortcutKey>& keys) {
    SummaryReads.push_back(keys.size());
    std::vector<std::unique_ptr<TTxnDataSummary>> out;
    for (auto& key : keys) {
        const TFixtureMessage* m = Find(key.Eid);
        // A message that has gone gives a null entry, so results stay in step with the keys by
        // index.
        out.push_back(m ? MakeFixtureSummary(*m) : nullptr);
    }
    return out;
}

void TFixtureReader::UpdateSortKey(TQoSession*, const TTxnDataFolder&, uint8_t order, uint8_t direction) {
    // Only noted; the order of later reads does not change.
    SortKeyUpdates.emplace_back(order, direction);
}
