/*
 * Gives store objects their property calls by laying changes held in memory over the values kept
 * in the store file. SetProps, DeleteProps and committed streams touch nothing but FPending and
 * FDeleted; CurrentProps merges these two over the kept values for reading, and SaveChanges writes
 * both in one transaction and empties them after the commit. The calls take the file's lock before
 * they use the store or the pending sets, so objects that share a file take turns. A derived class
 * supplies its object type and joins in reading and saving through the protected virtual methods,
 * which are called here with that lock held.
 */
#pragma once
// IMAPIProp over an object of a store file: GetProps in the order asked for (PT_ERROR with
// MAPI_E_NOT_FOUND for an absent value), SetProps and DeleteProps kept until SaveChanges, property
// streams, and the store's named-property map. An object whose record is gone answers
// MAPI_E_NOT_FOUND.

#include <memory>
#include <mutex>
#include <set>
#include <cstring>
#include <string>

#include "MapiComputed.h"
#include "MapiFaults.h"
#include "MapiMemory.h"
#include "MapiObject.h"
#include "MapiStream.h"
#include "RtlText.h"

namespace Mapi {

// TInterface has to declare the property methods overridden here with the same signatures. The
// class stays abstract until a derived class implements ObjectType.
template <class TInterface>
class TMapiPropObject : public TMapiObject<TInterface> {
public:
    // interfaceName is kept as a bare pointer and not copied, so it must outlive the object; a
    // string literal does.
    TMapiPropObject(std::shared_ptr<TMapiStoreFile> file, int64_t id, const char* interfaceName)
        : FFile(std::move(file)), FId(id), FInterface(interfaceName) {}

    TMapiStoreFile& File() const { return *FFile; }
    const std::shared_ptr<TMapiStoreFile>& FileRef() const { return FFile; }
    int64_t ObjectId() const { return FId; }

    // Writes the pending values, the deletions and the derived values together with the journal
    // entry, then commits. With nothing pending and no unsaved state it returns S_OK without
    // opening a transaction. CheckSave runs before the transaction starts, so a refused save has
    // written nothing.
    HRESULT SaveChanges(ULONG ulFlags) override {
        MAPI_ENTER(this, Method("SaveChanges").c_str(), ulFlags);
        std::lock_guard lock(FFile->Lock());
        TMapiStoreObject object;
        if (!FFile->FindObject(FId, object)) return MAPI_E_NOT_FOUND;
        if (FPending.empty() && FDeleted.empty() && !HasUnsavedState()) return S_OK;
        if (HRESULT hr = CheckSave(object); FAILED(hr)) return hr;
        TMapiStoreTransaction txn(*FFile);
        if (FAILED(txn.Started())) return txn.Started();
        std::vector<ULONG> deleted(FDeleted.begin(), FDeleted.end());
        // AddDerived adds to this copy and not to FPending, so that after a failed save the
        // derived values are not mistaken for changes made by the caller.
        TMapiPropBag values = FPending;
        if (HRESULT hr = AddDerived(object, values); FAILED(hr)) return hr;
        if (HRESULT hr = FFile->WriteProps(FId, values, deleted); FAILED(hr)) return hr;
        if (HRESULT hr = JournalSave(object); FAILED(hr)) return hr;
        if (HRESULT hr = txn.Commit(); FAILED(hr)) return hr;
        // Cleared once the commit has succeeded: each failure above returns with both sets intact,
        // and the caller can call SaveChanges again.
        FPending.clear();
        FDeleted.clear();
        Saved();
        return S_OK;
    }

