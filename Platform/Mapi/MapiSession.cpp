/*
 * Keeps the process-wide count of initialisations, picks the profile of a logon and serves the
 * session and profile administration objects. A logon runs from MAPILogonEx through ChooseProfile
 * into the constructor of TMapiSession, which opens the profile's files and builds the status rows
 * once. Afterwards the session routes an entry id by the uid inside it: to its own status rows, to
 * one of its stores or to the address book. MAPIInitialize has to come before a logon or
 * MAPIAdminProfiles, since both refuse while the count is 0.
 */
#include "MapiSession.h"

#include <map>
#include <mutex>

#include "MapiAddrBook.h"
#include "MapiBagObject.h"
#include "MapiEntryId.h"
#include "MapiHooks.h"
#include "MapiMsgStore.h"
#include "MapiNotify.h"
#include "MapiProfiles.h"
#include "MapiTable.h"
#include "MapiTags.h"
#include "RtlText.h"

namespace Mapi {

namespace {

std::mutex GInitLock;
// Initialisations not yet matched by MAPIUninitialize; guarded by GInitLock.
int GInitCount = 0;

// The answer holds for the moment of the call: the lock is free again on return, so another thread
// may end the last initialisation right after.
bool Initialized() {
    std::lock_guard lock(GInitLock);
    return GInitCount > 0;
}

// GetMsgStoresTable puts a value for each of these into the bag of a store; a column added here
// needs its value added there.
const std::vector<ULONG> kStoresColumns = {PR_ENTRYID,        PR_DISPLAY_NAME, PR_PROVIDER_DISPLAY, PR_DEFAULT_STORE,
                                           PR_RESOURCE_FLAGS, PR_MDB_PROVIDER, PR_RECORD_KEY,       PR_OBJECT_TYPE};
// PR_STATUS_STRING has a value just in the rows of stores that did not open; the other columns are
// set by AddStatusRow.
const std::vector<ULONG> kStatusColumns = {PR_DISPLAY_NAME,  PR_ENTRYID,     PR_PROVIDER_DISPLAY, PR_RESOURCE_FLAGS,
                                           PR_RESOURCE_TYPE, PR_STATUS_CODE, PR_OBJECT_TYPE,      PR_STATUS_STRING};

// What the user is told of a store file that did not open.
std::string UnreadableStoreText(const std::string& path, HRESULT hr) {
    std::string why;
    switch (hr) {
        case MAPI_E_CORRUPT_STORE: why = "it is damaged or is not a store file"; break;
        case MAPI_E_NOT_FOUND: why = "it does not exist or cannot be opened"; break;
        case MAPI_E_VERSION: why = "it was written in another format version"; break;
        case MAPI_E_NO_ACCESS: why = "access to it is denied"; break;
        case MAPI_E_BUSY: why = "another program holds it locked"; break;
        case MAPI_E_DISK_ERROR: why = "the disk reported an error"; break;
        case MAPI_E_NOT_ENOUGH_MEMORY: why = "there is not enough memory"; break;
        // A code without wording of its own is shown in hexadecimal. HRESULT is signed and
        // failures are negative, so the cast keeps the 32 bits as they are.
        default: why = "error " + Rtl::IntToHex(static_cast<uint32_t>(hr), 8); break;
    }
    return "The store file \"" + path + "\" cannot be read: " + why + ".";
}

// Converts the bags to rows in their order and gives a new table over them. If one bag cannot be
// converted, no table is made and *lppTable keeps what the caller put there, which is null in the
// callers here. lppTable itself must not be null.
HRESULT HandOutTable(const std::vector<ULONG>& columns, const std::vector<TMapiPropBag>& bags, LPMAPITABLE* lppTable) {
    std::vector<TMapiTableRow> rows(bags.size());
    for (size_t i = 0; i < bags.size(); ++i)
        if (HRESULT hr = MakeTableRow(bags[i], rows[i]); FAILED(hr)) return hr;
    *lppTable = new TMapiTable(columns, std::move(rows));
    return S_OK;
}

std::string UidBytes(const GUID& uid) {
    auto bytes = uid.ToBytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The status object of a row of the status table. Only the spooler flushes queues.
class TMapiStatus : public TMapiBagObject<IMAPIStatus> {
public:
    // Takes the bag by value, so the status object owns its values and does not depend on the
    // session that opened it.
    explicit TMapiStatus(TMapiPropBag bag) : TMapiBagObject<IMAPIStatus>(std::move(bag), "IMAPIStatus") {}

    HRESULT ValidateState(ULONG_PTR, ULONG ulFlags) override {
        MAPI_ENTER(this, "IMAPIStatus::ValidateState", ulFlags);
        return S_OK;
    }
    HRESULT FlushQueues(ULONG_PTR, ULONG cbTargetTransport, LPENTRYID lpTargetTransport, ULONG ulFlags) override {
        // The call log names the transport's entry id in hexadecimal, so that tests can tell them apart.
        std::string detail;
        // A null id gives an empty detail whatever the count says. The bytes 0x01 0x20 give
        // "0120".
        for (ULONG i = 0; lpTargetTransport && i < cbTargetTransport; ++i)
            detail += Rtl::IntToHex(reinterpret_cast<const BYTE*>(lpTargetTransport)[i], 2);
        // Anything but S_OK ends the call here, a success code such as S_FALSE included.
        if (HRESULT hr = TMapiFaults::Enter(this, "IMAPIStatus::FlushQueues", ulFlags, detail); hr != S_OK) return hr;
        // A row without a resource type is treated like one of another kind: no support.
        auto type = Bag().find(PROP_ID(PR_RESOURCE_TYPE));
        if (type == Bag().end() || type->second.Int != MAPI_SPOOLER) return MAPI_E_NO_SUPPORT;
        return S_OK;
    }

protected:
    // IMAPIStatus derives from IMAPIProp, so one object can answer for both.
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IMAPIStatus || riid == IID_IMAPIProp; }
};

// The session of one profile. The stores, the address book and the status rows are filled by the
// constructor and not changed afterwards, so they are read without a lock; the form tokens do
// change and have FTokenLock. Store files are held by shared pointers, so objects opened from them
// can outlive the session.
class TMapiSession : public TMapiObject<IMAPISession> {
public:
    // The status uid is new for each session, so a status entry id of one session matches nothing
    // in another and ends in MAPI_E_UNKNOWN_ENTRYID there. The loop reads FProfile, since the
    // parameter has been moved from by then.
    explicit TMapiSession(TMapiProfile profile) : FProfile(std::move(profile)), FStatusUid(Rtl::CreateGuid()) {
        for (const TMapiProfileStore& config : FProfile.Stores) {
            std::shared_ptr<TMapiStoreFile> file;
            // A store whose file cannot be opened is left out of the session; its status row says why.
            if (HRESULT hr = TMapiStoreFile::Open(config.Path, file); SUCCEEDED(hr))
                FStores.push_back({config, std::move(file)});
            else FFailedStores.push_back({config, UnreadableStoreText(config.Path, hr)});
        }
        // A failed open does not fail the logon: Open leaves FPab empty, which is why OpenEntry
        // tests it before asking for its uid.
        if (!FProfile.AddressBookPath.empty()) TMapiStoreFile::Open(FProfile.AddressBookPath, FPab);
        // Has to come last, as the rows are built from FStores and FFailedStores.
        BuildStatusRows();
    }

