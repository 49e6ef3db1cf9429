#pragma once
// The message transactions: reading a whole message, the index numbers of a source's messages,
// deleting messages and setting their Keep flag.

#include "SeBitmap.h"
#include "Txn.h"
#include "TxnDataMessage.h"

#include <memory>

class TTxnMessageRead : public TTxn {
public:
    // Kinds 4 to 7; the message number is the second key.
    TrQoEid MessageEid;
    std::unique_ptr<TTxnDataMessage> Message;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnMessageReadMap : public TTxn {
public:
    uint32_t SourceNumber = 0;
    // One member per catalogued message of the source, by its index number.
    std::unique_ptr<TSeBitmap> IndexMap;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Deletes the listed messages from the catalog, each in its own transaction; those done before a
// failure stay deleted.
class TTxnMessageDelete : public TTxn {
public:
    // Kinds 4 to 7.
    TQoEidList Eids;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Deletes the message that holds the index number, when one does.
class TTxnMessageDeleteByIndexId : public TTxn {
public:
    TTxnMessageDeleteByIndexId() { InTransaction = true; }
    uint32_t IndexId = 0;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// Sets the Keep flag of the listed messages, each in its own transaction.
class TTxnMessageSetKeep : public TTxn {
public:
    TQoEidList Eids;
    bool Keep = false;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
