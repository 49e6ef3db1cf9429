#include "MapiMimeImport.h"

#include <gmime/gmime.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "MapiHeaderText.h"
#include "MapiStoreFile.h"
#include "MapiTags.h"
#include "RtlDateTime.h"
#include "RtlMailDate.h"
#include "RtlText.h"

namespace Mapi {

namespace {

void InitGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Frees what GMime hands out.
template <class T>
struct TGObject {
    T* Ptr = nullptr;
    explicit TGObject(T* p = nullptr) : Ptr(p) {}
    ~TGObject() {
        if (Ptr) g_object_unref(Ptr);
    }
    TGObject(const TGObject&) = delete;
    TGObject& operator=(const TGObject&) = delete;
};

std::string Take(char* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string Text(const char* text) { return text ? text : ""; }

// Text that GMime decoded, which is meant to be UTF-8 but is not always.
std::string Utf8Text(const char* text) { return CharsetToUtf8(Text(text), "utf-8"); }

// Message stores hand transport headers out with CRLF line ends, whatever the file had.
std::string WithCrLfLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            out += "\r\n";
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += ch;
        }
    }
    return out;
}

// The message's Date as UTC fields; the zero time when it has none that GMime reads.
Rtl::SYSTEMTIME DateOf(GMimeMessage* message) {
    Rtl::SYSTEMTIME time{};
    GDateTime* date = g_mime_message_get_date(message);
    if (!date) return time;
    GDateTime* utc = g_date_time_to_utc(date);
    if (!utc) return time;
    time.wYear = static_cast<uint16_t>(g_date_time_get_year(utc));
    time.wMonth = static_cast<uint16_t>(g_date_time_get_month(utc));
    time.wDay = static_cast<uint16_t>(g_date_time_get_day_of_month(utc));
    time.wHour = static_cast<uint16_t>(g_date_time_get_hour(utc));
    time.wMinute = static_cast<uint16_t>(g_date_time_get_minute(utc));
    time.wSecond = static_cast<uint16_t>(g_date_time_get_second(utc));
    g_date_time_unref(utc);
    return time;
}

// The first mailbox of a list: (name, address).
std::pair<std::string, std::string> FirstMailbox(InternetAddressList* list) {
    if (!list) return {};
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            return {Utf8Text(internet_address_get_name(address)),
                    Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))};
    }
    return {};
}

void AddRecipients(InternetAddressList* list, ULONG type, std::vector<TMapiRecipientDesc>& out) {
    if (!list) return;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            AddRecipients(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), type, out);
            continue;
        }
        TMapiRecipientDesc recipient;
        recipient.Type = type;
        recipient.Name = Utf8Text(internet_address_get_name(address));
        recipient.Address = Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
        out.push_back(std::move(recipient));
    }
}

