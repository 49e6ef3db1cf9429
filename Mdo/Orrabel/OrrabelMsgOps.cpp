/*
 * Carries out message operations for callers that hold entry ids rather than open objects. The
 * list exports check their arguments, open the store through OpenListStore and then either hand
 * the whole list to a folder in one MAPI call or go through it entry by entry. The flag and
 * read-state exports for lists run their single-message counterparts through UpdateEach, so both
 * forms change a message in the same way. The two form exports read the message's properties, turn
 * the message into a token with PrepareForm and release it before ShowForm. All exports depend on
 * the shared session in State(), whose named tags and client version also steer the flag changes.
 */
#include "OrrabelMsgOps.h"

#include "MapiInterfaces.h"
#include "MapiMemory.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "OrrabelMsgStore.h"
#include "OrrabelTable.h"
#include "OrrabelUtil.h"

using namespace Mapi;
using namespace Orrabel;

namespace {

// Returned and recorded in place of MAPI_E_EXTENDED_ERROR after a move; a copy keeps the MAPI
// code.
constexpr int32_t kOfflineResult = -2;
constexpr const char* kNewMessageClass = "IPM.Note";

bool ValidId(uint32_t length, const uint8_t* id) { return length >= 1 && id; }

// The store of the list and edit exports: a refused id gives E_INVALIDARG; a store that MAPI
// cannot open leaves it null and lets the next step fail.
int32_t OpenListStore(uint32_t length, const uint8_t* id, TInterfacePtr<IMsgStore>& store) {
    IMsgStore* opened = nullptr;
    int32_t result = OrrabelMsgStoreGetMsgStoreInterface(length, id, &opened);
    // OrrabelMsgStoreGetMsgStoreInterface gives -1 for refused arguments and the HRESULT itself
    // when MAPI fails, which is how the two cases are told apart. A missing session would also end
    // in -1, so the callers test the session first.
    if (result == -1) return RefuseArgument();
    store.reset(result == 0 ? opened : nullptr);
    return 0;
}

// Shared by OrrabelMsgCopy and OrrabelMsgMove, which differ in `move` alone. Both folders are
// opened through the one store, so targetId must be an id that this store can open. Each step's
// failure code is passed on unchanged, and the smart pointers release whatever was opened up to
// then.
int32_t CopyOrMove(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength, const uint8_t* folderId,
                   uint32_t targetLength, const uint8_t* targetId, SBinaryArray* list, bool move) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!ValidId(storeLength, storeId) || !ValidId(folderLength, folderId) || !ValidId(targetLength, targetId) || !list)
        return RefuseArgument();
    TInterfacePtr<IMsgStore> store;
    TInterfacePtr<IMAPIFolder> source, target;
    if (int32_t result = OpenListStore(storeLength, storeId, store); result != 0) return result;
    if (int32_t result = OpenFolderOfId(store.get(), folderLength, folderId, source); result != 0) return result;
    if (int32_t result = OpenFolderOfId(store.get(), targetLength, targetId, target); result != 0) return result;
    // MAPI copies unless MESSAGE_MOVE is set; MESSAGE_DIALOG asks for a progress display in both
    // cases.
    ULONG flags = MESSAGE_DIALOG | (move ? MESSAGE_MOVE : 0);
    HRESULT hr = source->CopyMessages(list, nullptr, target.get(), 0, nullptr, flags);
    // FAILED is false for warnings, so a partial completion reported as a MAPI warning ends in 0.
    if (FAILED(hr)) {
        // Replaced before the recording below, so the recorded code and the returned one agree.
        if (move && hr == MAPI_E_EXTENDED_ERROR) hr = kOfflineResult;
        ORRABEL_RECORD("", hr);
        return hr;
    }
    return 0;
}

// Calls `update` for every entry; 0 when one of them succeeded. A list without entries changes
// nothing and fails in nothing.
template <class TUpdate>
int32_t UpdateEach(const SBinaryArray* list, TUpdate update) {
    if (list->cValues == 0) return 0;
    ULONG succeeded = 0;
    for (ULONG i = 0; i < list->cValues; ++i)
        if (update(list->lpbin[i]) == 0) ++succeeded;
    // With three entries of which two fail, succeeded is 1 and the result is 0. If all three fail,
    // it is E_FAIL, and the codes of the single updates are not passed on.
    return succeeded > 0 ? 0 : E_FAIL;
}

// Writes one value and ignores the result: these writes are extras of the flag change.
void SetOneProp(IMessage* message, SPropValue value) {
    // A named property that was not resolved has no usable tag, so the write is dropped and the
    // rest of the flag change goes on.
    if (value.ulPropTag == kUnresolvedTag) return;
    message->SetProps(1, &value, nullptr);
}

