/*
 * Carries out the driver's operations through the bridge's status-returning calls. The constructor
 * starts the bridge, and Logon opens the session, builds the folder tree and chooses the default
 * store that later message reads fall back on. Most operations pass entry ids as length and bytes
 * and give the status to one of the check functions, which throws for anything but zero. Handles
 * coming back from the bridge sit in local guards, or are released by hand, until a folder object
 * takes them over. The registry helpers supply the Outlook settings that steer logon and new
 * messages.
 */
#include "MapiADriver.h"

#include "MapiAAddressBook.h"
#include "MapiABridge.h"
#include "MapiAFolder.h"
#include "MapiAMessage.h"
#include "MapiASummary.h"
#include "MapiDefs.h"
#include "Orrabel.h"
#include "QoExceptions.h"
#include "RtlException.h"
#include "RtlFormat.h"
#include "RtlText.h"
#include "WinRegistry.h"

#include <cstddef>

using namespace MapiABridge;

// The entry lists of the driver model are handed to the bridge as they are.
static_assert(sizeof(TMdoEntryList) == sizeof(Mapi::SBinaryArray));
// AsEntryList casts the pointer without converting anything, so a difference in layout has to stop
// the build rather than hand the bridge shifted fields.
static_assert(offsetof(TMdoEntryList, lpbin) == offsetof(Mapi::SBinaryArray, lpbin));
static_assert(sizeof(TMdoEntryListItem) == sizeof(Mapi::SBinary));
static_assert(offsetof(TMdoEntryListItem, lpb) == offsetof(Mapi::SBinary, lpb));