std::string PartData(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    TGObject<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.Ptr);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.Ptr));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// The text of a part as UTF-8, read in its declared charset.
std::string TextOfPart(GMimePart* part) {
    return CharsetToUtf8(PartData(part), Text(g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset")));
}

// The decoded text of a header field, every encoded word of it.
std::string HeaderText(GMimeHeaderList* headers, const char* name) {
    GMimeHeader* header = g_mime_header_list_get_header(headers, name);
    if (!header) return {};
    return Rtl::Trim(DecodeHeaderText(Text(g_mime_header_get_raw_value(header))));
}

bool FillDesc(GMimeMessage* message, const TMailImportOptions& options, TMapiMessageDesc& desc, int depth);

void WalkParts(GMimeObject* object, const TMailImportOptions& options, TMapiMessageDesc& desc, bool related,
               int depth) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        GMimeContentType* type = g_mime_object_get_content_type(object);
        bool isRelated = type && g_mime_content_type_is_type(type, "multipart", "related");
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            WalkParts(g_mime_multipart_get_part(multipart, i), options, desc, related || isRelated, depth);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!inner || depth > 8) return;
        auto embedded = std::make_shared<TMapiMessageDesc>();
        if (!FillDesc(inner, options, *embedded, depth + 1)) return;
        TMapiAttachmentDesc attachment;
        attachment.MimeTag = "message/rfc822";
        attachment.Embedded = std::move(embedded);
        desc.Attachments.push_back(std::move(attachment));
        return;
    }
    if (!GMIME_IS_PART(object)) return;
    GMimePart* part = GMIME_PART(object);
    GMimeContentType* type = g_mime_object_get_content_type(object);
    bool attachmentDisposition = g_mime_part_is_attachment(part);
    if (GMIME_IS_TEXT_PART(object) && !attachmentDisposition && type) {
        if (g_mime_content_type_is_type(type, "text", "plain") && desc.Body.empty()) {
            desc.Body = TextOfPart(part);
            return;
        }
        if (g_mime_content_type_is_type(type, "text", "html") && desc.Html.empty()) {
            desc.Html = TextOfPart(part);
            return;
        }
    }
    TMapiAttachmentDesc attachment;
    attachment.FileName = Utf8Text(g_mime_part_get_filename(part));
    attachment.MimeTag = type ? Take(g_mime_content_type_get_mime_type(type)) : "application/octet-stream";
    attachment.ContentId = Text(g_mime_object_get_content_id(object));
    attachment.ContentLocation = Text(g_mime_part_get_content_location(part));
    attachment.Inline = related && !attachment.ContentId.empty();
    attachment.Data = PartData(part);
    desc.Attachments.push_back(std::move(attachment));
}

bool FillDesc(GMimeMessage* message, const TMailImportOptions& options, TMapiMessageDesc& desc, int depth) {
    GMimeObject* top = GMIME_OBJECT(message);
    GMimeHeaderList* headers = g_mime_object_get_header_list(top);
    if (!headers || g_mime_header_list_get_count(headers) == 0) return false;
    const char* wanted[] = {"From", "To", "Subject", "Date", "Message-Id", "Received", "Cc"};
    if (std::none_of(std::begin(wanted), std::end(wanted),
                     [&](const char* name) { return g_mime_header_list_contains(headers, name); }))
        return false;
    // The store hands out no larger text value than this, so a longer subject would read as none.
    desc.Subject = Rtl::Utf8TruncateBytes(HeaderText(headers, "Subject"), TMapiStoreFile::kGetPropsLimit);
    desc.InternetMessageId = Utf8Text(g_mime_message_get_message_id(message));
    if (!desc.InternetMessageId.empty()) desc.InternetMessageId = "<" + desc.InternetMessageId + ">";
    desc.TransportHeaders = WithCrLfLineEnds(Take(g_mime_object_get_headers(top, nullptr)));
    auto [name, address] = FirstMailbox(g_mime_message_get_from(message));
    desc.SenderName = name.empty() ? address : name;
    desc.SenderAddress = address;
    AddRecipients(g_mime_message_get_to(message), MAPI_TO, desc.Recipients);
    AddRecipients(g_mime_message_get_cc(message), MAPI_CC, desc.Recipients);
    AddRecipients(g_mime_message_get_bcc(message), MAPI_BCC, desc.Recipients);
    // A missing or unusable Date gives way to the newest Received time, as the driver reads it.
    const Rtl::SYSTEMTIME sent = Rtl::UsableOrReceivedTime(DateOf(message), desc.TransportHeaders);
    if (sent.wYear != 0) {
        desc.SubmitTime = Rtl::FileTimeToUInt64(Rtl::DateTimeToFileTime(Rtl::SystemTimeToDateTime(sent)));
        desc.DeliveryTime = desc.SubmitTime;
    }
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) WalkParts(body, options, desc, false, depth);
    desc.HtmlAsRtf = options.HtmlAsRtf && !desc.Html.empty();
    // Bodies are kept as UTF-8 whatever the mail's charset was.
    desc.CodePage = 65001;
    return true;
}