// The value borrows the text, which must outlive the SetProps call. The const_cast is there
// because the MAPI union has no const string pointer; SetProps takes the value as input.
SPropValue TextValue(ULONG tag, const char* text) {
    SPropValue value{};
    value.ulPropTag = tag;
    value.Value.lpszA = const_cast<char*>(text);
    return value;
}

// Gives 0 for a property that was not returned, which ShowForm then sees as no bits set.
ULONG PropLong(const SPropValue* props, ULONG count, size_t position, ULONG tag) {
    const SPropValue* value = PropAt(props, count, position, tag);
    return value ? value->Value.ul : 0;
}

}  // namespace

ORRABEL_EXPORT int32_t OrrabelMsgCopy(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                      const uint8_t* folderId, uint32_t targetLength, const uint8_t* targetId,
                                      SBinaryArray* list) {
    return CopyOrMove(storeLength, storeId, folderLength, folderId, targetLength, targetId, list, false);
}

ORRABEL_EXPORT int32_t OrrabelMsgMove(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                      const uint8_t* folderId, uint32_t targetLength, const uint8_t* targetId,
                                      SBinaryArray* list) {
    return CopyOrMove(storeLength, storeId, folderLength, folderId, targetLength, targetId, list, true);
}

// Hands the whole list to one DeleteMessages call on the opened folder. A failing MAPI call is
// returned as its own code, while a missing session gives -1.
ORRABEL_EXPORT int32_t OrrabelMsgDelete(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                        const uint8_t* folderId, SBinaryArray* list) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!ValidId(storeLength, storeId) || !ValidId(folderLength, folderId) || !list) return RefuseArgument();
    TInterfacePtr<IMsgStore> store;
    TInterfacePtr<IMAPIFolder> folder;
    if (int32_t result = OpenListStore(storeLength, storeId, store); result != 0) return result;
    if (int32_t result = OpenFolderOfId(store.get(), folderLength, folderId, folder); result != 0) return result;
    if (HRESULT hr = folder->DeleteMessages(list, 0, nullptr, MESSAGE_DIALOG); FAILED(hr)) return Failed(hr, hr);
    return 0;
}

// Finds the wastebasket among the store's folder ids, makes sure that it is not the source folder
// and then moves the list there with a single CopyMessages call.
ORRABEL_EXPORT int32_t OrrabelMsgRecycle(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                         const uint8_t* folderId, SBinaryArray* list) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!ValidId(storeLength, storeId) || !ValidId(folderLength, folderId) || !list) return RefuseArgument();
    TInterfacePtr<IMsgStore> store;
    TInterfacePtr<IMAPIFolder> folder;
    if (int32_t result = OpenListStore(storeLength, storeId, store); result != 0) return result;
    if (int32_t result = OpenFolderOfId(store.get(), folderLength, folderId, folder); result != 0) return result;
    TMapiBuffer<SPropValue> ids;
    ULONG count = 0;
    if (HRESULT hr = StoreFolderIds(store.get(), ids, count); FAILED(hr)) return Failed(hr, hr);
    // Points into the array that `ids` owns, so `ids` has to live until the wastebasket has been
    // opened.
    const SBinary* wastebasket = StoreFolderId(ids.get(), count, siWastebasket);
    if (!wastebasket) return Failed(MAPI_E_INVALID_OBJECT, MAPI_E_INVALID_OBJECT);
    ULONG same = 0;
    // Entry ids are compared by MAPI and not byte by byte, because different bytes can name the
    // same folder.
    if (HRESULT hr = store->CompareEntryIDs(wastebasket->cb, AsEntryId(wastebasket->lpb), folderLength,
                                            AsEntryId(folderId), 0, &same);
        FAILED(hr))
        return Failed(hr, hr);
    // Messages that already lie in the wastebasket cannot be recycled into it; the caller gets
    // MAPI_E_INVALID_OBJECT, the same code as for a store without a wastebasket id.
    if (same) return Failed(MAPI_E_INVALID_OBJECT, MAPI_E_INVALID_OBJECT);
    LPUNKNOWN unknown = nullptr;
    if (HRESULT hr =
            OpenEntryOfType(store.get(), wastebasket->cb, wastebasket->lpb, MAPI_BEST_ACCESS, MAPI_FOLDER, &unknown);
        FAILED(hr))
        return Failed(hr, hr);
    // Holds the folder's reference until the function ends; the call below uses the plain pointer,
    // cast to the MAPI_FOLDER type that was asked for.
    TInterfacePtr<IUnknown> target(unknown);
    if (HRESULT hr = folder->CopyMessages(list, nullptr, static_cast<IMAPIFolder*>(unknown), 0, nullptr, MESSAGE_MOVE);
        FAILED(hr))
        return Failed(hr, hr);
    return 0;
}

