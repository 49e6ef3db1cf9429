#include "CltSyncThread.h"

#include "CltFolderTree.h"
#include "CltSyncMessageStore.h"
#include "RtlException.h"
#include "SeBitmap.h"

#include <cstdio>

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
}

std::string TCltSyncContext::ItemText() const {
    std::lock_guard lock(FTextLock);
    return FItemText;
}

std::vector<std::string> TCltSyncContext::LogLines() const {
    std::lock_guard lock(FTextLock);
    return FLogLines;
}

void TCltSyncContext::AddLogLine(const std::string& line) {
    std::lock_guard lock(FTextLock);
    FLogLines.push_back(line);
}

void TCltSyncContext::UpdateProgress(bool force) {
    ForceRefresh = force;
    if (OnProgress) OnProgress(*this, force);
}

bool TCltSyncContext::CheckCancel() {
    if (!CancelRequested) return false;
    Status = ssCancelled;
    UpdateProgress(false);
    return true;
}

std::string TCltSyncContext::GetStatusText() const {
    const int32_t status = Status;
    switch (status) {
        case ssNone: return "";
        case ssWaiting: return "Updating word indexes. Please wait...";
        case ssRunning: return "Synchronizing...";
        case ssCancelling: return "Cancelling synchronize. Please wait...";
        case ssSuccessful:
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
        case lkError: ++context.Errors; prefix = "*** Error = "; break;
        case lkWarning: ++context.Warnings; prefix = "*** Warning = "; break;
        case lkNotMessage:
            ++context.NotMessages;
            if (!context.LogDetails) return;
            prefix = "*** Object is not a message: ";
            break;
        default: prefix = "???"; break;
    }
    size_t start = 0;
    bool first = true;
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
