/*
 * Reads address book entries and contact messages into one flat contact record, and writes
 * contacts back as messages. A query call opens a sorted contents table with a fixed column list,
 * a row call fetches one row, and the reading calls pick values out of it by column position. The
 * record only borrows pointers into that row set, so the rows must outlive it. Named property
 * tags, the contact columns, the address book and the last address book id handed out live in the
 * shared State().
 */
#include "OrrabelAddrBook.h"

#include <deque>
#include <string>
#include <vector>

#include "MapiInterfaces.h"
#include "MapiMemory.h"
#include "MapiTags.h"
#include "OrrabelTable.h"
#include "OrrabelUtil.h"

using namespace Mapi;
using namespace Orrabel;

namespace {

// Positions within a row of the address book table. They must follow the tag order in
// OrrabelABContQuerySet exactly; a column inserted in one place only would shift the positions
// after it. The last name counts the columns and sizes that list.
enum {
    abAddrType,
    abDisplayType,
    abEmailAddress,
    abDisplayName,
    abEntryId,
    abSubject,
    abCompany,
    abPrefix,
    abGivenName,
    abMiddleName,
    abSurname,
    abGeneration,
    kAddressBookColumnCount
};
// Positions within a row of the contacts table, in the order of State().ContactColumns. The three
// e-mail groups each take three columns.
enum {
    ctDisplayName,
    ctEntryId,
    ctSubject,
    ctCompany,
    ctPrefix,
    ctGivenName,
    ctMiddleName,
    ctSurname,
    ctGeneration,
    ctFileUnder,
    ctEmail1AddrType,
    ctEmail1Address,
    ctEmail1DisplayName,
    ctEmail2AddrType,
    ctEmail2Address,
    ctEmail2DisplayName,
    ctEmail3AddrType,
    ctEmail3Address,
    ctEmail3DisplayName,
};

// Borrows the text from the row without copying it. A missing value gives length 0 and a null
// pointer, which is how AddEmail and OrrabelContactAdd recognise a field that was not given.
void SetText(TextParam& param, const SRow* row, size_t position, ULONG tag) {
    const SPropValue* value = RowProp(row, position, tag);
    param = value ? TextParam{TextLength(value->Value.lpszA), value->Value.lpszA} : TextParam{0, nullptr};
}

void SetEntryId(EntryIdParam& param, const SRow* row, size_t position) {
    const SPropValue* value = RowProp(row, position, PR_ENTRYID);
    param = value ? EntryIdParam{value->Value.bin.cb, value->Value.bin.lpb} : EntryIdParam{0, nullptr};
}

// Contents table of a container with the columns sorted by display name.
int32_t QueryContents(IMAPIContainer* container, LPSPropTagArray columns, IMAPITable** table) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!container || !table) return Failed(-1, "Folder not defined");
    // With deferred errors the provider may return before the table is really usable, so a failure
    // can first show up in a later call on the table.
    LPMAPITABLE contents = nullptr;
    if (HRESULT hr = container->GetContentsTable(MAPI_DEFERRED_ERRORS, &contents); FAILED(hr)) return Failed(-1, hr);
    return PrepareTable(contents, columns, PR_DISPLAY_NAME, table);
}

// Asks for a single row at a time, which is why the reading calls below look at the first row
// only.
int32_t QueryOneRow(IMAPITable* table, SRowSet** rows) {
    ORRABEL_REQUIRE_SESSION(-1);
    return FetchRows(table, 1, rows);
}

