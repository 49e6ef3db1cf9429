/*
 * Holds the rows of one folder's message list, reads them in pages as they are asked for and keeps
 * them in order while catalog events arrive. FRows is the part read from the top and FTail the
 * part read from the bottom; the places between them are counted in FTotal but not read. GetItem
 * fills that gap from the nearer side until a read meets the other part, and JoinTail then makes
 * one list of both. Router events insert, remove, update or move rows and reach the list control
 * through the callbacks. A new sort order needs the whole folder loaded and is stored when another
 * folder is opened or the table is destroyed.
 */
#include "CltTableSummary.h"

#include "CltFolderKinds.h"
#include "JubGlobal.h"
#include "JubResourceString.h"
#include "QoRouter.h"
#include "RtlException.h"
#include "RtlCollation.h"
#include "RtlText.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// The smallest read; a larger one also raises the busy signal.
constexpr int kPageSize = 30;

// The value a row sorts by under one order: a number or a text's collation key, and its date for ties.
struct TSortValue {
    double Number = 0;
    std::string Text;
    double Date = 0;
};

// These orders compare Text, the others Number. SortValue has to fill the matching field, or the
// rows would all compare as equal.
bool IsTextOrder(uint8_t order) { return order == soAttachName || order == soName || order == soSubject; }

TSortValue SortValue(TTxnDataSummary& s, uint8_t order) {
    TSortValue value;
    value.Date = s.Date;
    switch (order) {
        case soDate: value.Number = s.Date; break;
        case soToDo: value.Number = s.ToDoCode; break;
        case soState: value.Number = s.StateCode; break;
        case soFollowUp: value.Number = s.FlagCode; break;
        case soKeep: value.Number = s.KeepCode; break;
        case soAttachment: value.Number = s.AttachmentCode; break;
        case soAttachName: value.Text = Rtl::UserCollationKey(SummaryAttachmentName(s)); break;
        case soAttachSize: value.Number = s.TotalSize; break;
        case soDueDate: value.Number = s.DueDate; break;
        case soDirection: value.Number = s.Direction; break;
        case soName: value.Text = Rtl::UserCollationKey(s.WideText(dtNameText)); break;
        case soSubject: {
            const std::u16string& subject = s.Subject();
            // Sorts the subject without its prefix: with a prefix length of 4, "Re: Budget" is
            // placed as "Budget". The length is held between 0 and the size of the subject, since
            // substr throws beyond the end.
            size_t prefix = std::min(subject.size(), static_cast<size_t>(std::max<int16_t>(s.SubjectPrefixLength, 0)));
            value.Text = Rtl::UserCollationKey(std::u16string_view(subject).substr(prefix));
            break;
        }
        default: Rtl::RaiseAssertion(JubResourceString::SSoftwareError);
    }
    return value;
}

int ComparePrimary(const TSortValue& a, const TSortValue& b, uint8_t order) {
    // Collation keys are made to be compared byte by byte, so no locale call is needed here.
    if (IsTextOrder(order)) return a.Text.compare(b.Text) < 0 ? -1 : a.Text == b.Text ? 0 : 1;
    return a.Number < b.Number ? -1 : a.Number > b.Number ? 1 : 0;
}

// The direction turns only the primary value. Two rows with the same name, dated 45000 and 45001,
// show 45001 first whether names run up or down.
int CompareValues(const TSortValue& a, const TSortValue& b, uint8_t order, uint8_t direction) {
    int primary = ComparePrimary(a, b, order);
    if (primary != 0) return direction == 1 ? -primary : primary;
    if (order == soDate) return 0;
    // Newest first in both directions.
    return a.Date > b.Date ? -1 : a.Date < b.Date ? 1 : 0;
}

// Tells the list that a read of more than a page runs, until it ends or fails.
class TBusyScope {
public:
    // Whether to signal is settled once, so start and end match. The callback is held by reference
    // and has to outlive the scope.
    TBusyScope(const std::function<void(bool)>& onBusy, bool shown) : FOnBusy(onBusy), FShown(shown && onBusy) {
        if (FShown) FOnBusy(true);
    }
    ~TBusyScope() {
        if (FShown) FOnBusy(false);
    }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    const std::function<void(bool)>& FOnBusy;
    bool FShown;
};