    // Lists the stores that did open; the others appear in the status table alone.
    HRESULT GetMsgStoresTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
        MAPI_ENTER(this, "IMAPISession::GetMsgStoresTable", ulFlags);
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        std::vector<TMapiPropBag> bags;
        for (const TStore& store : FStores) {
            TMapiPropBag& bag = bags.emplace_back();
            std::string uid = UidBytes(store.File->StoreUid());
            bag[PROP_ID(PR_ENTRYID)] =
                TMapiValue::Binary(PR_ENTRYID, store.File->EntryIdOf(MAPI_STORE, TMapiStoreFile::kStoreObject));
            bag[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, store.Config.DisplayName);
            bag[PROP_ID(PR_PROVIDER_DISPLAY)] = TMapiValue::String(PR_PROVIDER_DISPLAY, store.Config.Provider);
            bag[PROP_ID(PR_DEFAULT_STORE)] = TMapiValue::Bool(PR_DEFAULT_STORE, store.Config.Default);
            // A negative ResourceFlags means that the profile sets none, and the flags then follow
            // Default. With -1 a default store gets STATUS_DEFAULT_STORE; with 0 it gets 0,
            // although it is the default.
            int64_t flags = store.Config.ResourceFlags >= 0 ? store.Config.ResourceFlags
                                                            : (store.Config.Default ? STATUS_DEFAULT_STORE : 0);
            bag[PROP_ID(PR_RESOURCE_FLAGS)] = TMapiValue::Long(PR_RESOURCE_FLAGS, flags);
            // The uid of the file serves as provider uid and as record key, so two stores of the
            // same provider differ in both.
            bag[PROP_ID(PR_MDB_PROVIDER)] = TMapiValue::Binary(PR_MDB_PROVIDER, uid);
            bag[PROP_ID(PR_RECORD_KEY)] = TMapiValue::Binary(PR_RECORD_KEY, uid);
            bag[PROP_ID(PR_OBJECT_TYPE)] = TMapiValue::Long(PR_OBJECT_TYPE, MAPI_STORE);
        }
        return HandOutTable(kStoresColumns, bags, lppTable);
    }

