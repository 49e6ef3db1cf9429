#pragma once
// The shortcut transactions: the pages of a folder's shortcuts that the summary list loads, and
// the due-time actions that the shortcut thread runs when the server's timer signals.

#include "BtrTableShortcut.h"
#include "Txn.h"

#include <memory>
#include <vector>

class TTxnShortcutRead : public TTxn {
public:
    TrQoEid FolderEid;
    uint8_t Kind = 0;
    bool Backward = false;
    // Leaves out the shortcuts of unsorted messages.
    bool HideUnsorted = false;
    // -1: every shortcut.
    int32_t MaxCount = -1;
    // Where the next page goes on; set for the next call, gone when the folder's end was read.
    std::unique_ptr<TDbDataShortcut> Continuation;
    std::vector<TDbShortcutPageItem> Eids;
    int32_t ReadCount = 0;
    bool AtEnd = false;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Moves or removes every shortcut whose due time has come, then sets the server's timer for the
// next one. A shortcut whose action fails is removed and logged; the others still run.
class TTxnShortcutAction : public TTxn {
public:
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
