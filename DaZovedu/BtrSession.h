#pragma once
// A session on the record manager: its own wrapper (client id with the session number) and the
// catalog tables, opened on first use.

#include "BtrTable.h"
#include "DbBase.h"

#include <functional>
#include <memory>

class TBtrDatabase;

// Makes the table object of one table index; the table classes register theirs.
using TBtrTableFactory = std::function<std::unique_ptr<TBtrTable>()>;
void RegisterBtrTableClass(int index, TBtrTableFactory factory);

class TBtrSession : public TDbSession {
public:
    TBtrSession(TBtrDatabase* database, int number, uint8_t openMode, const std::string& name);
    // Resets the engine client, which closes its files; a failed reset is logged, not raised.
    ~TBtrSession() override;

    std::unique_ptr<TBtrWrapper> Wrapper;

    void BeginTransaction() override;
    void CommitTransaction() override;
    void AbortTransaction() override;
    bool InTransaction() const override { return Wrapper->InTransaction; }
    TBtrTable* GetTable(int index) override;
};
