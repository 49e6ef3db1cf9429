#pragma once
// The attachment rules of the header panel and the attachment form: the menu caption, the
// extension, the alert rules and the test for an attached Outlook message.

#include <string>
#include <string_view>

class TMdoAttach;
class TQoConfiguration;

// Name, ",", two blanks and the size: "n B" below 1024 bytes, else the size as KB or MB.
std::string AttachmentCaption(const TMdoAttach& attach);
// The part of the file name after its last dot, the name taken as a file here holds it (trailing
// dots and blanks dropped); "" without a dot.
std::string AttachmentExtension(const std::string& fileName);
// Media type beginning with "message" and subtype beginning with "x-mapi", ignoring case.
bool IsAttachedOutlookMessage(const TMdoAttach& attach);
// The extension begins with one of the configured alert extensions (ignoring case).
bool IsAlertExtension(TQoConfiguration& configuration, const std::string& extension);
// The first bytes of data that the desktop runs instead of showing: a script ("#!"), an ELF or
// Windows executable, a desktop entry.
bool IsRunnableData(std::string_view head);
// An attachment that is only ever saved, never opened: an alert extension, or runnable data
// (which the desktop recognises whatever the name says).
bool IsAlertAttachment(TQoConfiguration& configuration, TMdoAttach& attach);