namespace {

// The codes have their top bit set and do not fit a positive int32_t, while the bridge returns
// signed values. 0x80040604 becomes -2147219964, which can then be compared with a result
// directly.
constexpr int32_t Code(uint32_t value) { return static_cast<int32_t>(value); }

// These codes also stand in the text table below. Whoever wants the special exception must test
// for them before calling CheckMapiResult, which would raise the general one.
constexpr int32_t kUserCancel = Code(0x80040113u);
constexpr int32_t kCollision = Code(0x80040604u);
constexpr int32_t kHasFolders = Code(0x80040609u);
constexpr int32_t kHasMessages = Code(0x8004060Au);
constexpr int32_t kFolderCycle = Code(0x8004060Bu);

struct TMapiResultText {
    uint32_t Code;
    // 'M' "MAPI - ", 'W' "MAPI Warning - ", '-' no prefix.
    char Prefix;
    const char* Text;
};

// The search is linear and the first match wins, so the order is free as long as each code appears
// once. The last entry, 0xFFFFFFFE, is met by a result of -2.
constexpr TMapiResultText kResultTexts[] = {
    {0x00040380u, 'W', "The operation as a whole was successful, but one or more errors were returned"},
    {0x00040481u, 'W', "The call succeeded, but the bookmark position has changed"},
    {0x00040482u, 'W', "The call succeeded, but an approximate row count was returned"},
    {0x00040680u, 'W', "The operation was partially completed"},
    {0x80000002u, 'M', "Insufficient memory to complete operation"},
    {0x80000009u, '-', "You do not have sufficient permissions to open the object"},
    {0x80004002u, 'M', "Interface not supported"},
    {0x80004005u, 'M', "Call failed"},
    {0x80040102u, 'M', "Operation not supported"},
    {0x80040103u, 'M', "Invalid character width"},
    {0x80040105u, 'M', "String too long"},
    {0x80040106u, 'M', "Unknown flags on procedure call"},
    {0x80040107u, 'M', "Invalid Entry Id"},
    {0x80040108u, 'M', "Invalid object"},
    {0x80040109u, 'M', "The object has changed since it was last opened"},
    {0x8004010Au, 'M', "The object has been deleted"},
    {0x8004010Bu, 'M', "The current operation cannot be started because another operation is in progress"},
    {0x8004010Du, 'M', "Insufficient disk space was available to complete the operation"},
    {0x8004010Eu, 'M', "Insufficent resources were availble to complete the operation"},
    {0x8004010Fu, 'M', "Object not found"},
    {0x80040110u, 'M', "Version conflict"},
    {0x80040111u, '-', "A logon session could not be established"},
    {0x80040112u, '-', "Maximum number of logon sessions exceeded"},
    {0x80040113u, 'M', "Operation was cancelled by the user"},
    {0x80040114u, 'M', "Unable to cancel operation"},
    {0x80040115u, 'M', "A network error occurred"},
    {0x80040116u, 'M', "A disk error occurred"},
    {0x80040117u, 'M', "Requested operation too complex to perform"},
    {0x80040118u, 'M', "Invalid column"},
    {0x80040119u, 'M', "Extended error information available"},
    {0x8004011Au, 'M', "The property cannot be modified because it is a computed value"},
    {0x8004011Bu, 'M', "Message data has been corrupted"},
    {0x8004011Cu, '-', "The profile does not contain enough information for the logon to complete"},
    {0x8004011Du, '-', "Unable to open your default e-mail folders. The information store could not be opened."},
    {0x8004011Eu, 'M', "The server is not configured to support the client's code page"},
    {0x8004011Fu, 'M', "The server is not configured to support the client's locale information"},
    {0x80040120u, '-', "You must change your password"},
    {0x80040121u, '-', "Your password has expired"},
    {0x80040122u, '-', "Your workstation account is invalid"},
    {0x80040123u, '-', "You are not permitted to access you account at this time"},
    {0x80040124u, '-', "Your account has been disabled"},
    {0x80040200u, 'M', "End of session"},
    {0x80040201u, 'M', "Unknown Entry Id"},
    {0x80040202u, 'M', "Required column is missing"},
    {0x80040203u, 'W', "The call succeeded, but there is no primary identity for the session"},
    {0x80040301u, 'M', "Invalid value"},
    {0x80040302u, 'M', "Invalid type"},
    {0x80040303u, 'M', "Operation is not supported"},
    {0x80040304u, 'M', "Unexpected type"},
    {0x80040305u, 'M', "The operation cannot be performed because it requires too many property tags be returned"},
    {0x80040306u, 'M', "The service provider does not implement the copy operation"},
    {0x80040307u, 'M', "Unexpected property id"},
    {0x80040400u, 'M', "The requested operation could not be completed"},
    {0x80040401u, 'M', "The operation did not complete in the specified time"},
    {0x80040402u, 'M', "The table is empty"},
    {0x80040403u, 'M', "The table is too big"},
    {0x80040405u, 'M', "The bookmark is invalid"},
    {0x80040500u, 'M', "A temporary problem prevented the transport provider from handling the message"},
    {0x80040501u, 'M', "The transport provider resend request has been cancelled"},
    {0x80040502u, 'M', "The transport provider cannot handle this message"},
    {0x80040600u, 'M', "The message store is corrupted"},
    {0x80040601u, 'M', "The message is no longer in the message store's outgoing queue"},
    {0x80040602u, 'M', "The message store provider does not support the suppression of read reports"},
    {0x80040604u, 'M', "The name of the object must be unique"},
    {0x80040605u, 'M', "The object has not been initialized"},
    {0x80040606u, 'M', "Operation is non-standard"},
    {0x80040607u, 'M', "The message has no recipients"},
    {0x80040608u, 'M', "The message cannot be modified while it is being processed by the transport provider"},
    {0x80040609u, 'M', "The folder cannot be deleted because it contains subfolders"},
    {0x8004060Au, 'M', "The folder cannot be deleted because it contains messages"},
    {0x8004060Bu, 'M',
     "The source folder performing the copy or move operation directly or indirectly contains the destination folder"},
    {0x80040700u, 'M', "At least one recipient matched more than one entry in the address book"},
    {0x80070005u, '-', "Access is denied."},
    {0x80070057u, 'M', "Invalid parameter"},
    {0xFFFFFFFEu, '-', "Tavrin can not move the messages. The folder is not enabled for use while offline."},
};

const char* PrefixOf(char kind) {
    switch (kind) {
        case 'M': return "MAPI - ";
        case 'W': return "MAPI Warning - ";
        default: return "";
    }
}

std::string BridgeReport() {
    char report[1024];
    int32_t length = 0;
    OrrabelGetLastError(report, sizeof report, &length);
    // The reported length is forced into 0 to 1023 before it is used, so a report of 2000 bytes is
    // cut instead of being read past the buffer. A length of 0 gives an empty text without
    // touching the unset buffer.
    if (length < 0) length = 0;
    return std::string(report, static_cast<size_t>(std::min<int32_t>(length, sizeof report - 1)));
}

std::string ReadRegistryString(Win::TRegRoot root, const std::string& key, const std::string& name,
                               const std::string& fallback) {
    Win::TRegValue value;
    // A value of another type counts as missing, and that includes the expandable string type.
    if (!Win::Registry(root).ReadValue(key, name, value) || value.Type != Win::REG_SZ) return fallback;
    return value.Text;
}

int32_t ReadRegistryInteger(Win::TRegRoot root, const std::string& key, const std::string& name, int32_t fallback) {
    Win::TRegValue value;
    if (!Win::Registry(root).ReadValue(key, name, value) || value.Type != Win::REG_DWORD) return fallback;
    return static_cast<int32_t>(value.Number);
}

// The Office version of the installed Outlook: the third word of its program id ("8" when
// empty); false when Outlook's program id is not registered.
bool OfficeVersion(std::string& version) {
    Win::TRegValue value;
    if (!Win::Registry(Win::HKEY_LOCAL_MACHINE)
             .ReadValue("SOFTWARE\\Classes\\Outlook.Application\\CurVer", "", value) ||
        value.Type != Win::REG_SZ)
        return false;
    std::vector<std::string> words;
    // The last word has no dot behind it and is stored before the loop ends.
    // "Outlook.Application.8" gives three words and the version "8"; "Outlook.Application" gives
    // only two, so the version falls back to "8".
    for (size_t start = 0;;) {
        size_t dot = value.Text.find('.', start);
        words.push_back(value.Text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    version = words.size() > 2 ? words[2] : std::string();
    if (version.empty()) version = "8";
    return true;
}

// The version comes without its minor part, which is added here: "8" and "Setup" give
// Software\Microsoft\Office\8.0\Outlook\Setup.
std::string OfficeKey(const std::string& version, const std::string& rest) {
    return "Software\\Microsoft\\Office\\" + version + ".0\\Outlook\\" + rest;
}

int32_t SetTagState(TMdoTag tag) {
    switch (tag) {
        case TMdoTag::Set: return ofsFlagged;
        case TMdoTag::Cleared: return ofsCompleted;
        default: return ofsNone;
    }
}

Mapi::SBinaryArray* AsEntryList(TMdoEntryList* list) { return reinterpret_cast<Mapi::SBinaryArray*>(list); }

// A message property array given back to the bridge when it goes.
struct TFolderProps {
    Mapi::IMAPIFolder* Folder = nullptr;
    Mapi::SPropValue* Props = nullptr;
    ~TFolderProps() {
        if (Props) OrrabelFolderPropsRelease(Folder, Props);
    }
};

}  // namespace

// Zero is the only result that passes; the warning codes throw as well. A code in the table raises
// EMdoError with its fixed text, so 0x8004010F gives "MAPI - Object not found". For any other code
// the bridge is asked for its own report, which goes out as EMdoException.
void CheckMapiResult(int32_t result) {
    if (result == 0) return;
    for (const TMapiResultText& entry : kResultTexts)
        if (Code(entry.Code) == result) throw EMdoError(std::string(PrefixOf(entry.Prefix)) + entry.Text);
    throw EMdoException(Rtl::Format(MdoResourceString::SBridgeReport, {BridgeReport()}));
}

// Serves copying, moving and recycling of folders: a name clash and a move into the folder's own
// subtree get exception types of their own, so a caller can tell them from other failures.
void CheckFolderNameResult(int32_t result) {
    if (result == kCollision) throw EQoErrorDuplicateFolderName();
    if (result == kFolderCycle) throw EQoErrorFolderRecursiveMove();
    CheckMapiResult(result);
}

// The counterpart for deleting and emptying, where subfolders or messages that stand in the way
// are told apart by exception type.
void CheckFolderContentsResult(int32_t result) {
    if (result == kHasFolders) throw EQoErrorFolderHasSubfolders();
    if (result == kHasMessages) throw EQoErrorFolderHasContents();
    CheckMapiResult(result);
}

TMapiAClientSettings ReadMapiAClientSettings() {
    TMapiAClientSettings settings;
    // Any text other than "0" turns the option on, an empty one included; a missing value counts
    // as off.
    settings.PickLogonProfile =
        ReadRegistryString(Win::HKEY_CURRENT_USER, "Software\\Microsoft\\Exchange\\Client\\Options", "PickLogonProfile",
                           "0") != "0";
    std::string version;
    // Without a registered Outlook there is no key to read, so the remaining settings keep the
    // defaults of the structure.
    if (!OfficeVersion(version)) return settings;
    int32_t mailSupport = ReadRegistryInteger(Win::HKEY_LOCAL_MACHINE, OfficeKey(version, "Setup"), "MailSupport", 2);
    // Only a stored 0 selects personality 2. A missing value is read as 2 and so gives personality
    // 1.
    settings.Personality = mailSupport == 0 ? 2 : 1;
    int32_t saveLocation =
        ReadRegistryInteger(Win::HKEY_CURRENT_USER, OfficeKey(version, "Options\\General"), "SAVE_LOC", 0);
    // A stored 0 and a missing value both end up as 16.
    settings.SaveLocation = saveLocation != 0 ? saveLocation : 16;
    return settings;
}

// ---- The driver

TMapiADriver::TMapiADriver(uint8_t defaultStoreOnly, const std::string& name) : TMdoDriver(defaultStoreOnly, name) {
    // The bridge is started before its first use further down. If this throws, the destructor does
    // not run, so OrrabelStop is not called either.
    CheckMapiResult(OrrabelInitialize());
    DriverType = 1;
    DefaultStoreOnly = defaultStoreOnly;
    SupportsQuickSync = false;
    UsesEntryIds = true;
    char buffer[256];
    int32_t length = 0;
    // A failure here does not stop construction; the default profile name is just not filled in.
    if (OrrabelGetDefaultProfileName(sizeof buffer, buffer, &length) == 0 && length > 0)
        DefaultProfileName.assign(buffer, static_cast<size_t>(length));
    TMapiAClientSettings settings = ReadMapiAClientSettings();
    PickLogonProfile = settings.PickLogonProfile;
    Personality = settings.Personality;
    int32_t version = OrrabelGetClientOutlookVersion();
    // Only 1 to 3 are kept; everything else, such as 4 or a negative result, becomes 0.
    OutlookVersion = version >= 1 && version <= 3 ? static_cast<uint8_t>(version) : 0;
}

TMapiADriver::~TMapiADriver() {
    // DefaultStore is a plain pointer borrowed from this folder, so the two are dropped together.
    DefaultStoreFolder.reset();
    DefaultStore = nullptr;
    // The tree's handles go back before the session can end.
    Folders.reset();
    // The flag is set only after a successful logon, so a driver that never logged on ends no
    // session.
    if (FLoggedOn) OrrabelStop();
}

void TMapiADriver::Logon(const std::string& profileName, bool newSession, bool pickProfile) {
    ProfileName = profileName;
    int32_t result = OrrabelLogon(profileName.c_str(), newSession ? 1 : 0, pickProfile ? 1 : 0);
    // The cancelled dialog is tested first so that callers can tell it from a failed logon.
    if (result == kUserCancel) throw EMdoMapiLogonCancelled();
    CheckMapiResult(result);
    // Set before the folder tree is built: if a later step throws, the destructor still ends the
    // session.
    FLoggedOn = true;
    OrrabelReturnSession(&Session);
    // After an earlier logon the old store folder goes first, before the tree it came from is
    // replaced.
    DefaultStoreFolder.reset();
    DefaultStore = nullptr;
    Folders = std::make_unique<TMapiAFolderCollection>(this, profileName, DefaultStoreOnly);
    TMdoFolder* root = Folders->Root.get();
    // Walks the top level of the tree until a default store turns up. The next sibling is fetched
    // before the assignment destroys the folder it was asked from.
    std::unique_ptr<TMdoFolder> store = Folders->FirstChild(root);
    while (store && !store->IsDefaultStore) store = Folders->NextSibling(store.get());
    // With no store marked as default, the first one is taken. An empty tree leaves the folder and
    // DefaultStore null.
    if (!store) store = Folders->FirstChild(root);
    DefaultStoreFolder = std::move(store);
    if (DefaultStoreFolder) {
        // The cast relies on the collection handing out TMapiAFolder objects. The store pointer is
        // borrowed and valid only as long as DefaultStoreFolder keeps it.
        DefaultStore = static_cast<TMapiAFolder&>(*DefaultStoreFolder).Store;
        StoreEntryId = DefaultStoreFolder->StoreEntryId;
    }
    // The constructor takes the other two settings; this one is read at each logon and is used by
    // NewMessage.
    SaveLocation = ReadMapiAClientSettings().SaveLocation;
    char buffer[256];
    int32_t length = 0;
    // The session may run under another profile than the one asked for, for instance after the
    // user picked one. If the name cannot be read, the requested one stays.
    if (OrrabelGetCurrentProfileName(sizeof buffer, buffer, &length) == 0 && length >= 1)
        ProfileName.assign(buffer, static_cast<size_t>(length));
}

bool TMapiADriver::CompareEntryIds(const TMdoEntryId& storeId, const TMdoEntryId& id1, const TMdoEntryId& id2) {
    int32_t equal = 0;
    // The store does the comparison because in MAPI two ids with different bytes can name the same
    // object, so comparing the bytes would miss matches.
    CheckMapiResult(OrrabelMsgStoreCompareEntryIds(Length(storeId), Bytes(storeId), Length(id1), Bytes(id1),
                                                   Length(id2), Bytes(id2), &equal));
    return equal == 1;
}

std::unique_ptr<TMdoAddressBookCollection> TMapiADriver::CreateAddressBooks() {
    return std::make_unique<TMapiAAddressBookCollection>(this);
}

std::unique_ptr<TMdoFolder> TMapiADriver::CreateFolder() { return std::make_unique<TMapiAFolder>(this); }

std::unique_ptr<TMdoMessage> TMapiADriver::CreateMessage() { return std::make_unique<TMapiAMessage>(); }

std::unique_ptr<TMdoSummaryCollection> TMapiADriver::CreateSummaries(TMdoFolder* folder) {
    RTL_ASSERT(folder);
    return std::make_unique<TMapiASummaryCollection>(this, folder);
}

void TMapiADriver::OpenMessage(const TMdoEntryId& storeId, const TMdoEntryId& messageId, uint8_t) {
    if (storeId.empty() || messageId.empty()) return;
    CheckMapiResult(OrrabelMsgEdit(0, Length(storeId), Bytes(storeId), Length(messageId), Bytes(messageId)));
}

void TMapiADriver::NewMessage(const TMdoEntryId& storeId) {
    if (storeId.empty()) return;
    TStoreHandle store;
    CheckMapiResult(OrrabelMsgStoreGetMsgStoreInterface(Length(storeId), Bytes(storeId), &store.Store));
    // The value 16, which ReadMapiAClientSettings supplies when nothing is stored, matches none of
    // these cases and so leads to the drafts folder.
    int32_t type = SaveLocation == 4   ? oftOutbox
                   : SaveLocation == 5 ? oftSentItems
                   : SaveLocation == 6 ? oftInbox
                                       : oftDrafts;
    Mapi::IMAPIFolder* folder = nullptr;
    CheckMapiResult(OrrabelFolderFindByType(store.Store, type, &folder));
    // The lookup can succeed without yielding a folder; the message is then created in the inbox.
    if (!folder) CheckMapiResult(OrrabelFolderFindByType(store.Store, oftInbox, &folder));
    // The result is kept until the folder is released, because the check may throw. The store
    // needs no such care, as its guard releases it on every way out.
    int32_t result = OrrabelMsgEditNew(0, store.Store, folder);
    OrrabelReleaseFolder(folder);
    CheckMapiResult(result);
}

void TMapiADriver::GetLongTermEntryId(const TMdoEntryId& entryId, TMdoEntryId& longTermId) {
    if (entryId.empty()) {
        longTermId.clear();
        return;
    }
    TIdBuffer buffer;
    CheckMapiResult(OrrabelMsgStoreReadLongTermEntryId(Length(entryId), Bytes(entryId), &buffer.Length, buffer.Bytes));
    // If the bridge reports a length of 0, the given id is returned as the long-term id, so the
    // caller still gets an id it can use.
    longTermId = buffer.Length > 0 ? buffer.Id() : entryId;
}

std::unique_ptr<TMdoFolder> TMapiADriver::FolderFromProps(Mapi::IMsgStore* store, Mapi::IMAPIFolder* folder,
                                                          const TMdoEntryId& storeId, bool ownsStore) {
    // The handles are the new object's as soon as it exists; until then they are released here.
    TStoreHandle storeOwner;
    // A store that is not handed over stays out of the guard and is left alone on failure.
    if (ownsStore) storeOwner.Store = store;
    struct TFolderOwner {
        Mapi::IMAPIFolder* Folder;
        ~TFolderOwner() { OrrabelReleaseFolder(Folder); }
    } folderOwner{folder};
    // Declared after the two owners and therefore destroyed before them: if something throws, the
    // property array goes back while the folder it belongs to is still open.
    TFolderProps props{folder};
    CheckMapiResult(OrrabelFolderPropsGet(folder, &props.Props));
    FolderPropsParam param{};
    CheckMapiResult(OrrabelFolderPropsRead(folder, props.Props, &param));
    auto made = std::make_unique<TMapiAFolder>(this, ownsStore ? store : nullptr, param, folder, storeId, ownsStore);
    // The new object now releases both handles, and leaving them in the guards would release them
    // twice. The property array stays with its guard and goes back on return.
    storeOwner.Store = nullptr;
    folderOwner.Folder = nullptr;
    return made;
}

std::unique_ptr<TMdoFolder> TMapiADriver::GetFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId) {
    if (storeId.empty() || folderId.empty()) return nullptr;
    Mapi::IMsgStore* store = nullptr;
    // A store that cannot be opened raises an exception, whereas a folder that cannot be found in
    // it only gives null.
    CheckMapiResult(OrrabelMsgStoreGetMsgStoreInterface(Length(storeId), Bytes(storeId), &store));
    Mapi::IMAPIFolder* folder = nullptr;
    if (OrrabelMsgStoreGetFolderInterface(store, Length(folderId), Bytes(folderId), &folder) != 0 || !folder) {
        OrrabelReleaseFolder(folder);
        OrrabelMsgStoreRelease(store);
        return nullptr;
    }
    // FolderFromProps takes over both handles, even when it throws, so nothing may be released
    // here afterwards.
    return FolderFromProps(store, folder, storeId, /*ownsStore=*/true);
}

std::unique_ptr<TMdoFolder> TMapiADriver::GetParentFolder(const TMdoEntryId& storeId, TMdoFolder* child) {
    if (storeId.empty() || !child) return nullptr;
    Mapi::IMsgStore* store = nullptr;
    CheckMapiResult(OrrabelMsgStoreGetMsgStoreInterface(Length(storeId), Bytes(storeId), &store));
    Mapi::IMAPIFolder* folder = nullptr;
    // Works like GetFolder, but the store is asked for the parent of the child's id; a failed
    // lookup or a missing parent gives null, with both handles returned first.
    if (OrrabelMsgStoreGetFolderParentInterface(store, Length(child->EntryId), Bytes(child->EntryId), &folder) != 0 ||
        !folder) {
        OrrabelReleaseFolder(folder);
        OrrabelMsgStoreRelease(store);
        return nullptr;
    }
    return FolderFromProps(store, folder, storeId, /*ownsStore=*/true);
}

namespace {

// A message of another store opens in its own store, which `other` then holds.
Mapi::IMsgStore* StoreOf(const TMapiADriver& driver, const TMdoEntryId& storeId, TStoreHandle& other) {
    // The default store is only borrowed, so `other` stays empty and releases nothing. The ids are
    // compared byte by byte; a different id for the same store merely takes the longer way through
    // the bridge.
    if (storeId.empty() || storeId == driver.StoreEntryId) return driver.DefaultStore;
    CheckMapiResult(OrrabelMsgStoreGetMsgStoreInterface(Length(storeId), Bytes(storeId), &other.Store));
    // The caller must keep `other` alive for as long as it uses this pointer.
    return other.Store;
}

// Null when the store no longer holds the message.
Mapi::IMessage* OpenMessageIn(Mapi::IMsgStore* store, const TMdoEntryId& messageId) {
    Mapi::IMessage* message = nullptr;
    int32_t result = OrrabelMsgStoreGetMsgInterface(store, Length(messageId), Bytes(messageId), &message);
    // Only this code is turned into null, which lets GetMessage raise its own exception and a
    // search carry on. Other failures throw.
    if (result == kNotFound) return nullptr;
    CheckMapiResult(result);
    return message;
}

// The kind of a folder of the store, as the store names its standard folders.
TMapiAFolderKindOf FolderKindIn(Mapi::IMsgStore* store) {
    // The function holds the bare store pointer, so it may be called only while that store is
    // open.
    return [store](const TMdoEntryId& folderId) {
        bool special = false;
        return MapiAFolderKind(OrrabelFolderGetFolderType(store, Length(folderId), Bytes(folderId)), special);
    };
}

}  // namespace

std::unique_ptr<TMdoMessage> TMapiADriver::GetMessage(const TMdoEntryId& storeId, const TMdoEntryId& messageId) {
    // Declared first so that a store opened for this call stays open until the message is loaded,
    // and is released even if loading throws.
    TStoreHandle other;
    Mapi::IMsgStore* store = StoreOf(*this, storeId, other);
    Mapi::IMessage* message = OpenMessageIn(store, messageId);
    if (!message) throw EMdoMapiMissingMessage();
    return LoadMapiMessage(message, FolderKindIn(store));
}

std::vector<std::unique_ptr<TMdoMessage>> TMapiADriver::GetSearchMessages(const TMdoEntryId& storeId,
                                                                          const std::vector<TMdoEntryId>& messageIds,
                                                                          TMdoSearchTexts texts) {
    // One store handle serves the whole list, so a foreign store is opened once rather than for
    // each id.
    TStoreHandle other;
    Mapi::IMsgStore* store = StoreOf(*this, storeId, other);
    std::vector<std::unique_ptr<TMdoMessage>> messages;
    messages.reserve(messageIds.size());
    for (const TMdoEntryId& id : messageIds) {
        // Stands outside the try block: a message that is gone comes back as null, but any other
        // failure to open one ends the whole search.
        Mapi::IMessage* message = OpenMessageIn(store, id);
        try {
            // A search reads texts; the folder of each message is not asked for its direction.
            messages.push_back(message ? LoadMapiMessage(message, nullptr, texts) : nullptr);
        } catch (const EMdoMapiMissingMessage&) {
            // A message can also turn out to be missing while it is loaded. The result keeps one
            // entry per id in the order given: for a, b and c with b gone, it holds a message,
            // null and a message.
            messages.push_back(nullptr);
        }
    }
    return messages;
}

void TMapiADriver::SendReceive() { OrrabelSendReceive(); }

void TMapiADriver::CopyMessage(const TMdoEntryId& storeId, const TMdoEntryId& folderId, TMdoEntryList* entryList,
                               const TMdoEntryId& targetFolderId) {
    // The entry list is handed over in place, without a copy, so it has to stay valid until the
    // call returns.
    CheckMapiResult(OrrabelMsgCopy(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId),
                                   Length(targetFolderId), Bytes(targetFolderId), AsEntryList(entryList)));
}

