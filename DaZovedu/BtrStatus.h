#pragma once
// Message texts of the record manager's status numbers and the binding's own statuses.

#include <cstdint>
#include <string>

// The engine's status for a write that found no space.
constexpr int BtrStatusDiskFull = 18;

// The binding's own statuses.
constexpr int BtrStatusLockOutsideTransaction = 500;
constexpr int BtrStatusVariableLengthMismatch = 501;

// A fixed English text per status; "Message text not available" for numbers outside the list.
std::string BtrStatusText(int status);