    // Finds the store by the uid in the entry id; the object type and number in it are not looked
    // at. Each call makes a new store object over the same shared file.
    HRESULT OpenMsgStore(ULONG_PTR, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                         LPMDB* lppMDB) override {
        MAPI_ENTER(this, "IMAPISession::OpenMsgStore", ulFlags);
        if (!lppMDB) return MAPI_E_INVALID_PARAMETER;
        *lppMDB = nullptr;
        TMapiEntryId id;
        if (!ParseEntryId(lpEntryID, cbEntryID, id)) return MAPI_E_INVALID_ENTRYID;
        const TStore* store = StoreOf(id.Store);
        if (!store) return MAPI_E_NOT_FOUND;
        // Starts as null so that the caller gets null if HandOut fails without setting it.
        LPUNKNOWN out = nullptr;
        HRESULT hr = HandOut(new TMapiMsgStore(store->File), lpInterface, &out);
        *lppMDB = static_cast<LPMDB>(out);
        return hr;
    }

    HRESULT OpenAddressBook(ULONG_PTR, LPCIID lpInterface, ULONG ulFlags, LPADRBOOK* lppAdrBook) override {
        MAPI_ENTER(this, "IMAPISession::OpenAddressBook", ulFlags);
        if (!lppAdrBook) return MAPI_E_INVALID_PARAMETER;
        LPUNKNOWN out = nullptr;
        HRESULT hr = HandOut(new TMapiAddrBook(FPab), lpInterface, &out);
        *lppAdrBook = static_cast<LPADRBOOK>(out);
        return hr;
    }

    HRESULT GetStatusTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
        MAPI_ENTER(this, "IMAPISession::GetStatusTable", ulFlags);
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        // The rows are those of the logon: a store that failed then stays listed as failed for the
        // life of the session.
        return HandOutTable(kStatusColumns, FStatusRows, lppTable);
    }

