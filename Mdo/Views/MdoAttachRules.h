#pragma once
// The attachment rules of the header panel and the attachment form: the menu caption, the
// extension, the alert list and the test for an attached Outlook message.

#include <string>

class TMdoAttach;
class TQoConfiguration;

// Name, ",", two blanks and the size: "n B" below 1024 bytes, else the size as KB or MB.
std::string AttachmentCaption(const TMdoAttach& attach);
// The part of the file name after its last dot; "" without one.
std::string AttachmentExtension(const std::string& fileName);
// Media type beginning with "message" and subtype beginning with "x-mapi", ignoring case.
bool IsAttachedOutlookMessage(const TMdoAttach& attach);
// The extension begins with one of the configured alert extensions (ignoring case): such files are
// only ever saved, never opened.
bool IsAlertExtension(TQoConfiguration& configuration, const std::string& extension);