// Compares only Key2 and the catalog, so two ids of different kinds can still name the same
// message.
bool SameMessage(const TrQoEid& a, const TrQoEid& b) { return a.Key2 == b.Key2 && a.Catalog == b.Catalog; }

}  // namespace

// The subject text serves as the attachment name here.
std::u16string SummaryAttachmentName(TTxnDataSummary& summary) { return summary.Subject(); }

TCltTableSummary::TCltTableSummary(TQoSession* session, TCltSummaryReader& reader)
    : FSession(session), FReader(reader) {
    // The handler captures this, so the registration must not outlive the table; the destructor
    // removes it. Without a router the table works but gets no events.
    if (TQoRouter* router = TQoRouter::Global())
        FRegistration = router->RegisterShortcutEvents([this](TQoEvent& event) { HandleEvent(event); });
}

TCltTableSummary::~TCltTableSummary() {
    SaveSortOrder();
    if (FRegistration)
        if (TQoRouter* router = TQoRouter::Global()) router->Unregister(FRegistration);
}

// Works out both values for every call, which is why SortRows uses its own prepared values
// instead.
int TCltTableSummary::CompareSummaries(TTxnDataSummary& a, TTxnDataSummary& b, uint8_t order, uint8_t direction) {
    return CompareValues(SortValue(a, order), SortValue(b, order), order, direction);
}

void TCltTableSummary::Open(const TTxnDataFolder& folder) {
    if (!FRows.empty()) Clear();
    // Has to run before FFolder is replaced below, as it writes the order to the folder held
    // there. Clear leaves FFolder and the orders alone, so calling it first does no harm.
    SaveSortOrder();
    FTotal = HideBulk ? folder.SortedCount : folder.MessageCount;
    FFolder.Assign(folder);
    FHasFolder = true;
    FStoredOrder = FCurrentOrder = folder.ShortcutOrder;
    FStoredDirection = FCurrentDirection = folder.SortDirection;
    // Leaves room for 50 more rows than counted. A negative count is taken as 0, as the cast would
    // turn it into a huge size.
    FRows.reserve(static_cast<size_t>(std::max(FTotal, 0)) + 50);
    // Selecting the first row also reads the first page, by way of GetItem. An empty folder reads
    // nothing.
    SetSelected(0, true);
    if (TQoRouter* router = TQoRouter::Global()) router->SetRegistrationFilter(FRegistration, folder.FolderEid);
}

// Takes over the folder's data only; the rows and FTotal stay as the events left them.
void TCltTableSummary::UpdateFolder(const TTxnDataFolder& folder) {
    if (FHasFolder && SameEid(folder.FolderEid, FFolder.FolderEid)) FFolder.Assign(folder);
}

void TCltTableSummary::Clear() {
    FRows.clear();
    FTail.clear();
    FSelectedCount = 0;
    FTotal = 0;
    FAllLoaded = false;
    FContinuation.reset();
    FTailContinuation.reset();
    FHeadRead = FTailRead = false;
    // An empty id takes the old folder out of the registration's filter.
    if (TQoRouter* router = TQoRouter::Global()) router->SetRegistrationFilter(FRegistration, TrQoEid{});
}

TCltTableSummary::TRow* TCltTableSummary::Row(int index) {
    return const_cast<TRow*>(static_cast<const TCltTableSummary*>(this)->Row(index));
}

// Maps a list index to its row: the head starts at 0 and the tail ends just before FTotal. An
// index in the unread gap gives null, which tells GetItem to read.
const TCltTableSummary::TRow* TCltTableSummary::Row(int index) const {
    if (index < 0) return nullptr;
    if (index < HeadCount()) return &FRows[static_cast<size_t>(index)];
    if (index >= TailStart() && index < FTotal) return &FTail[static_cast<size_t>(index - TailStart())];
    return nullptr;
}

