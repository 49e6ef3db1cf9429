/*
 * Serves a personal address book out of a store file, where one folder under the root stands for
 * the container and the mail-user objects in it for the entries. CreateAddressBookFile makes that
 * folder and AddAddressBookEntry fills it; both rely on one fixed name, by which GetPAB, and
 * OpenEntry without an id, find it again. OpenEntry turns an entry id into a container or user
 * object, and the container sends its own OpenEntry back to the book, so ids are resolved in one
 * place. Entry ids are worked out from the store's object ids on reading, which lets a table row
 * and the opened user carry the same one.
 */
#include "MapiAddrBook.h"

#include <cstring>

#include "MapiEntryId.h"
#include "MapiHooks.h"
#include "MapiTable.h"
#include "MapiTags.h"

namespace Mapi {

namespace {

// Both the display name given to the folder and the key FindContainer looks it up by: with another
// text here, the container of a file made earlier would no longer be found.
constexpr const char* kContainerName = "Personal Address Book";
constexpr ULONG DT_MAILUSER = 0;
constexpr ULONG DT_NOT_SPECIFIC = 0x00050000;
// Display name, address type and e-mail address come from the values stored with the user;
// AddUserIdentity supplies the other four.
const std::vector<ULONG> kAddressBookColumns = {PR_DISPLAY_NAME, PR_ENTRYID,      PR_ADDRTYPE,   PR_EMAIL_ADDRESS,
                                                PR_DISPLAY_TYPE, PR_INSTANCE_KEY, PR_OBJECT_TYPE};

// Success alone does not mean that there is a container: callers also test the id for zero, and
// each decides what a missing one means.
HRESULT FindContainer(TMapiStoreFile& file, int64_t& container) {
    return file.FindChildFolder(TMapiStoreFile::kRootFolder, kContainerName, 0, container);
}

// Overwrites whatever the bag holds under these tags, so values stored with the user cannot
// replace its real identity.
void AddUserIdentity(TMapiStoreFile& file, const TMapiStoreObject& user, TMapiPropBag& bag) {
    bag[PROP_ID(PR_ENTRYID)] = TMapiValue::Binary(PR_ENTRYID, file.EntryIdOf(MAPI_MAILUSER, user.Id));
    bag[PROP_ID(PR_OBJECT_TYPE)] = TMapiValue::Long(PR_OBJECT_TYPE, MAPI_MAILUSER);
    bag[PROP_ID(PR_DISPLAY_TYPE)] = TMapiValue::Long(PR_DISPLAY_TYPE, DT_MAILUSER);
    std::string key(8, '\0');
    // The object id goes out lowest byte first, the same on every machine: id 258 (0x0102) gives
    // 02 01 and six zero bytes. The unsigned cast keeps sign bits out of the shift.
    for (int i = 0; i < 8; ++i) key[i] = static_cast<char>((static_cast<uint64_t>(user.Id) >> (8 * i)) & 0xFF);
    bag[PROP_ID(PR_INSTANCE_KEY)] = TMapiValue::Binary(PR_INSTANCE_KEY, key);
}

class TMapiMailUser : public TMapiPropObject<IMailUser> {
public:
    TMapiMailUser(std::shared_ptr<TMapiStoreFile> file, int64_t id)
        : TMapiPropObject<IMailUser>(std::move(file), id, "IMailUser") {}

protected:
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IMailUser || riid == IID_IMAPIProp; }
    ULONG ObjectType() const override { return MAPI_MAILUSER; }
    // The set of wanted tags is ignored: the identity is cheap enough to add on every call.
    HRESULT AddComputed(const TMapiStoreObject& object, TMapiPropBag& bag, const std::set<ULONG>*) override {
        AddUserIdentity(File(), object, bag);
        return S_OK;
    }
    HRESULT JournalSave(const TMapiStoreObject&) override { return S_OK; }
};

// Holds a counted reference to the book, taken in the constructor and given back in the
// destructor, because OpenEntry calls into the book and a caller may release the book before the
// container.
class TMapiABContainer : public TMapiPropObject<IABContainer> {
public:
    TMapiABContainer(TMapiAddrBook* book, std::shared_ptr<TMapiStoreFile> file, int64_t id)
        : TMapiPropObject<IABContainer>(std::move(file), id, "IABContainer"), FBook(book) {
        FBook->AddRef();
    }