void TMapiADriver::DeleteMessage(const TMdoEntryId& storeId, const TMdoEntryId& folderId, TMdoEntryList* entryList) {
    CheckMapiResult(
        OrrabelMsgDelete(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId), AsEntryList(entryList)));
}

void TMapiADriver::MoveMessage(const TMdoEntryId& storeId, const TMdoEntryId& folderId, TMdoEntryList* entryList,
                               const TMdoEntryId& targetFolderId) {
    CheckMapiResult(OrrabelMsgMove(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId),
                                   Length(targetFolderId), Bytes(targetFolderId), AsEntryList(entryList)));
}

void TMapiADriver::RecycleMessage(const TMdoEntryId& storeId, const TMdoEntryId& folderId, TMdoEntryList* entryList) {
    CheckMapiResult(
        OrrabelMsgRecycle(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId), AsEntryList(entryList)));
}

void TMapiADriver::SetUnread(const TMdoEntryId& storeId, const TMdoEntryId& folderId, bool unread,
                             TMdoEntryList* entryList) {
    CheckMapiResult(OrrabelMsgSetUnread(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId),
                                        AsEntryList(entryList), unread ? 1 : 0));
}

void TMapiADriver::SetTag(const TMdoEntryId& storeId, const TMdoEntryId& folderId, const std::string& tagText,
                          TMdoTag tag, TMdoEntryList* entryList) {
    // The tag's state goes over as a bridge constant chosen by SetTagState; a tag that is neither
    // set nor cleared is sent as ofsNone.
    CheckMapiResult(OrrabelMsgSetTag(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId),
                                     AsEntryList(entryList), SetTagState(tag), tagText.c_str()));
}