TTxnDataSummary* TCltTableSummary::GetItem(int index) {
    if (index < 0) return nullptr;
    if (TRow* row = Row(index)) return row->Summary.get();
    if (FAllLoaded || !FHasFolder) return nullptr;
    // A row nearer the end than the head is read from the end backwards, so that End and a jump
    // far down read only the rows they show.
    const int gapEnd = TailStart();
    // Compares the unread rows on either side of the index. With 1000 rows and 30 read from the
    // top, index 999 has 969 before it and 0 after it, so 30 rows are read from the end. Index 100
    // has 70 before and 899 after, so the head reads 100 - 30 + 2 = 72 rows, one more than needed
    // to reach it.
    if (index < gapEnd && index - HeadCount() > gapEnd - 1 - index)
        LoadTailPage(std::max(kPageSize, gapEnd - index + 1));
    else LoadPage(std::max(kPageSize, index - HeadCount() + 2));
    // Still null when the read brought fewer rows than the folder's count promised, so callers
    // have to check.
    TRow* row = Row(index);
    return row ? row->Summary.get() : nullptr;
}

// Orders raw sort keys by their bytes, in the direction the folder is read. It must keep matching
// the reader's order, so FCurrentDirection may not change while parts are unread.
bool TCltTableSummary::SortsAfter(const TDbKey16& key, const TDbKey16& edge, bool orEqual) const {
    int order = std::memcmp(key.data(), edge.data(), key.size());
    if (FCurrentDirection == 1) order = -order;
    return orEqual ? order >= 0 : order > 0;
}

// Rows whose summary could not be had are left out, so fewer rows than keys may come back. A page
// is sorted by itself, except during SetSortOrder, which sorts the whole list afterwards.
std::vector<TCltTableSummary::TRow> TCltTableSummary::ReadRows(const std::vector<TCltShortcutKey>& keys) {
    std::vector<TRow> rows;
    if (keys.empty()) return rows;
    auto summaries = FReader.ReadSummaries(FSession, keys);
    rows.reserve(summaries.size());
    for (auto& summary : summaries)
        if (summary) rows.push_back(TRow{std::move(summary), false});
    if (!FLocalSort) SortRows(rows.begin(), rows.end());
    return rows;
}

// Reads the next keys from one end and cuts off those the other end already holds. Returns true
// when nothing is left unread between the two parts, either because the reader came to the end or
// because the parts met.
bool TCltTableSummary::ReadEndPage(bool tail, int wanted, std::vector<TCltShortcutKey>& keys) {
    // The tail is read in the opposite direction, so its keys arrive last row first.
    const uint8_t direction = tail ? (FCurrentDirection == 1 ? 0 : 1) : FCurrentDirection;
    TCltShortcutPage page =
        FReader.ReadShortcuts(FSession, FFolder, HideBulk, direction, wanted, tail ? FTailContinuation : FContinuation);
    keys = std::move(page.Keys);
    // An empty page leaves the edge and the read flag unchanged, as there is no key to take them
    // from.
    if (keys.empty()) return page.AtEnd;
    (tail ? FTailEdge : FHeadEdge) = keys.back().SortKey;
    (tail ? FTailRead : FHeadRead) = true;
    if (!(tail ? FHeadRead : FTailRead)) return page.AtEnd;
    // With ascending keys, a head edge at 40 and a tail edge at 45, a head page of 41 to 50 is cut
    // at 45: 41 to 44 are kept and the parts have met. Both edges are rows already held, which is
    // why equality counts as held on either side.
    auto held = std::find_if(keys.begin(), keys.end(), [&](const TCltShortcutKey& key) {
        return tail ? !SortsAfter(key.SortKey, FHeadEdge, /*orEqual=*/false)
                    : SortsAfter(key.SortKey, FTailEdge, /*orEqual=*/true);
    });
    const bool met = held != keys.end();
    keys.erase(held, keys.end());
    return page.AtEnd || met;
}

