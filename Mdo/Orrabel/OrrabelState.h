#pragma once
// The library-wide state of the bridge: the one MAPI session with its address book and use count,
// whether this library initialised MAPI, the client version code, and the named property tags with
// the two column lists they are written into. Plain process-wide state: the exports are not
// reentrant and callers serialise them.

#include <cstddef>
#include <cstdint>

#include "MapiDefs.h"

namespace Mapi {
class IMAPISession;
class IAddrBook;
}  // namespace Mapi

namespace Orrabel {

// Tag of a named property not yet resolved.
constexpr uint32_t kUnresolvedTag = 0x66990003;

enum TNamedTag : size_t {
    ntKeywords,
    ntFlagRequest,
    ntReminderSet,
    ntReminderTime,
    ntReminderSignalTime,
    ntFileUnder,
    ntEmail1AddrType,
    ntEmail1Address,
    ntEmail1OriginalDisplayName,
    ntEmail2AddrType,
    ntEmail2Address,
    ntEmail2OriginalDisplayName,
    ntEmail3AddrType,
    ntEmail3Address,
    ntEmail3OriginalDisplayName,
    kNamedTagCount
};

// Positions of the message property list that hold named properties.
constexpr size_t kMsgPropKeywords = 21;
constexpr size_t kMsgPropFlagRequest = 22;
// Positions in the message property list (`TLibraryState::MessageProps`), in the order of its tags.
enum TMsgProp : size_t {
    mpAccess,
    mpClientSubmitTime,
    mpCreationTime,
    mpInternetCpid,
    mpConversationIndex,
    mpConversationTopic,
    mpDeleteAfterSubmit,
    mpEntryId,
    mpHasAttach,
    mpImportance,
    mpLastModificationTime,
    mpMessageClass,
    mpMessageDeliveryTime,
    mpMessageFlags,
    mpInternetMessageId,
    mpMessageSize,
    mpMsgStatus,
    mpNormalizedSubject,
    mpLastVerbExecuted,
    mpFlagStatus,
    mpHeadersText,
    mpKeywords,
    mpFlagRequest,
    mpParentEntryId,
    mpPriority,
    mpReceivedByEntryId,
    mpReplyRecipientNames,
    mpReportTag,
    mpSearchKey,
    mpSensitivity,
    mpSentRepresentingAddrType,
    mpSentRepresentingEmailAddress,
    mpSentRepresentingName,
    mpSenderAddrType,
    mpSenderEmailAddress,
    mpSenderName,
    mpSentMailEntryId,
    mpSubject,
    mpTransportMessageHeaders,
};
constexpr size_t kMsgPropCount = 39;
static_assert(mpTransportMessageHeaders + 1 == kMsgPropCount);
// Position of FileUnder in the contacts-folder columns; the e-mail tags follow it.
constexpr size_t kContactColFileUnder = 9;
constexpr size_t kContactColCount = 19;

// A tag list of a fixed size, passed to MAPI as an SPropTagArray.
template <size_t N>
struct TTagList {
    Mapi::ULONG Count = N;
    Mapi::ULONG Tags[N];
    Mapi::LPSPropTagArray Get() { return reinterpret_cast<Mapi::LPSPropTagArray>(this); }
};

struct TLibraryState {
    Mapi::IMAPISession* Session = nullptr;
    Mapi::IAddrBook* AddressBook = nullptr;
    int32_t UseCount = 0;
    bool MapiInitialized = false;
    int32_t ClientVersion = 2;
    bool NamedPropsResolved = false;
    uint32_t NamedTags[kNamedTagCount];
    TTagList<kMsgPropCount> MessageProps;
    TTagList<kContactColCount> ContactColumns;
    // The personal address book's id as the last OrrabelABGetEID handed it out.
    void* PabEntryId = nullptr;
};

TLibraryState& State();
// Everything back to its start: used when the last session ends for what belongs to the session,
// and by tests for the whole state.
void ResetLibraryState();
// Frees the personal address book's id handed out last.
void FreePabEntryId();

}  // namespace Orrabel
