/*
 * Judges an attachment by its name, its media type and its first bytes. IsAlertAttachment joins
 * the rules: the extension is tested first, and only when it raises no alert is the head of the
 * data read and given to IsRunnableData. A name that is already on the alert list therefore costs
 * no reading.
 */
#include "MdoAttachRules.h"

#include "MdoStreamCopy.h"

#include "MdoDriver.h"
#include "QoConfiguration.h"
#include "QoTempFiles.h"
#include "QoUtils.h"

#include "RtlText.h"

namespace {

// Enough of the data for every signature the desktop looks at, and for a few comment lines before
// a desktop entry's group header.
constexpr uint64_t kHeadBytes = 4096;

bool IsDesktopEntry(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    // Blank lines and comments may come before the first group.
    for (;;) {
        size_t start = head.find_first_not_of(" \t\r\n");
        // Nothing but blanks is left, so no group header was seen in the bytes at hand.
        if (start == std::string_view::npos) return false;
        head.remove_prefix(start);
        if (head.front() != '#') break;
        size_t end = head.find('\n');
        if (end == std::string_view::npos) return false;
        // In "# x\n[Desktop Entry]" the line end is at 3, so 4 bytes go and the next round starts
        // at the bracket.
        head.remove_prefix(end + 1);
    }
    return head.starts_with("[Desktop Entry]") || head.starts_with("[KDE Desktop Entry]");
}

}  // namespace

std::string AttachmentCaption(const TMdoAttach& attach) {
    std::string size = attach.Size < 1024 ? Rtl::IntToStr(attach.Size) + " B"
                                          : FormatSize(static_cast<int32_t>(static_cast<uint32_t>(attach.Size)));
    return attach.Name + ",  " + size;
}

std::string AttachmentExtension(const std::string& fileName) {
    std::string part = SafeFilePart(fileName);
    size_t dot = part.rfind('.');
    // Only the last dot counts: "a.tar.gz" gives "gz".
    return dot == std::string::npos ? std::string() : part.substr(dot + 1);
}

bool IsAttachedOutlookMessage(const TMdoAttach& attach) {
    return Rtl::StartsText("message", attach.MediaType) && Rtl::StartsText("x-mapi", attach.MediaSubtype);
}

bool IsAlertExtension(TQoConfiguration& configuration, const std::string& extension) {
    Rtl::TStringList alerts;
    configuration.GetAlertExtensions(alerts);
    // Empty entries are skipped because every extension begins with an empty text. Since entries
    // are prefixes, "htm" also catches "html".
    for (const std::string& alert : alerts)
        if (!alert.empty() && Rtl::StartsText(alert, extension)) return true;
    return false;
}

bool IsRunnableData(std::string_view head) {
    return head.starts_with("#!") ||
           head.starts_with(
               "\x7F"
               "ELF") ||
           head.starts_with("MZ") || IsDesktopEntry(head);
}

bool IsAlertAttachment(TQoConfiguration& configuration, TMdoAttach& attach) {
    if (IsAlertExtension(configuration, AttachmentExtension(attach.Filename))) return true;
    Mapi::IStream* stream = attach.GetStream();
    std::string head;
    // Data that cannot be read cannot be opened either; the name alone decides then.
    if (stream)
        CopyStreamTo(
            *stream,
            [&head](const char* data, size_t size) {
                head.append(data, size);
                return true;
            },
            kHeadBytes);
    // Without a stream head stays empty, matches no signature and gives false.
    return IsRunnableData(head);
}