void TCltTableSummary::LoadPage(int wanted) {
    TBusyScope busy(OnBusy, wanted > kPageSize);
    std::vector<TCltShortcutKey> keys;
    const bool ended = ReadEndPage(/*tail=*/false, wanted, keys);
    std::vector<TRow> rows = ReadRows(keys);
    FRows.insert(FRows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    // Ending also joins when no tail was ever read; it then just marks the table as loaded.
    // Otherwise the total grows if more rows came than the folder had counted.
    if (ended) JoinTail();
    else FTotal = std::max(FTotal, LoadedCount());
}

void TCltTableSummary::LoadTailPage(int wanted) {
    TBusyScope busy(OnBusy, wanted > kPageSize);
    std::vector<TCltShortcutKey> keys;
    const bool ended = ReadEndPage(/*tail=*/true, wanted, keys);
    // Back into list order before the rows are put in front of the tail.
    std::reverse(keys.begin(), keys.end());
    std::vector<TRow> rows = ReadRows(keys);
    FTail.insert(FTail.begin(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    if (ended) JoinTail();
    else FTotal = std::max(FTotal, LoadedCount());
}

void TCltTableSummary::JoinTail() {
    FRows.insert(FRows.end(), std::make_move_iterator(FTail.begin()), std::make_move_iterator(FTail.end()));
    FTail.clear();
    FAllLoaded = true;
    // The number of rows really read replaces the folder's count, which may have been too high or
    // too low.
    FTotal = LoadedCount();
    FContinuation.reset();
    FTailContinuation.reset();
}

void TCltTableSummary::LoadAll() {
    while (!FAllLoaded && FHasFolder) {
        int before = LoadedCount();
        // Asks for all the missing rows at once: with 1000 counted and 30 loaded, 972. The loop
        // goes on only if the folder holds more than it counted.
        LoadPage(std::max(kPageSize, FTotal - before + 2));
        // A read that adds no row would be repeated forever, so it ends the loop.
        if (LoadedCount() == before) break;
    }
}

void TCltTableSummary::SortRows(std::vector<TRow>::iterator first, std::vector<TRow>::iterator last) {
    size_t count = static_cast<size_t>(last - first);
    if (count < 2) return;
    // Each row's value is worked out once, not once per comparison.
    std::vector<TSortValue> values;
    values.reserve(count);
    for (auto row = first; row != last; ++row) values.push_back(SortValue(*row->Summary, FCurrentOrder));
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions rather than rows; the stable sort leaves rows that compare equal in the
    // order they had.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return CompareValues(values[a], values[b], FCurrentOrder, FCurrentDirection) < 0;
    });
    std::vector<TRow> sorted;
    sorted.reserve(count);
    for (size_t i : order) sorted.push_back(std::move(first[static_cast<std::ptrdiff_t>(i)]));
    // Only the pointers to the summaries move, so a summary keeps its address through a sort.
    // SummaryChanged relies on that.
    std::move(sorted.begin(), sorted.end(), first);
}

bool TCltTableSummary::IsSelected(int index) const {
    const TRow* row = Row(index);
    return row && row->Selected;
}

int TCltTableSummary::LastSelectedIndex() const {
    if (FSelectedCount == 0) return -1;
    // Tail rows stand below all head rows, so they are searched first, each part from its end.
    for (int i = TailCount() - 1; i >= 0; --i)
        if (FTail[static_cast<size_t>(i)].Selected) return TailStart() + i;
    for (int i = HeadCount() - 1; i >= 0; --i)
        if (FRows[static_cast<size_t>(i)].Selected) return i;
    return -1;
}

void TCltTableSummary::SetSelected(int index, bool selected) {
    if (index == -1) {
        // Selecting everything needs every row in memory, as the flag lives in the row. Clearing
        // does not, since unread rows start out unselected.
        if (selected) LoadAll();
        for (auto& row : FRows) row.Selected = selected;
        for (auto& row : FTail) row.Selected = selected;
        FSelectedCount = selected ? LoadedCount() : 0;
        return;
    }
    // GetItem reads the row if needed, so the lookup below cannot give null. An index without a
    // row is ignored.
    if (index < 0 || index >= FTotal || !GetItem(index)) return;
    TRow& row = *Row(index);
    // Without this check, selecting a row twice would count it twice.
    if (row.Selected == selected) return;
    row.Selected = selected;
    FSelectedCount += selected ? 1 : -1;
}

// The rows are loaded under the old order, because the continuations and edges belong to it, and
// only then sorted by the new one. If loading fails, the order stays as it was and the exception
// goes on to the caller.
void TCltTableSummary::SetSortOrder(uint8_t order, uint8_t direction) {
    if (FTotal > 0) {
        FLocalSort = true;
        try {
            LoadAll();
        } catch (...) {
            FLocalSort = false;
            throw;
        }
        FCurrentOrder = order;
        FCurrentDirection = direction;
        SortRows(FRows.begin(), FRows.end());
        FLocalSort = false;
    } else {
        FCurrentOrder = order;
        FCurrentDirection = direction;
    }
}

void TCltTableSummary::SaveSortOrder() {
    // Nothing is written when the user came back to the stored order.
    if (!FHasFolder || (FCurrentOrder == FStoredOrder && FCurrentDirection == FStoredDirection)) return;
    try {
        // Failures stay inside, since the destructor calls this too and an exception leaving it
        // would end the program.
        FReader.UpdateSortKey(FSession, FFolder, FCurrentOrder, FCurrentDirection);
        FStoredOrder = FCurrentOrder;
        FStoredDirection = FCurrentDirection;
    } catch (...) {
        // The stored order stays as it was; the list keeps the new one.
        if (ExceptionHandler) ExceptionHandler->LogCurrentException(false);
    }
}

// Returns how many of the rows looked at have Keep set, whether or not the choice takes them. With
// five rows selected and two of them kept, rcSelectedNotKeep gives three rows and returns 2. The
// pointers belong to the table and hold only while their rows do.
int TCltTableSummary::CollectRows(int choice, std::vector<TTxnDataSummary*>& rows) {
    if (choice < rcLoaded || choice > rcSelectedNotRecycledNotKeep)
        Rtl::RaiseAssertion(JubResourceString::SSoftwareError);
    rows.clear();
    int keep = 0;
    for (const std::vector<TRow>* part : {&FRows, &FTail})
        for (const TRow& row : *part) {
            TTxnDataSummary& s = *row.Summary;
            // Relies on the order of the choices: those from rcSelected on look at selected rows
            // only.
            if (choice >= rcSelected && !row.Selected) continue;
            if (s.Keep) ++keep;
            bool take = false;
            switch (choice) {
                case rcLoaded:
                case rcSelected: take = true; break;
                case rcLoadedNotKeep:
                case rcSelectedNotKeep: take = !s.Keep; break;
                case rcSelectedRecycledNotKeep: take = !s.Keep && s.Recycled; break;
                case rcSelectedNotRecycledNotKeep: take = !s.Keep && !s.Recycled; break;
            }
            if (take) rows.push_back(&s);
        }
    return keep;
}

int TCltTableSummary::CollectKeys(int choice, TQoEidList& keys) {
    if (choice > rcSelected) Rtl::RaiseAssertion(JubResourceString::SSoftwareError);
    std::vector<TTxnDataSummary*> rows;
    int keep = CollectRows(choice, rows);
    // Each id is copied, so the list stays usable after the rows are gone.
    for (TTxnDataSummary* s : rows) keys.Add(std::make_unique<TrQoEid>(s->SummaryEid));
    return keep;
}

// ---- Events

void TCltTableSummary::HandleEvent(TQoEvent& event) {
    switch (event.EventType) {
        case QoEventShortcutAdded:
            if (!FEventsSuspended)
                if (auto* shortcut = dynamic_cast<TQoShortcutEvent*>(&event)) ShortcutAdded(*shortcut);
            break;
        case QoEventShortcutDeleted:
            if (!FEventsSuspended)
                if (auto* shortcut = dynamic_cast<TQoShortcutEvent*>(&event)) ShortcutRemoved(*shortcut);
            break;
        case QoEventSummaryChanged:
            if (!FEventsSuspended)
                if (auto* summary = dynamic_cast<TQoSummaryEvent*>(&event)) SummaryChanged(*summary);
            break;
        case QoEventDeliveryBegin: FChangesBegun = false; break;
        case QoEventDeliveryEnd:
            if (FChangesBegun) {
                FChangesBegun = false;
                if (OnChangesEnd) OnChangesEnd();
            }
            break;
        // Row events that arrive between begin and end are dropped, not kept for later.
        case QoEventBulkBegin: FEventsSuspended = true; break;
        case QoEventBulkEnd: FEventsSuspended = false; break;
        default: break;
    }
}

// Called before each reported change, but passes on only the first of a delivery. A delivery that
// touches no row therefore calls neither OnChangesBegin nor OnChangesEnd.
void TCltTableSummary::BeginChanges() {
    if (FChangesBegun) return;
    FChangesBegun = true;
    if (OnChangesBegin) OnChangesBegin();
}

// Gives the place of the first row that sorts after the summary, or the size if there is none, so
// a new row goes behind its equals. The row at skip is passed over but still counted in the
// result; -1 skips none.
int TCltTableSummary::InsertPlace(const std::vector<TRow>& rows, TTxnDataSummary& summary, int skip) {
    TSortValue value = SortValue(summary, FCurrentOrder);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (i == skip) continue;
        if (CompareValues(SortValue(*rows[static_cast<size_t>(i)].Summary, FCurrentOrder), value, FCurrentOrder,
                          FCurrentDirection) > 0)
            return i;
    }
    return static_cast<int>(rows.size());
}

