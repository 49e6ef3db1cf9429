#pragma once
// The fixture of the bridge's tests: a profile of its own with one personal-folders store (and,
// when asked, an address book and more stores), logged on through the bridge, and helpers that
// build folders and messages in the store through our MAPI.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MapiBuilder.h"
#include "MapiProfiles.h"
#include "Orrabel.h"

namespace OrrabelTest {

std::string LastReport();
// The bytes of an entry id as the exports take them.
inline const uint8_t* Bytes(const std::string& id) { return reinterpret_cast<const uint8_t*>(id.data()); }
inline uint32_t Length(const std::string& id) { return static_cast<uint32_t>(id.size()); }
std::string ToString(const TextParam& text);
std::string ToString(const EntryIdParam& bytes);
// A FILETIME value of a UTC date and time.
uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second);

class TBridgeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The profile's stores are set up before the logon; override to add more.
    virtual void AddStores();
    void AddStore(const std::string& name, const std::string& provider, bool isDefault, int64_t resourceFlags = -1);
    void Logon();
    // Opens and releases the default store through the bridge, which resolves the named properties.
    void OpenDefaultStore();

    // A folder below the top of the store's folder tree ("Inbox/Projects"), made where missing.
    Mapi::LPMAPIFOLDER Folder(const std::string& path);
    std::string FolderId(const std::string& path);
    std::string AddMessage(const std::string& folder, const Mapi::TMapiMessageDesc& desc);
    // A named property of the store, made when missing.
    Mapi::ULONG NamedPropTag(const Mapi::GUID& set, Mapi::LONG id, Mapi::ULONG type);

    std::string FDir;
    std::string FProfile = "Bridge";
    std::string FStorePath;
    std::string FStoreId;
    Mapi::LPMDB FStore = nullptr;
    std::vector<Mapi::IUnknown*> FHeld;
};

}  // namespace OrrabelTest
