/*
 * Ties one engine client to a session and hands out its tables. Factories are registered by table
 * index for the whole process; GetTable makes a table from its factory on first use, keeps it in
 * its slot and opens it whenever it is not open. The factory must be registered before that first
 * call.
 */
#include "BtrSession.h"

#include "BtrDatabase.h"
#include "JubGlobal.h"

#include "RtlException.h"
#include "RtlFormat.h"

#include <array>
#include <mutex>

namespace {

std::mutex gFactoryLock;
// A function-local static is built on first use, so registrations that run during static
// initialisation find it ready.
std::array<TBtrTableFactory, DbTableCount>& Factories() {
    static std::array<TBtrTableFactory, DbTableCount> factories;
    return factories;
}

}  // namespace

void RegisterBtrTableClass(int index, TBtrTableFactory factory) {
    if (index < 0 || index >= DbTableCount) Rtl::RaiseAssertion("Software error.");
    std::lock_guard<std::mutex> guard(gFactoryLock);
    Factories()[static_cast<size_t>(index)] = std::move(factory);
}

TBtrSession::TBtrSession(TBtrDatabase* database, int number, uint8_t openMode, const std::string& name)
    : TDbSession(database, number, openMode, name),
      Wrapper(std::make_unique<TBtrWrapper>(database->Path, static_cast<uint16_t>(number))) {}

TBtrSession::~TBtrSession() {
    int status = Wrapper->Reset();
    if (status != 0 && ExceptionHandler)
        ExceptionHandler->LogText(Rtl::Format("Database error %0:d on closing session %1:s.", {status, Name}));
    // Wrapper is destroyed before the inherited table slots. With IsOpen cleared, a later Close
    // does not call through the tables' stale pointer to it.
    for (auto& table : FTables)
        if (table) table->IsOpen = false;
}

void TBtrSession::BeginTransaction() { CheckStatus(Wrapper->BeginTransaction()); }
void TBtrSession::CommitTransaction() { CheckStatus(Wrapper->EndTransaction()); }
void TBtrSession::AbortTransaction() { CheckStatus(Wrapper->AbortTransaction()); }

TBtrTable* TBtrSession::GetTable(int index) {
    if (index < 0 || index >= DbTableCount) Rtl::RaiseAssertion("Software error.");
    auto& slot = FTables[static_cast<size_t>(index)];
    if (!slot) {
        TBtrTableFactory factory;
        {
            // The factory is copied under the lock and called after its release, so making a table
            // does not hold up other sessions.
            std::lock_guard<std::mutex> guard(gFactoryLock);
            factory = Factories()[static_cast<size_t>(index)];
        }
        if (!factory) Rtl::RaiseAssertion("Software error.");
        slot = factory();
    }
    auto* table = static_cast<TBtrTable*>(slot.get());
    table->Wrapper = Wrapper.get();
    if (!table->IsOpen) table->Open(this, DbTableFileName(index), OpenMode);
    return table;
}