void TMapiADriver::CopyFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId,
                              const TMdoEntryId& targetFolderId) {
    // Copying and moving share one bridge call. The last argument tells them apart: 0 here, 1 in
    // MoveFolder.
    CheckFolderNameResult(OrrabelFolderCopy(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId),
                                            Length(targetFolderId), Bytes(targetFolderId), 0));
}

void TMapiADriver::DeleteFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId) {
    // The contents check applies because folders holding subfolders or messages can be refused;
    // EmptyFolder uses the same translation.
    CheckFolderContentsResult(OrrabelFolderDelete(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId)));
}

void TMapiADriver::EmptyFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId) {
    CheckFolderContentsResult(OrrabelFolderEmpty(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId)));
}

void TMapiADriver::MoveFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId,
                              const TMdoEntryId& targetFolderId) {
    CheckFolderNameResult(OrrabelFolderCopy(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId),
                                            Length(targetFolderId), Bytes(targetFolderId), 1));
}

std::unique_ptr<TMdoFolder> TMapiADriver::NewFolder(const TMdoEntryId& storeId, const TMdoEntryId& parentFolderId,
                                                    const std::string& name) {
    if (storeId.empty() || parentFolderId.empty()) return nullptr;
    Mapi::IMAPIFolder* folder = nullptr;
    int32_t result = OrrabelFolderNew(Length(storeId), Bytes(storeId), Length(parentFolderId), Bytes(parentFolderId),
                                      name.c_str(), &folder);
    // Only the name clash is singled out. A new folder has no source that could contain its
    // target, so the recursive-move case is not tested.
    if (result == kCollision) throw EQoErrorDuplicateFolderName();
    CheckMapiResult(result);
    // No store handle was opened here, so the new object gets a null store and owns only the
    // folder handle.
    return FolderFromProps(nullptr, folder, storeId, /*ownsStore=*/false);
}

