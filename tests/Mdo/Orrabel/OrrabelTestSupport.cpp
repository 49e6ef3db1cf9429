/*
 * Builds the environment in which the bridge tests run and converts its records into values that
 * are easy to compare. Each test gets its own directory, profile and store file. The store is also
 * opened directly as FStore, so test data can be written and checked without the bridge. SetUp
 * leaves the logon to the test, which calls Logon when its data and faults are ready. TearDown
 * then drops the held objects and resets the state that tests share.
 */
#include "OrrabelTestSupport.h"

#include <cstdlib>

#include "MapiFaults.h"
#include "MapiHooks.h"
#include "MapiMemory.h"
#include "MapiMsgStore.h"
#include "MapiNotify.h"
#include "MapiTags.h"
#include "OrrabelState.h"
#include "RtlDateTime.h"
#include "TestSupport.h"

using namespace Mapi;

namespace OrrabelTest {

std::string LastReport() {
    char report[1024];
    int32_t length = 0;
    OrrabelGetLastError(report, sizeof report, &length);
    return std::string(report, static_cast<size_t>(length));
}

std::string ToString(const TextParam& text) { return text.Text ? std::string(text.Text, text.Length) : std::string(); }

// Entry ids are binary and may contain zero bytes, so the string is built from the length and not
// up to a terminator.
std::string ToString(const EntryIdParam& bytes) {
    return bytes.Bytes ? std::string(reinterpret_cast<const char*>(bytes.Bytes), bytes.Length) : std::string();
}

uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
    Rtl::TDateTime value = Rtl::EncodeDate(year, month, day) + Rtl::EncodeTime(hour, minute, second, 0);
    return Rtl::FileTimeToUInt64(Rtl::DateTimeToFileTime(value));
}

// The profile file is named in the environment before the first profile call. AddStores is virtual
// and runs before the store is opened, so an override must still add a store named "Personal
// Folders".
void TBridgeTest::SetUp() {
    FDir = TestSupport::MakeTempDir("bridge");
    ::setenv("PEL_MAPI_PROFILES", (FDir + "Profiles.ini").c_str(), 1);
    ASSERT_EQ(TMapiProfiles::Create(FProfile), S_OK);
    AddStores();
    ASSERT_EQ(TMapiProfiles::SetDefault(FProfile), S_OK);
    FStorePath = FDir + "Personal.pst";
    ASSERT_EQ(OpenMsgStoreFile(FStorePath, &FStore), S_OK);
    FStoreId = TMapiBuilder::EntryIdOf(FStore);
}

void TBridgeTest::AddStores() { AddStore("Personal Folders", "Personal Folders", true); }

void TBridgeTest::AddStore(const std::string& name, const std::string& provider, bool isDefault,
                           int64_t resourceFlags) {
    TMapiProfileStore store;
    store.DisplayName = name;
    // "Personal Folders" becomes Personal.pst, the file SetUp opens, and other names are used as
    // they are: "Archive" gives Archive.pst.
    store.Path = FDir + (name == "Personal Folders" ? std::string("Personal") : name) + ".pst";
    store.Provider = provider;
    store.Default = isDefault;
    store.ResourceFlags = resourceFlags;
    ASSERT_EQ(TMapiProfiles::AddStore(FProfile, store), S_OK);
}

// A failed assertion leaves only this helper, so the calling test still runs on.
void TBridgeTest::Logon() {
    ASSERT_EQ(OrrabelInitialize(), 0);
    ASSERT_EQ(OrrabelLogon(nullptr, 0, 0), 0) << LastReport();
}

void TBridgeTest::OpenDefaultStore() {
    IMAPITable* table = nullptr;
    ASSERT_EQ(OrrabelMsgStoreQuerySet(&table, 0), 0);
    SRowSet* rows = nullptr;
    ASSERT_EQ(OrrabelMsgStoreQueryGetRow(table, &rows), 1);
    IMsgStore* store = nullptr;
    ASSERT_EQ(OrrabelMsgStoreResultOpenStore(rows, &store), 0);
    // The store is not handed out; the call serves for what opening it does to the library.
    OrrabelMsgStoreRelease(store);
    OrrabelReleaseResult(rows);
    OrrabelReleaseTable(table);
}

// Held objects are released before the store they came from. Pending notifications are waited for
// before the library state is reset, so that none arrives after it.
void TBridgeTest::TearDown() {
    for (IUnknown* object : FHeld) object->Release();
    FHeld.clear();
    if (FStore) FStore->Release();
    TMapiNotifications::WaitForDelivery();
    Orrabel::ResetLibraryState();
    Orrabel::ClearBridgeError();
    TMapiFaults::Reset();
    TMapiHooks::Reset();
}

LPMAPIFOLDER TBridgeTest::Folder(const std::string& path) {
    LPMAPIFOLDER folder = TMapiBuilder::Folder(FStore, path);
    EXPECT_NE(folder, nullptr) << path;
    // The fixture owns the reference until TearDown, so tests must not release the folder.
    if (folder) FHeld.push_back(folder);
    return folder;
}

std::string TBridgeTest::FolderId(const std::string& path) { return TMapiBuilder::EntryIdOf(Folder(path)); }

std::string TBridgeTest::AddMessage(const std::string& folder, const TMapiMessageDesc& desc) {
    std::string id;
    EXPECT_EQ(TMapiBuilder::AddMessage(Folder(folder), desc, &id), S_OK);
    return id;
}

ULONG TBridgeTest::NamedPropTag(const GUID& set, LONG id, ULONG type) {
    // The name record takes a pointer to a GUID that is not const, hence the local copy.
    GUID guid = set;
    MAPINAMEID name{};
    name.lpguid = &guid;
    name.ulKind = MNID_ID;
    name.Kind.lID = id;
    LPMAPINAMEID names[] = {&name};
    LPSPropTagArray tags = nullptr;
    EXPECT_EQ(FStore->GetIDsFromNames(1, names, MAPI_CREATE, &tags), S_OK);
    // The store returns the id without a useful type, so the wanted one is put in before the array
    // is freed.
    ULONG tag = CHANGE_PROP_TYPE(tags->aulPropTag[0], type);
    MAPIFreeBuffer(tags);
    return tag;
}

}  // namespace OrrabelTest
