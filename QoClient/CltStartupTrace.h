#pragma once
// The start-up trace Startup.log: one dated line per start-up step, written only when the run
// parameters carry the trace option "startup". Errors while tracing are ignored.

#include <string>

// The trace file in the state folder.
std::string StartupTraceFileName();
// restart deletes the old file first (the first line of a run).
void TraceStartup(const std::string& text, bool restart = false);
