/*
 * Fixed English texts as compile-time constants that are shared by each source file including
 * them.
 */
#pragma once
// Texts of the header grammar and the attachment form.

namespace MimeResourceString {

inline constexpr const char* SUnhandledEndOfMessage = "Exception: Unhandled End Of Message Found.";
inline constexpr const char* SDefaultSaveFolder = "c:\\";
// Ends in a blank so that a name can follow directly.
inline constexpr const char* SChooseProgram = "Choose program to open ";
// Pairs of label and pattern list, split by '|'; ';' separates the patterns within one list.
inline constexpr const char* SProgramFilter =
    "Executable files (*.exe,*.com,*.bat)|*.exe;*.com;*.bat|All files (*.*)|*.*";
inline constexpr const char* SFileReadOnly =
    "The file exists and is marked Read-Only. Save the file with another file name or to another location.";
inline constexpr const char* SFileExists = " already exists. Do you want to replace it?";
inline constexpr const char* SOpenError = "EFOpenError: Error Opening File.";

}  // namespace MimeResourceString
