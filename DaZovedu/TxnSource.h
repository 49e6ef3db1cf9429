#pragma once
// The source transactions: the message stores the catalog reads, as the client's source list
// knows them.

#include "Txn.h"
#include "TxnData.h"

#include <memory>
#include <vector>

class TTxnSourceRead : public TTxn {
public:
    // Kind 8; the source number is the third key.
    TrQoEid SourceEid;
    std::unique_ptr<TTxnDataSource> Source;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnSourceReadAll : public TTxn {
public:
    // In source-number order.
    std::vector<std::unique_ptr<TTxnDataSource>> Sources;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