    HRESULT GetContentsTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
        MAPI_ENTER(this, "IABContainer::GetContentsTable", ulFlags);
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        // Held until the rows are built, so the check for the container, the loaded users and
        // their ids all belong to one state of the file.
        std::lock_guard lock(File().Lock());
        if (!Exists()) return MAPI_E_NOT_FOUND;
        std::vector<std::pair<TMapiStoreObject, TMapiPropBag>> users;
        if (HRESULT hr = File().LoadChildProps(ObjectId(), MAPI_MAILUSER, false, users); FAILED(hr)) return hr;
        std::vector<TMapiTableRow> rows(users.size());
        for (size_t i = 0; i < users.size(); ++i) {
            // Has to come before MakeTableRow, which builds the row from the bag as it then
            // stands.
            AddUserIdentity(File(), users[i].first, users[i].second);
            if (HRESULT hr = MakeTableRow(users[i].second, rows[i]); FAILED(hr)) return hr;
        }
        *lppTable = new TMapiTable(kAddressBookColumns, std::move(rows));
        return S_OK;
    }
    // The container has no containers below it, so callers get a table with columns and no rows
    // instead of an error.
    HRESULT GetHierarchyTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
        MAPI_ENTER(this, "IABContainer::GetHierarchyTable", ulFlags);
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = new TMapiTable({PR_ENTRYID, PR_DISPLAY_NAME}, std::vector<TMapiTableRow>());
        return S_OK;
    }
    HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                      LPUNKNOWN* lppUnk) override {
        return FBook->OpenEntry(cbEntryID, lpEntryID, lpInterface, ulFlags, lpulObjType, lppUnk);
    }

protected:
    ~TMapiABContainer() override { FBook->Release(); }
    bool AnswersInterface(REFIID riid) const override {
        return riid == IID_IABContainer || riid == IID_IMAPIContainer || riid == IID_IMAPIProp;
    }
    ULONG ObjectType() const override { return MAPI_ABCONT; }
    HRESULT AddComputed(const TMapiStoreObject& object, TMapiPropBag& bag, const std::set<ULONG>*) override {
        bag[PROP_ID(PR_ENTRYID)] = TMapiValue::Binary(PR_ENTRYID, File().EntryIdOf(MAPI_ABCONT, object.Id));
        bag[PROP_ID(PR_OBJECT_TYPE)] = TMapiValue::Long(PR_OBJECT_TYPE, MAPI_ABCONT);
        bag[PROP_ID(PR_DISPLAY_TYPE)] = TMapiValue::Long(PR_DISPLAY_TYPE, DT_NOT_SPECIFIC);
        bag[PROP_ID(PR_CONTAINER_FLAGS)] = TMapiValue::Long(PR_CONTAINER_FLAGS, AB_RECIPIENTS | AB_MODIFIABLE);
        return S_OK;
    }
    HRESULT JournalSave(const TMapiStoreObject&) override { return S_OK; }

private:
    TMapiAddrBook* FBook;
};

}  // namespace

// Parsing comes first, so that two ids of ours are compared by SameEntryId; if either one is
// foreign, both are taken as plain bytes.
bool SameEntryIdBytes(ULONG cb1, const void* id1, ULONG cb2, const void* id2) {
    TMapiEntryId a, b;
    if (ParseEntryId(id1, cb1, a) && ParseEntryId(id2, cb2, b)) return SameEntryId(a, b);
    // Two empty ids are equal, and the length test keeps their pointers, which may be null, away
    // from memcmp.
    return cb1 == cb2 && (cb1 == 0 || std::memcmp(id1, id2, cb1) == 0);
}

HRESULT CreateAddressBookFile(const std::string& path) {
    std::shared_ptr<TMapiStoreFile> file;
    if (HRESULT hr = TMapiStoreFile::Create(path, kContainerName, file); FAILED(hr)) return hr;
    // Declared after `file`, so the lock is let go before this reference to the file is.
    std::lock_guard lock(file->Lock());
    TMapiPropBag bag;
    bag[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, kContainerName);
    int64_t id = 0;
    return file->CreateObject(MAPI_FOLDER, TMapiStoreFile::kRootFolder, bag, false, id, nullptr, false);
}

HRESULT AddAddressBookEntry(const std::string& path, const TMapiPropBag& values) {
    std::shared_ptr<TMapiStoreFile> file;
    if (HRESULT hr = TMapiStoreFile::Open(path, file); FAILED(hr)) return hr;
    std::lock_guard lock(file->Lock());
    int64_t container = 0;
    if (HRESULT hr = FindContainer(*file, container); FAILED(hr)) return hr;
    // CreateAddressBookFile gives each file its container, so here a missing one counts as damage,
    // whereas GetPAB reports it as having no address book.
    if (!container) return MAPI_E_CORRUPT_STORE;
    int64_t id = 0;
    return file->CreateObject(MAPI_MAILUSER, container, values, false, id);
}

TMapiAddrBook::TMapiAddrBook(std::shared_ptr<TMapiStoreFile> pab)
    : TMapiBagObject<IAddrBook>({}, "IAddrBook"), FPab(std::move(pab)) {}