// Opens each message and deletes it through OrrabelMsgStoreMsgDelete, which looks up the parent
// folder itself. Messages deleted before a failure stay deleted, and the code of the failing step
// is returned. An empty list gives 0 even when the store could not be opened, because the store is
// first used inside the loop.
ORRABEL_EXPORT int32_t OrrabelMsgRecycle2(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                          const uint8_t* folderId, SBinaryArray* list) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!ValidId(storeLength, storeId) || !ValidId(folderLength, folderId) || !list) return RefuseArgument();
    TInterfacePtr<IMsgStore> store;
    if (int32_t result = OpenListStore(storeLength, storeId, store); result != 0) return result;
    for (ULONG i = 0; i < list->cValues; ++i) {
        IMessage* message = nullptr;
        const SBinary& entry = list->lpbin[i];
        if (int32_t result = OrrabelMsgStoreGetMsgInterface(store.get(), entry.cb, entry.lpb, &message); result != 0)
            return result;
        // Releases the message at the end of each pass, so a long list does not keep all its
        // messages open.
        TInterfacePtr<IMessage> owner(message);
        if (int32_t result = OrrabelMsgStoreMsgDelete(store.get(), message); result != 0) return result;
    }
    return 0;
}

// Changes and saves the messages one by one. If the store could not be opened, every single update
// refuses the null store, so a list with entries ends in E_FAIL and an empty one in 0.
ORRABEL_EXPORT int32_t OrrabelMsgSetTag(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                        const uint8_t* folderId, SBinaryArray* list, int32_t state, const char* text) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!ValidId(storeLength, storeId) || !ValidId(folderLength, folderId) || !list || state < ofsNone ||
        state > ofsFlagged)
        return RefuseArgument();
    TInterfacePtr<IMsgStore> store;
    if (int32_t result = OpenListStore(storeLength, storeId, store); result != 0) return result;
    return UpdateEach(list, [&](const SBinary& entry) {
        return OrrabelMsgUpdateMsgFlag(store.get(), entry.cb, entry.lpb, state, text);
    });
}

// Works as OrrabelMsgSetTag does, with OrrabelMsgUpdateReadFlag as the step for each entry; other
// flag values than 0 and 1 are refused before the store is opened.
ORRABEL_EXPORT int32_t OrrabelMsgSetUnread(uint32_t storeLength, const uint8_t* storeId, uint32_t folderLength,
                                           const uint8_t* folderId, SBinaryArray* list, int32_t flag) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!ValidId(storeLength, storeId) || !ValidId(folderLength, folderId) || !list || (flag != 0 && flag != 1))
        return RefuseArgument();
    TInterfacePtr<IMsgStore> store;
    if (int32_t result = OpenListStore(storeLength, storeId, store); result != 0) return result;
    return UpdateEach(
        list, [&](const SBinary& entry) { return OrrabelMsgUpdateReadFlag(store.get(), entry.cb, entry.lpb, flag); });
}

// Sets PR_FLAG_STATUS, adjusts the properties that go with it and saves everything at once.
// Failures while setting the status or saving give -1; the writes in between are allowed to fail.
ORRABEL_EXPORT int32_t OrrabelMsgUpdateMsgFlag(IMsgStore* store, uint32_t length, const uint8_t* id, int32_t state,
                                               const char* text) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "MsgStore not defined");
    if (state < ofsNone || state > ofsFlagged) return Failed(-1, "Bad iState Value");
    IMessage* opened = nullptr;
    if (OrrabelMsgStoreGetMsgInterface(store, length, id, &opened) != 0) return -1;
    TInterfacePtr<IMessage> message(opened);
    SPropValue status{};
    status.ulPropTag = PR_FLAG_STATUS;
    status.Value.l = state;
    // Property changes stay in the open message until SaveChanges, so leaving here keeps the
    // stored message as it was.
    if (HRESULT hr = message->SetProps(1, &status, nullptr); FAILED(hr)) return Failed(-1, hr);
    const uint32_t* named = State().NamedTags;
    if (state != ofsNone) {
        // Without a text, the request text that the message already has is left alone.
        if (text && *text) SetOneProp(message.get(), TextValue(named[ntFlagRequest], text));
    } else {
        // Clearing the flag overwrites the request text with a single space; the property is not
        // deleted.
        SetOneProp(message.get(), TextValue(named[ntFlagRequest], " "));
        if (State().ClientVersion == 2 || State().ClientVersion == 3) {
            SPropValue reminder{};
            reminder.ulPropTag = named[ntReminderSet];
            reminder.Value.b = 0;
            SetOneProp(message.get(), reminder);
            // The result of the deletion is ignored, so a message without a reply time is still
            // saved.
            TTagList<1> replyTime = {1, {PR_REPLY_TIME}};
            message->DeleteProps(replyTime.Get(), nullptr);
        }
    }
    if (HRESULT hr = message->SaveChanges(KEEP_OPEN_READONLY); FAILED(hr)) return Failed(-1, hr);
    return 0;
}