bool ReadFile(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> FilesOf(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Maildir info ":2,<flags>": S seen, F flagged, R replied.
void ApplyMaildirInfo(const std::string& name, bool isNew, TMailSourceItem& item) {
    item.Read = false;
    if (isNew) return;
    size_t info = name.rfind(":2,");
    if (info == std::string::npos) return;
    std::string flags = name.substr(info + 3);
    item.Read = flags.find('S') != std::string::npos;
    item.Flagged = flags.find('F') != std::string::npos;
    item.Replied = flags.find('R') != std::string::npos;
}

// Lines of a file one at a time, ending in LF, CR LF or (a file without LF) CR alone; the line end
// comes with the line, CR alone as LF.
class TLineReader {
public:
    bool Open(const std::string& path) {
        FIn.open(path, std::ios::binary);
        if (!FIn) return false;
        char head[65536];
        FIn.read(head, sizeof head);
        const std::string_view start(head, static_cast<size_t>(FIn.gcount()));
        if (start.find('\n') == std::string_view::npos && start.find('\r') != std::string_view::npos) FEnd = '\r';
        FIn.clear();
        FIn.seekg(0);
        return true;
    }
    bool Next(std::string& line) {
        if (!std::getline(FIn, line, FEnd)) return false;
        if (!FIn.eof()) line += '\n';
        return true;
    }

private:
    std::ifstream FIn;
    char FEnd = '\n';
};

bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The "From " line that starts a message of an mbox file: after the sender, a date with its time
// of day and its year, as mbox writers put them. A line of a body that begins with "From " (left
// unescaped by its writer) seldom has both, and stays part of its message.
bool IsEnvelopeLine(std::string_view line) {
    if (line.substr(0, 5) != "From ") return false;
    bool time = false, year = false;
    size_t pos = line.find_first_not_of(' ', 5);
    pos = pos == std::string_view::npos ? line.size() : line.find(' ', pos);  // past the sender
    while (pos < line.size()) {
        const size_t start = line.find_first_not_of(" \t\r\n", pos);
        if (start == std::string_view::npos) break;
        pos = std::min(line.find_first_of(" \t\r\n", start), line.size());
        const std::string_view word = line.substr(start, pos - start);
        const size_t colon = word.find(':');
        if (colon != std::string_view::npos && IsDigits(word.substr(0, colon)) && colon <= 2)
            time = time || IsDigits(word.substr(colon + 1, 2));
        year = year || (word.size() == 4 && IsDigits(word));
    }
    return time && year;
}

bool IsBlankLine(std::string_view line) { return line == "\n" || line == "\r\n"; }

// The messages of an mbox file, split at its envelope lines; a message is handed on as the MIME
// reader writes it back, as mbox messages always were.
bool ReadMbox(const std::string& path, const TMailItemHandler& handle, std::string& error) {
    TLineReader lines;
    if (!lines.Open(path)) {
        error = path + ": cannot be read";
        return false;
    }
    int index = 0;
    auto deliver = [&](std::string& text) {
        ++index;
        TMailSourceItem item;
        item.Origin = path + " (message " + Rtl::IntToStr(index) + ")";
        TGObject<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
        TGObject<GMimeParser> parser(g_mime_parser_new_with_stream(stream.Ptr));
        TGObject<GMimeMessage> message(g_mime_parser_construct_message(parser.Ptr, nullptr));
        if (message.Ptr) {
            const char* status = g_mime_object_get_header(GMIME_OBJECT(message.Ptr), "Status");
            const char* xstatus = g_mime_object_get_header(GMIME_OBJECT(message.Ptr), "X-Status");
            item.Read = status && std::strchr(status, 'R');
            item.Flagged = xstatus && std::strchr(xstatus, 'F');
            item.Replied = xstatus && std::strchr(xstatus, 'A');
            item.Mime = Take(g_mime_object_to_string(GMIME_OBJECT(message.Ptr), nullptr));
        } else {
            // Handed on as it is, to be named as what it is not.
            item.Mime = std::move(text);
        }
        text.clear();
        if (handle(item)) return true;
        error = item.Origin + ": the import stopped";
        return false;
    };
    // The first line opens the first message; later ones follow a blank line, which belongs to none.
    std::string line, text, blank;
    bool started = false, afterBlank = true;
    while (lines.Next(line)) {
        if (afterBlank && (!started || IsEnvelopeLine(line))) {
            if (started && !deliver(text)) return false;
            started = true;
            blank.clear();
            afterBlank = false;
            continue;
        }
        text += blank;
        blank.clear();
        afterBlank = IsBlankLine(line);
        if (afterBlank) blank = line;
        else text += line;
    }
    // A blank line at the end of the file belongs to the last message.
    text += blank;
    if (started && !deliver(text)) return false;
    if (index == 0) {
        error = path + ": not an mbox file";
        return false;
    }
    return true;
}

std::string MaildirBase(const std::string& path) { return path.back() == '/' ? path : path + "/"; }

bool IsMaildir(const std::string& path) {
    std::string base = MaildirBase(path);
    return IsDirectory(base + "cur") || IsDirectory(base + "new");
}

bool StartsWithMboxLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char buffer[5] = {};
    in.read(buffer, 5);
    return std::string(buffer, static_cast<size_t>(in.gcount())) == "From ";
}

// Mail whose lines end in CR alone: the MIME reader knows only LF line ends.
std::string WithLfLineEnds(const std::string& mime) {
    if (mime.find('\n') != std::string::npos) return mime;
    std::string out = mime;
    std::replace(out.begin(), out.end(), '\r', '\n');
    return out;
}

// Lines before the first field that begin with a blank continue no field; readers leave them out.
std::string WithoutLeadingContinuation(const std::string& mime) {
    size_t pos = 0;
    while (pos < mime.size() && (mime[pos] == ' ' || mime[pos] == '\t')) {
        size_t end = mime.find('\n', pos);
        if (end == std::string::npos) return {};
        pos = end + 1;
    }
    return pos == 0 ? mime : mime.substr(pos);
}

}  // namespace

