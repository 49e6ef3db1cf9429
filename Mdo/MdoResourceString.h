/*
 * Holds the fixed texts that the mail access code shows, raises as errors or uses as names. Being
 * inline, each constant is one object shared by all units that include the header.
 */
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

// These two are the messages of EMdoMapiLogonCancelled and EMdoMapiMissingMessage, which clients
// tell apart by class, so rewording them does not affect the catching code.
inline constexpr const char* SLogonCancelled = "Logon cancelled by user";
inline constexpr const char* SMessageNotFound = "Message not found";

inline constexpr const char* SDriverNotSupported = "Driver not supported";
// The placeholder takes the first argument as a string: for a store called Archive the text ends
// in "Archive" within its quotes.
inline constexpr const char* SUnableToOpenStore = "Unable to open message store \"%0:s\"";
// More than a display text: GetDriverStoreIdentity returns it as the catalog name when Personality
// is 2, so a changed wording changes the name under which such a catalog is registered.
inline constexpr const char* SDefaultCatalog = "Default Catalog";
inline constexpr const char* SOutlookDriverName = "Outlook 97, 98 & 2000";

inline constexpr const char* SParentFolderNil = "Invalid parameter - the parent folder cannot be nil.";
inline constexpr const char* SAddToRootFolder = "Cannot add folder/message to the root folder.";
inline constexpr const char* SParentNoChildren = "The parent folder does not allow children.";
inline constexpr const char* SFolderNil = "Invalid parameter - the folder being added cannot be nil.";
inline constexpr const char* SOnlyNewFolder = "Can only add a newly created folder.";
inline constexpr const char* SFolderNameBlank = "The folder name cannot be blank.";
inline constexpr const char* SParentInterfaceNil =
    "Invalid parameter - the parent folder's interface pointer cannot be nil.";
inline constexpr const char* SExistingFolder = "Cannot change properties of an existing folder.";
inline constexpr const char* SReadBodyInfoCrcMapi = "ReadBodyInfoCrc not implemented for Mapi";
// A bare placeholder lets a finished report pass through formatting unchanged, even when the
// report itself contains percent signs.
inline constexpr const char* SBridgeReport = "%0:s";

}  // namespace MdoResourceString
