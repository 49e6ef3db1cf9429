#pragma once
// The client's folder-tree commands on the catalog: delete (with messages, with shortcuts, hiding
// or recycling a name, recycling a tree), empty, move and moving an address between name folders.
// Every routine runs its transactions on the given session.

#include "QoUtils.h"

#include <cstdint>
#include <string>

class TQoSession;

// How a folder-tree delete goes. ByKind deletes with messages in Deleted Items, asks whether to
// hide or recycle a name folder and recycles any other tree.
enum class TCltDeleteMode : uint8_t { ByKind, WithMessages, WithShortcuts, HideName, RecycleTree, HideOrRecycleName };
// Whether a delete of messages from the store asks first.
enum class TCltDeleteConfirm : uint8_t { Ask, Silent };

class TCltFolders {
public:
    TCltFolders() = delete;
    static void DeleteFolder(TQoSession* session, const TrQoEid& folderEid, TCltDeleteMode mode,
                             TCltDeleteConfirm confirm, bool contentsAllowed, bool subfoldersAllowed);
    // Only folders in Deleted Items can be emptied; the catalog is left as it is.
    static void EmptyFolder(TQoSession* session, const TrQoEid& folderEid);
    static void MoveFolder(TQoSession* session, const TrQoEid& sourceEid, const TrQoEid& targetEid);
    // The address text is what the question shows; type and e-mail address name the address when
    // it has no entry id.
    static void MoveAddress(TQoSession* session, const TrQoEid& sourceEid, const std::string& address,
                            const std::string& addrType, const std::string& emailAddress, const TrQoEid& addressEid,
                            const TrQoEid& targetEid);
};

// Sets or clears the Keep mark of the messages.
class TCltSummaries {
public:
    TCltSummaries() = delete;
    static void SetKeep(TQoSession* session, const TQoEidList& messages, bool keep);
};
