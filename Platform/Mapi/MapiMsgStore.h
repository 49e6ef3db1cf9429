#pragma once
// The message store object over a store file, and the entry points that make and open store files.

#include "MapiPropObject.h"

namespace Mapi {

class TMapiMsgStore : public TMapiPropObject<IMsgStore> {
public:
    explicit TMapiMsgStore(std::shared_ptr<TMapiStoreFile> file);

    HRESULT Advise(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                   ULONG* lpulConnection) override;
    HRESULT Unadvise(ULONG ulConnection) override;
    HRESULT CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2,
                            ULONG ulFlags, ULONG* lpulResult) override;
    HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                      LPUNKNOWN* lppUnk) override;
    HRESULT SetReceiveFolder(LPCTSTR lpszMessageClass, ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) override;
    HRESULT GetReceiveFolder(LPCTSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID, LPENTRYID* lppEntryID,
                             LPTSTR* lppszExplicitClass) override;
    HRESULT StoreLogoff(ULONG* lpulFlags) override;

protected:
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IMsgStore || riid == IID_IMAPIProp; }
    ULONG ObjectType() const override { return MAPI_STORE; }
};

// Makes a store file (root folder, top of the folder tree, special folders, receive folders).
HRESULT CreateMsgStoreFile(const std::string& path, const std::string& displayName);
// Opens the store of a store file.
HRESULT OpenMsgStoreFile(const std::string& path, LPMDB* lppMDB);

// A text argument of a method: UTF-8, or UTF-16 when the call carries MAPI_UNICODE.
std::string ArgumentText(LPCTSTR text, ULONG flags);

}  // namespace Mapi
