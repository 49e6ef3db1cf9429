/*
 * Runs the library's single MAPI session and answers questions about profiles and transports
 * through it. The first logon stores the session and its address book in State(); a logon that
 * finds a session open only raises the use count, and the last stop gives everything back.
 * OrrabelLogon needs OrrabelInitialize first, whereas OrrabelStart initialises MAPI itself. The
 * profile name in use and the send-and-receive pass both read the whole status table and pick rows
 * by resource type. Failing calls are recorded before an error code goes back.
 */
#include "OrrabelSession.h"

#include "MapiInterfaces.h"
#include "MapiMemory.h"
#include "MapiSession.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "OrrabelFolder.h"
#include "OrrabelUtil.h"
#include "RtlText.h"
#include "OrrabelVersion.h"
#include "WinRegistry.h"

using namespace Mapi;
using namespace Orrabel;

namespace {

constexpr const char* kProfilesKeys[] = {
    "SOFTWARE\\MICROSOFT\\WINDOWS MESSAGING SUBSYSTEM\\PROFILES",
    "SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\WINDOWS MESSAGING SUBSYSTEM\\PROFILES",
};
constexpr size_t kMaxValueName = 256;
constexpr size_t kMaxValueData = 260;
constexpr size_t kMaxStartProfileName = 64;

TTagList<6> StatusColumns() {
    return {6, {PR_DISPLAY_NAME, PR_ENTRYID, PR_PROVIDER_DISPLAY, PR_RESOURCE_FLAGS, PR_RESOURCE_TYPE, PR_STATUS_CODE}};
}
// Positions of the columns above, in the same order. Rows are read by position, so a column moved
// in one list has to move in the other.
enum { scDisplayName, scEntryId, scProviderDisplay, scResourceFlags, scResourceType, scStatusCode };

// The value "DefaultProfile" (this exact name) of the first profiles key that has it.
bool RegistryDefaultProfile(std::string& name) {
    try {
        Win::TWinRegistry& registry = Win::Registry(Win::HKEY_CURRENT_USER);
        for (const char* key : kProfilesKeys) {
            if (!registry.KeyExists(key)) continue;
            for (const std::string& valueName : registry.GetValueNames(key)) {
                // Going through the names keeps the comparison case-sensitive, which a registry
                // lookup by name is not.
                if (valueName.size() > kMaxValueName || valueName != "DefaultProfile") continue;
                Win::TRegValue value;
                // An unreadable value or one of another type does not end the search; the second
                // key can still supply the name.
                if (!registry.ReadValue(key, valueName, value) || value.Type != Win::REG_SZ) continue;
                // Keeps at most 259 bytes, one less than kMaxValueData.
                name = Rtl::Utf8TruncateBytes(value.Text, kMaxValueData - 1);
                return true;
            }
        }
    } catch (const std::exception& e) {
        // A registry that cannot be read is not a missing value: the record says why.
        ORRABEL_RECORD(e.what(), 0);
    }
    // The name is assigned only just before success, so after false the caller still has what it
    // passed in. OrrabelStart relies on this and goes on with an empty name.
    return false;
}

// Reads the session's status table whole; failures are recorded.
HRESULT StatusRows(TMapiRows& rows) {
    LPMAPITABLE table = nullptr;
    if (HRESULT hr = State().Session->GetStatusTable(0, &table); FAILED(hr)) return Failed(hr, hr);
    TInterfacePtr<IMAPITable> owner(table);
    TTagList<6> columns = StatusColumns();
    LPSRowSet set = nullptr;
    // No restriction, no sort order and a row limit of 0, which means no limit. The row set is an
    // allocation of its own and outlives the table, which is released on return.
    if (HRESULT hr = HrQueryAllRows(table, columns.Get(), nullptr, nullptr, 0, &set); FAILED(hr)) return Failed(hr, hr);
    rows.reset(set);
    return S_OK;
}

// The fallback stands in for a column without a value. Callers pass -1 for the resource type, so
// such a row matches no type, and 0 for the status code, so no status bit is set.
LONG RowLong(const SRow& row, size_t position, ULONG tag, LONG fallback) {
    const SPropValue* value = RowProp(&row, position, tag);
    return value ? value->Value.l : fallback;
}

// An id of zero bytes counts as no id.
bool RowHasEntryId(const SRow& row) {
    const SPropValue* id = RowProp(&row, scEntryId, PR_ENTRYID);
    return id && id->Value.bin.cb > 0;
}

// Opens the address book of a new session; a failure is recorded.
HRESULT OpenSessionAddressBook() {
    // State().Session has to be set before this call. The address book is stored only on success,
    // so a failure leaves the stored pointer as it was.
    LPADRBOOK book = nullptr;
    HRESULT hr = State().Session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &book);
    if (FAILED(hr)) return Failed(hr, hr);
    State().AddressBook = book;
    return S_OK;
}

