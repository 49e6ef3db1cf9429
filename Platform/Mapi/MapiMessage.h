#pragma once
// Messages and attachments of a store file. A message made by CreateMessage lives detached from
// its folder until its first SaveChanges, and goes away with its last Release if it never was
// saved. Recipients and attachments are written as they are changed; the message's own derived
// values (size, attachment flag, display lists, normalized subject) are brought up to date by its
// SaveChanges.

#include "MapiPropObject.h"

namespace Mapi {

class TMapiMsgStore;

class TMapiMessage : public TMapiPropObject<IMessage> {
public:
    // Holds a reference to its store. `newInFolder` names the folder of a message not yet saved.
    TMapiMessage(TMapiMsgStore* store, int64_t id, int64_t newInFolder = 0);

    HRESULT GetAttachmentTable(ULONG ulFlags, LPMAPITABLE* lppTable) override;
    HRESULT OpenAttach(ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags, IAttach** lppAttach) override;
    HRESULT CreateAttach(LPCIID lpInterface, ULONG ulFlags, ULONG* lpulAttachmentNum, IAttach** lppAttach) override;
    HRESULT DeleteAttach(ULONG ulAttachmentNum, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) override;
    HRESULT GetRecipientTable(ULONG ulFlags, LPMAPITABLE* lppTable) override;
    HRESULT ModifyRecipients(ULONG ulFlags, LPADRLIST lpMods) override;
    HRESULT SubmitMessage(ULONG ulFlags) override;
    HRESULT SetReadFlag(ULONG ulFlags) override;

    TMapiMsgStore* Store() const { return FStore; }

protected:
    ~TMapiMessage() override;
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IMessage || riid == IID_IMAPIProp; }
    ULONG ObjectType() const override { return MAPI_MESSAGE; }
    HRESULT AddComputed(const TMapiStoreObject& object, TMapiPropBag& bag, const std::set<ULONG>*) override;
    bool HasUnsavedState() const override { return FNewInFolder != 0 || FChildrenChanged; }
    HRESULT AddDerived(const TMapiStoreObject& object, TMapiPropBag& values) override;
    HRESULT JournalSave(const TMapiStoreObject& object) override;
    void Saved() override {
        FNewInFolder = 0;
        FChildrenChanged = false;
    }

private:
    // The table of the message's children of one kind (attachments or recipients).
    HRESULT ChildTable(ULONG type, const std::vector<ULONG>& columns, LPMAPITABLE* lppTable);

    TMapiMsgStore* FStore;
    int64_t FNewInFolder;
    // Recipients or attachments changed since the last save: the derived values are stale.
    bool FChildrenChanged = false;
};

class TMapiAttach : public TMapiPropObject<IAttach> {
public:
    TMapiAttach(TMapiMsgStore* store, int64_t id);

    // PR_ATTACH_DATA_OBJ opens (with MAPI_CREATE makes) the embedded message as IID_IMessage.
    HRESULT OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
                         LPUNKNOWN* lppUnk) override;

protected:
    ~TMapiAttach() override;
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IAttachment || riid == IID_IMAPIProp; }
    ULONG ObjectType() const override { return MAPI_ATTACH; }
    HRESULT AddComputed(const TMapiStoreObject& object, TMapiPropBag& bag, const std::set<ULONG>*) override;
    HRESULT AddDerived(const TMapiStoreObject& object, TMapiPropBag& values) override;
    HRESULT JournalSave(const TMapiStoreObject&) override { return S_OK; }

private:
    TMapiMsgStore* FStore;
};

// Sets or clears MSGFLAG_READ of a saved message as SetReadFlag does (CLEAR_READ_FLAG clears;
// GENERATE_RECEIPT_ONLY changes nothing) and journals the change.
HRESULT SetMessageReadState(TMapiStoreFile& file, int64_t message, ULONG flags);
// The subject prefix of a subject: one to three characters, a colon and a blank ("RE: "); empty
// when there is none.
std::string SubjectPrefixOf(std::string_view subject);

}  // namespace Mapi