void TCltTableSummary::ShortcutAdded(const TQoShortcutEvent& event) {
    if (event.Kind != 0 || (HideBulk && event.Unsorted)) return;
    ++FTotal;
    bool inTail = false;
    if (!FAllLoaded && FHeadRead) {
        // The key tells which part the row falls in. In ascending order with a head edge at 40 and
        // a tail edge at 90, a key of 95 goes to the tail, 30 to the head, and 60 is only counted.
        inTail = FTailRead && SortsAfter(event.SortKey, FTailEdge, /*orEqual=*/true);
        if (!inTail && SortsAfter(event.SortKey, FHeadEdge, /*orEqual=*/false)) {
            // A row of the unread part: counted now, read when the list reaches it.
            BeginChanges();
            if (OnInserted) OnInserted(HeadCount());
            return;
        }
    }
    auto summaries = FReader.ReadSummaries(FSession, {TCltShortcutKey{event.ShortcutEid, event.SortKey}});
    if (summaries.empty() || !summaries[0]) {
        // Takes back the count made above, as there is no row to show for it.
        --FTotal;
        return;
    }
    std::vector<TRow>& rows = inTail ? FTail : FRows;
    int place = InsertPlace(rows, *summaries[0], -1);
    rows.insert(rows.begin() + place, TRow{std::move(summaries[0]), false});
    BeginChanges();
    if (OnInserted) OnInserted(inTail ? TailStart() + place : place);
}

