/*
 * Puts an item on screen by handing it to a desktop program. A new item is turned into
 * command-line arguments for the mail composer, with its attachments written out as temporary
 * files; an existing one is turned into a MIME message, saved as an .eml file and given to the
 * file opener. Both paths end in StartProgram, which reports a failed start or a bad exit in a
 * message box. The only changing state shared between calls is the counter that numbers the
 * temporary files.
 */
#include "OutlookPresenter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "RtlFiles.h"
#include "RtlText.h"
#include "WinFolders.h"
#include "WinNotifier.h"
#include "WinProcess.h"

namespace Outlook {

namespace {

// Each three bytes become four digits, with '=' filling up a short last group: the single byte
// 0x4D gives v = 0x4D0000, digits 19 and 16, and so "TQ==".
std::string Base64(const std::string& data) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t line = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<uint8_t>(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= static_cast<uint8_t>(data[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < data.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? digits[v & 63] : '=';
        // 19 groups of four digits make 76 characters, the longest line MIME allows for base64.
        if (++line == 19) {
            out += "\r\n";
            line = 0;
        }
    }
    // The closing line break lets a boundary follow directly on a line of its own; empty data
    // gives just this break.
    return out + "\r\n";
}

// Header text as an encoded word when it is not plain ASCII; line breaks never reach a header.
std::string HeaderText(const std::string& text) {
    std::string clean;
    for (char c : text) clean += (c == '\r' || c == '\n') ? ' ' : c;
    // One byte outside ASCII is enough to encode the whole text. Without the cast, a signed char
    // such as 0xC3 would compare as -61 and pass for ASCII. Trim takes off the line break that
    // Base64 ends with.
    for (char c : clean)
        if (static_cast<unsigned char>(c) >= 0x80) return "=?utf-8?b?" + Rtl::Trim(Base64(clean)) + "?=";
    return clean;
}

// Starts the program; when it cannot start or ends with an error, the user is told what could not be
// done ("No program could open the message: xdg-open ended with exit code 3 (...).").
void StartProgram(const std::vector<std::string>& arguments, const std::string& failed, const std::string& caption) {
    const std::string program = Rtl::ExtractFileName(arguments[0]);
    // Captures copies, because the callback below may run when the program ends, after
    // StartProgram has returned.
    auto tell = [failed, caption, program](const std::string& why) {
        Win::MessageBox(failed + ": " + program + " " + why + ".", caption, Win::MB_OK | Win::MB_ICONERROR);
    };
    const bool started = Win::SpawnProgram(arguments, "", [tell](int status) {
        if (!Win::EndedCleanly(status)) tell(Win::ProgramEndReason(status));
    });
    if (!started) tell("could not be started");
}

// A new file of the private temporary folder, made with exclusive create.
std::string WriteNewTempFile(const std::string& stem, const std::string& extension, const std::string& contents) {
    // The process id keeps names of different processes apart and the atomic counter those of
    // threads within one, as in "item-4211-1.eml".
    static std::atomic<int> counter{0};
    std::string folder = Rtl::IncludeTrailingPathDelimiter(Win::PrivateTempFolder());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string path = folder + stem + "-" + Rtl::IntToStr(getpid()) + "-" + Rtl::IntToStr(++counter) + extension;
        // O_EXCL refuses a name that already exists, links included, so the next attempt takes a
        // new number. Mode 0600 keeps the contents to the user, and O_CLOEXEC keeps the descriptor
        // out of programs started meanwhile.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        // A short write counts as a failure: the partial file is removed and the caller gets an
        // empty path, with no further attempt.
        bool written = ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
        ::close(fd);
        if (written) return path;
        Rtl::DeleteFile(path);
        return "";
    }
    return "";
}

}  // namespace

TOutlookPresenter::~TOutlookPresenter() = default;

std::string ItemToMime(const TItemView& item) {
    // A fixed boundary is enough because every part is base64, which has no underscore, so no
    // content can contain it.
    const std::string boundary = "=_item_boundary_0";
    std::string mime;
    if (!item.SenderAddress.empty())
        mime += "From: " + HeaderText(item.SenderName) + " <" + HeaderText(item.SenderAddress) + ">\r\n";
    std::string to = item.To;
    for (const std::string& recipient : item.Recipients) to += (to.empty() ? "" : "; ") + recipient;
    if (!to.empty()) mime += "To: " + HeaderText(to) + "\r\n";
    if (!item.Cc.empty()) mime += "Cc: " + HeaderText(item.Cc) + "\r\n";
    mime += "Subject: " + HeaderText(item.Subject) + "\r\nMIME-Version: 1.0\r\n";
    mime += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    auto part = [&](const std::string& type, const std::string& extra, const std::string& data) {
        mime += "--" + boundary + "\r\nContent-Type: " + type + "\r\n" + extra +
                "Content-Transfer-Encoding: base64\r\n\r\n" + Base64(data);
    };
    // Exactly one text part is written: HTML wins over the plain body, and an item with neither
    // gets an empty plain part.
    if (!item.Html.empty()) part("text/html; charset=utf-8", "", item.Html);
    else part("text/plain; charset=utf-8", "", item.Body);
    for (const TItemAttachment& attachment : item.Attachments)
        part("application/octet-stream",
             "Content-Disposition: attachment; filename=\"" + HeaderText(attachment.Name) + "\"\r\n", attachment.Data);
    mime += "--" + boundary + "--\r\n";
    return mime;
}

void TSystemPresenter::ShowExplorer(const std::string&) {}
void TSystemPresenter::CloseExplorer(const std::string&) {}
void TSystemPresenter::CloseItem(const TItemView&) {}
void TSystemPresenter::ExecuteCommand(int) {}

void TSystemPresenter::ShowItem(const TItemView& item) {
    if (item.IsNew) Compose(item);
    else OpenSavedCopy(item);
}

void TSystemPresenter::PrintItem(const TItemView& item) { OpenSavedCopy(item); }

void TSystemPresenter::OpenSavedCopy(const TItemView& item) {
    std::string path = WriteNewTempFile("item", ".eml", ItemToMime(item));
    // The file stays after the start, since the program may read it only later.
    if (!path.empty()) StartProgram({FileOpener, path}, "No program could open the message", Caption);
}

void TSystemPresenter::Compose(const TItemView& item) {
    std::vector<std::string> arguments = {MailComposer, "--utf8", "--subject", item.Subject};
    if (!item.Body.empty()) arguments.insert(arguments.end(), {"--body", item.Body});
    for (const TItemAttachment& attachment : item.Attachments) {
        std::string extension = Rtl::ExtractFileExt(attachment.Name);
        // The extension comes from the item, so it is checked as part of a whole file name,
        // "a.pdf" for ".pdf". If it fails, the attachment still goes along, under a generated name
        // without an extension.
        if (!Rtl::IsSafeFileName("a" + extension)) extension.clear();
        std::string path = WriteNewTempFile("attachment", extension, attachment.Data);
        if (!path.empty()) arguments.insert(arguments.end(), {"--attach", path});
    }
    // A recipient that looks like an option is not passed on.
    for (const std::string& recipient : item.Recipients)
        if (!recipient.empty() && recipient[0] != '-') arguments.push_back(recipient);
    StartProgram(arguments, "No program could make the new message", Caption);
}

}  // namespace Outlook
