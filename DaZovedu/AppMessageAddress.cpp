/*
 * Matches the addresses of a message with the catalog's address records and derives from them the
 * message's direction, its name folders and the names shown in its summary. ApplyAddresses runs
 * the steps in a fixed order: NameShortcuts resolves the addresses, settles the direction and
 * picks a folder for each, SetSummaryNames then needs that direction, and the lists go into the
 * detail last, with the address ids set on the way. TNameState carries the counts and findings of
 * one message between the steps.
 */
#include "AppMessageAddress.h"

#include "AppAddress.h"
#include "AppFolderTypes.h"
#include "AppMessage.h"
#include "AppMessageShortcuts.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "QoUtils.h"
#include "SrvAddressList.h"

#include "RtlException.h"
#include "RtlText.h"

// Refers to the caller's summary and shortcut list, and Infos points at the entries of the address
// lists, so these must outlive it and keep their entries. FromCount takes sender and from entries
// together: one of each gives 2.
struct TAppMessageAddress::TNameState {
    TDbDataSummary& Summary;
    TAppShortcutList& List;
    std::vector<TAddressInfo> Infos;
    int FromCount = 0;
    int ToCount = 0;
    int RecipientCount = 0;
    bool FromMe = false;
    bool ToMe = false;
    bool BulkSeen = false;
    int NameShortcutCount = 0;
};

namespace {

bool IsSenderRole(uint8_t Role) { return Role <= TAppMessageAddress::roFrom; }

std::u16string ListNames(const TSrvAddressList& List) {
    static const TrQoNameFormat kPlainNames{"*N", u';'};
    return List.FormatNames(kPlainNames, [](const std::string&, const std::string& address, int) { return address; });
}

}  // namespace

void TAppMessageAddress::ApplyAddresses(TDbTables& Tables, TDbDataSummary& Summary, TAppShortcutList& ShortcutList,
                                        TSrvAddresses& Addresses, TDbDataDetail& Detail) {
    // A recycled message gets no name folders, but with an unknown direction it still goes
    // through, because SetSummaryNames raises without one.
    if (!(Summary.Recycled && Summary.Direction != dirUnknown)) NameShortcuts(Tables, Summary, ShortcutList, Addresses);
    SetSummaryNames(Summary, Addresses);
    Addresses.StoreInto(Detail);
}

void TAppMessageAddress::ResolveAddresses(TDbTables& Tables, TSrvAddresses& Addresses, TNameState& State) {
    const uint8_t direction = State.Summary.Direction;
    for (uint8_t role = roSender; role <= roBcc; ++role) {
        for (auto& item : Addresses.Lists[role].Entries) {
            TAddressInfo info{static_cast<TRole>(role), item.get(), nullptr};
            auto address = std::make_unique<TDbDataAddress>();
            bool known = false;
            if (item->AddressId() > 0) {
                address->AddressId = static_cast<uint32_t>(item->AddressId());
                known = TAppAddress::ReadAddressById(Tables, *address, MissingAllowed, BtrLockNone);
            }
            // The record is reset first, so that an id that led nowhere does not stay in the
            // search by type and address.
            if (!known) {
                *address = TDbDataAddress();
                address->AddrType = item->AddressType;
                address->EmailAddress = item->Address;
                address->DisplayName = Rtl::Utf8ToUtf16(item->Name);
                known = TAppAddress::ReadAddressByKey(Tables, *address, MissingAllowed, BtrLockNone);
            }
            item->AddressEid.Kind = eidAddress;
            item->AddressEid.Key3 = known ? static_cast<int32_t>(address->AddressId) : 0;
            if (known) info.Address = std::move(address);

            if (IsSenderRole(role)) ++State.FromCount;
            if (role == roTo) ++State.ToCount;
            if (!IsSenderRole(role)) ++State.RecipientCount;
            // A known direction rules out one side: an own sender does not count in received mail,
            // nor an own recipient in sent mail. With an unknown direction both flags can be set.
            if (info.Address && info.Address->AddressClass == acOwn) {
                if (IsSenderRole(role) && direction != dirReceive) State.FromMe = true;
                if (!IsSenderRole(role) && direction != dirSend) State.ToMe = true;
            }
            if (info.Address &&
                (info.Address->AddressClass == acBulkSender || info.Address->AddressClass == acBulkRecipient))
                State.BulkSeen = true;
            State.Infos.push_back(std::move(info));
        }
    }
}

