/*
 * Holds the last recorded failure in one static record and turns it into a text report.
 * RecordBridgeError overwrites all three fields together, taking the text either from the caller's
 * message or from a lookup of the result code. FormatErrorReport later joins the fields, and
 * OrrabelGetLastError copies that report into a caller's buffer.
 */
#include "OrrabelError.h"

#include <cstring>

#include "OrrabelUtil.h"
#include "RtlText.h"

namespace Orrabel {

namespace {

// Limit in bytes, not characters, applied to each field as it is recorded.
constexpr size_t kFieldSize = 255;

struct TErrorRecord {
    std::string Location;
    std::string Code;
    std::string Text;
};

// The function-local static is built on first use, so a failure recorded during static
// initialisation still finds a constructed record.
TErrorRecord& Record() {
    static TErrorRecord record;
    return record;
}

const char* FacilityName(uint32_t facility) {
    switch (facility) {
        case 0: return "Facility NULL";
        case 1: return "Facility RPC";
        case 2: return "Facility DIPATCH";
        case 3: return "Facility STORAGE";
        case 4: return "Facility ITF";
        case 7: return "Facility WIN32";
        case 8: return "Facility WINDOWS";
        case 9: return "Facility SSPI";
        case 10: return "Facility CONTROL";
        case 11: return "Facility CERT";
        case 12: return "Facility INTERNET";
        default: return "Facility N/A";
    }
}

// The location names the unit from the library's own folder on, whatever the build tree.
std::string UnitPath(const char* path) {
    std::string_view full = path ? path : "";
    size_t at = full.rfind("Mdo/Orrabel/");
    return std::string(at == std::string_view::npos ? full : full.substr(at));
}

}  // namespace

std::string SystemMessageText(int32_t code) {
    struct TMessage {
        uint32_t Code;
        const char* Text;
    };
    // The texts of the system's message table for the results the bridge can meet; MAPI's own
    // codes have none.
    static const TMessage messages[] = {
        {0x80004001, "Not implemented"},
        {0x80004002, "No such interface supported"},
        {0x80004003, "Invalid pointer"},
        {0x80004004, "Operation aborted"},
        {0x80004005, "Unspecified error"},
        {0x8000FFFF, "Catastrophic failure"},
        {0x80030001, "Unable to perform requested operation."},
        {0x80030005, "Access Denied."},
        {0x80030009, "Invalid pointer error."},
        {0x80030057, "The parameter is incorrect."},
        {0x80030070, "There is insufficient disk space to complete operation."},
        {0x80070002, "The system cannot find the file specified."},
        {0x80070005, "Access is denied."},
        {0x80070006, "The handle is invalid."},
        {0x80070008, "Not enough storage is available to process this command."},
        {0x8007000E, "Not enough storage is available to complete this operation."},
        {0x80070057, "The parameter is incorrect."},
    };
    // The table holds unsigned codes, so the signed argument is cast before comparing: -2147024891
    // is 0x80070005 and gives "Access is denied."
    for (const TMessage& message : messages)
        if (message.Code == static_cast<uint32_t>(code)) return message.Text;
    return {};
}

void RecordBridgeError(const char* path, int line, const char* message, int32_t code) {
    TErrorRecord& record = Record();
    record.Location = Rtl::Utf8TruncateBytes(UnitPath(path) + "#" + std::to_string(line), kFieldSize);
    // Clearing both first keeps the code of an earlier failure from standing beside a new plain
    // message, which sets no code.
    record.Code.clear();
    record.Text.clear();
    if (code == 0) {
        record.Text = Rtl::Utf8TruncateBytes(message ? message : "", kFieldSize);
        return;
    }
    auto value = static_cast<uint32_t>(code);
    // Bits 16 to 28 are the facility and the low word is the number: 0x80070005 gives 7 and 5, so
    // the code reads "Facility WIN32, Error Num 5".
    std::string codeText = FacilityName((value >> 16) & 0x1FFF);
    if (value & 0xFFFF) codeText += ", Error Num " + std::to_string(value & 0xFFFF);
    record.Code = Rtl::Utf8TruncateBytes(codeText, kFieldSize);
    record.Text = Rtl::Utf8TruncateBytes(SystemMessageText(code), kFieldSize);
}

std::string FormatErrorReport() {
    TErrorRecord& record = Record();
    // Each recording puts at least "#" and the line number into the location, so an empty one
    // means that nothing was recorded.
    if (record.Location.empty()) return {};
    if (record.Text.empty()) record.Text = "none";
    if (record.Code.empty()) record.Code = "none";
    return "\n\nError Loc: " + record.Location + " \nError Text: " + record.Text + " \nError Code: " + record.Code;
}

void ClearBridgeError() { Record() = TErrorRecord(); }

}  // namespace Orrabel

ORRABEL_EXPORT void OrrabelGetLastError(char* report, int32_t reportSize, int32_t* length) {
    // Length and buffer are set to an empty report before the work, so a null or zero-sized buffer
    // still leaves a length of 0.
    if (length) *length = 0;
    if (!report || reportSize < 1) return;
    report[0] = '\0';
    int32_t written = Orrabel::CopyToBuffer(Orrabel::FormatErrorReport(), report, reportSize);
    if (length) *length = written;
}