void TMapiADriver::RecycleFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId) {
    // Checked like a move and not like a deletion: a name clash has its own exception here, while
    // the codes for remaining contents get the general text.
    CheckFolderNameResult(OrrabelFolderRecycle(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId)));
}

void TMapiADriver::RenameFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId, const std::string& newName) {
    int32_t result =
        OrrabelFolderRename(Length(storeId), Bytes(storeId), Length(folderId), Bytes(folderId), newName.c_str());
    // Tested before the general check, which would otherwise report the clash as a plain
    // EMdoError.
    if (result == kCollision) throw EQoErrorDuplicateFolderName();
    CheckMapiResult(result);
}

// ---- Bridge helpers

namespace MapiABridge {

void CheckRows(int32_t count) {
    if (count >= 1) return;
    // Zero rows would pass as success in CheckMapiResult, so it is replaced by -1. That code is
    // not in the table, and the bridge's own report is raised.
    CheckMapiResult(count < 0 ? count : -1);
}

std::string ReadName(const std::function<int32_t(int32_t size, char* buffer)>& read) {
    // 64 characters of up to four bytes each, and the terminating zero.
    char buffer[64 * 4 + 1];
    int32_t length = read(sizeof buffer, buffer);
    // A negative length is never zero, so this check throws and the conversion below sees only
    // lengths from 0 up. A length beyond the buffer is cut to 256 bytes.
    if (length < 0) CheckMapiResult(length);
    return std::string(buffer, static_cast<size_t>(std::min<int32_t>(length, sizeof buffer - 1)));
}

TStoreHandle::~TStoreHandle() {
    // The handle stays null if opening the store failed or was not needed, and then there is
    // nothing to release.
    if (Store) OrrabelMsgStoreRelease(Store);
}

}  // namespace MapiABridge