bool MimeToMessageDesc(const std::string& mime, const TMailImportOptions& options, TMapiMessageDesc& desc,
                       std::string& error) {
    InitGMime();
    desc = TMapiMessageDesc{};
    std::string text = WithoutLeadingContinuation(WithLfLineEnds(mime));
    TGObject<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    TGObject<GMimeParser> parser(g_mime_parser_new_with_stream(stream.Ptr));
    TGObject<GMimeMessage> message(g_mime_parser_construct_message(parser.Ptr, nullptr));
    if (!message.Ptr || !FillDesc(message.Ptr, options, desc, 0)) {
        error = "not a mail message (no message header fields)";
        return false;
    }
    return true;
}

bool CheckMailSource(const std::string& path, std::string& error) {
    if (IsDirectory(path)) {
        if (IsMaildir(path)) return true;
        error = path + ": not a Maildir folder (no cur or new)";
        return false;
    }
    if (!std::ifstream(path, std::ios::binary)) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

bool ReadMailSource(const std::string& path, const TMailItemHandler& handle, const TMailSkipHandler& skipped,
                    std::string& error) {
    InitGMime();
    if (!CheckMailSource(path, error)) return false;
    if (IsDirectory(path)) {
        std::string base = MaildirBase(path);
        for (const char* sub : {"cur", "new"})
            for (const std::string& name : FilesOf(base + sub)) {
                TMailSourceItem item;
                item.Origin = base + sub + "/" + name;
                if (!ReadFile(item.Origin, item.Mime)) {
                    skipped(item.Origin, "cannot be read");
                    continue;
                }
                ApplyMaildirInfo(name, std::string_view(sub) == "new", item);
                if (!handle(item)) {
                    error = item.Origin + ": the import stopped";
                    return false;
                }
            }
        return true;
    }
    if (StartsWithMboxLine(path)) return ReadMbox(path, handle, error);
    TMailSourceItem item;
    item.Origin = path;
    if (!ReadFile(path, item.Mime)) {
        error = path + ": cannot be read";
        return false;
    }
    if (!handle(item)) {
        error = path + ": the import stopped";
        return false;
    }
    return true;
}

}  // namespace Mapi
