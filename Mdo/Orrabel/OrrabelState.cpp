/*
 * Holds the one TLibraryState of the process, built with its start values on the first call of
 * State() and handed out by reference from then on. ResetLibraryState gives back what the state
 * owns and writes the same start values again. The two column lists begin with provisional tags
 * where named properties belong, so they have their full length before those are resolved.
 */
#include "OrrabelState.h"

#include "MapiInterfaces.h"
#include "MapiMemory.h"
#include "MapiSession.h"
#include "MapiTags.h"

using namespace Mapi;

namespace Orrabel {

namespace {

// The order must be that of TMsgProp, whose members index this list: 0x8002101E stands at position
// 21, which is mpKeywords. A list too short would still compile and end in zero tags.
constexpr ULONG kMessagePropTags[kMsgPropCount] = {
    PR_ACCESS,
    PR_CLIENT_SUBMIT_TIME,
    PR_CREATION_TIME,
    PR_INTERNET_CPID,
    PR_CONVERSATION_INDEX,
    PR_CONVERSATION_TOPIC,
    PR_DELETE_AFTER_SUBMIT,
    PR_ENTRYID,
    PR_HASATTACH,
    PR_IMPORTANCE,
    PR_LAST_MODIFICATION_TIME,
    PR_MESSAGE_CLASS,
    PR_MESSAGE_DELIVERY_TIME,
    PR_MESSAGE_FLAGS,
    PR_INTERNET_MESSAGE_ID,
    PR_MESSAGE_SIZE,
    PR_MSG_STATUS,
    PR_NORMALIZED_SUBJECT,
    PR_LAST_VERB_EXECUTED,
    PR_FLAG_STATUS,
    0x5901001E,  // a second source of the transport headers
    0x8002101E,  // Keywords until resolved
    0x8003001E,  // FlagRequest until resolved
    PR_PARENT_ENTRYID,
    PR_PRIORITY,
    PR_RECEIVED_BY_ENTRYID,
    PR_REPLY_RECIPIENT_NAMES,
    PR_REPORT_TAG,
    PR_SEARCH_KEY,
    PR_SENSITIVITY,
    PR_SENT_REPRESENTING_ADDRTYPE,
    PR_SENT_REPRESENTING_EMAIL_ADDRESS,
    PR_SENT_REPRESENTING_NAME,
    PR_SENDER_ADDRTYPE,
    PR_SENDER_EMAIL_ADDRESS,
    PR_SENDER_NAME,
    PR_SENTMAIL_ENTRYID,
    PR_SUBJECT,
    PR_TRANSPORT_MESSAGE_HEADERS,
};

// Overwrites the pointers without releasing them, so whatever they hold must be given back first.
void SetStartValues(TLibraryState& state) {
    state.Session = nullptr;
    state.AddressBook = nullptr;
    state.UseCount = 0;
    state.MapiInitialized = false;
    state.ClientVersion = 2;
    state.NamedPropsResolved = false;
    for (uint32_t& tag : state.NamedTags) tag = kUnresolvedTag;
    for (size_t i = 0; i < kMsgPropCount; ++i) state.MessageProps.Tags[i] = kMessagePropTags[i];
    const ULONG contactTags[kContactColFileUnder] = {
        PR_DISPLAY_NAME, PR_ENTRYID,     PR_SUBJECT, PR_COMPANY_NAME, PR_DISPLAY_NAME_PREFIX,
        PR_GIVEN_NAME,   PR_MIDDLE_NAME, PR_SURNAME, PR_GENERATION};
    // Fills positions 0 to 8. The loop after it gives position 9 the tag 0x8006001E and so on up
    // to 0x800F001E at position 18.
    for (size_t i = 0; i < kContactColFileUnder; ++i) state.ContactColumns.Tags[i] = contactTags[i];
    // FileUnder and the nine e-mail properties hold tags of their own until resolved.
    for (size_t i = kContactColFileUnder; i < kContactColCount; ++i)
        state.ContactColumns.Tags[i] = PROP_TAG(PT_STRING8, 0x8006 + static_cast<ULONG>(i - kContactColFileUnder));
    state.PabEntryId = nullptr;
}

TLibraryState& Storage() {
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static TLibraryState state = [] {
        TLibraryState fresh;
        SetStartValues(fresh);
        return fresh;
    }();
    return state;
}

}  // namespace

TLibraryState& State() { return Storage(); }

void FreePabEntryId() {
    TLibraryState& state = Storage();
    // MAPIFreeBuffer accepts null. Clearing the pointer afterwards makes a second call harmless,
    // but an id handed out earlier is no longer valid.
    MAPIFreeBuffer(state.PabEntryId);
    state.PabEntryId = nullptr;
}

void ResetLibraryState() {
    TLibraryState& state = Storage();
    // Ignores the use count. The buffer and both interfaces go before MAPIUninitialize, and the
    // start values come last because they erase the pointers.
    FreePabEntryId();
    if (state.AddressBook) state.AddressBook->Release();
    if (state.Session) state.Session->Release();
    if (state.MapiInitialized) MAPIUninitialize();
    SetStartValues(state);
}

}  // namespace Orrabel