    // Opens an object of any store, of the address book or of the status table, by the uid in its
    // entry id. The stores are asked before the address book, so a file that the profile names as
    // both is opened as a store.
    HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                      LPUNKNOWN* lppUnk) override {
        MAPI_ENTER(this, "IMAPISession::OpenEntry", ulFlags);
        if (!lpulObjType || !lppUnk) return MAPI_E_INVALID_PARAMETER;
        *lpulObjType = 0;
        *lppUnk = nullptr;
        TMapiEntryId id;
        if (!ParseEntryId(lpEntryID, cbEntryID, id)) return MAPI_E_INVALID_ENTRYID;
        if (id.Store == FStatusUid) {
            // The object number of a status id is the row's position counted from 1. With three
            // rows 1 to 3 are valid and 1 is FStatusRows[0]; the test against 1 keeps the
            // subtraction below from going under 0.
            if (id.ObjectType != MAPI_STATUS || id.Object < 1 || static_cast<size_t>(id.Object) > FStatusRows.size())
                return MAPI_E_NOT_FOUND;
            *lpulObjType = MAPI_STATUS;
            return HandOut(new TMapiStatus(FStatusRows[static_cast<size_t>(id.Object - 1)]), lpInterface, lppUnk);
        }
        if (const TStore* store = StoreOf(id.Store)) {
            // A store object made for this one call. Its reference is given up before returning,
            // so what it opens has to stand without it.
            auto* mdb = new TMapiMsgStore(store->File);
            HRESULT hr = mdb->OpenEntry(cbEntryID, lpEntryID, lpInterface, ulFlags, lpulObjType, lppUnk);
            mdb->Release();
            return hr;
        }
        if (FPab && id.Store == FPab->StoreUid()) {
            auto* book = new TMapiAddrBook(FPab);
            HRESULT hr = book->OpenEntry(cbEntryID, lpEntryID, lpInterface, ulFlags, lpulObjType, lppUnk);
            book->Release();
            return hr;
        }
        return MAPI_E_UNKNOWN_ENTRYID;
    }

    HRESULT CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                            ULONG ulFlags, ULONG* lpulResult) override {
        MAPI_ENTER(this, "IMAPISession::CompareEntryIDs", ulFlags);
        // The ids are compared as bytes and not parsed, so a malformed id is no error here, just a
        // difference.
        if (!lpulResult) return MAPI_E_INVALID_PARAMETER;
        *lpulResult = SameEntryIdBytes(cbEntryID1, lpEntryID1, cbEntryID2, lpEntryID2) ? 1 : 0;
        return S_OK;
    }

    HRESULT Advise(ULONG, LPENTRYID, ULONG ulEventMask, LPMAPIADVISESINK, ULONG* lpulConnection) override {
        // The event mask is passed where other calls pass their flags.
        MAPI_ENTER(this, "IMAPISession::Advise", ulEventMask);
        if (lpulConnection) *lpulConnection = 0;
        // Stores are advised on themselves.
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT Unadvise(ULONG) override {
        MAPI_ENTER(this, "IMAPISession::Unadvise", 0);
        // Advise gives out no connection, so no number can be a known one.
        return MAPI_E_NOT_FOUND;
    }
    HRESULT Logoff(ULONG_PTR, ULONG ulFlags, ULONG) override {
        MAPI_ENTER(this, "IMAPISession::Logoff", ulFlags);
        // Closes nothing: the files stay open until the session object itself is destroyed.
        return S_OK;
    }

    // Parks a message under a token for ShowForm. The token owns a reference, so the caller may
    // release the message in between.
    HRESULT PrepareForm(LPCIID, LPMESSAGE lpMessage, ULONG* lpulMessageToken) override {
        MAPI_ENTER(this, "IMAPISession::PrepareForm", 0);
        if (!lpMessage || !lpulMessageToken) return MAPI_E_INVALID_PARAMETER;
        std::lock_guard lock(FTokenLock);
        lpMessage->AddRef();
        *lpulMessageToken = FNextToken++;
        FTokens[*lpulMessageToken] = lpMessage;
        return S_OK;
    }

    // Takes the message out of its token and lets the hook show it. A token serves once: a second
    // call with it gives MAPI_E_INVALID_PARAMETER.
    HRESULT ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG ulMessageToken, LPMESSAGE, ULONG ulFlags,
                     ULONG ulMessageStatus, ULONG ulMessageFlags, ULONG ulAccess, LPSTR lpszMessageClass) override {
        MAPI_ENTER(this, "IMAPISession::ShowForm", ulFlags);
        TMapiFormRequest request;
        {
            // The lock ends with this block, before the hook runs. The mutex is not recursive, so
            // a form that calls PrepareForm again would otherwise block for good.
            std::lock_guard lock(FTokenLock);
            auto it = FTokens.find(ulMessageToken);
            if (it == FTokens.end()) return MAPI_E_INVALID_PARAMETER;
            // The token's reference passes to the request and is released after the hook, whatever
            // that returned.
            request.Message = it->second;
            FTokens.erase(it);
        }
        request.Flags = ulFlags;
        request.MessageStatus = ulMessageStatus;
        request.MessageFlags = ulMessageFlags;
        request.Access = ulAccess;
        // A std::string must not be built from a null pointer.
        request.MessageClass = lpszMessageClass ? lpszMessageClass : "";
        HRESULT hr = TMapiHooks::ShowForm(request);
        request.Message->Release();
        return hr;
    }

