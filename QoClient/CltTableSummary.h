#pragma once
// The in-memory table behind the summary list: the summaries of the listed folder in display
// order, read page by page as the list needs them, sorted by the chosen column, kept current from
// the router's shortcut and summary events, with the user's selection. Callbacks tell the list
// which rows were inserted, deleted, moved or changed, so that it never reloads.
//
// Rows are loaded at both ends: the head (rows 0 .. HeadCount()-1) is read from the folder's start,
// the tail (the last TailCount() rows) from its end backwards, and the gap between them stays
// unread until the list reaches into it; when the two reads meet, the table holds every row.
// Total() counts every row of the folder (the listed folder's counter until everything is
// loaded, then the loaded count). The table keeps its own copy of the listed folder, so a view
// that frees its tree nodes leaves the table sound.

#include "CltSummaryReader.h"
#include "QoEventQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TQoEventRegistration;
class TQoEidList;
class TQoSession;

// Sort orders (the folder's ShortcutOrder, the tags of the list's header sections).
enum TCltSortOrder : uint8_t {
    soDate = 0,
    soToDo = 1,
    soState = 2,
    soFollowUp = 3,
    soKeep = 4,
    soAttachment = 5,
    soAttachName = 6,
    soAttachSize = 7,
    soDueDate = 8,
    soDirection = 9,
    soName = 10,
    soSubject = 11,
};

// Which rows a command takes.
enum TCltRowChoice : int {
    rcLoaded = 0,
    rcLoadedNotKeep = 1,
    rcSelected = 2,
    rcSelectedNotKeep = 3,
    rcSelectedRecycledNotKeep = 4,
    rcSelectedNotRecycledNotKeep = 5,
};

// The attachment's name of an attachment row: the summary read gives it as the row's subject.
std::u16string SummaryAttachmentName(TTxnDataSummary& summary);

class TCltTableSummary {
public:
    // Subscribes to the global router when there is one.
    TCltTableSummary(TQoSession* session, TCltSummaryReader& reader);
    // Saves the sort order and unsubscribes.
    ~TCltTableSummary();
    TCltTableSummary(const TCltTableSummary&) = delete;
    TCltTableSummary& operator=(const TCltTableSummary&) = delete;

    std::function<void(int index)> OnInserted;
    std::function<void()> OnChangesBegin;
    std::function<void(int index, bool detailChanged)> OnChanged;
    std::function<void(int index)> OnDeleted;
    std::function<void(int from, int to)> OnMoved;
    std::function<void()> OnChangesEnd;
    // Shown while a read of more than one page runs (the hourglass); may be empty.
    std::function<void(bool busy)> OnBusy;

    // List only sorted messages.
    bool HideBulk = false;

    void Open(const TTxnDataFolder& folder);
    void Clear();
    // Loads pages as needed; null at or past the end.
    TTxnDataSummary* GetItem(int index);
    int Total() const { return FTotal; }
    int LoadedCount() const { return HeadCount() + TailCount(); }
    int HeadCount() const { return static_cast<int>(FRows.size()); }
    int TailCount() const { return static_cast<int>(FTail.size()); }
    bool AllLoaded() const { return FAllLoaded; }
    const TTxnDataFolder* Folder() const { return FHasFolder ? &FFolder : nullptr; }
    // Takes the listed folder's fresh values (the same folder read again).
    void UpdateFolder(const TTxnDataFolder& folder);
    uint8_t CurrentOrder() const { return FCurrentOrder; }
    uint8_t CurrentDirection() const { return FCurrentDirection; }

    bool IsSelected(int index) const;
    int SelectedCount() const { return FSelectedCount; }
    int LastSelectedIndex() const;
    // Index -1: true loads and selects every row, false clears the selection.
    void SetSelected(int index, bool selected);

    void SetSortOrder(uint8_t order, uint8_t direction);
    // Stores a changed order on the folder; errors are ignored.
    void SaveSortOrder();

    // The rows a command takes; answers how many of the rows considered are marked Keep.
    int CollectRows(int choice, std::vector<TTxnDataSummary*>& rows);
    // The message entry ids of rcLoaded, rcLoadedNotKeep or rcSelected rows.
    int CollectKeys(int choice, TQoEidList& keys);

    // The router's delivery.
    void HandleEvent(TQoEvent& event);

    // <0, 0, >0 under an order and direction; equal keys of orders other than date go newest first.
    static int CompareSummaries(TTxnDataSummary& a, TTxnDataSummary& b, uint8_t order, uint8_t direction);

private:
    struct TRow {
        std::unique_ptr<TTxnDataSummary> Summary;
        bool Selected = false;
    };

    // The row at a display index; null in the gap and outside the table.
    TRow* Row(int index);
    const TRow* Row(int index) const;
    int TailStart() const { return FTotal - TailCount(); }
    void LoadPage(int wanted);
    // Reads the rows before the tail, from the folder's end backwards.
    void LoadTailPage(int wanted);
    // Reads a page at the head or the tail and leaves out the keys the other end holds; true when
    // the ends met or the read reached the folder's other end.
    bool ReadEndPage(bool tail, int wanted, std::vector<TCltShortcutKey>& keys);
    // Reads until head and tail meet.
    void LoadAll();
    // Head and tail have met: the tail's rows follow the head's and every row is there.
    void JoinTail();
    // The sort key lies after the edge in display order (at or after it with orEqual).
    bool SortsAfter(const TDbKey16& key, const TDbKey16& edge, bool orEqual) const;
    std::vector<TRow> ReadRows(const std::vector<TCltShortcutKey>& keys);
    // Takes the event's values into the item; true when its value of the current order changed.
    bool UpdateItem(TTxnDataSummary& item, TQoSummaryEvent& event);
    // Puts a head row whose key changed in its place; the index it ends at, -1 when the change is
    // already reported.
    int MoveChangedRow(int index, TQoSummaryEvent& event);
    void SortRows(std::vector<TRow>::iterator first, std::vector<TRow>::iterator last);
    // The first index of rows whose summary sorts after the given one, or their count.
    int InsertPlace(const std::vector<TRow>& rows, TTxnDataSummary& summary, int skip);
    void BeginChanges();
    void ShortcutAdded(const TQoShortcutEvent& event);
    void ShortcutRemoved(const TQoShortcutEvent& event);
    void SummaryChanged(TQoSummaryEvent& event);
    static int FindRow(const std::vector<TRow>& rows, const TrQoEid& eid, int from, bool matchAttachment);

    TQoSession* FSession;
    TCltSummaryReader& FReader;
    TQoEventRegistration* FRegistration = nullptr;
    std::vector<TRow> FRows;
    std::vector<TRow> FTail;
    int FSelectedCount = 0;
    bool FEventsSuspended = false;
    bool FChangesBegun = false;
    bool FLocalSort = false;
    bool FAllLoaded = false;
    std::unique_ptr<TCltReadPosition> FContinuation;
    std::unique_ptr<TCltReadPosition> FTailContinuation;
    // The sort keys of the last shortcut read by the head and the tail: the head holds every row
    // up to its edge, the tail every row from its edge on (pages never split equal keys).
    TDbKey16 FHeadEdge{};
    TDbKey16 FTailEdge{};
    bool FHeadRead = false;
    bool FTailRead = false;
    int FTotal = 0;
    TTxnDataFolder FFolder;
    bool FHasFolder = false;
    uint8_t FStoredOrder = 0;
    uint8_t FStoredDirection = 0;
    uint8_t FCurrentOrder = 0;
    uint8_t FCurrentDirection = 0;
};