// Writes the request text alone and leaves PR_FLAG_STATUS untouched.
ORRABEL_EXPORT int32_t OrrabelMsgUpdateMsgFlagText(IMsgStore* store, uint32_t length, const uint8_t* id,
                                                   const char* text) {
    // Tested ahead of the session, so with another client version the caller gets this message
    // even when no session is started.
    if (State().ClientVersion != 2 && State().ClientVersion != 3) return Failed(-1, "Outlook98 Feature Only");
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "MsgStore not defined");
    if (!text || !*text) return Failed(-1, "Bad pText value");
    IMessage* opened = nullptr;
    if (OrrabelMsgStoreGetMsgInterface(store, length, id, &opened) != 0) return -1;
    TInterfacePtr<IMessage> message(opened);
    const uint32_t flagRequest = State().NamedTags[ntFlagRequest];
    // The text is the whole purpose of this call, so an unresolved tag is an error here, whereas
    // SetOneProp skips it silently.
    if (flagRequest == kUnresolvedTag) return Failed(-1, MAPI_E_NOT_FOUND);
    SPropValue value = TextValue(flagRequest, text);
    if (HRESULT hr = message->SetProps(1, &value, nullptr); FAILED(hr)) return Failed(-1, hr);
    if (HRESULT hr = message->SaveChanges(KEEP_OPEN_READONLY); FAILED(hr)) return Failed(-1, hr);
    return 0;
}

// Reads the current state from PR_MESSAGE_FLAGS and then makes one or two SetReadFlag calls,
// depending on whether the message already has the wanted state.
ORRABEL_EXPORT int32_t OrrabelMsgUpdateReadFlag(IMsgStore* store, uint32_t length, const uint8_t* id, int32_t flag) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "MsgStore not defined");
    if (flag != 0 && flag != 1) return Failed(-1, "Bad iFlag value");
    IMessage* opened = nullptr;
    if (OrrabelMsgStoreGetMsgInterface(store, length, id, &opened) != 0) return -1;
    TInterfacePtr<IMessage> message(opened);
    TTagList<1> tags = {1, {PR_MESSAGE_FLAGS}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = message->GetProps(tags.Get(), 0, &count, &values);
    TMapiBuffer<SPropValue> owner(values);
    if (FAILED(hr)) return Failed(-1, hr);
    const SPropValue* flags = PropAt(values, count, 0, PR_MESSAGE_FLAGS);
    // GetProps can succeed with a warning and still lack the property, so this needs its own test
    // after FAILED.
    if (!flags) return Failed(-1, "Property not returned", hr);
    const bool readNow = (flags->Value.ul & MSGFLAG_READ) != 0;
    const bool wantRead = flag == 0;
    // The last call sets the wanted state; a message already in it is first set to the other one,
    // so that the store sees a change.
    ULONG calls[2];
    int callCount = 0;
    // Flag 0 on an unread message gives the single call 0; on a read one it gives CLEAR_READ_FLAG
    // and then 0. Flag 1 on a read message gives CLEAR_READ_FLAG alone; on an unread one it gives
    // 0 and then CLEAR_READ_FLAG.
    if (wantRead) {
        if (readNow) calls[callCount++] = CLEAR_READ_FLAG;
        calls[callCount++] = 0;
    } else {
        if (!readNow) calls[callCount++] = 0;
        calls[callCount++] = CLEAR_READ_FLAG;
    }
    // Stops at the first failure; if the second of two calls fails, the message is left in the
    // state set by the first.
    for (int i = 0; i < callCount; ++i)
        if (HRESULT result = message->SetReadFlag(calls[i]); FAILED(result)) return Failed(-1, result);
    return 0;
}

