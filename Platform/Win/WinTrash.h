#pragma once
// The recycle bin: the freedesktop trash of the user. A file goes to the home trash
// ($XDG_DATA_HOME/Trash) when it lies on the same file system, else to the trash folder at the top
// of its own file system ($topdir/.Trash-$uid), so that a move is always a rename and never a copy.

#include <string>

namespace Win {

// Moves the file to the trash, recording originalPath (absolute) as where it came from; false with
// the reason in error when it could not be moved. The file is never deleted.
bool MoveToTrash(const std::string& path, const std::string& originalPath, std::string& error);

// The home trash folder, with a trailing '/'.
std::string HomeTrashFolder();

}  // namespace Win
