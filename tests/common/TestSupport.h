#pragma once
// Helpers shared by the test programs. Every test program runs with its XDG folders under a fresh
// private root, so no test reads or writes the user's own settings or logs.

#include <string>

namespace TestSupport {

// The private root of this test program's run.
const std::string& TestRoot();
// A new empty folder under the root (a unique name built from `hint`), with a trailing '/'.
std::string MakeTempDir(const std::string& hint);
// A file under tests/data.
std::string DataPath(const std::string& relative);
// The build's bin folder (programs and shared libraries).
std::string BinDir();

}  // namespace TestSupport
