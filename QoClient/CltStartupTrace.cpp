/*
 * Writes a dated line for one start-up step to a log file, opening the log anew for each line,
 * when the startup option is given.
 */
#include "CltStartupTrace.h"

#include "JubLog.h"
#include "QoGlobal.h"

#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "WinFolders.h"

std::string StartupTraceFileName() { return Win::StateFolder() + "Startup.log"; }

void TraceStartup(const std::string& text, bool restart) {
    // A null RunParameters counts as tracing off.
    if (!RunParameters || !RunParameters->HasOption("startup")) return;
    try {
        std::string fileName = StartupTraceFileName();
        if (restart) Rtl::DeleteFile(fileName);
        TJubLog log(fileName, std::string(), 0, std::string());
        log.WriteLine(Rtl::FormatDateTime("c", Rtl::Now()) + "  " + text);
    } catch (...) {
        // The trace is a diagnostic; its failure must not stop the start.
    }
}