HRESULT TMapiAddrBook::OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                                 ULONG* lpulObjType, LPUNKNOWN* lppUnk) {
    MAPI_ENTER(this, "IAddrBook::OpenEntry", ulFlags);
    if (!lpulObjType || !lppUnk) return MAPI_E_INVALID_PARAMETER;
    *lpulObjType = 0;
    *lppUnk = nullptr;
    if (!FPab) return MAPI_E_NOT_FOUND;
    std::lock_guard lock(FPab->Lock());
    TMapiEntryId id;
    if (!cbEntryID || !lpEntryID) {
        // No id: the top of the address book, which here is the one container.
        if (HRESULT hr = FindContainer(*FPab, id.Object); FAILED(hr)) return hr;
        // Completes the id by hand, so that the default container passes through the same lookup
        // and type check as an id from the caller.
        id.Store = FPab->StoreUid();
        id.ObjectType = MAPI_ABCONT;
    } else if (!ParseEntryId(lpEntryID, cbEntryID, id) || id.Store != FPab->StoreUid()) {
        // Malformed ids and ids of another store end here; an id of this store whose object is not
        // found gives MAPI_E_NOT_FOUND below.
        return MAPI_E_UNKNOWN_ENTRYID;
    }
    TMapiStoreObject object;
    if (!FPab->FindObject(id.Object, object)) return MAPI_E_NOT_FOUND;
    // The container is stored as a plain folder and only its id says MAPI_ABCONT, so the two types
    // differ by design. Both are checked: an id that says MAPI_ABCONT but names a mail user falls
    // through to MAPI_E_NOT_FOUND.
    if (id.ObjectType == MAPI_ABCONT && object.Type == MAPI_FOLDER) {
        *lpulObjType = MAPI_ABCONT;
        return HandOut(new TMapiABContainer(this, FPab, object.Id), lpInterface, lppUnk);
    }
    if (id.ObjectType == MAPI_MAILUSER && object.Type == MAPI_MAILUSER) {
        *lpulObjType = MAPI_MAILUSER;
        return HandOut(new TMapiMailUser(FPab, object.Id), lpInterface, lppUnk);
    }
    return MAPI_E_NOT_FOUND;
}

// Needs neither the file nor its lock, so it also works in a profile without a personal address
// book. The answer is in lpulResult; S_OK only says that the comparison was made.
HRESULT TMapiAddrBook::CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                                       ULONG ulFlags, ULONG* lpulResult) {
    MAPI_ENTER(this, "IAddrBook::CompareEntryIDs", ulFlags);
    if (!lpulResult) return MAPI_E_INVALID_PARAMETER;
    *lpulResult = SameEntryIdBytes(cbEntryID1, lpEntryID1, cbEntryID2, lpEntryID2) ? 1 : 0;
    return S_OK;
}

HRESULT TMapiAddrBook::Address(ULONG_PTR* lpulUIParam, LPADRPARM lpAdrParms, LPADRLIST* lppAdrList) {
    // The trace reads the flags before the null check below, hence the test for null here.
    MAPI_ENTER(this, "IAddrBook::Address", lpAdrParms ? lpAdrParms->ulFlags : 0);
    if (!lpAdrParms) return MAPI_E_INVALID_PARAMETER;
    return TMapiHooks::Address(lpAdrParms, lppAdrList);
}

HRESULT TMapiAddrBook::GetPAB(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) {
    MAPI_ENTER(this, "IAddrBook::GetPAB", 0);
    if (!lpcbEntryID || !lppEntryID) return MAPI_E_INVALID_PARAMETER;
    *lpcbEntryID = 0;
    *lppEntryID = nullptr;
    // Having no address book is not an error: the caller gets S_OK with size 0 and a null id, and
    // must look at these before using the id.
    if (!FPab) return S_OK;
    std::lock_guard lock(FPab->Lock());
    int64_t container = 0;
    if (HRESULT hr = FindContainer(*FPab, container); FAILED(hr)) return hr;
    if (!container) return S_OK;
    std::string id = FPab->EntryIdOf(MAPI_ABCONT, container);
    void* block = nullptr;
    // The id is copied into a MAPI buffer that the caller owns and frees with MAPIFreeBuffer. The
    // outputs are set only after the copy, so a failed allocation leaves them at 0 and null.
    if (SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(id.size()), &block); FAILED(sc)) return sc;
    std::memcpy(block, id.data(), id.size());
    *lpcbEntryID = static_cast<ULONG>(id.size());
    *lppEntryID = static_cast<LPENTRYID>(block);
    return S_OK;
}

}  // namespace Mapi
