#pragma once
// The error record of the bridge and its report: the last recorded failure with its location, code
// and text. The record is sticky: successes leave it alone and reading it does not clear it.

#include <cstdint>
#include <source_location>
#include <string>

#include "OrrabelTypes.h"

namespace Orrabel {

// Fills the record. Code 0: the message is the text; any other code: its facility and number
// become the code and the system's text for the code the text.
void RecordBridgeError(const char* path, int line, const char* message, int32_t code);
// The report of the record; empty when nothing was recorded. Empty fields become "none".
std::string FormatErrorReport();
// The system's message text for a result code; empty when it has none.
std::string SystemMessageText(int32_t code);
// Forgets the record (tests).
void ClearBridgeError();

// Records a failure where it is called and gives back the export's failure result, so that a
// failing check reads `return Failed(-1, "Folder not defined");` or `return Failed(-1, hr);`.
template <typename T>
T Failed(T result, const char* message, int32_t code = 0,
         std::source_location where = std::source_location::current()) {
    RecordBridgeError(where.file_name(), static_cast<int>(where.line()), message, code);
    return result;
}
template <typename T>
T Failed(T result, int32_t code, std::source_location where = std::source_location::current()) {
    return Failed(result, "", code, where);
}

}  // namespace Orrabel

// Records a failure at the line of the check.
#define ORRABEL_RECORD(message, code) ::Orrabel::RecordBridgeError(__FILE__, __LINE__, (message), (code))

// Writes the report of the last recorded failure and its length (cut to reportSize - 1 bytes).
ORRABEL_EXPORT void OrrabelGetLastError(char* report, int32_t reportSize, int32_t* length);
