#pragma once
// MAPI profiles, kept in the profile file: for each profile its message stores, transports and
// personal address book. The default profile is also written to the registry, where the Windows
// messaging subsystem keeps it, and the set-up can place an Outlook program file of a chosen
// version where the registry says Outlook lives.

#include <string>
#include <vector>

#include "MapiDefs.h"

namespace Mapi {

struct TMapiProfileStore {
    std::string DisplayName;
    std::string Path;                           // the store file
    std::string Provider = "Personal Folders";  // PR_PROVIDER_DISPLAY of the stores table
    bool Default = false;                       // PR_DEFAULT_STORE
    // PR_RESOURCE_FLAGS; -1: STATUS_DEFAULT_STORE for the default store, else 0.
    int64_t ResourceFlags = -1;
};

struct TMapiProfileTransport {
    std::string DisplayName;
    ULONG StatusCode = STATUS_AVAILABLE | STATUS_INBOUND_ENABLED | STATUS_OUTBOUND_ENABLED;
};

struct TMapiProfile {
    std::string Name;
    std::vector<TMapiProfileStore> Stores;
    std::vector<TMapiProfileTransport> Transports;
    std::string AddressBookPath;  // the personal address book's file; empty: none
};

class TMapiProfiles {
public:
    // $PEL_MAPI_PROFILES when set, else "mapi/Profiles.ini" under $XDG_CONFIG_HOME.
    static std::string FileName();

    // Sorted by name.
    static HRESULT List(std::vector<TMapiProfile>& profiles, std::string& defaultName);
    // MAPI_E_NOT_FOUND for an unknown name (names compare ignoring case).
    static HRESULT Find(const std::string& name, TMapiProfile& profile);
    // MAPI_E_COLLISION for a name in use; MAPI_E_INVALID_PARAMETER for a name the file cannot hold.
    static HRESULT Create(const std::string& name);
    static HRESULT Delete(const std::string& name);
    // Writes the profile's stores, transports and address book.
    static HRESULT Save(const TMapiProfile& profile);
    // Also writes the registry value DefaultProfile.
    static HRESULT SetDefault(const std::string& name);

    // Makes a store file (when missing) and adds it to the profile; the first store added becomes
    // the default unless one is already.
    static HRESULT AddStore(const std::string& profile, TMapiProfileStore store);
    static HRESULT AddTransport(const std::string& profile, const TMapiProfileTransport& transport);
    // Makes the address-book file (when missing) and gives it to the profile.
    static HRESULT SetAddressBook(const std::string& profile, const std::string& path);

    // Writes "<folder>/Outlook.exe" with a version resource of product version major.minor and
    // registers it under App Paths as Outlook's program file.
    static HRESULT SetOutlookVersion(const std::string& folder, uint16_t major, uint16_t minor);
};

}  // namespace Mapi
