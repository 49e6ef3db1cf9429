/*
 * Keeps name and value pairs in two parallel lists and turns them into address records. Each
 * collection has one cursor, so a walk starts with FirstPair or First, and two walks of the same
 * collection cannot overlap. ResultsToAddresses walks the results itself and so moves their
 * cursor.
 */
#include "MimeGlobal.h"

void TExpResultCollection::AddPair(const std::string& name, const std::string& value) {
    FNames.push_back(name);
    FValues.push_back(value);
    ++FCount;
}

bool TExpResultCollection::FirstPair(std::string& name, std::string& value) {
    FCursor = 0;
    return NextPair(name, value);
}

bool TExpResultCollection::NextPair(std::string& name, std::string& value) {
    // At the end, name and value stay as they were, so callers must go by the result.
    if (FCursor < 0 || FCursor >= FCount) return false;
    name = FNames[static_cast<size_t>(FCursor)];
    value = FValues[static_cast<size_t>(FCursor)];
    ++FCursor;
    return true;
}

void TExpResultCollection::Clear() {
    FNames.clear();
    FValues.clear();
    FCount = 0;
    FCursor = 0;
}

TMdoAddress* TMimeAddressCollection::First() {
    FCursor = -1;
    return Next();
}

TMdoAddress* TMimeAddressCollection::Next() {
    if (FCursor + 1 >= static_cast<int32_t>(FList.Count())) {
        FCursor = static_cast<int32_t>(FList.Count());
        return nullptr;
    }
    return FList[static_cast<size_t>(++FCursor)];
}

void TMimeAddressCollection::Add(std::unique_ptr<TMimeAddress> address) {
    FList.Add(std::move(address));
    ++Count;
}

void TMimeAddressCollection::Clear() {
    FList.FreeObjects();
    FList.Clear();
    Count = 0;
    FCursor = -1;
}

bool ResultsToAddresses(TExpResultCollection& results, TMimeAddressCollection& addresses) {
    std::string name, value;
    bool any = results.FirstPair(name, value);
    bool more = any;
    while (more) {
        std::unique_ptr<TMimeAddress> address;
        if (name == cName) {
            address = std::make_unique<TMimeAddress>();
            address->DisplayName = value;
            more = results.NextPair(name, value);
            // Reads one pair ahead: name Ann, address a, address b give a record with Ann and a,
            // then one with b alone. A pair that is not an address stays in name and value for the
            // next round.
            if (more && name == cAddress) {
                address->Address = value;
                more = results.NextPair(name, value);
            }
        } else {
            if (name == cAddress) {
                address = std::make_unique<TMimeAddress>();
                address->Address = value;
            }
            more = results.NextPair(name, value);
        }
        if (address && !(address->DisplayName.empty() && address->Address.empty())) {
            address->AddressType = "SMTP";
            addresses.Add(std::move(address));
        }
    }
    return any;
}