// Values to write into a contact; the texts live as long as the list.
class TContactValues {
public:
    void Add(ULONG tag, const char* text, uint32_t length) {
        // A named property that the store has not resolved cannot be written.
        if (tag == kUnresolvedTag) return;
        // Copies exactly length bytes, so the source needs no end mark; the string supplies the
        // one that MAPI expects. A deque does not move its elements when it grows at the end, so
        // pointers into earlier texts stay valid.
        FTexts.emplace_back(text, length);
        // Tags and texts are parallel lists: entry i of one belongs to entry i of the other. The
        // return above therefore leaves both untouched.
        FTags.push_back(tag);
    }
    // E-mail n (0 to 2) when the record has both its type and its address.
    void AddEmail(const ContactParam& param, size_t n) {
        const TextParam& type = n == 0 ? param.Email1AddrType : n == 1 ? param.Email2AddrType : param.Email3AddrType;
        const TextParam& address = n == 0 ? param.Email1Address : n == 1 ? param.Email2Address : param.Email3Address;
        // Only a null pointer counts as not given; an empty text with a valid pointer is still
        // written.
        if (!type.Text || !address.Text) return;
        // Each address owns three neighbouring tags, so n = 2 starts six places after
        // ntEmail1AddrType. The order of the named tags must keep these groups together.
        const uint32_t* tags = State().NamedTags + ntEmail1AddrType + 3 * n;
        Add(tags[0], type.Text, type.Length);
        Add(tags[1], address.Text, address.Length);
        // The record has no separate text for the third tag of the group, so the address is
        // written there again.
        Add(tags[2], address.Text, address.Length);
    }
    // Also true when addresses were given but none of their tags is resolved, because Add drops
    // those.
    bool Empty() const { return FTags.empty(); }
    // The values point into FTexts, so this object must outlive their use. The const_cast is
    // needed only because the MAPI field is not const; SetProps reads the text.
    std::vector<SPropValue> Values() const {
        std::vector<SPropValue> values;
        auto text = FTexts.begin();
        for (size_t i = 0; i < FTags.size(); ++i, ++text) {
            SPropValue value{};
            value.ulPropTag = FTags[i];
            value.Value.lpszA = const_cast<char*>(text->c_str());
            values.push_back(value);
        }
        return values;
    }

private:
    std::vector<ULONG> FTags;
    std::deque<std::string> FTexts;
};

// SetProps changes only the open message; SaveChanges makes the change lasting. The null argument
// asks for no list of problems with single properties, so only the overall result is checked.
HRESULT SaveContactValues(IMessage* message, const TContactValues& values) {
    std::vector<SPropValue> props = values.Values();
    if (HRESULT hr = message->SetProps(static_cast<ULONG>(props.size()), props.data(), nullptr); FAILED(hr)) return hr;
    return message->SaveChanges(MAPI_DEFERRED_ERRORS);
}

}  // namespace

ORRABEL_EXPORT int32_t OrrabelABGetEID(uint32_t* length, const uint8_t** id) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!State().AddressBook) return -1;
    ULONG size = 0;
    LPENTRYID pab = nullptr;
    if (FAILED(State().AddressBook->GetPAB(&size, &pab))) return -1;
    // A profile without a personal address book has no contacts in it: not a failure.
    if (!pab || size == 0) {
        // The buffer may be null here, or allocated with a size of 0; MAPIFreeBuffer accepts both.
        MAPIFreeBuffer(pab);
        return MAPI_E_NOT_FOUND;
    }
    // The id handed out last is kept until the next call or the end of the session.
    FreePabEntryId();
    State().PabEntryId = pab;
    // Either output may be null. The id is stored in the state regardless, so it is released later
    // even if the caller did not take it.
    if (length) *length = size;
    if (id) *id = reinterpret_cast<const uint8_t*>(pab);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelABGetFolder(uint32_t length, const uint8_t* id, IABContainer** container) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (length < 1 || !id) return Failed(-1, "Invalid EntryID");
    if (!State().AddressBook || !container) return Failed(-1, "No PAB defined");
    // The cast below relies on MAPI_ABCONT being the type asked for. On success the reference
    // passes to the caller, who has to release it.
    LPUNKNOWN unknown = nullptr;
    if (FAILED(OpenRecordedEntry(State().AddressBook, length, id, MAPI_BEST_ACCESS, MAPI_ABCONT,
                                 "Not Address Book Object", &unknown)))
        return -1;
    *container = static_cast<IABContainer*>(unknown);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelABContQuerySet(IABContainer* container, IMAPITable** table) {
    // Same order as the first enum above.
    TTagList<kAddressBookColumnCount> columns = {
        kAddressBookColumnCount,
        {PR_ADDRTYPE, PR_DISPLAY_TYPE, PR_EMAIL_ADDRESS, PR_DISPLAY_NAME, PR_ENTRYID, PR_SUBJECT, PR_COMPANY_NAME,
         PR_DISPLAY_NAME_PREFIX, PR_GIVEN_NAME, PR_MIDDLE_NAME, PR_SURNAME, PR_GENERATION}};
    return QueryContents(container, columns.Get(), table);
}

