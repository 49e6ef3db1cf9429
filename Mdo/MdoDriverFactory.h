#pragma once
// The one process-wide driver factory: the driver types it knows, and opening (constructing and
// logging on) the driver of a source, one at a time under its lock. Also the catalog name and the
// store identity under which a catalog is registered for a driver.

#include "MdoDriver.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The factory's type code of the MAPI (Outlook) driver.
inline constexpr uint8_t MdoMapiDriverType = 1;

struct TMdoDriverEntry {
    std::string Name;
    uint8_t TypeCode = 0;
};

class TMdoDriverFactory {
public:
    TMdoDriverFactory();
    TMdoDriverFactory(const TMdoDriverFactory&) = delete;
    TMdoDriverFactory& operator=(const TMdoDriverFactory&) = delete;

    // Type 1: the MAPI driver, logged on to the profile `name`. Other types raise "Driver not
    // supported"; errors of construction and logon pass unchanged. Any thread may call it.
    std::unique_ptr<TMdoDriver> OpenDriver(uint8_t typeCode, const std::string& name, uint8_t defaultStoreOnly);

    int32_t OpenCount() const { return FOpenCount; }
    const std::vector<TMdoDriverEntry>& Entries() const { return FEntries; }
    // The entries' names, sorted ignoring case.
    const Rtl::TStringList& Names() const { return FNames; }

private:
    std::mutex FLock;
    std::atomic<int32_t> FOpenCount{0};
    std::vector<TMdoDriverEntry> FEntries;
    Rtl::TStringList FNames;
};

// The process's factory.
TMdoDriverFactory& MdoDriverFactory();

// catalogName: "Default Catalog" for Internet-only mail, else the driver's profile name.
// storeIdentity: the hex text of the store id of the first store under the driver's root.
void GetDriverStoreIdentity(TMdoDriver& driver, std::string& catalogName, std::string& storeIdentity);
