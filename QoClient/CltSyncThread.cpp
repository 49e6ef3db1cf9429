/*
 * Runs one synchronisation on a worker thread and keeps the record of how it went. LoadStoreTree
 * and TakeCheckedFolders prepare the context; SyncThreadExecute then waits for the word index
 * mutex, runs the steps in order and leaves the status at successful, cancelled or failed.
 * Progress goes through UpdateProgress, which on the first report after such a status also writes
 * the sync log and saves the status, so a log entry has to be added before that report. Texts and
 * log lines are copied in and out under one lock, as another thread may read them meanwhile.
 */
#include "CltSyncThread.h"

#include "CltFolderTree.h"
#include "CltSources.h"
#include "CltSyncMessageStore.h"
#include "CltTreeUtils.h"
#include "JubExceptionHandler.h"
#include "JubGlobal.h"
#include "JubLog.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "RtlException.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "SeBitmap.h"
#include "SeIndexEngine.h"
#include "TxnNameFolder.h"
#include "WinSync.h"

#include <cstdio>

namespace {

// Also about the longest a cancel request stays unnoticed while the run waits for the mutex.
constexpr uint32_t kMutexSliceMs = 500;
// The catalog folder that holds the bulk mail name folders.
constexpr int32_t kBulkMailFolderId = 30;
// The non-mail folder kinds the store tree leaves out.
const std::string kNonMailKinds = {MdoKindCalendar, MdoKindContacts, MdoKindJournal,
                                   MdoKindNotes,    MdoKindTasks,    MdoKindAddressFolder};

// Stores the plain number of TCltSyncStatus: 0 when a run starts, then 4, 5 or 6 at its end. A run
// that was cut off therefore leaves 0 behind.
void SaveLastStatus(int32_t status) {
    Configuration->SyncLastStatus->SetAsInteger(status);
    Configuration->SyncLastStatus->Save();
}

}  // namespace

TCltSyncContext::TCltSyncContext() = default;
TCltSyncContext::~TCltSyncContext() = default;

void TCltSyncContext::SetFolderPath(const std::string& path) {
    std::lock_guard lock(FTextLock);
    FFolderPath = path;
}

std::string TCltSyncContext::FolderPath() const {
    std::lock_guard lock(FTextLock);
    return FFolderPath;
}

void TCltSyncContext::SetItemText(const std::string& text) {
    std::lock_guard lock(FTextLock);
    FItemText = text;
    FItemIsRow = false;
}

// Subject, time and flag change under one lock, so a reader cannot pair one row's subject with
// another row's date. SetItemText clears the flag, which makes ItemText ignore the old date.
void TCltSyncContext::SetItem(const std::string& subject, const Rtl::SYSTEMTIME& received) {
    std::lock_guard lock(FTextLock);
    FItemText = subject;
    FItemReceived = received;
    FItemIsRow = true;
}

std::string TCltSyncContext::ItemText() const {
    std::lock_guard lock(FTextLock);
    if (!FItemIsRow) return FItemText;
    std::string date = "n/a";
    try {
        // The store keeps UTC; the log shows the user's local time with its seconds.
        date = Rtl::FormatDateTime("dd mmm yyyy tt", Rtl::UtcToLocal(Rtl::SystemTimeToDateTime(FItemReceived)));
    } catch (const std::exception&) {
        // A date out of range shows as "n/a".
    }
    return "Subject = " + FItemText + "; Date = " + date;
}

std::vector<std::string> TCltSyncContext::LogLines() const {
    std::lock_guard lock(FTextLock);
    return FLogLines;
}

void TCltSyncContext::AddLogLine(const std::string& line) {
    std::lock_guard lock(FTextLock);
    FLogLines.push_back(line);
}

// The nodes hold folders of the old driver, so the tree's data is freed before that driver is
// closed. Without a source the call throws with the tree already empty and Driver null.
void TCltSyncContext::LoadStoreTree() {
    if (Tree) {
        Tree->FreeNodeData();
        Tree->Items().Clear();
    }
    Driver = nullptr;
    OwnedDriver.reset();
    TCltSourceItem* item = Sources ? Sources->Items(0) : nullptr;
    if (!item || !item->Driver) throw EQoError("No message source is defined");
    OwnedDriver =
        TCltSources::OpenDriver(item->Source->DriverType, item->Source->StoreIdentity, item->Source->OpenFlag);
    Driver = OwnedDriver.get();
    if (Tree) TCltTreeUtils::LoadStoreFolders(*Tree, *Driver, kNonMailKinds, false);
}

// Keeps what is left out rather than what is taken, so a folder that has no node in the tree
// counts as wanted. Without a tree the set stays empty and both counts are 0.
void TCltSyncContext::TakeCheckedFolders() {
    Unchecked.clear();
    CheckedFolders = 0;
    CheckedMessages = 0;
    if (!Tree) return;
    for (TJubTreeViewNode* node : Tree->Items().AllNodes()) {
        auto* folder = node->DataAs<TMdoFolder>();
        if (!folder) continue;
        if (node->Checked()) {
            ++CheckedFolders;
            CheckedMessages += folder->ContentCount;
        } else {
            Unchecked.insert(folder->EntryId);
        }
    }
}