// Undoes the caller's MAPIInitialize after a failed logon. The session goes first, because its
// interface must not be released once MAPI is uninitialised.
void DropFailedSession() {
    TLibraryState& state = State();
    if (state.Session) state.Session->Release();
    state.Session = nullptr;
    MAPIUninitialize();
}

}  // namespace

ORRABEL_EXPORT int32_t OrrabelInitialize() {
    TLibraryState& state = State();
    // A repeated call does not initialise MAPI again, so the single MAPIUninitialize in
    // OrrabelStop balances it.
    if (state.MapiInitialized) return 0;
    if (HRESULT hr = MAPIInitialize(nullptr); FAILED(hr)) return Failed(hr, hr);
    state.ClientVersion = DetermineClientVersion();
    state.MapiInitialized = true;
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelLogon(const char*, int32_t newSession, int32_t chooseProfile) {
    TLibraryState& state = State();
    if (!state.MapiInitialized) return E_FAIL;
    // With a session open the arguments have no effect. The call still counts and needs an
    // OrrabelStop of its own.
    if (state.Session) {
        ++state.UseCount;
        return 0;
    }
    ULONG flags = MAPI_LOGON_UI | MAPI_ALLOW_OTHERS | MAPI_EXTENDED;
    if (newSession) flags |= MAPI_NEW_SESSION;
    // For example, newSession 0 and chooseProfile 0 may join a shared session and otherwise take
    // the default profile; chooseProfile 1 leaves the choice to the logon dialog.
    if (!chooseProfile) flags |= MAPI_USE_DEFAULT;
    LPMAPISESSION session = nullptr;
    if (HRESULT hr = MAPILogonEx(0, nullptr, nullptr, flags, &session); FAILED(hr)) {
        DropFailedSession();
        // MAPI is uninitialised by now, so OrrabelInitialize has to succeed again before another
        // logon gets past the check at the top.
        state.MapiInitialized = false;
        ORRABEL_RECORD("", hr);
        return hr;
    }
    state.Session = session;
    if (HRESULT hr = OpenSessionAddressBook(); FAILED(hr)) return hr;
    ++state.UseCount;
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelStart(const char* profileName, int32_t mode) {
    TLibraryState& state = State();
    if (state.Session) {
        ++state.UseCount;
        return 0;
    }
    std::string name = profileName ? profileName : "";
    // Refused before MAPI is initialised, so there is nothing to undo.
    if (Rtl::Utf8Length(name) > kMaxStartProfileName) return Failed(-1, "");
    if (HRESULT hr = MAPIInitialize(nullptr); FAILED(hr)) return Failed(-1, hr);
    state.ClientVersion = DetermineClientVersion();
    // The result can be ignored: if the registry has no default the name stays empty, and both
    // branches below handle that.
    if (name.empty()) RegistryDefaultProfile(name);
    ULONG flags;
    // Mode 1 may join a shared session and uses the name only for client version 3. With version 2
    // a given name is dropped and the default profile used instead. Any other mode asks for a new
    // session, and without a name MAPI_EXPLICIT_PROFILE keeps the default profile from being
    // substituted.
    if (mode == 1) {
        if (state.ClientVersion == 3 && !name.empty()) {
            flags = MAPI_LOGON_UI | MAPI_ALLOW_OTHERS | MAPI_EXTENDED;
        } else {
            name.clear();
            flags = MAPI_LOGON_UI | MAPI_ALLOW_OTHERS | MAPI_EXTENDED | MAPI_USE_DEFAULT;
        }
    } else {
        flags = MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_ALLOW_OTHERS | MAPI_EXTENDED;
        if (name.empty()) flags |= MAPI_EXPLICIT_PROFILE;
    }
    LPMAPISESSION session = nullptr;
    if (HRESULT hr = MAPILogonEx(0, name.data(), nullptr, flags, &session); FAILED(hr)) {
        DropFailedSession();
        ORRABEL_RECORD("", hr);
        return -1;
    }
    state.Session = session;
    if (FAILED(OpenSessionAddressBook())) return -1;
    ++state.UseCount;
    return 0;
}

ORRABEL_EXPORT void OrrabelStop() {
    TLibraryState& state = State();
    // With a count of 2 this leaves 1 and the session stays open; with 1 it reaches 0 and the
    // teardown runs.
    if (--state.UseCount > 0) return;
    // A stop too many must not leave a later logon's session without its count.
    state.UseCount = 0;
    // The id buffer, the address book and the session all belong to MAPI, so they are given back
    // in this order before MAPIUninitialize.
    FreePabEntryId();
    if (state.AddressBook) state.AddressBook->Release();
    state.AddressBook = nullptr;
    if (!state.Session) return;
    state.Session->Release();
    state.Session = nullptr;
    MAPIUninitialize();
    state.MapiInitialized = false;
}

ORRABEL_EXPORT void OrrabelReturnSession(IMAPISession** session) {
    // No reference is added. The caller receives null when no session is open.
    if (session) *session = State().Session;
}

ORRABEL_EXPORT int32_t OrrabelGetDefaultProfileName(int32_t size, char* buffer, int32_t* length) {
    if (!State().MapiInitialized) return Failed(-1, "MsgStore not defined");
    if (size < 1 || !buffer) return Failed(-1, E_INVALIDARG);
    LPPROFADMIN admin = nullptr;
    if (HRESULT hr = MAPIAdminProfiles(0, &admin); FAILED(hr)) return Failed(-1, hr);
    TInterfacePtr<IProfAdmin> adminOwner(admin);
    LPMAPITABLE table = nullptr;
    if (HRESULT hr = admin->GetProfileTable(0, &table); FAILED(hr)) return Failed(-1, hr);
    TInterfacePtr<IMAPITable> tableOwner(table);
    TTagList<2> columns = {2, {PR_DISPLAY_NAME, PR_DEFAULT_PROFILE}};
    SPropValue isDefault{};
    // Restricts the profile table to rows whose PR_DEFAULT_PROFILE is true, so the first row is
    // the default profile. The restriction only points at isDefault, which must live until the
    // query returns.
    isDefault.ulPropTag = PR_DEFAULT_PROFILE;
    isDefault.Value.b = 1;
    SRestriction restriction{};
    restriction.rt = RES_PROPERTY;
    restriction.res.resProperty = {RELOP_EQ, PR_DEFAULT_PROFILE, &isDefault};
    LPSRowSet set = nullptr;
    if (HRESULT hr = HrQueryAllRows(table, columns.Get(), &restriction, nullptr, 0, &set); FAILED(hr))
        return Failed(-1, hr);
    TMapiRows rows(set);
    const SPropValue* name = RowProp(FirstRow(set), 0, PR_DISPLAY_NAME);
    if (!name) return -1;
    // The name points into the row set, so it is copied out before the rows are freed on return.
    int32_t copied = CopyToBuffer(name->Value.lpszA, buffer, size);
    if (length) *length = copied;
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelGetCurrentProfileName(int32_t size, char* buffer, int32_t* length) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (size < 1 || !buffer) return Failed(-1, E_INVALIDARG);
    TMapiRows rows;
    if (FAILED(StatusRows(rows))) return -1;
    for (ULONG i = 0; i < rows->cRows; ++i) {
        const SRow& row = rows->aRow[i];
        // The display name of the MAPI subsystem's status row is the name of the profile in use.
        // The first such row decides: if it lacks an id or a name, no later row is tried.
        if (RowLong(row, scResourceType, PR_RESOURCE_TYPE, -1) != static_cast<LONG>(MAPI_SUBSYSTEM)) continue;
        const SPropValue* name = RowProp(&row, scDisplayName, PR_DISPLAY_NAME);
        if (!RowHasEntryId(row) || !name) return -1;
        int32_t copied = CopyToBuffer(name->Value.lpszA, buffer, size);
        if (length) *length = copied;
        return 0;
    }
    return -1;
}

ORRABEL_EXPORT int32_t OrrabelGetRegistryDefaultProfileName(int32_t size, char* buffer, int32_t* length) {
    std::string name;
    if (!RegistryDefaultProfile(name)) return -1;
    int32_t copied = CopyToBuffer(name, buffer, size);
    if (length) *length = copied;
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelGetClientOutlookVersion() {
    // Needs no session; the version is determined anew on each call and the stored one replaced.
    State().ClientVersion = DetermineClientVersion();
    return State().ClientVersion;
}

ORRABEL_EXPORT void OrrabelSendReceive() {
    ORRABEL_REQUIRE_SESSION();
    TMapiRows rows;
    if (FAILED(StatusRows(rows))) return;
    // First pass: finds the first spooler row that is available and has an id. The pointer leads
    // into the rows, which stay alive until the function returns.
    const SRow* spooler = nullptr;
    for (ULONG i = 0; i < rows->cRows && !spooler; ++i) {
        const SRow& row = rows->aRow[i];
        if (RowLong(row, scResourceType, PR_RESOURCE_TYPE, -1) == static_cast<LONG>(MAPI_SPOOLER) &&
            (static_cast<ULONG>(RowLong(row, scStatusCode, PR_STATUS_CODE, 0)) & STATUS_AVAILABLE) &&
            RowHasEntryId(row))
            spooler = &row;
    }
    if (!spooler) return;
    const SBinary& spoolerId = spooler->lpProps[scEntryId].Value.bin;
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    // The interface asked for is IMAPIStatus, which is what makes the cast of the returned pointer
    // below valid.
    if (HRESULT hr = State().Session->OpenEntry(spoolerId.cb, AsEntryId(spoolerId.lpb), &IID_IMAPIStatus,
                                                MAPI_BEST_ACCESS, &type, &unknown);
        FAILED(hr)) {
        ORRABEL_RECORD("", hr);
        return;
    }
    TInterfacePtr<IMAPIStatus> status(static_cast<IMAPIStatus*>(unknown));
    constexpr ULONG kBusy =
        STATUS_INBOUND_ACTIVE | STATUS_INBOUND_FLUSH | STATUS_OUTBOUND_ACTIVE | STATUS_OUTBOUND_FLUSH;
    for (ULONG i = 0; i < rows->cRows; ++i) {
        const SRow& row = rows->aRow[i];
        if (RowLong(row, scResourceType, PR_RESOURCE_TYPE, -1) != static_cast<LONG>(MAPI_TRANSPORT_PROVIDER)) continue;
        auto code = static_cast<ULONG>(RowLong(row, scStatusCode, PR_STATUS_CODE, 0));
        // A missing or zero status code is taken as enabled both ways, so that transport is
        // flushed, not skipped.
        if (code == 0) code = STATUS_INBOUND_ENABLED | STATUS_OUTBOUND_ENABLED;
        bool enabled = (code & STATUS_INBOUND_ENABLED) && (code & STATUS_OUTBOUND_ENABLED);
        // A transport enabled in one direction only is passed over, and so is one already
        // transferring or flushing.
        if (!enabled || (code & kBusy)) continue;
        const SPropValue* id = RowProp(&row, scEntryId, PR_ENTRYID);
        // The result is not examined, so the loop goes on to the next transport whatever this one
        // returns.
        status->FlushQueues(0, id ? id->Value.bin.cb : 0, id ? AsEntryId(id->Value.bin.lpb) : nullptr,
                            FLUSH_UPLOAD | FLUSH_DOWNLOAD);
    }
}

ORRABEL_EXPORT int32_t OrrabelGetSaveLocFolder(int32_t kind, IMsgStore* store, IMAPIFolder** folder) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "pMsgStore param not defined");
    // Kind 5, for example, looks for folder type 41 and, if none is found, for type 32. A kind not
    // listed starts at 32, so the second search is skipped.
    int32_t type = kind == 4 ? 33 : kind == 5 ? 41 : kind == 16 ? 40 : 32;
    IMAPIFolder* found = nullptr;
    int32_t result = OrrabelFolderFindByType(store, type, &found);
    if (!found && type != 32) result = OrrabelFolderFindByType(store, 32, &found);
    if (!found) return result;
    // The folder's reference passes to the caller, or is released here when the caller gave no
    // place for it.
    if (folder) *folder = found;
    else found->Release();
    return 0;
}
