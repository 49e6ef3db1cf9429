#pragma once
// The driver's two address books: the session's address book (kind 1) and the contacts folder of
// the default store (kind 2), each read whole into contacts when the collection is made.

#include "MdoDriver.h"

class TMapiADriver;

class TMapiAContact : public TMdoContact {};

class TMapiAAddressBook : public TMdoItemList<TMdoAddressBook, TMapiAContact> {};

class TMapiAAddressBookCollection : public TMdoItemList<TMdoAddressBookCollection, TMapiAAddressBook> {
public:
    // A book that cannot be read is left out; its failure goes to the error log.
    explicit TMapiAAddressBookCollection(TMapiADriver* driver);
};

// The books one by one; both raise through CheckMapiResult. Null for a profile without a personal
// address book.
std::unique_ptr<TMapiAAddressBook> ReadMapiAddressBook();
std::unique_ptr<TMapiAAddressBook> ReadMapiContactsFolder(TMapiADriver& driver);
