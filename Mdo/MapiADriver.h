#pragma once
// The MAPI driver: the driver model over the bridge library. It initialises MAPI through the
// bridge, reads the mail client's settings from the registry, logs on, builds the folder tree of
// the message stores, opens folders and messages by entry id and carries out the message and
// folder operations of the client. Every failing bridge result becomes an exception through
// CheckMapiResult, which all MAPI driver classes use.

#include "MdoDriver.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Mapi {
class IMAPISession;
class IMsgStore;
class IMAPIFolder;
}  // namespace Mapi

class TMapiAFolder;

// 0 returns; a code of the table raises EMdoError with its text ("MAPI - ", "MAPI Warning - " or
// no prefix); any other code raises EMdoException with the bridge's last-error report.
void CheckMapiResult(int32_t result);
// The results of copying, moving and recycling folders: duplicate names and recursive moves raise
// the catalog's folder errors; anything else goes through CheckMapiResult.
void CheckFolderNameResult(int32_t result);
// The results of deleting and emptying folders: subfolders or contents raise the catalog's errors.
void CheckFolderContentsResult(int32_t result);

// Mail-client settings read from the registry stand-in.
struct TMapiAClientSettings {
    // "PickLogonProfile" under the Exchange client's options is not "0".
    bool PickLogonProfile = false;
    // 1 corporate/workgroup, 2 Internet-only.
    uint8_t Personality = 2;
    // Outlook's "SAVE_LOC": 16 when unset or 0.
    int32_t SaveLocation = 16;
};
TMapiAClientSettings ReadMapiAClientSettings();

class TMapiADriver : public TMdoDriver {
public:
    TMapiADriver(uint8_t defaultStoreOnly, const std::string& name);
    // Frees the default store's folder, ends this driver's logon, then frees the folder tree.
    ~TMapiADriver() override;

    // The bridge's session after logon; kept, never released here.
    Mapi::IMAPISession* Session = nullptr;
    uint8_t DefaultStoreOnly = 0;
    // The default store's folder (owned); it holds DefaultStore.
    std::unique_ptr<TMdoFolder> DefaultStoreFolder;
    Mapi::IMsgStore* DefaultStore = nullptr;
    int32_t SaveLocation = 16;

    void Logon(const std::string& profileName, bool newSession, bool pickProfile) override;
    void Logoff() override {}
    bool CompareEntryIds(const TMdoEntryId& storeId, const TMdoEntryId& id1, const TMdoEntryId& id2) override;
    std::unique_ptr<TMdoAddressBookCollection> CreateAddressBooks() override;
    std::unique_ptr<TMdoFolder> CreateFolder() override;
    std::unique_ptr<TMdoMessage> CreateMessage() override;
    std::unique_ptr<TMdoSummaryCollection> CreateSummaries(TMdoFolder* folder) override;
    void OpenMessage(const TMdoEntryId& storeId, const TMdoEntryId& messageId, uint8_t mode) override;
    void NewMessage(const TMdoEntryId& storeId) override;
    void GetLongTermEntryId(const TMdoEntryId& entryId, TMdoEntryId& longTermId) override;
    std::unique_ptr<TMdoFolder> GetFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId) override;
    std::unique_ptr<TMdoFolder> GetParentFolder(const TMdoEntryId& storeId, TMdoFolder* folder) override;
    std::unique_ptr<TMdoMessage> GetMessage(const TMdoEntryId& storeId, const TMdoEntryId& messageId) override;
    // The store opened once for the list, each message read only for the texts the search needs.
    std::vector<std::unique_ptr<TMdoMessage>> GetSearchMessages(const TMdoEntryId& storeId,
                                                                const std::vector<TMdoEntryId>& messageIds,
                                                                TMdoSearchTexts texts) override;
    void SendReceive() override;
    void CopyMessage(const TMdoEntryId& storeId, const TMdoEntryId& sourceFolderId, TMdoEntryList* entryList,
                     const TMdoEntryId& targetFolderId) override;
    void DeleteMessage(const TMdoEntryId& storeId, const TMdoEntryId& folderId, TMdoEntryList* entryList) override;
    void MoveMessage(const TMdoEntryId& storeId, const TMdoEntryId& sourceFolderId, TMdoEntryList* entryList,
                     const TMdoEntryId& targetFolderId) override;
    void RecycleMessage(const TMdoEntryId& storeId, const TMdoEntryId& folderId, TMdoEntryList* entryList) override;
    void SetUnread(const TMdoEntryId& storeId, const TMdoEntryId& folderId, bool unread,
                   TMdoEntryList* entryList) override;
    void SetTag(const TMdoEntryId& storeId, const TMdoEntryId& folderId, const std::string& tagText, TMdoTag tag,
                TMdoEntryList* entryList) override;
    void CopyFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId,
                    const TMdoEntryId& targetFolderId) override;
    void DeleteFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId) override;
    void EmptyFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId) override;
    void MoveFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId,
                    const TMdoEntryId& targetFolderId) override;
    std::unique_ptr<TMdoFolder> NewFolder(const TMdoEntryId& storeId, const TMdoEntryId& parentFolderId,
                                          const std::string& name) override;
    void RecycleFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId) override;
    void RenameFolder(const TMdoEntryId& storeId, const TMdoEntryId& folderId, const std::string& newName) override;

private:
    // A folder object built from the properties of an opened folder; it takes over the handles.
    std::unique_ptr<TMdoFolder> FolderFromProps(Mapi::IMsgStore* store, Mapi::IMAPIFolder* folder,
                                                const TMdoEntryId& storeId, bool ownsStore);

    // This driver holds one of the bridge's logons, which its destruction gives back.
    bool FLoggedOn = false;
};
