#pragma once
// The in-memory table behind the summary list: the summaries of the listed folder in display
// order, read page by page as the list needs them, sorted by the chosen column, kept current from
// the router's shortcut and summary events, with the user's selection. Callbacks tell the list
// which rows were inserted, deleted, moved or changed, so that it never reloads.
//
// Rows 0 .. LoadedCount()-1 are loaded; Total() counts every row of the folder (the listed
// folder's counter until everything is loaded, then the loaded count). The table keeps its own
// copy of the listed folder, so a view that frees its tree nodes leaves the table sound.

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
    int LoadedCount() const { return static_cast<int>(FRows.size()); }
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

    void LoadPage(int wanted);
    void SortRows(std::vector<TRow>::iterator first, std::vector<TRow>::iterator last);
    // The first loaded index whose summary sorts after the given one, or the loaded count.
    int InsertPlace(TTxnDataSummary& summary, int skip);
    void BeginChanges();
    void ShortcutAdded(const TQoShortcutEvent& event);
    void ShortcutRemoved(const TQoShortcutEvent& event);
    void SummaryChanged(TQoSummaryEvent& event);
    int FindRow(const TrQoEid& eid, int from, bool matchAttachment) const;

    TQoSession* FSession;
    TCltSummaryReader& FReader;
    TQoEventRegistration* FRegistration = nullptr;
    std::vector<TRow> FRows;
    int FSelectedCount = 0;
    bool FEventsSuspended = false;
    bool FChangesBegun = false;
    bool FLocalSort = false;
    bool FAllLoaded = false;
    std::unique_ptr<TCltReadPosition> FContinuation;
    int FTotal = 0;
    TTxnDataFolder FFolder;
    bool FHasFolder = false;
    uint8_t FStoredOrder = 0;
    uint8_t FStoredDirection = 0;
    uint8_t FCurrentOrder = 0;
    uint8_t FCurrentDirection = 0;
};
