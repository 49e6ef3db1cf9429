#include "QoTempFiles.h"

#include "QoGlobal.h"

#include "RtlFiles.h"
#include "RtlText.h"
#include "WinFolders.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// What the file systems here hold in one name.
constexpr size_t kMaxNameBytes = 255;
// An extension longer than this is cut too, so that the name keeps some of its own.
constexpr size_t kMaxExtensionBytes = 64;

// name + suffix + "." + extension (no dot without an extension), within kMaxNameBytes.
std::string FittedName(const std::string& name, const std::string& suffix, const std::string& extension) {
    std::string dotted =
        extension.empty() ? std::string() : "." + Rtl::Utf8TruncateBytes(extension, kMaxExtensionBytes);
    return Rtl::Utf8TruncateBytes(name, kMaxNameBytes - suffix.size() - dotted.size()) + suffix + dotted;
}

}  // namespace

std::string SafeFilePart(const std::string& fileName) {
    size_t slash = fileName.find_last_of("/\\");
    std::string part = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    for (char& ch : part)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '_';
    size_t end = part.find_last_not_of(". \t");
    part.erase(end == std::string::npos ? 0 : end + 1);
    if (part.size() <= kMaxNameBytes) return part;
    size_t dot = part.rfind('.');
    if (dot == std::string::npos || dot == 0) return Rtl::Utf8TruncateBytes(part, kMaxNameBytes);
    return FittedName(part.substr(0, dot), "", part.substr(dot + 1));
}

std::string MakeTempFileName(const std::string& fileName, bool keepName) {
    std::string part = SafeFilePart(fileName);
    if (part.empty()) part = "Attach.tmp";
    size_t dot = part.rfind('.');
    std::string name = dot == std::string::npos ? part : part.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : part.substr(dot + 1);
    if (name.empty()) name = "Attach";
    if (extension.empty()) extension = "tmp";
    std::string folder = Rtl::IncludeTrailingPathDelimiter(Win::PrivateTempFolder());
    std::string result = folder + part;
    if (keepName) return result;
    for (int n = 1; Rtl::FileExists(result) && n < 1000000; ++n)
        result = folder + FittedName(name, "_" + Rtl::IntToStr(n), extension);
    return result;
}

int OpenFileForRead(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

TMdoFileToucher::TMdoFileToucher(TQoConfiguration* configuration) : FConfiguration(configuration) {}

TMdoFileToucher::~TMdoFileToucher() {
    for (const std::string& file : FFiles) Rtl::DeleteFile(file);
}

std::string TMdoFileToucher::CreateTempFile(const std::string& fileName) {
    std::string path = MakeTempFileName(fileName, true);
    try {
        // Exclusive create: an existing file (or a link planted in its place) is never written.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return path;
        ::close(fd);
        FFiles.push_back(path);
        TQoConfiguration* configuration = FConfiguration ? FConfiguration : Configuration;
        if (configuration) configuration->RegisterTempFile(path);
    } catch (...) {
        // Recording is best effort; the file is still deleted when the toucher goes.
    }
    return path;
}
