/*
 * Holds the message texts as constants that any source file can include without a second
 * definition. Texts with placeholders such as %0:s go through Rtl::Format, where the number is the
 * argument's position, so a changed text must keep its numbers and types in step with the caller's
 * argument list. The others are used as they stand.
 */
#pragma once
// Program-wide texts of the catalog and the client.

namespace QoResourceString {

inline constexpr const char* SAttachNotFound = "The requested attachment was not found.";
inline constexpr const char* SContentNotFound = "The requested message content was not found.";
inline constexpr const char* SDetailNotFound = "The message detail record was not found.";
inline constexpr const char* SDuplicateFolderName =
    "The folder name already exists. Each folder name must be different.";
inline constexpr const char* SFolderHasContents = "The folder contains messages - it cannot be deleted.";
inline constexpr const char* SFolderHasSubfolders = "The folder contains subfolders - it cannot be deleted.";
inline constexpr const char* SFolderNotFound = "The requested folder was not found.";
inline constexpr const char* SFolderRecursiveMove = "A folder cannot be moved to one of its subfolders.";
inline constexpr const char* SInvalidSession = "The current session is no longer valid.";
// EQoErrorRecordHasBeenChanged supplies the record's name as argument 0.
inline constexpr const char* SRecordHasBeenChanged =
    "Could not update %0:s. The record has been changed by another user.\r\n\r\nThe most recent version is the "
    "record is now displayed. Please make your changes again.";
inline constexpr const char* SShortcutNotFound = "The requested shortcut was not found.";
inline constexpr const char* SSummaryNotFound = "The message summary record was not found.";

inline constexpr const char* SBitmapOverflow = "Bitmap overflow.";
inline constexpr const char* SContentCrcMismatch = "CRC mismatch when glueing contents to message.";
inline constexpr const char* SAddressListCorrupted = "Address list is corrupted and cannot be decoded.";
inline constexpr const char* SVariableDataMissing = "Cannot update \"%0:s\" - variable data missing.";
inline constexpr const char* SInvalidKeyId = "Invalid key id \"%0:d\" specified for table \"%1:s\".";
inline constexpr const char* SNoActiveCatalog = "No catalog is active.";

// CheckEid passes the identifier's kind as a number, hence the d placeholder.
inline constexpr const char* SInvalidEidType = "EID type \"%0:d\" is invalid for the current transaction context.";
// CheckEid passes the identifier's own catalog as argument 0 and the catalog it was checked
// against as argument 1; swapping them would mislead the reader.
inline constexpr const char* SIncorrectCatalog =
    "Transaction has been routed to the incorrect Catalog.\r\n\r\nTransaction catalog %0:s\r\nActual catalog %1:s";
inline constexpr const char* SInvalidNameFormat = "Invalid name format string \"%0:s\".";
// The blank at the end of this text and the next two is needed, because FormatRelativeDate appends
// the time or weekday directly.
inline constexpr const char* SToday = "Today ";
inline constexpr const char* SYesterday = "Yesterday ";
inline constexpr const char* SLast = "Last ";

}  // namespace QoResourceString