bool TCltSyncContext::Ended() const {
    // Read once into a local, so that the comparisons see the same value even if another thread
    // changes the status in between.
    const int32_t status = Status;
    return status == ssSuccessful || status == ssCancelled || status == ssFailed;
}

// Rearms the end record, so a context used for a second run writes its log again.
void TCltSyncContext::BeginRun() {
    FEndRecorded = false;
    FRunBegun = true;
}

void TCltSyncContext::UpdateProgress(bool force) {
    ForceRefresh = force;
    // The exchange runs only for a begun run that has ended, and only its first caller gets false
    // back. Later reports with the same end status just reach OnProgress.
    if (FRunBegun && Ended() && !FEndRecorded.exchange(true)) {
        // The end time is set before the log is written, because SyncLogLines prints it.
        EndTime = Rtl::Now();
        EndTick = Rtl::GetTickCount64();
        try {
            WriteSyncLog(*this);
        } catch (const std::exception& e) {
            // A log that cannot be written does not stop the status from being saved or the
            // progress from being reported.
            ExceptionHandler->LogException(e, true);
        }
        SaveLastStatus(Status);
    }
    if (OnProgress) OnProgress(*this, force);
}

// The report made here already records the run's end, so callers that get true should stop and not
// set another status; SyncThreadExecute does so by raising EAbort.
bool TCltSyncContext::CheckCancel() {
    if (!CancelRequested) return false;
    Status = ssCancelled;
    UpdateProgress(false);
    return true;
}

std::string TCltSyncContext::GetStatusText() const {
    const int32_t status = Status;
    switch (status) {
        case ssStarting: return "";
        case ssWaiting: return "Updating word indexes. Please wait...";
        case ssRunning: return "Synchronizing...";
        case ssCancelling: return "Cancelling synchronize. Please wait...";
        case ssSuccessful:
            // Logged errors do not fail a run: with Errors at 3 a run that reached its end reads
            // "Completed - 3 errors". "Failed" is kept for an exception that ended it.
            return Errors > 0 ? "Completed - " + std::to_string(Errors.load()) + " errors" : "Successful";
        case ssCancelled: return "Cancelled";
        case ssFailed: return "Failed";
        default: return "Unknown status " + std::to_string(status);
    }
}

void AddSyncLogEntry(int32_t kind, TCltSyncContext& context, const std::string& text) {
    auto blank = [&context] {
        std::vector<std::string> lines = context.LogLines();
        if (!lines.empty() && !lines.back().empty()) context.AddLogLine("");
    };
    blank();
    std::string prefix;
    switch (kind) {
        case lkError:
            ++context.Errors;
            prefix = "*** Error = ";
            break;
        case lkWarning:
            ++context.Warnings;
            prefix = "*** Warning = ";
            break;
        case lkNotMessage:
            ++context.NotMessages;
            // Without details such an object only shows up in the counter.
            if (!context.LogDetails) return;
            prefix = "*** Object is not a message: ";
            break;
        default: prefix = "???"; break;
    }
    size_t start = 0;
    bool first = true;
    // Splits the text at CR LF and puts the prefix on the first line only: "a\r\nb" as an error
    // gives "*** Error = a" and "b". The <= lets an empty text through once, so its prefix is
    // still logged.
    while (start <= text.size()) {
        size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        context.AddLogLine(first ? prefix + line : line);
        first = false;
        if (end == std::string::npos) break;
        start = end + 2;
    }
    if (!context.LogDetails) context.AddLogLine("*** Folder = " + context.FolderPath());
    context.AddLogLine("*** " + context.ItemText());
    blank();
}

std::vector<std::string> SyncLogLines(const TCltSyncContext& context) {
    std::vector<std::string> lines = context.LogLines();
    const std::string head = Rtl::FormatDateTime("c", context.StartTime) + ", " + context.GetStatusText();
    // Looked at before the head line goes in. An empty line follows the head in each case: the
    // log's own first one, one inserted here, or, for a log without lines, the one appended below.
    const bool firstEmpty = lines.empty() || lines.front().empty();
    lines.insert(lines.begin(), head);
    if (!firstEmpty) lines.insert(lines.begin() + 1, "");
    if (!lines.back().empty()) lines.push_back("");
    auto count = [&lines](int32_t value, const char* text) {
        lines.push_back(" " + std::to_string(value) + " " + text);
    };
    count(context.Added, "messages added to catalog");
    count(context.Changed, "messages changed in catalog");
    count(context.Removed, "messages removed from catalog");
    count(context.AlreadyOrganized, "messages already organized");
    if (context.Errors != 0) count(context.Errors, "errors");
    lines.push_back(" ");
    lines.push_back(" Synchronize finished " + Rtl::FormatDateTime("c", context.EndTime));
    lines.push_back(" ");
    return lines;
}