    // The answer has one entry for each tag asked for, so a missing or oversized value shows as an
    // error entry and the call returns MAPI_W_ERRORS_RETURNED, which is a success code. Callers
    // must look at the type of each entry before using it.
    HRESULT GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                     LPSPropValue* lppPropArray) override {
        MAPI_ENTER(this, Method("GetProps").c_str(), ulFlags);
        if (!lpcValues || !lppPropArray) return MAPI_E_INVALID_PARAMETER;
        *lpcValues = 0;
        *lppPropArray = nullptr;
        std::lock_guard lock(FFile->Lock());
        TMapiPropBag bag;
        // Large values that the caller does not ask for stay unread.
        std::set<ULONG> wanted;
        // Ids without their types, because a tag may ask for PT_UNSPECIFIED or for the other
        // string type and still mean the same value.
        if (lpPropTagArray)
            for (ULONG i = 0; i < lpPropTagArray->cValues; ++i) wanted.insert(PROP_ID(lpPropTagArray->aulPropTag[i]));
        if (HRESULT hr = CurrentProps(bag, lpPropTagArray ? &wanted : nullptr); FAILED(hr)) return hr;
        return GetPropsOfBag(bag, lpPropTagArray, ulFlags, lpcValues, lppPropArray);
    }

    HRESULT GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) override {
        MAPI_ENTER(this, Method("GetPropList").c_str(), ulFlags);
        if (!lppPropTagArray) return MAPI_E_INVALID_PARAMETER;
        std::lock_guard lock(FFile->Lock());
        TMapiPropBag bag;
        if (HRESULT hr = CurrentProps(bag); FAILED(hr)) return hr;
        std::vector<ULONG> tags;
        for (const auto& [propId, value] : bag) {
            ULONG tag = value.Tag;
            // The listed string type follows the caller's flag and not the kept type, as GetProps
            // does when it is given no tags: with MAPI_UNICODE a kept 0x0037001E is listed as
            // 0x0037001F.
            if ((ulFlags & MAPI_UNICODE) && PROP_TYPE(tag) == PT_STRING8) tag = CHANGE_PROP_TYPE(tag, PT_UNICODE);
            if (!(ulFlags & MAPI_UNICODE) && PROP_TYPE(tag) == PT_UNICODE) tag = CHANGE_PROP_TYPE(tag, PT_STRING8);
            tags.push_back(tag);
        }
        return NewTagArray(tags, lppPropTagArray);
    }

    // Opens a string or binary value as a stream over its own copy of the content. A pending value
    // comes before the kept one, so a caller sees its own unsaved changes. Writing to the stream
    // does not touch the object until the stream commits, and the store file changes only when
    // SaveChanges follows.
    HRESULT OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
                         LPUNKNOWN* lppUnk) override {
        MAPI_ENTER(this, Method("OpenProperty").c_str(), ulFlags);
        if (!lpiid || !lppUnk) return MAPI_E_INVALID_PARAMETER;
        *lppUnk = nullptr;
        if (*lpiid != IID_IStream) return MAPI_E_INTERFACE_NOT_SUPPORTED;
        ULONG type = PROP_TYPE(ulPropTag);
        if (!IsStringType(type) && type != PT_BINARY) return MAPI_E_INVALID_TYPE;
        std::lock_guard lock(FFile->Lock());
        TMapiStoreRead read(*FFile);
        if (FAILED(read.Started())) return read.Started();
        if (!Exists()) return MAPI_E_NOT_FOUND;
        bool create = (ulFlags & MAPI_CREATE) != 0;
        // MAPI_CREATE implies write access, even when MAPI_MODIFY is not given.
        bool writable = create || (ulFlags & MAPI_MODIFY);
        std::string content;
        ULONG propId = PROP_ID(ulPropTag);
        if (auto it = FPending.find(propId); it != FPending.end()) {
            content = it->second.Bytes;
        } else if (!FDeleted.count(propId) && !create) {
            TMapiValue value;
            if (HRESULT hr = FFile->ReadValue(FId, propId, value); FAILED(hr)) return hr;
            if (PROP_TYPE(value.Tag) == PT_ERROR) return MAPI_E_NOT_FOUND;
            content = std::move(value.Bytes);
        }
        // Text is kept as UTF-8, but a PT_UNICODE stream carries UTF-16 units without a
        // terminating zero: "abc" is 3 bytes in the store and 6 in the stream. StreamCommitted
        // makes the reverse change.
        if (type == PT_UNICODE) {
            std::u16string wide = Rtl::Utf8ToUtf16(content);
            content.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
        }
        TMapiMemoryStream::TCommitHandler onCommit;
        if (writable) {
            // The commit handler captures a bare this, so a writable stream needs its own
            // reference to the object. ~TOwnedStream gives it back.
            this->AddRef();
            // The stream holds the object until it goes; the handler releases nothing itself.
            onCommit = [this, ulPropTag](const std::string& data) { return StreamCommitted(ulPropTag, data); };
        }
        auto* stream = new TOwnedStream(std::move(content), writable, std::move(onCommit), writable ? this : nullptr);
        *lppUnk = stream;
        return S_OK;
    }

    // Checks the values one by one: a refused value goes into the problem list with its index
    // while the others are still accepted. The call returns S_OK even then, so the problem array
    // is the caller's notice of a refusal. When an id occurs twice, the later value wins.
    HRESULT SetProps(ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) override {
        MAPI_ENTER(this, Method("SetProps").c_str(), 0);
        if (lppProblems) *lppProblems = nullptr;
        if (cValues && !lpPropArray) return MAPI_E_INVALID_PARAMETER;
        std::lock_guard lock(FFile->Lock());
        if (!Exists()) return MAPI_E_NOT_FOUND;
        std::vector<SPropProblem> problems;
        for (ULONG i = 0; i < cValues; ++i) {
            const SPropValue& prop = lpPropArray[i];
            ULONG propId = PROP_ID(prop.ulPropTag);
            SCODE problem = S_OK;
            TMapiValue value;
            if (propId == PROP_ID_NULL || propId == PROP_ID_INVALID) problem = MAPI_E_INVALID_PARAMETER;
            else if (IsComputedProp(ObjectType(), propId)) problem = MAPI_E_COMPUTED;
            else problem = ValueFromProp(prop, value);
            if (FAILED(problem)) {
                problems.push_back(SPropProblem{i, prop.ulPropTag, problem});
                continue;
            }
            // Setting a value cancels an earlier delete of the same id, or SaveChanges would be
            // asked to write and delete it at once.
            FDeleted.erase(propId);
            FPending[propId] = std::move(value);
        }
        return ReportProblems(problems, lppProblems);
    }

    HRESULT DeleteProps(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) override {
        MAPI_ENTER(this, Method("DeleteProps").c_str(), 0);
        if (lppProblems) *lppProblems = nullptr;
        if (!lpPropTagArray) return MAPI_E_INVALID_PARAMETER;
        std::lock_guard lock(FFile->Lock());
        if (!Exists()) return MAPI_E_NOT_FOUND;
        std::vector<SPropProblem> problems;
        for (ULONG i = 0; i < lpPropTagArray->cValues; ++i) {
            ULONG tag = lpPropTagArray->aulPropTag[i];
            if (IsComputedProp(ObjectType(), PROP_ID(tag))) {
                problems.push_back(SPropProblem{i, tag, MAPI_E_COMPUTED});
                continue;
            }
            // Dropping the pending value is not enough, since the store may still hold an older
            // one; the id is noted for deletion as well.
            FPending.erase(PROP_ID(tag));
            FDeleted.insert(PROP_ID(tag));
        }
        return ReportProblems(problems, lppProblems);
    }

    // Works in two ways. With a tag array it answers position by position, leaving a null entry
    // for an id without a name: for three tags with the second unknown the list is name, null,
    // name, and the result is MAPI_W_ERRORS_RETURNED. Without one it lists the names of the store,
    // or of the one set given, and returns their tags too.
    HRESULT GetNamesFromIDs(LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags, ULONG* lpcPropNames,
                            LPMAPINAMEID** lpppPropNames) override {
        MAPI_ENTER(this, Method("GetNamesFromIDs").c_str(), ulFlags);
        if (!lpcPropNames || !lpppPropNames) return MAPI_E_INVALID_PARAMETER;
        *lpcPropNames = 0;
        *lpppPropNames = nullptr;
        std::lock_guard lock(FFile->Lock());
        std::vector<TMapiNamedProp> all;
        if (HRESULT hr = FFile->NamedProps(all); FAILED(hr)) return hr;
        std::vector<const TMapiNamedProp*> chosen;
        std::vector<ULONG> tags;
        bool given = lppPropTags && *lppPropTags;
        if (given) {
            for (ULONG i = 0; i < (*lppPropTags)->cValues; ++i) {
                ULONG propId = PROP_ID((*lppPropTags)->aulPropTag[i]);
                const TMapiNamedProp* match = nullptr;
                // The entries in chosen point into all, which must not change until the names have
                // been copied out.
                for (const TMapiNamedProp& name : all)
                    if (name.PropId == propId && (!lpPropSetGuid || name.Set == *lpPropSetGuid)) match = &name;
                chosen.push_back(match);
            }
        } else {
            for (const TMapiNamedProp& name : all)
                if (!lpPropSetGuid || name.Set == *lpPropSetGuid) {
                    chosen.push_back(&name);
                    tags.push_back(PROP_TAG(PT_UNSPECIFIED, name.PropId));
                }
        }
        void* block = nullptr;
        // One slot is allocated even for an empty list, so the caller gets a real buffer to free.
        if (SCODE sc = MAPIAllocateBuffer(
                static_cast<ULONG>(sizeof(LPMAPINAMEID) * (chosen.empty() ? 1 : chosen.size())), &block);
            FAILED(sc))
            return sc;
        TMapiBuffer<void> owner(block);
        auto* list = static_cast<LPMAPINAMEID*>(block);
        bool missing = false;
        for (size_t i = 0; i < chosen.size(); ++i) {
            list[i] = nullptr;
            if (!chosen[i]) {
                missing = true;
                continue;
            }
            void* piece = nullptr;
            // The name and its GUID share one piece, the GUID right behind the name. Pieces are
            // linked to block, so the caller frees the whole answer with a single MAPIFreeBuffer.
            if (SCODE sc = MAPIAllocateMore(sizeof(MAPINAMEID) + sizeof(GUID), block, &piece); FAILED(sc)) return sc;
            auto* name = static_cast<MAPINAMEID*>(piece);
            auto* guid = reinterpret_cast<GUID*>(name + 1);
            *guid = chosen[i]->Set;
            name->lpguid = guid;
            name->ulKind = chosen[i]->Kind;
            if (name->ulKind == MNID_STRING) {
                std::u16string wide = Rtl::Utf8ToUtf16(chosen[i]->Name);
                void* text = nullptr;
                if (SCODE sc = MAPIAllocateMore(static_cast<ULONG>((wide.size() + 1) * 2), block, &text); FAILED(sc))
                    return sc;
                std::char_traits<char16_t>::copy(static_cast<char16_t*>(text), wide.c_str(), wide.size() + 1);
                name->Kind.lpwstrName = static_cast<char16_t*>(text);
            } else {
                name->Kind.lID = chosen[i]->Id;
            }
            list[i] = name;
        }
        // Done while owner still holds the block, so that a failure here does not hand out a
        // half-finished answer.
        if (!given && lppPropTags)
            if (HRESULT hr = NewTagArray(tags, lppPropTags); FAILED(hr)) return hr;
        *lpcPropNames = static_cast<ULONG>(chosen.size());
        *lpppPropNames = static_cast<LPMAPINAMEID*>(owner.release());
        return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
    }

    // Answers position by position. A null entry, one without a set, or an unknown kind counts as
    // not found and does not fail the call. The tags come back as PT_UNSPECIFIED, which SetProps
    // refuses, so a caller has to put in the real type before setting a value.
    HRESULT GetIDsFromNames(ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
                            LPSPropTagArray* lppPropTags) override {
        MAPI_ENTER(this, Method("GetIDsFromNames").c_str(), ulFlags);
        if (!lppPropTags || (cPropNames && !lppPropNames)) return MAPI_E_INVALID_PARAMETER;
        *lppPropTags = nullptr;
        std::lock_guard lock(FFile->Lock());
        std::vector<ULONG> tags;
        bool missing = false;
        for (ULONG i = 0; i < cPropNames; ++i) {
            const MAPINAMEID* source = lppPropNames[i];
            ULONG propId = 0;
            if (source && source->lpguid && (source->ulKind == MNID_ID || source->ulKind == MNID_STRING)) {
                TMapiNamedProp name;
                name.Set = *source->lpguid;
                name.Kind = source->ulKind;
                if (name.Kind == MNID_ID) name.Id = source->Kind.lID;
                else name.Name = Rtl::Utf16ToUtf8(source->Kind.lpwstrName ? source->Kind.lpwstrName : u"");
                HRESULT hr = FFile->PropIdOfName(name, (ulFlags & MAPI_CREATE) != 0, propId);
                // Not found is a normal answer for one name; other failures end the call.
                if (FAILED(hr) && hr != MAPI_E_NOT_FOUND) return hr;
            }
            if (propId) {
                tags.push_back(PROP_TAG(PT_UNSPECIFIED, propId));
            } else {
                missing = true;
                // The placeholder keeps later tags in step with their names; as a number it is
                // 0x0000000A.
                tags.push_back(PROP_TAG(PT_ERROR, PROP_ID_NULL));
            }
        }
        if (HRESULT hr = NewTagArray(tags, lppPropTags); FAILED(hr)) return hr;
        return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
    }

