/*
 * Writes a plain-text report about the installation and can start a mail with it attached.
 * WriteSupportLog builds the log object, which first removes an old file of the same name, lets
 * WriteReport write the sections in a fixed order, and closes it. SendProblemReport runs that
 * first and then hands the finished file to the mail program. The content comes from the running
 * system, the drivers passed in, the global exception handler's log and the registry. A missing
 * file, an unreadable store or a failing registry tree becomes text or a gap in the report, so the
 * remaining sections are still written.
 */
#include "CltSupportLog.h"

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdio>
#include <functional>

#include "CltHourglass.h"
#include "CltOutlook.h"
#include "JubExceptionHandler.h"
#include "JubGlobal.h"
#include "JubVersionInfo.h"
#include "MdoDriver.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "WinRegistry.h"

namespace {

const char* const kIndent = "     ";

// The program's own files and the libraries it loads from its folder.
const char* const kProgramFolderFiles[] = {"liborrabel.so", "libmapi32.so", "libwbtrv32.so"};

struct TRegistrySection {
    const char* Title;  // empty: an empty line
    Win::TRegRoot Root;
    const char* Key;
};

// The second entry has an empty title so that the machine-wide tree reads as a continuation of the
// user's tree above it.
const TRegistrySection kRegistrySections[] = {
    {"Registry - Tavrin Organizer", Win::HKEY_CURRENT_USER, "Software\\Brumel\\Tavrin Organizer\\1.0"},
    {"", Win::HKEY_LOCAL_MACHINE, "Software\\Brumel\\Tavrin Organizer\\1.0"},
    {"Registry - MKDE", Win::HKEY_LOCAL_MACHINE, "Software\\Btrieve Technologies\\MicroKernel Workstation Engine"},
    {"Registry - Command Extensions", Win::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Exchange\\Client\\Extensions"},
    {"Registry - Outlook Object Library", Win::HKEY_CLASSES_ROOT, "Outlook.Application"},
};

// Binary data becomes two hex digits per byte with no separator, so the bytes 1 and 32 give
// "0120". A type not handled here gives empty text, and the report still shows the value's name.
std::string ValueText(const Win::TRegValue& value) {
    switch (value.Type) {
        case Win::REG_SZ: return value.Text;
        case Win::REG_DWORD: return Rtl::IntToStr(value.Number);
        case Win::REG_BINARY: {
            std::string hex;
            for (uint8_t byte : value.Bytes) hex += Rtl::IntToHex(byte, 2);
            return hex;
        }
        default: return "";
    }
}

// A file's line: its path, date and time, and version.
std::string FileLine(const std::string& path) {
    // A missing file still gets its line, so the report shows that it is absent instead of leaving
    // it out.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Rtl::Format("%s%s - %s  %s", {kIndent, path, "", "File not found"});
    std::string date = Rtl::FormatDateTime("c", Rtl::UtcToLocal(Rtl::UnixToDateTime(st.st_mtime)));
    TVersionInfo info(path);
    std::string version = info.Valid() ? info.GetFileVersion() : "No version resource";
    return Rtl::Format("%s%s - %s  %s", {kIndent, path, date, version});
}

}  // namespace

// The lambda runs while the base class's arguments are evaluated, so the old file is gone before
// the TJubLog constructor gets the name; deleting it in the body would come too late. If the
// deletion fails, the exception leaves no log object behind.
TCltSupportLog::TCltSupportLog(const std::string& fileName)
    : TJubLog(
          [&] {
              if (Rtl::FileExists(fileName) && !Rtl::DeleteFile(fileName))
                  throw EQoError(Rtl::Format("Cannot delete file \"%0:s\".", {fileName}));
              return fileName;
          }(),
          "", 0, "") {
    WriteLine(Rtl::Format("Tavrin Organizer Support Log (%0:s)", {Rtl::FormatDateTime("c", Rtl::Now())}));
}

void TCltSupportLog::WriteReport(const std::vector<TMdoDriver*>& drivers) {
    WriteVersions();
    WritePlatform();
    WriteSources(drivers);
    WriteErrorLog();
    WriteRegistrySections();
}

void TCltSupportLog::WriteVersions() {
    WriteLine("Version Information");
    std::string program = Rtl::ProgramFileName();
    WriteLine(FileLine(program));
    // The library names are appended directly, so this relies on the path keeping its trailing
    // separator.
    std::string folder = Rtl::ExtractFilePath(program);
    for (const char* name : kProgramFolderFiles) WriteLine(FileLine(folder + name));
}

void TCltSupportLog::WritePlatform() {
    struct utsname system {};
    std::string line(kIndent);
    line += "Unknown platform";
    if (::uname(&system) == 0) {
        int major = 0, minor = 0;
        // Only the first two numbers of the release are taken: "6.8.0-generic" gives 6 and 8. A
        // part that does not parse stays 0.
        std::sscanf(system.release, "%d.%d", &major, &minor);
        line = Rtl::TrimRight(Rtl::Format("%s%s %d.%d %s", {kIndent, system.sysname, major, minor, system.version}));
    }
    struct sysinfo memory {};
    int64_t megabytes = 0;
    // The kernel reports memory in units of mem_unit bytes; widening before the multiplication
    // keeps large totals from overflowing where long has 32 bits.
    if (::sysinfo(&memory) == 0) megabytes = static_cast<int64_t>(memory.totalram) * memory.mem_unit / (1024 * 1024);
    // The division rounds down and one is added: 16,500,000,000 bytes give 15735, printed as 15736
    // MB.
    WriteLine(line + Rtl::Format(", %d MB", {megabytes + 1}));
}

void TCltSupportLog::WriteSources(const std::vector<TMdoDriver*>& drivers) {
    for (TMdoDriver* driver : drivers) {
        if (!driver) continue;
        std::string line =
            Rtl::Format("%s%s %s", {kIndent, driver->GetOutlookVersionText(), driver->GetPersonalityText()});
        try {
            // The first message store: the first child of the root of stores.
            if (driver->Folders && driver->Folders->Root)
                if (std::unique_ptr<TMdoFolder> store = driver->Folders->FirstChild(driver->Folders->Root.get()))
                    line = Rtl::Format("%s (%s)", {line, store->GetStoreTypeText()});
        } catch (const std::exception&) {
            // A store that cannot be read leaves the line without its type.
        }
        WriteLine(line);
    }
}

void TCltSupportLog::WriteErrorLog() {
    WriteLine("");
    WriteLine("Error Log");
    // Reads the global exception handler directly, so it must exist before a report is written.
    WriteLine(" " + ExceptionHandler->ErrorLogName);
    Rtl::TStringList lines;
    TJubLog::LoadLines(ExceptionHandler->ErrorLogName, ExceptionHandler->ErrorLogBackupName, lines);
    for (const std::string& line : lines) WriteLine("   " + line);
}

void TCltSupportLog::WriteRegistrySections() {
    for (const TRegistrySection& section : kRegistrySections) {
        WriteLine("");
        WriteLine(section.Title);
        WriteLine(std::string(" ") + Win::RegRootName(section.Root) + "\\" + section.Key);
        // The try stands inside the loop, so a tree that fails ends only its own section; lines
        // already written stay and the next section follows.
        try {
            Win::TWinRegistry& registry = Win::Registry(section.Root);
            // Values first, then each subkey with its own contents one level deeper.
            std::function<void(const std::string&, int)> writeKey = [&](const std::string& key, int depth) {
                // The section's own values stand 8 spaces in and those of a direct subkey 16; a
                // subkey's name is written at the indent of its parent's values.
                std::string indent(static_cast<size_t>(8 * depth), ' ');
                for (const std::string& name : registry.GetValueNames(key)) {
                    Win::TRegValue value;
                    registry.ReadValue(key, name, value);
                    WriteLine(indent + name + "=" + ValueText(value));
                }
                for (const std::string& sub : registry.GetSubKeyNames(key)) {
                    WriteLine(indent + sub);
                    writeKey(key + "\\" + sub, depth + 1);
                }
            };
            // A key that does not exist leaves just the title and path in the report.
            if (registry.KeyExists(section.Key)) writeKey(section.Key, 1);
        } catch (const std::exception& e) {
            WriteLine("");
            WriteText(FormatExceptionMessage(e, TJubExceptionHandler::MessageBufferSize, true), " ", " ");
        }
    }
}

void WriteSupportLog(const std::vector<TMdoDriver*>& drivers) {
    TCltSupportLog log(Configuration->GetSupportLogName());
    log.WriteReport(drivers);
    // Closed before returning, so that the file is complete when SendProblemReport attaches it by
    // name.
    log.Close();
}

void SendProblemReport(const std::vector<TMdoDriver*>& drivers) {
    TCltHourglass hourglass;
    // Must come before the mail is made, or the attachment would be the report of an earlier run.
    WriteSupportLog(drivers);
    TCltOutlook::NewMessageWithAttachments(SupportProblemAddress, "Problem with Tavrin Organizer",
                                           {Configuration->GetSupportLogName(), Configuration->GetSyncLogName()});
}