void WriteSyncLog(TCltSyncContext& context) {
    const std::vector<std::string> lines = SyncLogLines(context);
    const std::string name = Configuration->GetSyncLogName();
    const std::string backup = Configuration->GetSyncLogBackupName();
    // The previous run stays as the backup, so the log shows the last two runs.
    Rtl::DeleteFile(backup);
    // Renaming needs the backup name to be free, hence the delete before it. On a first run there
    // is no log to rename.
    if (Rtl::FileExists(name)) Rtl::RenameFile(name, backup);
    TJubLog log(name, backup, Configuration->SyncMaximumLogSize->GetAsInteger(), "");
    log.WriteStrings(lines, "", " ");
    log.Close();
}

// The marker is written only after a run that was not cancelled, and an exception skips it too, so
// an interrupted reprocessing starts again with the next synchronisation.
void ReprocessNameFolders(TCltSyncContext& context) {
    if (context.CancelRequested) return;
    const std::string marker = Rtl::IncludeTrailingPathDelimiter(context.CatalogDirectory) + "SBulk.dat";
    if (Rtl::FileExists(marker)) return;
    context.FoldersToDo = 0;
    context.Step = stBulkMail;
    context.UpdateProgress(false);
    TTxnNameFolderReprocess reprocess;
    MakeFolderEid(kBulkMailFolderId, context.CatalogGuid, reprocess.FolderEid);
    reprocess.Progress = [&context](int total, int done, bool& cancel) {
        context.ProgressTotal = total;
        context.ProgressPosition = done;
        context.UpdateProgress(false);
        // The request travels back to the running transaction through this reference parameter at
        // its next progress call.
        cancel = context.CancelRequested;
    };
    TQoRouter::Global()->Execute(context.Session, reprocess, true);
    if (!context.CancelRequested) Rtl::WriteFileAtomic(marker, "");
}

void SyncThreadExecute(TCltSyncContext& context) {
    try {
        context.BeginRun();
        context.Status = ssStarting;
        context.StartTime = Rtl::Now();
        context.StartTick = Rtl::GetTickCount64();
        SaveLastStatus(0);
        context.FoldersToDo = context.CheckedFolders;
        context.MessagesTotal = context.CheckedMessages;
        context.UpdateProgress(true);

        Win::TWinNamedMutex mutex(TSeIndexEngine::MutexName);
        for (;;) {
            const Win::TWaitResult result = mutex.Wait(kMutexSliceMs);
            // Abandoned means the former owner ended without releasing the mutex; Windows still
            // hands it over, so it counts as acquired.
            if (result == Win::TWaitResult::Signaled || result == Win::TWaitResult::Abandoned) break;
            if (result == Win::TWaitResult::Failed) Rtl::RaiseAssertion("Software error.");
            if (context.CheckCancel()) throw Rtl::EAbort("");
            // Set only after a first wait has timed out, so a free mutex never shows the waiting
            // text.
            context.Status = ssWaiting;
            context.UpdateProgress(false);
        }
        // Built only once the mutex is held, so a cancelled or failed wait releases nothing. It is
        // destroyed while an exception unwinds, so the handlers below run with the mutex already
        // released.
        struct TRelease {
            Win::TWinNamedMutex& Mutex;
            ~TRelease() { Mutex.Release(); }
        } release{mutex};

        context.Status = ssRunning;
        context.UpdateProgress(false);
        if (context.ScanAddresses) context.ScanAddresses(context);
        SyncMessageStore(context);
        ReprocessNameFolders(context);
        if (context.ImportContacts) context.ImportContacts(context);
        // Catches a cancel that the steps above answered by merely returning, as
        // ReprocessNameFolders does; without it such a run would end as successful.
        if (context.CheckCancel()) throw Rtl::EAbort("");
        context.Status = ssSuccessful;
        context.UpdateProgress(false);
    } catch (const Rtl::EAbort&) {
        // The cancel check set the status.
        if (!context.Ended()) {
            // An EAbort raised without CheckCancel, for instance inside a step, leaves the status
            // running. It is set here so that the end is recorded as well.
            context.Status = ssCancelled;
            context.UpdateProgress(false);
        }
    } catch (const std::exception& e) {
        try {
            context.Status = ssFailed;
            std::string text = FormatExceptionMessage(e, kMaxSyncErrorText, false);
            // Has to come before UpdateProgress, which writes the log; an entry added later would
            // be missing from the file.
            AddSyncLogEntry(lkError, context, text);
            context.UpdateProgress(false);
            if (context.OnError) context.OnError(std::current_exception());
            else ExceptionHandler->LogException(e, true);
        } catch (...) {
            // Reporting failed: nowhere left to report to.
        }
    }
}
