#pragma once
// A synchronisation pass over a store driver for tests and benchmarks of the synchronisation
// transactions, without the client's run: the folders, messages and values come from the
// program's own filling routines (TxnSyncFill); in a full pass the catalog's messages that were
// not seen go.

#include "MdoDriver.h"
#include "QoUtils.h"
#include "SeBitmap.h"
#include "SrvSessionId.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TSrvServer;
class TTxn;
class TTxnSyncMessage;

namespace SyncTest {

struct TPassCounts {
    int Folders = 0;
    int Messages = 0;
    int Written = 0;
    int Unchanged = 0;
    int Removed = 0;
};

class TStorePass {
public:
    // The source of the driver's store is made when the catalog has none.
    TStorePass(TSrvServer& Server, const TSrvSessionId& Session, TMdoDriver& Driver);

    TPassCounts Run(bool Full = true);
    // Hands one message of a folder over; true when it was written.
    bool SyncMessage(TMdoFolder& Folder, TMdoSummaryCollection& Summaries, TMdoSummary& Summary, bool InRecycle);
    // Fills the transaction from a loaded message.
    void FillMessage(TTxnSyncMessage& Txn, TMdoMessage& Message, TMdoFolder& Folder, bool InRecycle);

    TrQoEid SourceEid;
    // Seconds spent inside the catalog server's transactions.
    double ServerSeconds = 0;
    // Called after each message written.
    std::function<void()> OnWritten;
    // Called on each filled message transaction before it runs.
    std::function<void(TTxnSyncMessage&)> BeforeWrite;

private:
    void Execute(TTxn& Txn);
    void WalkFolder(TMdoFolder& Folder, TPassCounts& Counts);
    // Takes a message's index number out of the unseen set.
    void Seen(uint32_t IndexId);
    void RemoveUnseen(TPassCounts& Counts);

    TSrvServer& FServer;
    TSrvSessionId FSession;
    TMdoDriver& FDriver;
    Rtl::TDateTime FPassTime = 0;
    // A full pass's catalogued messages not seen yet, by index number.
    std::unique_ptr<TSeBitmap> FUnseen;
};

}  // namespace SyncTest
