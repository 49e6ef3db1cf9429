#pragma once
// The address book of a session: the personal address book, a file of our store format whose one
// container holds the mail users, with its contents table; the Address dialog is a hook.

#include <memory>

#include "MapiBagObject.h"
#include "MapiPropObject.h"

namespace Mapi {

// Makes an address-book file with its empty container.
HRESULT CreateAddressBookFile(const std::string& path);
// Adds a mail user (display name, address type, e-mail address and any other values) to the
// address book of a file.
HRESULT AddAddressBookEntry(const std::string& path, const TMapiPropBag& values);

class TMapiAddrBook : public TMapiBagObject<IAddrBook> {
public:
    // `pab` may be null: a profile without a personal address book.
    explicit TMapiAddrBook(std::shared_ptr<TMapiStoreFile> pab);

    HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                      LPUNKNOWN* lppUnk) override;
    HRESULT CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                            ULONG ulFlags, ULONG* lpulResult) override;
    HRESULT Address(ULONG_PTR* lpulUIParam, LPADRPARM lpAdrParms, LPADRLIST* lppAdrList) override;
    HRESULT GetPAB(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) override;

protected:
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IAddrBook || riid == IID_IMAPIProp; }

private:
    std::shared_ptr<TMapiStoreFile> FPab;
};

// Equal for two of our ids of the same object, else for the same bytes.
bool SameEntryIdBytes(ULONG cb1, const void* id1, ULONG cb2, const void* id2);

}  // namespace Mapi
