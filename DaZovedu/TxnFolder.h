#pragma once
// The folder transactions: what the client's folder tree and folder commands run to add, change,
// move and delete catalog folders, and the pieces the other folder transactions share (the
// folder-name format of their copies, their own record-manager transactions, batches of a
// folder's shortcuts).

#include "DbDataRecords.h"
#include "DbTransactionScope.h"
#include "QoUtils.h"
#include "Txn.h"
#include "TxnData.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

class TDbTables;
class TSrvSession;

// A record-manager transaction that a transaction begins on its session itself.
using TTxnSessionTransaction = TDbTransactionScope<TSrvSession>;

// The folder number of a folder entry id, which must be of this catalog.
uint32_t CheckedFolderNumber(const TrQoEid& FolderEid, const Rtl::TGUID& Catalog);

// The configured folder-name format of the client copies (the default without a configuration).
std::string ConfiguredFolderNameFormat();
// The most records one batch transaction touches (the catalog configuration's commit count).
int CommitCount(TDbTables& Tables);

// Where a walk over one folder's shortcuts stands between two batches.
struct TTxnShortcutWalk {
    TDbDataShortcut Last;
    bool Started = false;
};

// The shortcut kinds a batch collects, as bits by kind.
inline constexpr uint16_t ShortcutKinds(std::initializer_list<uint8_t> Kinds) {
    uint16_t bits = 0;
    for (uint8_t kind : Kinds) bits = static_cast<uint16_t>(bits | (1u << kind));
    return bits;
}
inline constexpr uint16_t kMessageShortcuts = ShortcutKinds({0});
inline constexpr uint16_t kMessageAndOtherShortcuts = ShortcutKinds({0, 7});

// Empties List, then appends the entry ids of the folder's next shortcuts of those kinds in folder
// order, from where Walk stands, until List holds Count of them or the folder's shortcuts of
// those kinds end. True when List is full, so that another batch may follow.
bool CollectShortcutEids(TDbTables& Tables, const Rtl::TGUID& Catalog, uint32_t FolderId, TQoEidList& List, int Count,
                         uint16_t Kinds, TTxnShortcutWalk& Walk);

// Which client copy of a folder record MakeFolderCopy makes, and whether it fills ChildCount.
enum TFolderCopyKind : bool { FolderCopyPlain = false, FolderCopyDetail = true };
enum TFolderChildCount : bool { ChildCountLeftOut = false, ChildCountFilled = true };
inline TFolderCopyKind FolderCopyKind(bool Detail) { return Detail ? FolderCopyDetail : FolderCopyPlain; }

std::unique_ptr<TTxnDataFolder> MakeFolderCopy(TDbTables& Tables, const TDbDataFolder& Folder,
                                               const Rtl::TGUID& Catalog, const std::string& NameFormat,
                                               TFolderCopyKind Kind, TFolderChildCount ChildCount);

// A transaction that hands the client copies of folder records.
class TTxnFolderCopying : public TTxn {
public:
    explicit TTxnFolderCopying(bool Wrapped);
    std::string FolderNameFormat;
};
