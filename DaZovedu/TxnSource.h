#pragma once
// The source transactions: the message stores the catalog reads, as the client's source list
// knows them.

#include "Txn.h"
#include "TxnData.h"

#include <memory>
#include <string>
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

// The client's source becomes a source record; a store known already is refused. The client
// object gets the stored record back, with its number.
class TTxnSourceAdd : public TTxn {
public:
    TTxnSourceAdd() { InTransaction = true; }
    std::unique_ptr<TTxnDataSource> Source;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// The store's entry id changed (the store was moved): the source and every folder of the store
// take the new one, and the store is opened anew at its next use.
class TTxnSourceUpdateEntryId : public TTxn {
public:
    TTxnSourceUpdateEntryId() { InTransaction = true; }
    // With the version the client read.
    TrQoEid SourceEid;
    std::string StoreEntryId;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
