#pragma once
// File types, their icons and their default programs through the freedesktop shared MIME database,
// icon theme and default-application lists; the application-data folder; opening a document with
// its default program.

#include <QColor>
#include <QPixmap>

#include <string>

// The user's application-data folder (created when it does not exist yet), with a trailing '/'.
std::string GetAppDataFolder();
// The description of the file type of an extension (without the dot); "" when it is not known.
std::string GetFileTypeName(const std::string& extension);
// Opens the file with its default program, the private temporary folder as working directory.
// The program is started with an argument vector, never through a shell; false when it could not
// be started. An opener that ends with an error (no program for the file, the program failed) is
// reported in a message box.
bool OpenInTempFolder(const std::string& fileName, QWidget* window = nullptr);
// The message box's text for an opener of the file that ended with this wait status.
std::string OpenerFailureText(const std::string& opener, const std::string& fileName, int status);
// Starts the program with the one argument, in the folder; an argument vector, never a shell. false
// when it could not be started.
bool RunProgramInFolder(const std::string& program, const std::string& argument, const std::string& folder);
// The program that opens documents (a test points it elsewhere).
extern std::string OpenDocumentProgram;  // "xdg-open"

// A command beginning with "%SystemRoot%\" (any case) has that prefix replaced by the system root.
std::string ExpandSystemRoot(const std::string& command);
// The system root this platform puts in its place, with its trailing separator.
extern const char* const SystemRootFolder;  // "/"

// Icon sizes of GetFileIcon.
inline constexpr int shgfiLargeIcon = 0;
inline constexpr int shgfiSmallIcon = 1;
// The bitmap filled with colour and the icon of the file's type drawn at its top left. The type
// comes from the file when it exists, else from its name's extension alone.
void GetFileIcon(const std::string& fileName, QPixmap& bitmap, int flags, const QColor& colour);
void GetLargeFileIcon(const std::string& fileName, QPixmap& bitmap, const QColor& colour);
void GetSmallFileIcon(const std::string& fileName, QPixmap& bitmap, const QColor& colour);

// The program registered to open files like this one; the file itself for "exe"; "" when none.
std::string GetAssociatedProgram(const std::string& fileName);
// The program path of a command line: placeholder gone, trimmed, system root expanded, quotes
// removed, switches (a blank followed by "/" or "-") cut off.
std::string CleanAssociatedCommand(const std::string& command);
std::string StripQuotes(const std::string& text);
// Without a last word that is the file placeholder ("%1" or a desktop-entry field code, quoted or not).
std::string StripArgPlaceholder(const std::string& command);
