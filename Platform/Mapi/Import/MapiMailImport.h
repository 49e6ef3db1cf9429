#pragma once
// Mail sources imported into a folder of a store, as one transaction: every message of every
// source is read first, and a message that cannot be read ends the import with the store as it
// was.

#include <string>
#include <vector>

#include "MapiInterfaces.h"
#include "MapiMimeImport.h"

namespace Mapi {

// The folder at a '/'-separated path below the top of the folder tree; MAPI_E_NOT_FOUND when a
// part of it does not exist.
HRESULT OpenFolderByPath(LPMDB store, const std::string& path, LPMAPIFOLDER* folder);

struct TMailImportResult {
    size_t Messages = 0;
    std::vector<std::string> EntryIds;
    std::string Error;  // what went wrong, naming the source
};

// `deliver`: the messages arrive as new, unread mail and are reported to the store's sinks as such.
HRESULT ImportMail(LPMDB store, const std::string& folderPath, const std::vector<std::string>& sources,
                   const TMailImportOptions& options, bool deliver, TMailImportResult& result);

}  // namespace Mapi
