#pragma once
// The address the user picked in one of the address dialogs: its catalog identifier, the name
// folder that holds it now when the chooser knows it, and the type and e-mail address by which
// the catalog files its messages again.

#include "QoUtils.h"

#include <string>

struct TCltChosenAddress {
    TrQoEid AddressEid;
    TrQoEid NameFolderEid;
    std::string AddrType;
    std::string EmailAddress;
    std::string DisplayName;
};
