#pragma once
// Mail sources imported into a folder of a store. Messages are read one at a time and written in
// batches, each in a transaction of its own, so memory stays flat however large the source is. An
// import leaves out every message that the folder already holds, so running it again after an
// interruption completes the folder, each source message in it once. A file that is not a mail
// message, and a message that the store cannot take, is left out and named, and the rest is written;
// a source that cannot be read at all, or a missing folder, ends the import before anything is
// written, and a failure of the store as a whole (a full disk) ends it after the batches written.

#include <string>
#include <vector>

#include "MapiInterfaces.h"
#include "MapiMimeImport.h"

namespace Mapi {

// The folder at a '/'-separated path below the top of the folder tree; MAPI_E_NOT_FOUND when a
// part of it does not exist.
HRESULT OpenFolderByPath(LPMDB store, const std::string& path, LPMAPIFOLDER* folder);

struct TMailImportResult {
    size_t Messages = 0;               // written
    size_t Present = 0;                // left out, as the folder already holds them
    std::vector<std::string> Skipped;  // "<file>: <reason>" for each file left out
    std::string Error;                 // what went wrong, naming the source
};

// Messages written in one store transaction.
constexpr size_t kMailImportBatch = 200;

enum class TMailImportMode {
    // A message is left out when the folder holds it already: the same Message-ID, date and size,
    // or, for mail without a Message-ID, the same content. A source that holds a message twice
    // gives it once.
    Import,
    // New mail: every message is written, arrives unread and is reported to the store's sinks as new.
    Deliver,
};

HRESULT ImportMail(LPMDB store, const std::string& folderPath, const std::vector<std::string>& sources,
                   const TMailImportOptions& options, TMailImportMode mode, TMailImportResult& result);

}  // namespace Mapi
