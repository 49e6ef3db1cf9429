/*
 * Answers questions about files from the desktop's MIME data and starts programs for them.
 * GetAssociatedProgram goes from file name to MIME type, from there through the lists of defaults
 * to a desktop file, and reduces its Exec line to a bare program. File icons and type names start
 * from the same MIME database. Opening a document runs OpenDocumentProgram and reports a failed
 * end in a message box.
 */
#include "JubRegAssoc.h"

#include "JubGlobal.h"
#include "RtlFiles.h"
#include "RtlText.h"
#include "WinFolders.h"
#include "WinNotifier.h"
#include "WinProcess.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

#include <cstdlib>
#include <vector>

std::string OpenDocumentProgram = "xdg-open";
const char* const SystemRootFolder = "/";

namespace {

// An unset or empty variable gives way to the fallback. Empty pieces are dropped and the others
// end in a delimiter: "/a::/b" gives "/a/" and "/b/".
std::vector<std::string> SplitPaths(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::string text = value && *value ? value : fallback;
    std::vector<std::string> result;
    size_t start = 0;
    while (start <= text.size()) {
        size_t colon = text.find(':', start);
        std::string piece = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!piece.empty()) result.push_back(Rtl::IncludeTrailingPathDelimiter(piece));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return result;
}

// The value of key in [group] of a desktop-entry style file; "" when missing.
std::string IniValue(const std::string& path, const std::string& group, const std::string& key) {
    if (!Rtl::FileExists(path)) return "";
    Rtl::TStringList lines;
    try {
        lines = Rtl::ReadFileLines(path);
    } catch (const std::exception&) {
        return "";
    }
    bool inGroup = false;
    for (const std::string& raw : lines) {
        std::string line = Rtl::Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // The header has to match whole, so [Desktop Entry] is not mixed up with groups such
            // as [Desktop Action new]; keys of other groups are passed over.
            inGroup = line == "[" + group + "]";
            continue;
        }
        // The first equals sign parts key and value, so "Exec=app --mode=x" yields "app --mode=x".
        // The first matching line wins.
        size_t eq = line.find('=');
        if (inGroup && eq != std::string::npos && Rtl::Trim(line.substr(0, eq)) == key)
            return Rtl::Trim(line.substr(eq + 1));
    }
    return "";
}

// The user's own folder comes first, so a desktop file there goes before one of the same name in
// the shared folders.
std::vector<std::string> ApplicationFolders() {
    std::vector<std::string> folders = {Rtl::IncludeTrailingPathDelimiter(Win::AppDataFolder()) + "applications/"};
    for (const std::string& dir : SplitPaths("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/"))
        folders.push_back(dir + "applications/");
    return folders;
}

// The desktop file of an application id, "" when none is installed.
std::string DesktopFile(const std::string& id) {
    // The id comes from a list file and becomes part of a path, hence the check before it is
    // joined to a folder.
    if (!Rtl::IsSafeFileName(id)) return "";
    for (const std::string& folder : ApplicationFolders())
        if (Rtl::FileExists(folder + id)) return folder + id;
    return "";
}

