#pragma once
// The folder object: hierarchy and contents tables, opening entries, creating, copying, moving,
// deleting and emptying folders, with MAPI's collision and cycle rules.

#include "MapiPropObject.h"

namespace Mapi {

class TMapiMsgStore;

class TMapiFolder : public TMapiPropObject<IMAPIFolder> {
public:
    // Holds a reference to the store it belongs to.
    TMapiFolder(TMapiMsgStore* store, int64_t id);

    HRESULT GetContentsTable(ULONG ulFlags, LPMAPITABLE* lppTable) override;
    HRESULT GetHierarchyTable(ULONG ulFlags, LPMAPITABLE* lppTable) override;
    HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                      LPUNKNOWN* lppUnk) override;
    HRESULT CreateMessage(LPCIID lpInterface, ULONG ulFlags, IMessage** lppMessage) override;
    HRESULT CopyMessages(LPENTRYLIST lpMsgList, LPCIID lpInterface, LPVOID lpDestFolder, ULONG_PTR ulUIParam,
                         LPMAPIPROGRESS lpProgress, ULONG ulFlags) override;
    HRESULT DeleteMessages(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                           ULONG ulFlags) override;
    HRESULT CreateFolder(ULONG ulFolderType, LPCTSTR lpszFolderName, LPCTSTR lpszFolderComment, LPCIID lpInterface,
                         ULONG ulFlags, IMAPIFolder** lppFolder) override;
    HRESULT CopyFolder(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, LPVOID lpDestFolder,
                       LPCTSTR lpszNewFolderName, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                       ULONG ulFlags) override;
    HRESULT DeleteFolder(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
                         ULONG ulFlags) override;
    HRESULT SetReadFlags(LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) override;
    HRESULT EmptyFolder(ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) override;

    TMapiMsgStore* Store() const { return FStore; }

protected:
    ~TMapiFolder() override;
    bool AnswersInterface(REFIID riid) const override {
        return riid == IID_IMAPIFolder || riid == IID_IMAPIContainer || riid == IID_IMAPIProp;
    }
    ULONG ObjectType() const override { return MAPI_FOLDER; }
    HRESULT AddComputed(const TMapiStoreObject& object, TMapiPropBag& bag, const std::set<ULONG>*) override;
    HRESULT CheckSave(const TMapiStoreObject& object) override;

private:
    // The messages of this folder that the list names; false when it names anything else too.
    bool OwnMessages(LPENTRYLIST list, std::vector<TMapiStoreObject>& messages);
    // The child folder named by an entry id; MAPI_E_NOT_FOUND when it is not a subfolder of this one.
    HRESULT ChildFolder(ULONG cbEntryID, LPENTRYID lpEntryID, TMapiStoreObject& child);

    TMapiMsgStore* FStore;
};

}  // namespace Mapi