ORRABEL_EXPORT int32_t OrrabelABContQueryGetRow(IMAPITable* table, SRowSet** rows) { return QueryOneRow(table, rows); }

ORRABEL_EXPORT int32_t OrrabelABContGetParam(SRowSet* rows, ContactParam* param) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireFirstRow(rows);
    if (!row) return -1;
    if (!param) return Failed(-1, "pParam is NULL");
    *param = ContactParam{};
    SetEntryId(param->EntryId, row, abEntryId);
    SetText(param->Subject, row, abSubject, PR_SUBJECT);
    SetText(param->DisplayName, row, abDisplayName, PR_DISPLAY_NAME);
    SetText(param->Company, row, abCompany, PR_COMPANY_NAME);
    SetText(param->Prefix, row, abPrefix, PR_DISPLAY_NAME_PREFIX);
    SetText(param->GivenName, row, abGivenName, PR_GIVEN_NAME);
    SetText(param->MiddleName, row, abMiddleName, PR_MIDDLE_NAME);
    SetText(param->Surname, row, abSurname, PR_SURNAME);
    SetText(param->Generation, row, abGeneration, PR_GENERATION);
    // An address book entry has one address, which goes into the first e-mail slot. The other two
    // slots and FileAs have no column here and stay empty from the reset above.
    SetText(param->Email1AddrType, row, abAddrType, PR_ADDRTYPE);
    SetText(param->Email1Address, row, abEmailAddress, PR_EMAIL_ADDRESS);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelABGetContactEID(SRowSet* rows, uint32_t* length, const uint8_t** id) {
    ORRABEL_REQUIRE_SESSION(-1);
    return RowEntryId(rows, 0, abEntryId, length, id);
}

ORRABEL_EXPORT int32_t OrrabelABShowForm(uint32_t length, const uint8_t* id) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (length < 1 || !id) return Failed(-1, "Invalid EntryID");
    if (!State().AddressBook) return Failed(-1, "No PAB defined");
    ADRPARM parameters{};
    // Modal: the call returns only after the user has closed the dialog.
    parameters.ulFlags = DIALOG_MODAL;
    ULONG_PTR window = 0;
    LPADRLIST chosen = nullptr;
    HRESULT hr = State().AddressBook->Address(&window, &parameters, &chosen);
    // The user's choice is discarded. Freeing the list before the result is tested covers the
    // failure path too.
    FreePadrlist(chosen);
    if (FAILED(hr)) return Failed(-1, hr);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelContactContQuerySet(IMAPIFolder* folder, IMAPITable** table) {
    return QueryContents(folder, State().ContactColumns.Get(), table);
}

ORRABEL_EXPORT int32_t OrrabelContactContQueryGetRow(IMAPITable* table, SRowSet** rows) {
    return QueryOneRow(table, rows);
}

