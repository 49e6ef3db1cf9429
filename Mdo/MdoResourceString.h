#pragma once
// Texts of the mail access layer.

namespace MdoResourceString {

inline constexpr const char* SOutlook97 = "Outlook 97";
inline constexpr const char* SOutlook98 = "Outlook 98";
inline constexpr const char* SOutlook2000 = "Outlook 2000";
inline constexpr const char* SUnknownVersion = "Unknown version";

inline constexpr const char* SCorporateWorkgroup = "Corporate & Workgroup";
inline constexpr const char* SInternetMailOnly = "Internet Mail Only";
inline constexpr const char* SUnknownPersonality = "Unknown personality";

inline constexpr const char* SStorePst = "PST";
inline constexpr const char* SStoreExchangeMailbox = "Exchange Mailbox";
inline constexpr const char* SStoreExchangeOst = "Exchange OST";
inline constexpr const char* SUnknownStoreType = "Unknown message store type";

inline constexpr const char* SLogonCancelled = "Logon cancelled by user";
inline constexpr const char* SMessageNotFound = "Message not found";

}  // namespace MdoResourceString
