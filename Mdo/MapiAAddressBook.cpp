/*
 * Reads the session's address book and the contacts folder through the bridge and turns their rows
 * into contacts. Both readers use one row loop, giving it the calls that open the query, fetch a
 * row and decode it, plus a callback that builds the contacts. The loop returns rows and table
 * itself, while small local guards hold the container and the folder. The collection runs each
 * reader in its own attempt, so a failure in one does not cost the other book.
 */
#include "MapiAAddressBook.h"

#include "JubExceptionHandler.h"
#include "JubGlobal.h"
#include "MapiABridge.h"
#include "MapiADriver.h"
#include "MapiInterfaces.h"
#include "Orrabel.h"
#include "RtlText.h"

using namespace MapiABridge;

namespace {

std::u16string WideOf(const TextParam& text) { return Rtl::Utf8ToUtf16(TextOf(text)); }

void SetNames(TMapiAContact& contact, const ContactParam& param) {
    contact.EntryId = IdOf(param.EntryId);
    contact.DisplayName = WideOf(param.DisplayName);
    contact.GivenName = WideOf(param.GivenName);
    contact.MiddleName = WideOf(param.MiddleName);
    contact.Surname = WideOf(param.Surname);
    contact.Prefix = WideOf(param.Prefix);
    contact.Generation = WideOf(param.Generation);
    contact.Company = WideOf(param.Company);
}

// Reads rows one at a time while every call succeeds; each row's record goes to `add`. The row,
// the table and the container are given back before a failure is raised.
template <typename QuerySet, typename GetRow, typename GetParam>
void ReadContacts(QuerySet querySet, GetRow getRow, GetParam getParam,
                  const std::function<void(const ContactParam&)>& add) {
    Mapi::IMAPITable* table = nullptr;
    int32_t result = querySet(&table);
    // If the query could not be opened, the loop is skipped and its result is raised at the end,
    // after the table has been released.
    while (result == 0) {
        Mapi::SRowSet* rows = nullptr;
        int32_t count = getRow(table, &rows);
        // A count of 0 is the normal end of the table and leaves result at 0; a negative count is
        // an error code and becomes the result.
        if (count < 1) {
            OrrabelReleaseResult(rows);
            if (count < 0) result = count;
            break;
        }
        ContactParam param{};
        result = getParam(rows, &param);
        if (result == 0) {
            try {
                // No guard holds the row and the table, so an exception from the callback has to
                // release both here.
                add(param);
            } catch (...) {
                OrrabelReleaseResult(rows);
                OrrabelReleaseTable(table);
                throw;
            }
        }
        // The record refers to texts and ids by pointer, so the row goes back only after the
        // callback has copied what it keeps.
        OrrabelReleaseResult(rows);
    }
    OrrabelReleaseTable(table);
    CheckMapiResult(result);
}

}  // namespace

std::unique_ptr<TMapiAAddressBook> ReadMapiAddressBook() {
    uint32_t length = 0;
    const uint8_t* id = nullptr;
    int32_t result = OrrabelABGetEID(&length, &id);
    // No personal address book: no contacts to import from it.
    if (result == kNotFound) return nullptr;
    CheckMapiResult(result);
    auto book = std::make_unique<TMapiAAddressBook>();
    book->Kind = TMdoAddressBookKind::StoreAddressBook;
    Mapi::IABContainer* container = nullptr;
    CheckMapiResult(OrrabelABGetFolder(length, id, &container));
    struct TContainer {
        Mapi::IABContainer* Held;
        ~TContainer() {
            if (Held) Held->Release();
        }
    } held{container};
    ReadContacts([&](Mapi::IMAPITable** table) { return OrrabelABContQuerySet(container, table); },
                 OrrabelABContQueryGetRow, OrrabelABContGetParam,
                 [&](const ContactParam& param) {
                     // Only the first address of a row is used, so a row gives one contact at
                     // most, and its number is always 1.
                     if (param.Email1Address.Length == 0) return;
                     auto contact = std::make_unique<TMapiAContact>();
                     SetNames(*contact, param);
                     contact->Number = 1;
                     contact->Address = TextOf(param.Email1Address);
                     contact->AddressType = TextOf(param.Email1AddrType);
                     book->Add(std::move(contact));
                 });
    return book;
}

std::unique_ptr<TMapiAAddressBook> ReadMapiContactsFolder(TMapiADriver& driver) {
    auto book = std::make_unique<TMapiAAddressBook>();
    book->Kind = TMdoAddressBookKind::Contacts;
    Mapi::IMAPIFolder* folder = nullptr;
    CheckMapiResult(OrrabelFolderFindByType(driver.DefaultStore, oftContacts, &folder));
    struct TFolder {
        Mapi::IMAPIFolder* Held;
        ~TFolder() { OrrabelReleaseFolder(Held); }
    } held{folder};
    // The number runs on over the whole folder instead of starting again for each person: someone
    // with a first and a third address gets 1 and 2, and the next person starts at 3.
    int32_t number = 0;
    ReadContacts([&](Mapi::IMAPITable** table) { return OrrabelContactContQuerySet(folder, table); },
                 OrrabelContactContQueryGetRow, OrrabelContactContGetParam,
                 [&](const ContactParam& param) {
                     const std::pair<const TextParam*, const TextParam*> emails[] = {
                         {&param.Email1AddrType, &param.Email1Address},
                         {&param.Email2AddrType, &param.Email2Address},
                         {&param.Email3AddrType, &param.Email3Address}};
                     for (const auto& [type, address] : emails) {
                         if (address->Length == 0) continue;
                         auto contact = std::make_unique<TMapiAContact>();
                         // Every entry of the contact carries its display name.
                         SetNames(*contact, param);
                         contact->Number = ++number;
                         contact->Address = TextOf(*address);
                         contact->AddressType = TextOf(*type);
                         book->Add(std::move(contact));
                     }
                 });
    return book;
}

TMapiAAddressBookCollection::TMapiAAddressBookCollection(TMapiADriver* driver) {
    auto attempt = [&](const std::function<std::unique_ptr<TMapiAAddressBook>()>& read) {
        try {
            // A null book is not an error and is simply not added. Only exceptions derived from
            // std::exception are held back here; others leave the constructor.
            if (auto book = read()) Add(std::move(book));
        } catch (const std::exception& e) {
            if (ExceptionHandler) ExceptionHandler->LogException(e, /*force=*/true);
        }
    };
    attempt([] { return ReadMapiAddressBook(); });
    attempt([&] { return ReadMapiContactsFolder(*driver); });
}