void TAppMessageAddress::NameShortcuts(TDbTables& Tables, TDbDataSummary& Summary, TAppShortcutList& ShortcutList,
                                       TSrvAddresses& Addresses) {
    TNameState state{Summary, ShortcutList, {}};
    ResolveAddresses(Tables, Addresses, state);
    if (Summary.Direction == dirUnknown) {
        // Mail from the user to the user counts as received, and FromMe is dropped so that the
        // rules for sent mail do not apply.
        if (state.FromMe && state.ToMe) {
            Summary.Direction = dirReceive;
            state.FromMe = false;
        } else {
            Summary.Direction = state.FromMe ? dirSend : dirReceive;
        }
    }
    // Sent mail is the user's own even if no sender address is known as such; DecideNameFolder can
    // then learn that address.
    if (Summary.Direction == dirSend) state.FromMe = true;
    if (Summary.Recycled) return;
    for (TAddressInfo& info : state.Infos) DecideNameFolder(Tables, state, info);
    if (Summary.Unsent) {
        Summary.Unsorted = 0;
    } else if (state.NameShortcutCount == 0) {
        ShortcutList.AddWanted(ftMiscBulkMail);
        Summary.Unsorted = 1;
    } else {
        Summary.Unsorted = state.BulkSeen ? 1 : 0;
    }
    ShortcutList.NameShortcutCount = state.NameShortcutCount;
}

void TAppMessageAddress::DecideNameFolder(TDbTables& Tables, TNameState& State, TAddressInfo& Info) {
    const bool sender = IsSenderRole(Info.Role);
    const uint8_t known = Info.Address ? Info.Address->AddressClass : 0;
    if (known == acOwn) return AddNameShortcut(Tables, State, Info, acOwn, ftMyAddresses, false);
    if (known == acCorrespondent && sender)
        return AddNameShortcut(Tables, State, Info, acCorrespondent, ftCorrespondent, false);
    if ((known == acBulkSender && sender) || (known == acBulkRecipient && !sender))
        return AddNameShortcut(Tables, State, Info, known, ftBulkMail, false);
    // Mail from others yields a new correspondent if an own address is among the recipients, and
    // then for the sender roles alone.
    if (!State.FromMe) {
        if (State.ToMe && sender) AddNameShortcut(Tables, State, Info, acCorrespondent, ftCorrespondent, false);
        return;
    }
    if (!Info.Address && State.FromCount == 1 && Info.Role == roSender)
        return AddNameShortcut(Tables, State, Info, acOwn, ftMyAddresses, false);
    // A single To address becomes a firm correspondent, the remaining ones tentative. Sent to one
    // To and two Cc addresses not yet known, a message gives one firm and two tentative; with two
    // To addresses, both are tentative.
    if (State.ToCount == 1 && Info.Role == roTo)
        return AddNameShortcut(Tables, State, Info, acCorrespondent, ftCorrespondent, false);
    AddNameShortcut(Tables, State, Info, acCorrespondent, ftCorrespondent, true);
}

void TAppMessageAddress::AddNameShortcut(TDbTables& Tables, TNameState& State, TAddressInfo& Info, uint8_t Class,
                                         TAppFolderType FolderType, bool Tentative) {
    bool write;
    if (Info.Address) {
        // A known address is stored again when it turns from tentative to firm, and a firm one is
        // not made tentative. Otherwise the fields set below stay in memory.
        write = Info.Address->Tentative && !Tentative;
        if (write) Info.Address->Tentative = 0;
    } else {
        Info.Address = std::make_unique<TDbDataAddress>();
        Info.Address->Tentative = Tentative ? 1 : 0;
        write = true;
    }
    TDbDataAddress& address = *Info.Address;
    address.AddrType = Info.Item->AddressType;
    address.EmailAddress = Info.Item->Address;
    address.DisplayName = Rtl::Utf8ToUtf16(Info.Item->Name);
    address.AddressClass = Class;
    if (FolderType == ftMyAddresses || FolderType == ftMiscBulkMail) address.FolderId = FolderType;
    // Must come before the ids are used below, since a new record has no address id until it is
    // stored.
    if (write) TAppAddress::StoreAddress(Tables, address, FolderType);
    Info.Item->AddressEid.Kind = eidAddress;
    Info.Item->AddressEid.Key3 = static_cast<int32_t>(address.AddressId);
    State.List.AddWanted(address.FolderId);
    ++State.NameShortcutCount;
}

void TAppMessageAddress::SetSummaryNames(TDbDataSummary& Summary, const TSrvAddresses& Addresses) {
    const TSrvAddressList* used;
    switch (Summary.Direction) {
        case dirSend: used = &Addresses.Lists[roTo]; break;
        case dirReceive:
            // With a from entry, that name is the one shown and the sender goes into
            // RepresentingText; without one, the sender is shown.
            if (Addresses.Lists[roFrom].Count() > 0) {
                Summary.RepresentingText = ListNames(Addresses.Lists[roSender]);
                used = &Addresses.Lists[roFrom];
            } else {
                used = &Addresses.Lists[roSender];
            }
            break;
        default: Rtl::RaiseAssertion("Software error.");
    }
    // An unsorted message keeps its names but carries no address ids.
    Summary.AddressIds = Summary.Unsorted ? std::string() : used->AddressIdsOf();
    Summary.NameText = ListNames(*used);
}