protected:
    // Gives back the references of tokens that ShowForm did not use up.
    ~TMapiSession() override {
        for (auto& [token, message] : FTokens) message->Release();
    }
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IMAPISession; }

private:
    // An opened store with its profile entry; File is not empty, since entries are added after a
    // successful open.
    struct TStore {
        TMapiProfileStore Config;
        std::shared_ptr<TMapiStoreFile> File;
    };

    // Null if no store has the uid. The pointer goes into FStores and stays good because that
    // vector no longer changes after construction.
    const TStore* StoreOf(const GUID& uid) const {
        for (const TStore& store : FStores)
            if (store.File->StoreUid() == uid) return &store;
        return nullptr;
    }

    // The reference returned points into FStatusRows and is good until the next call, which may
    // move the rows.
    TMapiPropBag& AddStatusRow(const std::string& name, const std::string& provider, ULONG type, ULONG status,
                               int64_t flags) {
        TMapiPropBag& bag = FStatusRows.emplace_back();
        // Taken after the row was added, so the first row gets 1, the numbering that OpenEntry
        // undoes.
        auto index = static_cast<int64_t>(FStatusRows.size());
        bag[PROP_ID(PR_ENTRYID)] =
            TMapiValue::Binary(PR_ENTRYID, MakeEntryId(TMapiEntryId{FStatusUid, MAPI_STATUS, index}));
        bag[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, name);
        bag[PROP_ID(PR_PROVIDER_DISPLAY)] = TMapiValue::String(PR_PROVIDER_DISPLAY, provider);
        bag[PROP_ID(PR_RESOURCE_TYPE)] = TMapiValue::Long(PR_RESOURCE_TYPE, type);
        bag[PROP_ID(PR_STATUS_CODE)] = TMapiValue::Long(PR_STATUS_CODE, status);
        bag[PROP_ID(PR_RESOURCE_FLAGS)] = TMapiValue::Long(PR_RESOURCE_FLAGS, flags);
        bag[PROP_ID(PR_OBJECT_TYPE)] = TMapiValue::Long(PR_OBJECT_TYPE, MAPI_STATUS);
        return bag;
    }

    // The subsystem row carries the profile's name, as MAPI's does.
    void BuildStatusRows() {
        AddStatusRow(FProfile.Name, "MAPI Subsystem", MAPI_SUBSYSTEM, STATUS_AVAILABLE, 0);
        AddStatusRow("MAPI Spooler", "MAPI Spooler", MAPI_SPOOLER, STATUS_AVAILABLE, 0);
        // A transport has one name for both columns, and its status code comes from the profile.
        for (const TMapiProfileTransport& transport : FProfile.Transports)
            AddStatusRow(transport.DisplayName, transport.DisplayName, MAPI_TRANSPORT_PROVIDER, transport.StatusCode,
                         0);
        // The flag follows Default alone here, whereas the stores table lets a configured
        // ResourceFlags win.
        for (const TStore& store : FStores)
            AddStatusRow(store.Config.DisplayName, store.Config.Provider, MAPI_STORE_PROVIDER, STATUS_AVAILABLE,
                         store.Config.Default ? STATUS_DEFAULT_STORE : 0);
        for (const auto& [config, text] : FFailedStores)
            AddStatusRow(config.DisplayName, config.Provider, MAPI_STORE_PROVIDER, STATUS_FAILURE,
                         config.Default ? STATUS_DEFAULT_STORE : 0)[PROP_ID(PR_STATUS_STRING)] =
                TMapiValue::String(PR_STATUS_STRING, text);
    }

    TMapiProfile FProfile;
    // Stands in status entry ids where a store's uid stands in others.
    GUID FStatusUid;
    std::vector<TStore> FStores;
    // The stores whose files could not be opened, with the reason.
    std::vector<std::pair<TMapiProfileStore, std::string>> FFailedStores;
    // Empty if the profile names no address book or its file did not open.
    std::shared_ptr<TMapiStoreFile> FPab;
    // The order is part of the entry ids handed out, so rows may not be moved or removed.
    std::vector<TMapiPropBag> FStatusRows;
    // Guards FTokens and FNextToken.
    std::mutex FTokenLock;
    std::map<ULONG, LPMESSAGE> FTokens;
    ULONG FNextToken = 1;
};

