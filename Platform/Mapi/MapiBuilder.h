#pragma once
// Stores, folders and messages in a few lines, for tests of the layers above.

#include <string>

#include "MapiMessageDesc.h"

namespace Mapi {

class TMapiBuilder {
public:
    // A new store file, opened (null on failure).
    static LPMDB NewStore(const std::string& path, const std::string& displayName = "Personal Folders");
    // The folder at a '/'-separated path below the top of the folder tree ("Inbox/Projects"),
    // made where missing; null on failure. The empty path is the top folder itself.
    static LPMAPIFOLDER Folder(LPMDB store, const std::string& path);
    // A saved message in the folder; its entry id when asked for.
    static HRESULT AddMessage(LPMAPIFOLDER folder, const TMapiMessageDesc& desc, std::string* entryId = nullptr);
    // A contact (IPM.Contact) with its first e-mail address, in the named properties that contacts
    // of this store use.
    static HRESULT AddContact(LPMAPIFOLDER folder, const std::string& displayName, const std::string& address,
                              std::string* entryId = nullptr);
    // PR_ENTRYID of an object; empty when it has none.
    static std::string EntryIdOf(LPMAPIPROP object);
    // Reports a saved message of a folder as new mail to the store's sinks.
    static HRESULT DeliverNewMail(LPMDB store, const std::string& entryId);
};

}  // namespace Mapi
