/*
 * Works out the program's folders from environment variables, which are read again on each call,
 * and creates the program's own subfolders with mode 0700. The paths end in "/", so callers append
 * names directly. A folder that cannot be created raises EInOutError.
 */
#include "WinFolders.h"

#include "RtlException.h"
#include "RtlFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace Win {

const char* const ProductFolderName = "Tavrin Organizer";

namespace {

std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/tmp";
}

std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // A relative value counts as unset, so the result does not depend on the current directory.
    std::string folder = value && *value == '/' ? std::string(value) : Home() + "/" + fallback;
    return Rtl::IncludeTrailingPathDelimiter(folder);
}

std::string Ensure(const std::string& folder, unsigned mode) {
    if (!Rtl::ForceDirectories(folder, mode)) throw Rtl::EInOutError("Cannot create folder \"" + folder + "\".");
    return folder;
}

}  // namespace

std::string ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string AppDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string StateFolder() {
    return Ensure(XdgFolder("XDG_STATE_HOME", ".local/state") + ProductFolderName + "/", 0700);
}

std::string LockFolder() { return Ensure(StateFolder() + "Locks/", 0700); }

std::string PrivateTempFolder() {
    std::string folder = XdgFolder("XDG_CACHE_HOME", ".cache") + ProductFolderName + "/Temp/";
    Ensure(folder, 0700);
    struct stat st {};
    std::string path = Rtl::ExcludeTrailingPathDelimiter(folder);
    // lstat and the path without its trailing "/" belong together: with the slash, a symbolic link
    // would be followed and pass as a folder.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw Rtl::EInOutError("The temporary folder \"" + folder + "\" is not a private folder.");
    // The folder may have existed with wider rights; 077 selects the group and other bits.
    if ((st.st_mode & 077) != 0) ::chmod(path.c_str(), 0700);
    return folder;
}

std::string RuntimeFolder() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (!value || *value != '/') return PrivateTempFolder();
    return Ensure(Rtl::IncludeTrailingPathDelimiter(value) + ProductFolderName + "/", 0700);
}

std::string ProgramDataFolder() {
    const char* value = std::getenv("PEL_DATA_DIR");
    if (value && *value) return Rtl::IncludeTrailingPathDelimiter(value);
    return Rtl::ExtractFilePath(Rtl::ProgramFileName());
}

}  // namespace Win