// Same steps as OrrabelABContGetParam, but with the positions of the second enum and, for the
// named properties, the tags held in the state.
ORRABEL_EXPORT int32_t OrrabelContactContGetParam(SRowSet* rows, ContactParam* param) {
    ORRABEL_REQUIRE_SESSION(-1);
    const SRow* row = RequireFirstRow(rows);
    if (!row) return -1;
    if (!param) return Failed(-1, "pParam is NULL");
    const uint32_t* named = State().NamedTags;
    *param = ContactParam{};
    SetEntryId(param->EntryId, row, ctEntryId);
    SetText(param->Subject, row, ctSubject, PR_SUBJECT);
    SetText(param->DisplayName, row, ctDisplayName, PR_DISPLAY_NAME);
    SetText(param->Company, row, ctCompany, PR_COMPANY_NAME);
    SetText(param->Prefix, row, ctPrefix, PR_DISPLAY_NAME_PREFIX);
    SetText(param->GivenName, row, ctGivenName, PR_GIVEN_NAME);
    SetText(param->MiddleName, row, ctMiddleName, PR_MIDDLE_NAME);
    SetText(param->Surname, row, ctSurname, PR_SURNAME);
    SetText(param->Generation, row, ctGeneration, PR_GENERATION);
    // A named value counts only under its resolved tag, so these stay empty before resolution.
    SetText(param->FileAs, row, ctFileUnder, named[ntFileUnder]);
    SetText(param->Email1AddrType, row, ctEmail1AddrType, named[ntEmail1AddrType]);
    SetText(param->Email1Address, row, ctEmail1Address, named[ntEmail1Address]);
    SetText(param->Email2AddrType, row, ctEmail2AddrType, named[ntEmail2AddrType]);
    SetText(param->Email2Address, row, ctEmail2Address, named[ntEmail2Address]);
    SetText(param->Email3AddrType, row, ctEmail3AddrType, named[ntEmail3AddrType]);
    SetText(param->Email3Address, row, ctEmail3Address, named[ntEmail3Address]);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelContactContGetEID(SRowSet* rows, uint32_t* length, const uint8_t** id) {
    ORRABEL_REQUIRE_SESSION(-1);
    return RowEntryId(rows, 0, ctEntryId, length, id);
}

ORRABEL_EXPORT int32_t OrrabelContactAdd(IMAPIFolder* folder, const ContactParam* param) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!folder) return Failed(-1, "pFolder is NULL");
    if (!param) return Failed(-1, "pParam is NULL");
    IMessage* created = nullptr;
    // The new message is not kept in the folder until SaveChanges, so a failure before that leaves
    // no half-filled contact behind.
    if (HRESULT hr = folder->CreateMessage(nullptr, MAPI_DEFERRED_ERRORS, &created); FAILED(hr)) return Failed(-1, hr);
    // Releases the message on every return path from here on.
    TInterfacePtr<IMessage> message(created);
    TContactValues values;
    // The class is what marks the message as a contact; 11 is the length of the text without its
    // end mark.
    values.Add(PR_MESSAGE_CLASS, "IPM.Contact", 11);
    // The same text goes into three subject properties. With a subject, a display name and one
    // complete address, and its tags resolved, the list holds 1 + 3 + 1 + 3 = 8 values.
    if (param->Subject.Text)
        for (ULONG tag : {PR_SUBJECT, PR_NORMALIZED_SUBJECT, PR_CONVERSATION_TOPIC})
            values.Add(tag, param->Subject.Text, param->Subject.Length);
    if (param->DisplayName.Text) values.Add(PR_DISPLAY_NAME, param->DisplayName.Text, param->DisplayName.Length);
    for (size_t n = 0; n < 3; ++n) values.AddEmail(*param, n);
    if (HRESULT hr = SaveContactValues(message.get(), values); FAILED(hr)) return Failed(-1, hr);
    return 0;
}

ORRABEL_EXPORT int32_t OrrabelContactUpdate(IMAPIFolder* folder, int32_t length, const uint8_t* id,
                                            const ContactParam* param) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!folder) return Failed(-1, "pFolder is NULL");
    // The length is signed here, so it is tested before the cast; -1 would otherwise turn into
    // 4294967295.
    if (length <= 0) return Failed(-1, "Bad iEIDLength value");
    if (!id) return Failed(-1, "pEID is NULL");
    if (!param) return Failed(-1, "pParam is NULL");
    LPUNKNOWN unknown = nullptr;
    if (FAILED(OpenRecordedEntry(folder, static_cast<uint32_t>(length), id, MAPI_BEST_ACCESS, MAPI_MESSAGE,
                                 "EntryID not Msg Object", &unknown)))
        return -1;
    // Owns the reference; the raw pointer stays usable below until the function returns.
    TInterfacePtr<IUnknown> owner(unknown);
    TContactValues values;
    // An address lacking its type or its text is skipped, so the one already stored in the contact
    // is left alone, not erased.
    for (size_t n = 0; n < 3; ++n) values.AddEmail(*param, n);
    // Tested after the open, so a bad id is reported even when there is nothing to write.
    // Returning here also avoids a save without changes.
    if (values.Empty()) return 0;
    if (HRESULT hr = SaveContactValues(static_cast<IMessage*>(unknown), values); FAILED(hr)) return Failed(-1, hr);
    return 0;
}
