#pragma once
// Brings the word index up to date at once, on the caller's session (the index-now command and
// searches).

#include "Txn.h"

class TTxnWordIndexUpdateNow : public TTxn {
public:
    // The queue is drained in batches with transactions of their own.
    TTxnWordIndexUpdateNow() { InTransaction = false; }
    // "Software error." when the server has no index engine.
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
