#pragma once
// The state of one synchronisation run: the run's driver, source and session, the folders the user
// left out, its status and step, its counters and its log lines; the run's thread body, the bulk
// mail reprocessing and the sync log. Counters and flags that the GUI thread reads while the worker
// writes them are atomics; texts pass through a lock.

#include "AppSyncModes.h"
#include "MdoDriver.h"
#include "QoUtils.h"
#include "RtlDateTime.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class TQoSession;
class TSeBitmap;
class TCltFolderTreeNode;
class TCltSources;
class TJubTreeView;
class TSyncStoredMessages;

enum TCltSyncStatus : int32_t {
    ssStarting = 0,
    ssWaiting = 1,
    ssRunning = 2,
    ssCancelling = 3,
    ssSuccessful = 4,
    ssCancelled = 5,
    ssFailed = 6
};
enum TCltSyncStep : int32_t { stScanning = 1, stOrganizing = 2, stContacts = 3, stBulkMail = 4, stCleanup = 5 };
enum TCltSyncLogKind : int32_t { lkError = 0, lkWarning = 1, lkNotMessage = 2 };

class TCltSyncContext {
public:
    TCltSyncContext();
    ~TCltSyncContext();
    TCltSyncContext(const TCltSyncContext&) = delete;
    TCltSyncContext& operator=(const TCltSyncContext&) = delete;

    // The store tree the user checks folders in (not owned); each node holds its driver folder.
    TJubTreeView* Tree = nullptr;
    // The catalog's sources (not owned); LoadStoreTree opens the run's driver for the first one.
    TCltSources* Sources = nullptr;
    // The run's own driver (LoadStoreTree), or one a caller sets (not owned then).
    std::unique_ptr<TMdoDriver> OwnedDriver;
    TMdoDriver* Driver = nullptr;
    TrQoEid SourceEid;
    TQoSession* Session = nullptr;
    // Entry ids of the store folders the user unchecked; every other mail folder is synchronised.
    std::set<TMdoEntryId> Unchecked;
    TSyncPassMode Mode = TSyncPassMode::Full;
    bool LogDetails = false;

    // Holds SBulk.dat, the marker of the bulk mail reprocessing.
    std::string CatalogDirectory;
    Rtl::TGUID CatalogGuid{};
    // The two steps of the own addresses and the contacts; a run without them leaves them out.
    std::function<void(TCltSyncContext&)> ScanAddresses;
    std::function<void(TCltSyncContext&)> ImportContacts;

    std::atomic<int32_t> Status{ssStarting};
    std::atomic<int32_t> Step{stScanning};
    std::atomic<bool> ForceRefresh{false};
    std::atomic<bool> CancelRequested{false};
    Rtl::TDateTime StartTime = 0, EndTime = 0;
    uint64_t StartTick = 0, EndTick = 0;
    // The checked folders and their messages, counted on the GUI thread before the run starts.
    int32_t CheckedFolders = 0, CheckedMessages = 0;
    // Shown steps, counted by the progress dialog.
    int32_t StepCounter = 0;
    TMdoStoreType StoreType = TMdoStoreType::None;
    TMdoEntryId StoreId;

    std::atomic<int32_t> FoldersToDo{0}, FoldersDone{0}, FoldersSkipped{0};
    std::atomic<int32_t> ProgressTotal{0}, ProgressPosition{0};
    std::atomic<int32_t> MessagesTotal{0}, MessagesSeen{0};
    std::atomic<int32_t> Added{0}, Changed{0}, AlreadyOrganized{0}, Unchanged{0}, NotMessages{0}, Warnings{0},
        Errors{0}, Removed{0};

    // Full pass only.
    std::unique_ptr<TCltFolderTreeNode> CatalogTree;
    std::unique_ptr<TSeBitmap> UnseenMessages;
    // First keys of the catalog folders met in the store.
    std::set<int32_t> SeenFolders;
    // What the catalog held of the source's messages when the pass began; none for a driver
    // without entry ids.
    std::unique_ptr<TSyncStoredMessages> StoredMessages;
    // A folder that could not be walked, or a row whose message could not be looked up: what
    // the pass did not see may still be in the store, so nothing is cleaned up.
    bool WalkIncomplete = false;
    // Called after each folder walked (the worker's thread).
    std::function<void(TMdoFolder& folder)> AfterFolder;

    // Called on every progress report (the worker's thread); the dialog hands it to the GUI thread.
    std::function<void(TCltSyncContext&, bool force)> OnProgress;
    // Gets the error that failed the run (the worker's thread); the dialog shows it on the GUI
    // thread through the central handler. Without one the error is only logged.
    std::function<void(std::exception_ptr)> OnError;

    void SetFolderPath(const std::string& path);
    std::string FolderPath() const;
    void SetItemText(const std::string& text);
    // The row being synchronised: "Subject = ...; Date = ..." with its local received time, made
    // only when the text is read.
    void SetItem(const std::string& subject, const Rtl::SYSTEMTIME& received);
    std::string ItemText() const;
    std::vector<std::string> LogLines() const;
    void AddLogLine(const std::string& line);

    // Empties the tree, opens and logs on a new driver for the first source and fills the tree
    // with its mail folders. EQoError "No message source is defined" without a source or driver.
    void LoadStoreTree();
    // Unchecked, CheckedFolders and CheckedMessages from the tree's check boxes (GUI thread).
    void TakeCheckedFolders();

    // Records the run's end once (the sync log, Sync\LastStatus) when its status ends it.
    void UpdateProgress(bool force);
    // True (and status Cancelled) when cancel was requested.
    bool CheckCancel();
    std::string GetStatusText() const;

    bool Ended() const;
    // A run's end is recorded only for a run that began (a pass alone records none).
    void BeginRun();

private:
    std::atomic<bool> FRunBegun{false};
    std::atomic<bool> FEndRecorded{false};
    mutable std::mutex FTextLock;
    std::string FFolderPath;
    // The row's subject when FItemIsRow.
    std::string FItemText;
    Rtl::SYSTEMTIME FItemReceived{};
    bool FItemIsRow = false;
    std::vector<std::string> FLogLines;
};

// One entry of the run's log: kind lkError, lkWarning or lkNotMessage.
void AddSyncLogEntry(int32_t kind, TCltSyncContext& context, const std::string& text);
// The longest error text a log entry keeps.
inline constexpr size_t kMaxSyncErrorText = 1024;

// The worker's body: waits for the word index mutex, then runs the steps of the run.
void SyncThreadExecute(TCltSyncContext& context);
// Once per catalog (SBulk.dat): the bulk mail name folders reprocessed.
void ReprocessNameFolders(TCltSyncContext& context);
// Synchronize.log for the ended run; the previous run's log becomes Synchronize.OLD.
// The run's log as the sync log keeps it: the start and status, the run's lines and the totals.
std::vector<std::string> SyncLogLines(const TCltSyncContext& context);
void WriteSyncLog(TCltSyncContext& context);