// Opens the message and its parent folder and shows the message in its form. The folder comes from
// the message's own PR_PARENT_ENTRYID, so the caller need not know it.
ORRABEL_EXPORT int32_t OrrabelMsgEdit(uintptr_t window, uint32_t storeLength, const uint8_t* storeId,
                                      uint32_t messageLength, const uint8_t* messageId) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!ValidId(storeLength, storeId) || !ValidId(messageLength, messageId)) return RefuseArgument();
    TInterfacePtr<IMsgStore> store;
    if (int32_t result = OpenListStore(storeLength, storeId, store); result != 0) return result;
    IMessage* opened = nullptr;
    if (int32_t result = OrrabelMsgStoreGetMsgInterface(store.get(), messageLength, messageId, &opened); result != 0)
        return result;
    TInterfacePtr<IMessage> message(opened);
    ULONG count = 0;
    LPSPropValue props = nullptr;
    HRESULT hr = message->GetProps(State().MessageProps.Get(), 0, &count, &props);
    TMapiBuffer<SPropValue> propsOwner(props);
    if (FAILED(hr)) return Failed(hr, hr);
    const SPropValue* parentId = PropAt(props, count, mpParentEntryId, PR_PARENT_ENTRYID);
    if (!parentId) return Failed(MAPI_E_NOT_FOUND, MAPI_E_NOT_FOUND);
    LPUNKNOWN unknown = nullptr;
    if (hr = OpenEntryOfType(store.get(), parentId->Value.bin.cb, parentId->Value.bin.lpb, MAPI_BEST_ACCESS,
                             MAPI_FOLDER, &unknown);
        FAILED(hr))
        return Failed(hr, hr);
    // Keeps the parent folder alive through ShowForm, which gets it as a plain pointer.
    TInterfacePtr<IUnknown> parent(unknown);
    ULONG token = 0;
    if (hr = State().Session->PrepareForm(nullptr, message.get(), &token); FAILED(hr)) return Failed(hr, hr);
    // The token stands for the message from here on; MAPI expects the caller's references to be
    // released before ShowForm.
    message.reset();
    // Points into the property array, so propsOwner must keep that array until ShowForm has
    // returned. A message without a class is shown as IPM.Note.
    const SPropValue* cls = PropAt(props, count, mpMessageClass, PR_MESSAGE_CLASS);
    hr = State().Session->ShowForm(
        window, store.get(), static_cast<IMAPIFolder*>(unknown), nullptr, token, nullptr, MAPI_POST_MESSAGE,
        PropLong(props, count, mpMsgStatus, PR_MSG_STATUS), PropLong(props, count, mpMessageFlags, PR_MESSAGE_FLAGS),
        PropLong(props, count, mpAccess, PR_ACCESS), cls ? cls->Value.lpszA : const_cast<char*>(kNewMessageClass));
    if (FAILED(hr) && hr != MAPI_E_USER_CANCEL) return Failed(hr, hr);
    return 0;
}

// Creates a message in the given folder and shows it in the form for IPM.Note. The caller keeps
// its own references to store and folder. Failures give -1 here, whereas OrrabelMsgEdit passes on
// the MAPI code.
ORRABEL_EXPORT int32_t OrrabelMsgEditNew(uintptr_t window, IMsgStore* store, IMAPIFolder* folder) {
    ORRABEL_REQUIRE_SESSION(-1);
    if (!store) return Failed(-1, "pMsgStore param not defined");
    if (!folder) return Failed(-1, "pFolder param not defined");
    IMessage* created = nullptr;
    if (HRESULT hr = folder->CreateMessage(nullptr, 0, &created); FAILED(hr)) return Failed(-1, hr);
    TInterfacePtr<IMessage> message(created);
    ULONG count = 0;
    LPSPropValue props = nullptr;
    HRESULT hr = message->GetProps(State().MessageProps.Get(), 0, &count, &props);
    TMapiBuffer<SPropValue> propsOwner(props);
    if (FAILED(hr)) return Failed(-1, hr);
    ULONG token = 0;
    if (hr = State().Session->PrepareForm(nullptr, message.get(), &token); FAILED(hr)) return Failed(-1, hr);
    // The three numbers are copied out so that the property array can be freed before the form
    // opens; the class is a constant and needs nothing from the array.
    const ULONG status = PropLong(props, count, mpMsgStatus, PR_MSG_STATUS);
    const ULONG flags = PropLong(props, count, mpMessageFlags, PR_MESSAGE_FLAGS);
    const ULONG access = PropLong(props, count, mpAccess, PR_ACCESS);
    propsOwner.reset();
    message.reset();
    hr = State().Session->ShowForm(window, store, folder, nullptr, token, nullptr, MAPI_POST_MESSAGE | MAPI_NEW_MESSAGE,
                                   status, flags, access, const_cast<char*>(kNewMessageClass));
    if (FAILED(hr) && hr != MAPI_E_USER_CANCEL) return Failed(-1, hr);
    return 0;
}