// Shortcut rows must also match in Key3 when matchAttachment is set; without it the rows of one
// message all match. Passing the last hit plus one as from finds the next one.
int TCltTableSummary::FindRow(const std::vector<TRow>& rows, const TrQoEid& eid, int from, bool matchAttachment) {
    for (int i = from; i < static_cast<int>(rows.size()); ++i) {
        const TrQoEid& row = rows[static_cast<size_t>(i)].Summary->SummaryEid;
        if (SameMessage(row, eid) && (!matchAttachment || row.Kind != eidShortcut || row.Key3 == eid.Key3)) return i;
    }
    return -1;
}

void TCltTableSummary::ShortcutRemoved(const TQoShortcutEvent& event) {
    if (event.Kind != 0 || (HideBulk && event.Unsorted)) return;
    std::vector<TRow>* rows = &FRows;
    int found = FindRow(FRows, event.ShortcutEid, 0, /*matchAttachment=*/true);
    if (found < 0) {
        rows = &FTail;
        found = FindRow(FTail, event.ShortcutEid, 0, /*matchAttachment=*/true);
    }
    if (found < 0) {
        // A row not read yet; a fully loaded table has nothing to take away.
        if (FAllLoaded || !FHeadRead) return;
        --FTotal;
        BeginChanges();
        // The exact place of an unread row is not known, so the first unread place is reported,
        // held within the reduced total.
        if (OnDeleted) OnDeleted(std::max(0, std::min(HeadCount(), FTotal)));
        return;
    }
    // Worked out before the total and the rows change, because the start of the tail depends on
    // both.
    const int index = rows == &FTail ? TailStart() + found : found;
    --FTotal;
    if ((*rows)[static_cast<size_t>(found)].Selected) --FSelectedCount;
    rows->erase(rows->begin() + found);
    BeginChanges();
    if (OnDeleted) OnDeleted(index);
}

// Updates the summary in place, so its address stays valid, and returns whether the row may have
// to move. The old value is taken first, because the update overwrites it.
bool TCltTableSummary::UpdateItem(TTxnDataSummary& item, TQoSummaryEvent& event) {
    TSortValue before = SortValue(item, FCurrentOrder);
    if (event.DisplayChanged) {
        auto fresh = FReader.ReadSummaries(FSession, {TCltShortcutKey{item.SummaryEid, item.SortKey}});
        if (!fresh.empty() && fresh[0]) item.TakeFrom(*fresh[0]);
    } else {
        item.AssignDisplay(event.Summary);
    }
    // Without DisplayChanged a text order reports no move. A change of the date alone does not
    // count under other orders, as only the primary values are compared.
    return (!IsTextOrder(FCurrentOrder) || event.DisplayChanged) &&
           ComparePrimary(before, SortValue(item, FCurrentOrder), FCurrentOrder) != 0;
}

