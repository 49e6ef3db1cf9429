#pragma once
// The address transactions: addresses filed in a name folder by the user or by a contact import,
// moved between name folders, and listed for a folder.

#include "Txn.h"
#include "TxnData.h"

#include <memory>
#include <string>
#include <vector>

class TTxnAddressAdd : public TTxn {
public:
    TTxnAddressAdd() { InTransaction = true; }
    // The name folder the address is filed in.
    TrQoEid FolderEid;
    uint8_t AddressClass = 0;
    std::string AddrType;
    std::string EmailAddress;
    std::u16string DisplayName;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// One contact of the address book: the name folder of a known address shows the contact's name.
class TTxnAddressImport : public TTxn {
public:
    TTxnAddressImport() { InTransaction = true; }
    std::string AddrType;
    std::string EmailAddress;
    std::u16string First, Middle, Last, Title, Suffix, Other;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnAddressMove : public TTxn {
public:
    // Names the address when it is set (kind 3, its number the third key).
    TrQoEid AddressEid;
    // Without an entry id: -1 every address of the source, 0 the address by type and address.
    int32_t AddressId = 0;
    TrQoEid SourceEid;
    TrQoEid TargetEid;
    std::string AddrType;
    std::string EmailAddress;
    // The messages are filed by their names again instead of having their shortcuts moved.
    bool Reprocess = false;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// One address by its identifier, wherever it is filed; none when the catalog has no such address.
class TTxnAddressReadById : public TTxn {
public:
    // Kind 3, its number the third key.
    TrQoEid AddressEid;
    int DisplayFlags = 0;
    std::unique_ptr<TTxnDataAddress> Address;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnAddressRead : public TTxn {
public:
    TrQoEid FolderEid;
    // Also the addresses on their way into the folder.
    bool IncludePending = false;
    // The address format choice of each copy.
    int DisplayFlags = 0;
    // By the shown text, ignoring case.
    bool Sort = false;
    std::vector<std::unique_ptr<TTxnDataAddress>> Addresses;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
