/*
 * Opens mail drivers and names the catalog and store behind one that is open. The constructor
 * fills the entries and the sorted names, and no method changes them later, so the getters read
 * them without the lock. OpenDriver holds the lock through construction and logon, so a slow logon
 * keeps other callers waiting.
 */
#include "MdoDriverFactory.h"

#include "JubUtils.h"
#include "MapiADriver.h"
#include "RtlFormat.h"
#include "RtlText.h"

#include <algorithm>

TMdoDriverFactory::TMdoDriverFactory() {
    FEntries.push_back({MdoResourceString::SOutlookDriverName, 1});
    for (const TMdoDriverEntry& entry : FEntries) FNames.push_back(entry.Name);
    std::sort(FNames.begin(), FNames.end(),
              [](const std::string& a, const std::string& b) { return Rtl::CompareText(a, b) < 0; });
}

std::unique_ptr<TMdoDriver> TMdoDriverFactory::OpenDriver(uint8_t typeCode, const std::string& name,
                                                          uint8_t defaultStoreOnly) {
    std::lock_guard lock(FLock);
    // Counted ahead of the type check, so refused types and failed logons count too.
    ++FOpenCount;
    if (typeCode != 1) throw EMdoError(MdoResourceString::SDriverNotSupported);
    auto driver = std::make_unique<TMapiADriver>(defaultStoreOnly, name);
    bool pickProfile = driver->Personality == 2 ? false : driver->PickLogonProfile;
    driver->Logon(name, /*newSession=*/false, pickProfile);
    return driver;
}

TMdoDriverFactory& MdoDriverFactory() {
    static TMdoDriverFactory factory;
    return factory;
}

void GetDriverStoreIdentity(TMdoDriver& driver, std::string& catalogName, std::string& storeIdentity) {
    catalogName = driver.Personality == 2 ? std::string(MdoResourceString::SDefaultCatalog) : driver.ProfileName;
    // Cleared first: without a root or a store under it, the caller gets an empty text, not its
    // old value.
    storeIdentity.clear();
    if (!driver.Folders || !driver.Folders->Root) return;
    std::unique_ptr<TMdoFolder> store = driver.Folders->FirstChild(driver.Folders->Root.get());
    if (store) storeIdentity = HexDump(store->StoreEntryId.data(), store->StoreEntryId.size());
}