// Holds no state: each call goes to TMapiProfiles, so a profile table shows the profiles as they
// were when it was asked for.
class TMapiProfAdmin : public TMapiObject<IProfAdmin> {
public:
    HRESULT GetProfileTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
        MAPI_ENTER(this, "IProfAdmin::GetProfileTable", ulFlags);
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        std::vector<TMapiProfile> profiles;
        std::string defaultName;
        if (HRESULT hr = TMapiProfiles::List(profiles, defaultName); FAILED(hr)) return hr;
        std::vector<TMapiPropBag> bags;
        for (const TMapiProfile& profile : profiles) {
            TMapiPropBag& bag = bags.emplace_back();
            bag[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, profile.Name);
            bag[PROP_ID(PR_DEFAULT_PROFILE)] =
                TMapiValue::Bool(PR_DEFAULT_PROFILE, Rtl::SameText(profile.Name, defaultName));
        }
        return HandOutTable({PR_DISPLAY_NAME, PR_DEFAULT_PROFILE}, bags, lppTable);
    }
    HRESULT CreateProfile(LPCTSTR lpszProfileName, LPCTSTR, ULONG_PTR, ULONG ulFlags) override {
        MAPI_ENTER(this, "IProfAdmin::CreateProfile", ulFlags);
        // In MAPI the flags tell whether the name is wide text (MAPI_UNICODE), so the name cannot
        // be read without them.
        return TMapiProfiles::Create(ArgumentText(lpszProfileName, ulFlags));
    }
    HRESULT DeleteProfile(LPCTSTR lpszProfileName, ULONG ulFlags) override {
        MAPI_ENTER(this, "IProfAdmin::DeleteProfile", ulFlags);
        return TMapiProfiles::Delete(ArgumentText(lpszProfileName, ulFlags));
    }
    HRESULT SetDefaultProfile(LPCTSTR lpszProfileName, ULONG ulFlags) override {
        MAPI_ENTER(this, "IProfAdmin::SetDefaultProfile", ulFlags);
        return TMapiProfiles::SetDefault(ArgumentText(lpszProfileName, ulFlags));
    }

protected:
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IProfAdmin; }
};

