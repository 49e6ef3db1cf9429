#pragma once
// The client's folder-tree commands on the catalog: delete (with messages, with shortcuts, hiding
// or recycling a name, recycling a tree), empty, move and moving an address between name folders.
// Every routine runs its transactions on the given session.

#include "QoUtils.h"

#include <string>

class TQoSession;

class TCltFolders {
public:
    TCltFolders() = delete;
    // Modes: 0 by the folder's kind, 1 delete with messages, 2 delete with shortcuts, 3 hide the
    // name, 4 recycle the tree. Confirm mode 0 or 1 asks before a permanent delete, 2 asks nothing.
    static void DeleteFolder(TQoSession* session, const TrQoEid& folderEid, int mode, int confirmMode,
                             bool contentsAllowed, bool subfoldersAllowed);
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
