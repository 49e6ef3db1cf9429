#pragma once
// A record-manager transaction of the rules' own (batches, purges, reprocessing) on the session of
// a table set: begun on construction, committed explicitly, aborted with its events otherwise.

#include "DbBase.h"
#include "DbTables.h"
#include "QoEventQueue.h"

class TAppTransaction {
public:
    explicit TAppTransaction(TDbTables& Tables) : FTables(Tables) {
        FTables.Session()->BeginTransaction();
        if (FTables.EventQueue) FTables.EventQueue->BeginTransaction();
    }
    ~TAppTransaction() {
        if (FDone) return;
        try {
            FTables.Session()->AbortTransaction();
        } catch (...) {
        }
        if (FTables.EventQueue) FTables.EventQueue->RollbackTransaction();
    }
    TAppTransaction(const TAppTransaction&) = delete;
    TAppTransaction& operator=(const TAppTransaction&) = delete;

    void Commit() {
        FTables.Session()->CommitTransaction();
        if (FTables.EventQueue) FTables.EventQueue->CommitTransaction();
        FDone = true;
    }

private:
    TDbTables& FTables;
    bool FDone = false;
};