// The profile a logon asks for.
HRESULT ChooseProfile(const std::string& name, ULONG flags, TMapiProfile& profile) {
    std::vector<TMapiProfile> profiles;
    std::string defaultName;
    if (HRESULT hr = TMapiProfiles::List(profiles, defaultName); FAILED(hr)) return hr;
    // Copies the profile of that name into the result. An empty name matches nothing, so having no
    // default profile ends as not found.
    auto find = [&](const std::string& wanted) -> bool {
        for (const TMapiProfile& candidate : profiles)
            if (!wanted.empty() && Rtl::SameText(candidate.Name, wanted)) {
                profile = candidate;
                return true;
            }
        return false;
    };
    // A name that is not found does not fall back to the default profile: it leads to the chooser
    // with MAPI_LOGON_UI, else to failure.
    if (!name.empty() && find(name)) return S_OK;
    bool ui = (flags & MAPI_LOGON_UI) != 0;
    // Without a name, flags of 0 or MAPI_USE_DEFAULT take the default profile; MAPI_LOGON_UI alone
    // goes to the chooser; both flags try the default first and then the chooser.
    if (name.empty() && ((flags & MAPI_USE_DEFAULT) || !ui) && find(defaultName)) return S_OK;
    if (!ui) return MAPI_E_LOGON_FAILED;
    std::vector<std::string> names;
    for (const TMapiProfile& candidate : profiles) names.push_back(candidate.Name);
    std::string chosen;
    if (HRESULT hr = TMapiHooks::ChooseProfile(names, defaultName, chosen); FAILED(hr)) return hr;
    // The choice is looked up in the list read above, so a name outside it fails the logon.
    return find(chosen) ? S_OK : MAPI_E_LOGON_FAILED;
}

}  // namespace

extern "C" HRESULT MAPIInitialize(LPVOID) {
    MAPI_ENTER(nullptr, "MAPIInitialize", 0);
    std::lock_guard lock(GInitLock);
    ++GInitCount;
    return S_OK;
}

extern "C" void MAPIUninitialize() {
    // Called without the macro, as there is no result to return; what it gives is ignored.
    TMapiFaults::Enter(nullptr, "MAPIUninitialize");
    bool last = false;
    {
        std::lock_guard lock(GInitLock);
        // A call too many leaves the count at 0 and is not the last one. From 2 the count goes to
        // 1 and nothing ends; from 1 it goes to 0 and last becomes true.
        if (GInitCount > 0) last = --GInitCount == 0;
    }
    // Runs with GInitLock free, so that a thread asking Initialized is not held up by the
    // shutdown.
    if (last) TMapiNotifications::Shutdown();
}

extern "C" HRESULT MAPILogonEx(ULONG_PTR, LPTSTR lpszProfileName, LPTSTR, ULONG ulFlags, LPMAPISESSION* lppSession) {
    // The name is read before the checks so that the call is logged with it even when it is
    // refused.
    std::string name = ArgumentText(lpszProfileName, ulFlags);
    if (HRESULT hr = TMapiFaults::Enter(nullptr, "MAPILogonEx", ulFlags, name); hr != S_OK) return hr;
    if (!lppSession) return MAPI_E_INVALID_PARAMETER;
    *lppSession = nullptr;
    if (!Initialized()) return MAPI_E_NOT_INITIALIZED;
    TMapiProfile profile;
    // Store files that do not open are no failure of the logon; the constructor of the session
    // records them instead.
    if (HRESULT hr = ChooseProfile(name, ulFlags, profile); FAILED(hr)) return hr;
    *lppSession = new TMapiSession(std::move(profile));
    return S_OK;
}

extern "C" HRESULT MAPIAdminProfiles(ULONG ulFlags, LPPROFADMIN* lppProfAdmin) {
    MAPI_ENTER(nullptr, "MAPIAdminProfiles", ulFlags);
    if (!lppProfAdmin) return MAPI_E_INVALID_PARAMETER;
    *lppProfAdmin = nullptr;
    if (!Initialized()) return MAPI_E_NOT_INITIALIZED;
    *lppProfAdmin = new TMapiProfAdmin();
    return S_OK;
}

}  // namespace Mapi