protected:
    // The object's values as callers see them: kept, pending and computed; with `wanted`, large
    // kept values of other ids are left out.
    HRESULT CurrentProps(TMapiPropBag& bag, const std::set<ULONG>* wanted = nullptr) {
        // The record and its values are read within one TMapiStoreRead. The order of the steps
        // matters: kept values first, then deletions, then pending values, and the computed ones
        // last, so that they are added to the final state.
        TMapiStoreRead read(*FFile);
        if (FAILED(read.Started())) return read.Started();
        TMapiStoreObject object;
        if (!FFile->FindObject(FId, object)) return MAPI_E_NOT_FOUND;
        if (HRESULT hr = FFile->LoadProps(FId, bag, wanted); FAILED(hr)) return hr;
        for (ULONG propId : FDeleted) bag.erase(propId);
        for (const auto& [propId, value] : FPending) {
            // An oversized pending value is reported as an error entry, which points the caller to
            // OpenProperty for its content.
            if (IsLargeForGetProps(value)) bag[propId] = TMapiValue::Error(value.Tag, MAPI_E_NOT_ENOUGH_MEMORY);
            else bag[propId] = value;
        }
        return AddComputed(object, bag, wanted);
    }
    // Values the object computes; with `wanted`, those that cost a walk of the store (a folder's
    // counts) may be left out unless wanted.
    virtual HRESULT AddComputed(const TMapiStoreObject& object, TMapiPropBag& bag, const std::set<ULONG>*) {
        AddIdentityProps(*FFile, object, bag);
        return S_OK;
    }
    // A last check before pending changes are written.
    virtual HRESULT CheckSave(const TMapiStoreObject&) { return S_OK; }
    // True when SaveChanges has work even without pending values (a message not yet saved).
    virtual bool HasUnsavedState() const { return false; }
    // Values that the object keeps up to date itself, written with the caller's.
    virtual HRESULT AddDerived(const TMapiStoreObject&, TMapiPropBag&) { return S_OK; }
    // The journal entry of a save, in the save's transaction.
    virtual HRESULT JournalSave(const TMapiStoreObject& object) {
        // Other object types are saved without a journal entry.
        if (object.Type != MAPI_FOLDER && object.Type != MAPI_MESSAGE) return S_OK;
        return FFile->Journal(fnevObjectModified, object.Type, FId, object.Parent);
    }
    // Called after the commit, when the pending sets are already empty.
    virtual void Saved() {}
    // Decides which ids SetProps and DeleteProps refuse as computed.
    virtual ULONG ObjectType() const = 0;
    bool Exists() {
        TMapiStoreObject object;
        return FFile->FindObject(FId, object);
    }
    std::string Method(const char* name) const { return std::string(FInterface) + "::" + name; }
    const TMapiPropBag& Pending() const { return FPending; }

