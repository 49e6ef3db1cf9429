#pragma once
// Programs started for the user (openers, mail handlers): started with an argument vector, never
// through a shell, and reaped by a thread of their own, as some run until the user closes them.

#include <functional>
#include <string>
#include <vector>

namespace Win {

// Starts arguments[0] with the arguments, in the folder when one is given; `ended` (may be empty)
// gets the program's wait status when it ends. False when it could not be started.
bool SpawnProgram(const std::vector<std::string>& arguments, const std::string& folder,
                  std::function<void(int status)> ended);

// Why a program ended as its wait status says: "ended with exit code 3 (no program for this kind of
// file was found)", "was stopped by signal 9"; the freedesktop opener's codes are named.
std::string ProgramEndReason(int status);

// Whether the wait status is a clean exit.
bool EndedCleanly(int status);

}  // namespace Win
