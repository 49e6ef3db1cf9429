#pragma once
// The folders the program writes to and reads from. Each follows its XDG variable, so tests point
// them elsewhere; the program's own subfolders are created on first use.

#include <string>

namespace Win {

// Product folder name under the XDG folders.
extern const char* const ProductFolderName;  // "Tavrin Organizer"

// $XDG_CONFIG_HOME (default ~/.config), with a trailing '/'.
std::string ConfigHome();
// $XDG_DATA_HOME (default ~/.local/share): the user's application-data folder.
std::string AppDataFolder();
// $XDG_STATE_HOME/Tavrin Organizer/: traces and the error log without a catalog.
std::string StateFolder();
// Lock files of the named mutexes.
std::string LockFolder();
// Private temporary folder of the user (mode 0700, ours, not a link).
std::string PrivateTempFolder();
// Sockets and other files of the running program: $XDG_RUNTIME_DIR/Tavrin Organizer/ when set,
// else the private temporary folder.
std::string RuntimeFolder();
// Read-only program data: $PEL_DATA_DIR when set, else the folder of the executable.
std::string ProgramDataFolder();

}  // namespace Win