// Moves a head row to the place its new values give it and returns that place, or -1 when another
// copy replaced it and the change is already reported. The index stays right during the reads,
// since they only append to FRows.
int TCltTableSummary::MoveChangedRow(int index, TQoSummaryEvent& event) {
    TTxnDataSummary& item = *FRows[static_cast<size_t>(index)].Summary;
    int place = InsertPlace(FRows, item, index);
    // A row that sorts after every loaded row belongs among the rows not read yet: they are
    // read until one sorts after it, so that it does not stand before them.
    while (place == HeadCount() && !FAllLoaded) {
        const int before = LoadedCount();
        LoadPage(kPageSize);
        if (LoadedCount() == before) break;
        place = InsertPlace(FRows, item, index);
    }
    // A read that brought the row again under its new key keeps that copy in its place.
    if (const int again = FindRow(FRows, item.SummaryEid, index + 1, /*matchAttachment=*/true); again >= 0) {
        // The selection passes to the newer copy, so the selected count needs no change. Removing
        // the earlier row shifts the copy up by one, hence again - 1 below.
        FRows[static_cast<size_t>(again)].Selected = FRows[static_cast<size_t>(index)].Selected;
        FRows.erase(FRows.begin() + index);
        BeginChanges();
        if (OnMoved) OnMoved(index, again - 1);
        if (OnChanged) OnChanged(again - 1, event.DetailChanged);
        return -1;
    }
    // Places are counted without the row itself.
    if (place > index) --place;
    place = std::min(place, std::max(0, std::min(FTotal, HeadCount()) - 1));
    if (place != index) {
        TRow row = std::move(FRows[static_cast<size_t>(index)]);
        FRows.erase(FRows.begin() + index);
        FRows.insert(FRows.begin() + place, std::move(row));
        BeginChanges();
        if (OnMoved) OnMoved(index, place);
    }
    return place;
}

void TCltTableSummary::SummaryChanged(TQoSummaryEvent& event) {
    if (HideBulk && event.Summary.Unsorted) return;
    bool attachmentFolder = FHasFolder && CltFolderKinds::In(CltFolderKinds::AttachmentFolders, FFolder.FolderType);
    // Rows may move while they are updated, so they are found by their object each time.
    std::vector<TTxnDataSummary*> matches;
    for (const std::vector<TRow>* rows : {&FRows, &FTail})
        for (int index = FindRow(*rows, event.SummaryEid, 0, false); index >= 0;
             index = attachmentFolder ? FindRow(*rows, event.SummaryEid, index + 1, false) : -1)
            matches.push_back((*rows)[static_cast<size_t>(index)].Summary.get());
    // Outside attachment folders a message stands in one row.
    if (!attachmentFolder && matches.size() > 1) matches.resize(1);
    auto displayIndex = [&](TTxnDataSummary* match) {
        for (int i = 0; i < HeadCount(); ++i)
            if (FRows[static_cast<size_t>(i)].Summary.get() == match) return i;
        for (int i = 0; i < TailCount(); ++i)
            if (FTail[static_cast<size_t>(i)].Summary.get() == match) return TailStart() + i;
        return -1;
    };
    for (TTxnDataSummary* match : matches) {
        // The update comes before the index is looked up; both work on the summary's address,
        // which stays the same when its row is moved.
        bool keyChanged = UpdateItem(*match, event);
        int index = displayIndex(match);
        // A tail row that moves is placed once every row is there.
        if (keyChanged && index >= HeadCount()) {
            // Loading the rest joins the tail to the head, after which MoveChangedRow, which works
            // on FRows alone, can handle the row.
            LoadAll();
            index = displayIndex(match);
        }
        if (keyChanged && index >= 0 && index < HeadCount()) index = MoveChangedRow(index, event);
        // Either the row is no longer in the table or MoveChangedRow has already reported the
        // change.
        if (index < 0) continue;
        BeginChanges();
        if (OnChanged) OnChanged(index, event.DetailChanged);
    }
}