private:
    // A property stream that keeps its object alive.
    class TOwnedStream : public TMapiMemoryStream {
    public:
        TOwnedStream(std::string content, bool writable, TCommitHandler onCommit, TMapiPropObject* owner)
            : TMapiMemoryStream(std::move(content), writable, std::move(onCommit)), FOwner(owner) {}

    protected:
        ~TOwnedStream() override {
            if (FOwner) FOwner->Release();
        }

    private:
        TMapiPropObject* FOwner;
    };

    // The limit counts the bytes as kept, so UTF-8 for text. A value of exactly kGetPropsLimit
    // bytes is still returned whole.
    static bool IsLargeForGetProps(const TMapiValue& value) {
        ULONG type = PROP_TYPE(value.Tag);
        return (IsStringType(type) || type == PT_BINARY) && value.Bytes.size() > TMapiStoreFile::kGetPropsLimit;
    }

    // Turns a committed stream into a pending value, just as SetProps would. Commits come after
    // OpenProperty has returned, so the lock is taken anew here.
    HRESULT StreamCommitted(ULONG tag, const std::string& data) {
        std::lock_guard lock(FFile->Lock());
        ULONG type = PROP_TYPE(tag);
        TMapiValue value;
        value.Tag = tag;
        if (type == PT_UNICODE) {
            // Whole UTF-16 units are taken: 7 bytes give 3 units and the last byte is dropped. The
            // copy through memcpy avoids reading the byte buffer as if it were aligned for
            // char16_t.
            std::u16string wide(data.size() / 2, u'\0');
            std::memcpy(wide.data(), data.data(), wide.size() * 2);
            value.Bytes = Rtl::Utf16ToUtf8(wide);
        } else {
            value.Bytes = data;
        }
        FDeleted.erase(PROP_ID(tag));
        FPending[PROP_ID(tag)] = std::move(value);
        return S_OK;
    }

    // Leaves the caller's pointer as it was when there is nothing to report; SetProps and
    // DeleteProps have set it to null beforehand.
    static HRESULT ReportProblems(const std::vector<SPropProblem>& problems, LPSPropProblemArray* lppProblems) {
        if (problems.empty() || !lppProblems) return S_OK;
        void* block = nullptr;
        // Measured from the start of aProblem, so the room declared inside the structure for its
        // own array is not counted twice.
        size_t size = offsetof(SPropProblemArray, aProblem) + sizeof(SPropProblem) * problems.size();
        if (SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(size), &block); FAILED(sc)) return sc;
        auto* list = static_cast<SPropProblemArray*>(block);
        list->cProblem = static_cast<ULONG>(problems.size());
        for (size_t i = 0; i < problems.size(); ++i) list->aProblem[i] = problems[i];
        *lppProblems = list;
        return S_OK;
    }

    // Shared, so the file object lives at least as long as the objects opened from it.
    std::shared_ptr<TMapiStoreFile> FFile;
    int64_t FId;
    const char* FInterface;
    // An id is in FPending or in FDeleted but not in both; SetProps, DeleteProps and
    // StreamCommitted each take it out of one set as they put it into the other.
    TMapiPropBag FPending;
    std::set<ULONG> FDeleted;
};

}  // namespace Mapi
