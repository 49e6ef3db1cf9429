/*
 * Holds message templates as compile-time constants; "%0:s" and "%1:s" are positional
 * placeholders, filled by the first and second argument of the formatting call.
 */
#pragma once
// Texts of the maker's library.

namespace JubResourceString {

inline constexpr const char* SException = "Exception";
inline constexpr const char* SCannotRenameFile = "Cannot rename file from \"%0:s\" to \"%1:s\".";
inline constexpr const char* SSoftwareError = "Software error.";
inline constexpr const char* SSoftwareErrorPrefix = "Software error - ";
inline constexpr const char* SInvalidTimestamp = "Invalid timestamp: %0:s.";

}  // namespace JubResourceString