// The default application of a MIME type: the lists of defaults first, then the installed cache.
std::string DefaultApplication(const std::string& mimeType) {
    // The order sets the priority: user configuration, shared configuration, then the application
    // folders.
    std::vector<std::string> lists = {Rtl::IncludeTrailingPathDelimiter(Win::ConfigHome()) + "mimeapps.list"};
    for (const std::string& dir : SplitPaths("XDG_CONFIG_DIRS", "/etc/xdg/")) lists.push_back(dir + "mimeapps.list");
    for (const std::string& folder : ApplicationFolders()) lists.push_back(folder + "mimeapps.list");
    auto firstInstalled = [](const std::string& ids) {
        size_t start = 0;
        while (start < ids.size()) {
            // An entry such as "a.desktop;b.desktop;" is tried from the left, and ids without an
            // installed file are skipped.
            size_t semi = ids.find(';', start);
            std::string id = Rtl::Trim(ids.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
            std::string file = DesktopFile(id);
            if (!file.empty()) return file;
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
        return std::string();
    };
    for (const std::string& list : lists) {
        std::string file = firstInstalled(IniValue(list, "Default Applications", mimeType));
        if (!file.empty()) return file;
    }
    for (const std::string& folder : ApplicationFolders()) {
        std::string file = firstInstalled(IniValue(folder + "mimeinfo.cache", "MIME Cache", mimeType));
        if (!file.empty()) return file;
    }
    return "";
}

bool IsPlaceholder(const std::string& word) {
    static const char* const codes[] = {"%1", "%f", "%F", "%u", "%U"};
    for (const char* code : codes)
        if (word == code) return true;
    return false;
}

// An existing file may be judged by its content too; a name without a file leaves just the
// extension to go by.
QMimeType MimeTypeOf(const std::string& fileName) {
    QMimeDatabase database;
    QString name = QString::fromStdString(fileName);
    return Rtl::FileExists(fileName) ? database.mimeTypeForFile(name)
                                     : database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

}  // namespace

// The folder is created when needed and answered with its trailing delimiter, so a file name can
// be appended directly.
std::string GetAppDataFolder() {
    std::string folder = Rtl::IncludeTrailingPathDelimiter(Win::AppDataFolder());
    Rtl::ForceDirectories(folder);
    return folder;
}

// The extension is given without its dot, as it is put behind "file.". An unknown type answers ""
// rather than the general name for binary data.
std::string GetFileTypeName(const std::string& extension) {
    if (extension.empty()) return "";
    QMimeType type =
        QMimeDatabase().mimeTypeForFile("file." + QString::fromStdString(extension), QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.comment().toStdString() : "";
}

std::string OpenerFailureText(const std::string& opener, const std::string& fileName, int status) {
    // A link is named whole: its last path step is often empty ("http://host/dir/").
    const bool link = fileName.find("://") != std::string::npos || Rtl::StartsText("mailto:", fileName);
    const std::string name = link ? fileName : Rtl::ExtractFileName(fileName);
    return "\"" + name + "\" could not be opened: " + Rtl::ExtractFileName(opener) + " " +
           Win::ProgramEndReason(status) + ".";
}

bool OpenInTempFolder(const std::string& fileName, QWidget*) {
    // Copied into the callback, so a failure names the program that was started even if
    // OpenDocumentProgram changes meanwhile.
    const std::string opener = OpenDocumentProgram;
    return Win::SpawnProgram({opener, fileName}, Rtl::ExcludeTrailingPathDelimiter(Win::PrivateTempFolder()),
                             [opener, fileName](int status) {
                                 if (Win::EndedCleanly(status)) return;
                                 Win::MessageBox(OpenerFailureText(opener, fileName, status), ApplicationTitle(),
                                                 Win::MB_OK | Win::MB_ICONERROR);
                             });
}

// No callback is passed, so the way the program ends is not reported.
bool RunProgramInFolder(const std::string& program, const std::string& argument, const std::string& folder) {
    return Win::SpawnProgram({program, argument}, folder, nullptr);
}

std::string ExpandSystemRoot(const std::string& command) {
    // "%SystemRoot%\app" becomes "/app"; without that prefix the command comes back unchanged.
    static const std::string prefix = std::string("%") + "SystemRoot%\\";
    if (command.size() >= prefix.size() && Rtl::SameText(command.substr(0, prefix.size()), prefix))
        return SystemRootFolder + command.substr(prefix.size());
    return command;
}

void GetFileIcon(const std::string& fileName, QPixmap& bitmap, int flags, const QColor& colour) {
    int size = flags == shgfiSmallIcon ? 16 : 32;
    QMimeType type = MimeTypeOf(fileName);
    // The type's own theme icon is tried first, then its general one, then the style's plain file
    // icon.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    bitmap = QPixmap(size, size);
    // The colour shows through the icon's transparent parts.
    bitmap.fill(colour);
    QPainter painter(&bitmap);
    painter.drawPixmap(0, 0, icon.pixmap(size, size));
}

void GetLargeFileIcon(const std::string& fileName, QPixmap& bitmap, const QColor& colour) {
    GetFileIcon(fileName, bitmap, shgfiLargeIcon, colour);
}

void GetSmallFileIcon(const std::string& fileName, QPixmap& bitmap, const QColor& colour) {
    GetFileIcon(fileName, bitmap, shgfiSmallIcon, colour);
}

std::string StripQuotes(const std::string& text) {
    // The length check keeps a single quote mark, which is both front and back, from being cut as
    // a pair.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

std::string StripArgPlaceholder(const std::string& command) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < command.size()) {
        size_t blank = command.find(' ', start);
        std::string word = command.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        if (!word.empty()) words.push_back(word);
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    // The last word alone is tested, quoted or not: app -n "%1" becomes "app -n " with a trailing
    // blank. A command without a placeholder there is answered untouched, its runs of blanks
    // included.
    if (words.empty() || !IsPlaceholder(StripQuotes(words.back()))) return command;
    std::string result;
    for (size_t i = 0; i + 1 < words.size(); ++i) result += words[i] + " ";
    return result;
}

std::string CleanAssociatedCommand(const std::string& command) {
    // With "/opt/my app/run" --new %U the placeholder goes first, then the quotes, and the cut at
    // " -" leaves /opt/my app/run.
    std::string result = ExpandSystemRoot(Rtl::Trim(StripArgPlaceholder(command)));
    std::erase(result, '"');
    // Switches start at a blank; a slash or hyphen inside a path stays.
    for (const char* switchStart : {" /", " -"}) {
        size_t at = result.find(switchStart);
        if (at != std::string::npos) result.erase(at);
    }
    return Rtl::Trim(result);
}

std::string GetAssociatedProgram(const std::string& fileName) {
    std::string extension = Rtl::ExtractFileExt(fileName);
    // An .exe stands for itself and needs no association.
    if (Rtl::SameText(extension, ".exe")) return fileName;
    QMimeType type = MimeTypeOf(fileName);
    // The database's default type stands for an unrecognised file, so no program is looked up.
    if (!type.isValid() || type.isDefault()) return "";
    std::string desktop = DefaultApplication(type.name().toStdString());
    if (desktop.empty()) return "";
    return CleanAssociatedCommand(IniValue(desktop, "Desktop Entry", "Exec"));
}
