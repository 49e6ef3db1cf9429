/*
 * Implements messages and attachments as property objects over a store file, in which recipients,
 * attachments and embedded messages are child objects of whatever holds them. Changes to children
 * go to the store at once, under the file's lock, and set FChildrenChanged; AddDerived works out
 * the values that depend on them, and Saved() clears the mark. A message created in a folder
 * carries that folder's id in FNewInFolder: JournalSave moves it there and journals its creation,
 * while the destructor deletes it if the id is still set. Attachment objects take their own
 * reference on the store, so they can outlive the message object.
 */
#include "MapiMessage.h"

#include "MapiMsgStore.h"
#include "MapiTable.h"
#include "MapiTags.h"

namespace Mapi {

namespace {

// PR_ROWID has to stay among these: ModifyRecipients finds the recipient to modify or remove by
// that number, which callers read from this table.
const std::vector<ULONG> kRecipientColumns = {PR_ROWID,          PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE,
                                              PR_RECIPIENT_TYPE, PR_ENTRYID,      PR_INSTANCE_KEY};
// PR_ATTACH_NUM is the number that OpenAttach and DeleteAttach take.
const std::vector<ULONG> kAttachmentColumns = {PR_ATTACH_NUM,         PR_INSTANCE_KEY,         PR_ATTACH_METHOD,
                                               PR_ATTACH_FILENAME,    PR_ATTACH_LONG_FILENAME, PR_ATTACH_SIZE,
                                               PR_RENDERING_POSITION, PR_DISPLAY_NAME};

// The lookup goes by property id, so a value of either string type matches. A missing value, or
// one that is not a string, gives an empty text.
std::string TextOf(const TMapiPropBag& bag, ULONG tag) {
    auto it = bag.find(PROP_ID(tag));
    return it != bag.end() && IsStringType(PROP_TYPE(it->second.Tag)) ? it->second.Bytes : std::string();
}

// Each value counts its Bytes plus a flat 8, so a five-byte string adds 13. AddDerived adds the
// sum to the stored size, to account for the values it is still collecting.
int64_t PendingBytes(const TMapiPropBag& values) {
    int64_t bytes = 0;
    for (const auto& [propId, value] : values) bytes += static_cast<int64_t>(value.Bytes.size()) + 8;
    return bytes;
}

// Rows of the children of one kind, each with every value it keeps.
HRESULT ChildRows(TMapiStoreFile& file, int64_t parent, ULONG type, std::vector<TMapiTableRow>& rows) {
    std::vector<std::pair<TMapiStoreObject, TMapiPropBag>> children;
    if (HRESULT hr = file.LoadChildProps(parent, type, false, children); FAILED(hr)) return hr;
    rows.resize(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        // The erase goes by property id, which PR_ATTACH_DATA_BIN shares with PR_ATTACH_DATA_OBJ.
        // It keeps the contents of attachments out of the table rows.
        children[i].second.erase(PROP_ID(PR_ATTACH_DATA_BIN));
        AddChildRowProps(children[i].first, children[i].second);
        if (HRESULT hr = MakeTableRow(children[i].second, rows[i]); FAILED(hr)) return hr;
    }
    return S_OK;
}

// Reads the parent's children of this type and scans them for the number, so the cost grows with
// their count. `found` keeps its old value when nothing matches.
HRESULT FindChild(TMapiStoreFile& file, int64_t parent, ULONG type, ULONG number, TMapiStoreObject& found) {
    std::vector<TMapiStoreObject> children;
    if (HRESULT hr = file.Children(parent, type, children); FAILED(hr)) return hr;
    for (const TMapiStoreObject& child : children)
        if (child.Number == number) {
            found = child;
            return S_OK;
        }
    return MAPI_E_NOT_FOUND;
}

// A recipient's values from an address entry: row ids, errors and computed values are not kept.
HRESULT RecipientBag(const ADRENTRY& entry, TMapiPropBag& bag) {
    for (ULONG i = 0; i < entry.cValues; ++i) {
        const SPropValue& prop = entry.rgPropVals[i];
        ULONG propId = PROP_ID(prop.ulPropTag);
        // PT_ERROR marks a value that could not be read, not one to store. The row id is left out
        // because the number is assigned when the child object is created.
        if (PROP_TYPE(prop.ulPropTag) == PT_ERROR || propId == PROP_ID(PR_ROWID) ||
            IsComputedProp(MAPI_MAILUSER, propId) || propId == PROP_ID_NULL)
            continue;
        TMapiValue value;
        if (HRESULT hr = ValueFromProp(prop, value); FAILED(hr)) return hr;
        // The bag is keyed by property id: if an entry gives the same id twice, even with
        // different types, the last value wins.
        bag[propId] = std::move(value);
    }
    return S_OK;
}

const SPropValue* RowIdOf(const ADRENTRY& entry) {
    // The whole tag is compared, type included, so a row id column that came back as PT_ERROR is
    // not taken for a row id.
    for (ULONG i = 0; i < entry.cValues; ++i)
        if (entry.rgPropVals[i].ulPropTag == PR_ROWID) return &entry.rgPropVals[i];
    return nullptr;
}

}  // namespace

std::string SubjectPrefixOf(std::string_view subject) {
    // Counted in characters: "AW: " and "ΑΠ: " are both prefixes.
    std::u32string text = Rtl::Utf8ToUtf32(subject.substr(0, 32));
    // The colon may stand at index 1 to 3 and needs a blank after it. In "RE: Lunch" it is at
    // index 2, so the first four characters are returned. At most five characters matter, which
    // the 32 bytes taken above hold even if the cut splits a later character.
    for (size_t i = 1; i <= 3 && i + 1 < text.size(); ++i) {
        if (text[i] == U':' && text[i + 1] == U' ') {
            // A blank, a colon or a digit ahead of the colon rules the prefix out, so "10: agenda"
            // has none. The search ends there and tries no later colon.
            for (size_t j = 0; j < i; ++j)
                if (text[j] == U' ' || text[j] == U':' || (text[j] >= U'0' && text[j] <= U'9')) return {};
            return Rtl::Utf32ToUtf8(text.substr(0, i + 2));
        }
    }
    return {};
}

HRESULT SetMessageReadState(TMapiStoreFile& file, int64_t message, ULONG flags) {
    std::lock_guard lock(file.Lock());
    TMapiStoreObject object;
    if (!file.FindObject(message, object) || object.Type != MAPI_MESSAGE) return MAPI_E_NOT_FOUND;
    if (flags & GENERATE_RECEIPT_ONLY) return S_OK;
    TMapiValue current;
    HRESULT hr = file.ReadValue(message, PROP_ID(PR_MESSAGE_FLAGS), current);
    // A message without stored flags counts as 0. Any other read error must not be treated that
    // way, or the write below would wipe the remaining flag bits.
    if (FAILED(hr) && hr != MAPI_E_NOT_FOUND) return hr;
    ULONG old = SUCCEEDED(hr) ? static_cast<ULONG>(current.Int) : 0;
    ULONG now = (flags & CLEAR_READ_FLAG) ? old & ~MSGFLAG_READ : old | MSGFLAG_READ;
    // Just the read bit can differ: flags 0x8 become 0x9 when it is set. With no difference there
    // is neither a write nor an event.
    if (now == old) return S_OK;
    TMapiPropBag values;
    values[PROP_ID(PR_MESSAGE_FLAGS)] = TMapiValue::Long(PR_MESSAGE_FLAGS, now);
    // Reading a message does not modify it.
    TMapiValue modified;
    if (SUCCEEDED(file.ReadValue(message, PROP_ID(PR_LAST_MODIFICATION_TIME), modified)))
        values[PROP_ID(PR_LAST_MODIFICATION_TIME)] = modified;
    TMapiStoreTransaction txn(file);
    if (FAILED(txn.Started())) return txn.Started();
    if (HRESULT hr2 = file.WriteProps(message, values, {}); FAILED(hr2)) return hr2;
    // The event is for a message that sits in a folder, not for one embedded in an attachment. It
    // is journaled in the same transaction as the flags, and a failure returns before Commit.
    TMapiStoreObject parent;
    if (file.FindObject(object.Parent, parent) && parent.Type == MAPI_FOLDER)
        if (HRESULT hr2 = file.Journal(fnevObjectModified, MAPI_MESSAGE, message, object.Parent); FAILED(hr2))
            return hr2;
    return txn.Commit();
}

// ---- TMapiMessage ----

TMapiMessage::TMapiMessage(TMapiMsgStore* store, int64_t id, int64_t newInFolder)
    : TMapiPropObject<IMessage>(store->FileRef(), id, "IMessage"), FStore(store), FNewInFolder(newInFolder) {
    FStore->AddRef();
}

TMapiMessage::~TMapiMessage() {
    // The id is still set when no save has completed, so the detached message is removed together
    // with the recipients and attachments already written under it.
    if (FNewInFolder) {
        // The inner block gives up the lock before FStore->Release(), which may drop the last
        // reference to the store.
        std::lock_guard lock(File().Lock());
        File().DeleteTree(ObjectId());
    }
    FStore->Release();
}

HRESULT TMapiMessage::AddComputed(const TMapiStoreObject& object, TMapiPropBag& bag, const std::set<ULONG>*) {
    AddMessageRowProps(File(), object, bag);
    // Before the first save the message does not yet lie in its folder in the store. The parent
    // entry id is therefore replaced by that of the folder it will go to, which must happen after
    // AddMessageRowProps.
    if (FNewInFolder)
        bag[PROP_ID(PR_PARENT_ENTRYID)] =
            TMapiValue::Binary(PR_PARENT_ENTRYID, File().EntryIdOf(MAPI_FOLDER, FNewInFolder));
    return S_OK;
}

// Works from the current subject and the stored children. The size comes last because it counts
// the values put into the bag before it.
HRESULT TMapiMessage::AddDerived(const TMapiStoreObject& object, TMapiPropBag& values) {
    TMapiPropBag current;
    if (HRESULT hr = CurrentProps(current); FAILED(hr)) return hr;
    // Without a string subject, the prefix and the normalized subject are left as they are.
    if (auto it = current.find(PROP_ID(PR_SUBJECT)); it != current.end() && IsStringType(PROP_TYPE(it->second.Tag))) {
        const std::string& subject = it->second.Bytes;
        // A prefix that the caller set stays while the subject still starts with it.
        std::string prefix = TextOf(current, PR_SUBJECT_PREFIX);
        // With no prefix set, "RE: Lunch" splits into "RE: " and "Lunch". A caller's prefix "Team
        // " survives for "Team lunch" but is worked out anew once the subject becomes "FW: Lunch".
        // Either way the prefix is the start of the subject, so cutting it off by its byte length
        // is valid.
        if (prefix.empty() || subject.compare(0, prefix.size(), prefix) != 0) prefix = SubjectPrefixOf(subject);
        values[PROP_ID(PR_SUBJECT_PREFIX)] = TMapiValue::String(PR_SUBJECT_PREFIX, prefix);
        values[PROP_ID(PR_NORMALIZED_SUBJECT)] =
            TMapiValue::String(PR_NORMALIZED_SUBJECT, subject.substr(prefix.size()));
    }
    std::vector<std::pair<TMapiStoreObject, TMapiPropBag>> recipients;
    if (HRESULT hr = File().LoadChildProps(ObjectId(), MAPI_MAILUSER, false, recipients); FAILED(hr)) return hr;
    std::string lists[3];
    for (const auto& [recipient, bag] : recipients) {
        auto type = bag.find(PROP_ID(PR_RECIPIENT_TYPE));
        // A recipient without a type counts as MAPI_TO. MAPI_P1 is a flag on top of the type and
        // must be masked off before the range check, which drops MAPI_ORIG.
        ULONG kind = type != bag.end() ? static_cast<ULONG>(type->second.Int) & ~MAPI_P1 : MAPI_TO;
        if (kind < MAPI_TO || kind > MAPI_BCC) continue;
        // MAPI_TO, MAPI_CC and MAPI_BCC are 1, 2 and 3, which gives the indexes 0, 1 and 2.
        std::string& list = lists[kind - MAPI_TO];
        if (!list.empty()) list += "; ";
        list += TextOf(bag, PR_DISPLAY_NAME);
    }
    // Empty lists are written as well; otherwise removing the last recipient of a kind would leave
    // the old names behind.
    values[PROP_ID(PR_DISPLAY_TO)] = TMapiValue::String(PR_DISPLAY_TO, lists[0]);
    values[PROP_ID(PR_DISPLAY_CC)] = TMapiValue::String(PR_DISPLAY_CC, lists[1]);
    values[PROP_ID(PR_DISPLAY_BCC)] = TMapiValue::String(PR_DISPLAY_BCC, lists[2]);
    std::vector<TMapiStoreObject> attachments;
    if (HRESULT hr = File().Children(ObjectId(), MAPI_ATTACH, attachments); FAILED(hr)) return hr;
    values[PROP_ID(PR_HASATTACH)] = TMapiValue::Bool(PR_HASATTACH, !attachments.empty());
    int64_t size = 0;
    if (HRESULT hr = File().TreeSize(object.Id, size); FAILED(hr)) return hr;
    // The right side of the assignment is evaluated first, so a size entry that is not yet in the
    // bag does not count itself.
    values[PROP_ID(PR_MESSAGE_SIZE)] = TMapiValue::Long(PR_MESSAGE_SIZE, size + PendingBytes(values));
    return S_OK;
}

HRESULT TMapiMessage::JournalSave(const TMapiStoreObject& object) {
    if (FNewInFolder) {
        TMapiStoreObject folder;
        // The folder may have been deleted since the message was created. The save then fails, and
        // FNewInFolder stays set, so the destructor still cleans up.
        if (!File().FindObject(FNewInFolder, folder)) return MAPI_E_NOT_FOUND;
        if (HRESULT hr = File().MoveObject(ObjectId(), FNewInFolder); FAILED(hr)) return hr;
        return File().Journal(fnevObjectCreated, MAPI_MESSAGE, ObjectId(), FNewInFolder);
    }
    TMapiStoreObject parent;
    // An embedded message has an attachment as its parent; its save succeeds without an event.
    if (!File().FindObject(object.Parent, parent) || parent.Type != MAPI_FOLDER) return S_OK;
    return File().Journal(fnevObjectModified, MAPI_MESSAGE, ObjectId(), object.Parent);
}

HRESULT TMapiMessage::ChildTable(ULONG type, const std::vector<ULONG>& columns, LPMAPITABLE* lppTable) {
    if (!lppTable) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    std::lock_guard lock(File().Lock());
    // The read covers both the existence check and the loading, so the rows show the children in
    // one state of the store.
    TMapiStoreRead read(File());
    if (FAILED(read.Started())) return read.Started();
    if (!Exists()) return MAPI_E_NOT_FOUND;
    std::vector<TMapiTableRow> rows;
    if (HRESULT hr = ChildRows(File(), ObjectId(), type, rows); FAILED(hr)) return hr;
    *lppTable = new TMapiTable(columns, std::move(rows));
    return S_OK;
}

HRESULT TMapiMessage::GetAttachmentTable(ULONG ulFlags, LPMAPITABLE* lppTable) {
    MAPI_ENTER(this, "IMessage::GetAttachmentTable", ulFlags);
    return ChildTable(MAPI_ATTACH, kAttachmentColumns, lppTable);
}

HRESULT TMapiMessage::OpenAttach(ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags, IAttach** lppAttach) {
    MAPI_ENTER(this, "IMessage::OpenAttach", ulFlags);
    if (!lppAttach) return MAPI_E_INVALID_PARAMETER;
    *lppAttach = nullptr;
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    TMapiStoreObject attach;
    if (HRESULT hr = FindChild(File(), ObjectId(), MAPI_ATTACH, ulAttachmentNum, attach); FAILED(hr)) return hr;
    LPUNKNOWN out = nullptr;
    HRESULT hr = HandOut(new TMapiAttach(FStore, attach.Id), lpInterface, &out);
    *lppAttach = static_cast<IAttach*>(out);
    return hr;
}

HRESULT TMapiMessage::CreateAttach(LPCIID lpInterface, ULONG ulFlags, ULONG* lpulAttachmentNum, IAttach** lppAttach) {
    MAPI_ENTER(this, "IMessage::CreateAttach", ulFlags);
    if (!lppAttach || !lpulAttachmentNum) return MAPI_E_INVALID_PARAMETER;
    *lppAttach = nullptr;
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    int64_t id = 0;
    ULONG number = 0;
    if (HRESULT hr = File().CreateObject(MAPI_ATTACH, ObjectId(), {}, false, id, &number); FAILED(hr)) return hr;
    // Set before HandOut: the attachment is in the store by now, even if the requested interface
    // is refused.
    FChildrenChanged = true;
    *lpulAttachmentNum = number;
    LPUNKNOWN out = nullptr;
    HRESULT hr = HandOut(new TMapiAttach(FStore, id), lpInterface, &out);
    *lppAttach = static_cast<IAttach*>(out);
    return hr;
}

HRESULT TMapiMessage::DeleteAttach(ULONG ulAttachmentNum, ULONG_PTR, LPMAPIPROGRESS, ULONG ulFlags) {
    MAPI_ENTER(this, "IMessage::DeleteAttach", ulFlags);
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    TMapiStoreObject attach;
    if (HRESULT hr = FindChild(File(), ObjectId(), MAPI_ATTACH, ulAttachmentNum, attach); FAILED(hr)) return hr;
    // Set before the delete; if that fails, the next save merely works out the derived values once
    // more.
    FChildrenChanged = true;
    return File().DeleteTree(attach.Id);
}

HRESULT TMapiMessage::GetRecipientTable(ULONG ulFlags, LPMAPITABLE* lppTable) {
    MAPI_ENTER(this, "IMessage::GetRecipientTable", ulFlags);
    return ChildTable(MAPI_MAILUSER, kRecipientColumns, lppTable);
}

// With no flags the entries replace the whole list, with MODRECIP_ADD they are appended, and with
// the other two each entry must carry the row id of an existing recipient. Everything runs in one
// transaction, so an entry that fails returns before any of the changes are committed.
HRESULT TMapiMessage::ModifyRecipients(ULONG ulFlags, LPADRLIST lpMods) {
    MAPI_ENTER(this, "IMessage::ModifyRecipients", ulFlags);
    if (!lpMods) return MAPI_E_INVALID_PARAMETER;
    if (ulFlags & ~(MODRECIP_ADD | MODRECIP_MODIFY | MODRECIP_REMOVE)) return MAPI_E_UNKNOWN_FLAGS;
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    TMapiStoreTransaction txn(File());
    if (FAILED(txn.Started())) return txn.Started();
    std::vector<TMapiStoreObject> existing;
    if (HRESULT hr = File().Children(ObjectId(), MAPI_MAILUSER, existing); FAILED(hr)) return hr;
    if (ulFlags == 0)
        for (const TMapiStoreObject& recipient : existing)
            if (HRESULT hr = File().DeleteTree(recipient.Id); FAILED(hr)) return hr;
    // Added recipients are numbered on from the first free number, which is looked for once: that
    // reads every recipient of the message.
    ULONG number = 0;
    if (HRESULT hr = File().NextNumber(ObjectId(), MAPI_MAILUSER, number); FAILED(hr)) return hr;
    for (ULONG i = 0; i < lpMods->cEntries; ++i) {
        const ADRENTRY& entry = lpMods->aEntries[i];
        if (ulFlags & (MODRECIP_MODIFY | MODRECIP_REMOVE)) {
            const SPropValue* rowId = RowIdOf(entry);
            if (!rowId) return MAPI_E_INVALID_PARAMETER;
            TMapiStoreObject recipient;
            if (HRESULT hr = FindChild(File(), ObjectId(), MAPI_MAILUSER, rowId->Value.ul, recipient); FAILED(hr))
                return hr;
            // Modifying is a delete followed by a create: the new recipient has just the values of
            // the entry, and nothing is merged from the old one.
            if (HRESULT hr = File().DeleteTree(recipient.Id); FAILED(hr)) return hr;
            // When both flags are given, removing wins over modifying.
            if (ulFlags & MODRECIP_REMOVE) continue;
        }
        TMapiPropBag bag;
        if (HRESULT hr = RecipientBag(entry, bag); FAILED(hr)) return hr;
        int64_t id = 0;
        // A modified recipient takes the first number free after its old one went.
        HRESULT hr = ulFlags & MODRECIP_MODIFY
                         ? File().CreateObject(MAPI_MAILUSER, ObjectId(), bag, false, id)
                         : File().CreateNumberedChild(MAPI_MAILUSER, ObjectId(), bag, number++, id);
        if (FAILED(hr)) return hr;
    }
    FChildrenChanged = true;
    return txn.Commit();
}

HRESULT TMapiMessage::SubmitMessage(ULONG ulFlags) {
    MAPI_ENTER(this, "IMessage::SubmitMessage", ulFlags);
    // No transport sends mail here.
    return MAPI_E_NO_SUPPORT;
}

HRESULT TMapiMessage::SetReadFlag(ULONG ulFlags) {
    MAPI_ENTER(this, "IMessage::SetReadFlag", ulFlags);
    if (ulFlags & ~(SUPPRESS_RECEIPT | CLEAR_READ_FLAG | GENERATE_RECEIPT_ONLY | CLEAR_RN_PENDING | CLEAR_NRN_PENDING))
        return MAPI_E_UNKNOWN_FLAGS;
    // An unsaved message takes the flag through SetProps, like any other property set on it.
    // SetMessageReadState would instead write to the store and commit at once, as it does for a
    // saved message, which needs no SaveChanges for this.
    if (FNewInFolder) {
        std::lock_guard lock(File().Lock());
        TMapiPropBag bag;
        if (HRESULT hr = CurrentProps(bag); FAILED(hr)) return hr;
        ULONG flags = static_cast<ULONG>(bag[PROP_ID(PR_MESSAGE_FLAGS)].Int);
        flags = (ulFlags & CLEAR_READ_FLAG) ? flags & ~MSGFLAG_READ : flags | MSGFLAG_READ;
        SPropValue value{};
        value.ulPropTag = PR_MESSAGE_FLAGS;
        value.Value.l = static_cast<LONG>(flags);
        return SetProps(1, &value, nullptr);
    }
    return SetMessageReadState(File(), ObjectId(), ulFlags);
}

// ---- TMapiAttach ----

TMapiAttach::TMapiAttach(TMapiMsgStore* store, int64_t id)
    : TMapiPropObject<IAttach>(store->FileRef(), id, "IAttach"), FStore(store) {
    FStore->AddRef();
}

TMapiAttach::~TMapiAttach() { FStore->Release(); }

HRESULT TMapiAttach::AddComputed(const TMapiStoreObject& object, TMapiPropBag& bag, const std::set<ULONG>*) {
    AddIdentityProps(File(), object, bag);
    AddChildRowProps(object, bag);
    return S_OK;
}

HRESULT TMapiAttach::AddDerived(const TMapiStoreObject& object, TMapiPropBag& values) {
    int64_t size = 0;
    if (HRESULT hr = File().TreeSize(object.Id, size); FAILED(hr)) return hr;
    // Counts the values of this save on top of the stored tree, in the same way as the message
    // size.
    values[PROP_ID(PR_ATTACH_SIZE)] = TMapiValue::Long(PR_ATTACH_SIZE, size + PendingBytes(values));
    return S_OK;
}

HRESULT TMapiAttach::OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
                                  LPUNKNOWN* lppUnk) {
    // Just the property id is compared, so the type in the tag does not matter here. Requests for
    // another interface, such as a stream on the attachment data, go to the base class.
    if (PROP_ID(ulPropTag) != PROP_ID(PR_ATTACH_DATA_OBJ) || !lpiid || *lpiid != IID_IMessage)
        return TMapiPropObject<IAttach>::OpenProperty(ulPropTag, lpiid, ulInterfaceOptions, ulFlags, lppUnk);
    MAPI_ENTER(this, "IAttach::OpenProperty", ulFlags);
    if (!lppUnk) return MAPI_E_INVALID_PARAMETER;
    *lppUnk = nullptr;
    std::lock_guard lock(File().Lock());
    if (!Exists()) return MAPI_E_NOT_FOUND;
    std::vector<TMapiStoreObject> embedded;
    if (HRESULT hr = File().Children(ObjectId(), MAPI_MESSAGE, embedded); FAILED(hr)) return hr;
    // Id 0 stands for no embedded message; if there are several, the first is opened.
    int64_t id = embedded.empty() ? 0 : embedded.front().Id;
    if (ulFlags & MAPI_CREATE) {
        // MAPI_CREATE replaces what is there. Deleting the old message and creating the new one
        // share a transaction, so a failed create does not commit the loss of the old one.
        TMapiStoreTransaction txn(File());
        if (FAILED(txn.Started())) return txn.Started();
        for (const TMapiStoreObject& old : embedded)
            if (HRESULT hr = File().DeleteTree(old.Id); FAILED(hr)) return hr;
        TMapiPropBag bag;
        bag[PROP_ID(PR_MESSAGE_FLAGS)] = TMapiValue::Long(PR_MESSAGE_FLAGS, MSGFLAG_READ);
        if (HRESULT hr = File().CreateObject(MAPI_MESSAGE, ObjectId(), bag, false, id); FAILED(hr)) return hr;
        if (HRESULT hr = txn.Commit(); FAILED(hr)) return hr;
    }
    // Reached with 0 when nothing is embedded and MAPI_CREATE was not given. The message below
    // gets no folder id, so releasing it unsaved does not delete it from the store.
    if (!id) return MAPI_E_NOT_FOUND;
    *lppUnk = static_cast<IMessage*>(new TMapiMessage(FStore, id));
    return S_OK;
}

}  // namespace Mapi
