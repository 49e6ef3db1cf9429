#pragma once
// The personal address book and the contacts folder read into one contact record, and contacts
// added and updated.

#include "OrrabelTypes.h"

// Sixteen (length, pointer) pairs; the pointers point into the row set they were read from.
struct ContactParam {
    EntryIdParam EntryId;
    TextParam Subject;
    TextParam DisplayName;
    TextParam Company;
    TextParam Prefix;
    TextParam GivenName;
    TextParam MiddleName;
    TextParam Surname;
    TextParam Generation;
    TextParam FileAs;
    TextParam Email1AddrType;
    TextParam Email1Address;
    TextParam Email2AddrType;
    TextParam Email2Address;
    TextParam Email3AddrType;
    TextParam Email3Address;
};

// The id stays valid until the next call or the end of the session. MAPI_E_NOT_FOUND, with no
// error recorded, when the profile has no personal address book.
ORRABEL_EXPORT int32_t OrrabelABGetEID(uint32_t* length, const uint8_t** id);
ORRABEL_EXPORT int32_t OrrabelABGetFolder(uint32_t length, const uint8_t* id, Mapi::IABContainer** container);
ORRABEL_EXPORT int32_t OrrabelABContQuerySet(Mapi::IABContainer* container, Mapi::IMAPITable** table);
ORRABEL_EXPORT int32_t OrrabelABContQueryGetRow(Mapi::IMAPITable* table, Mapi::SRowSet** rows);
ORRABEL_EXPORT int32_t OrrabelABContGetParam(Mapi::SRowSet* rows, ContactParam* param);
ORRABEL_EXPORT int32_t OrrabelABGetContactEID(Mapi::SRowSet* rows, uint32_t* length, const uint8_t** id);
// Opens the address-book dialog for browsing; the id is not passed on.
ORRABEL_EXPORT int32_t OrrabelABShowForm(uint32_t length, const uint8_t* id);
ORRABEL_EXPORT int32_t OrrabelContactContQuerySet(Mapi::IMAPIFolder* folder, Mapi::IMAPITable** table);
ORRABEL_EXPORT int32_t OrrabelContactContQueryGetRow(Mapi::IMAPITable* table, Mapi::SRowSet** rows);
ORRABEL_EXPORT int32_t OrrabelContactContGetParam(Mapi::SRowSet* rows, ContactParam* param);
ORRABEL_EXPORT int32_t OrrabelContactContGetEID(Mapi::SRowSet* rows, uint32_t* length, const uint8_t** id);
// Writes the class, subject, display name and the e-mail addresses whose type and address are both
// given.
ORRABEL_EXPORT int32_t OrrabelContactAdd(Mapi::IMAPIFolder* folder, const ContactParam* param);
// Writes the e-mail addresses only; a record without any changes nothing.
ORRABEL_EXPORT int32_t OrrabelContactUpdate(Mapi::IMAPIFolder* folder, int32_t length, const uint8_t* id,
                                            const ContactParam* param);
