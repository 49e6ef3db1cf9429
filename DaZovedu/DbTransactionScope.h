#pragma once
// One record-manager transaction of a session as a scope: it begins when made, commits only when
// told, and aborts when the scope is left without a commit, on every path out of it. An event
// queue given with it moves with the transaction: an abort drops the events posted since it began.

#include "DbTables.h"
#include "JubGlobal.h"
#include "QoEventQueue.h"

#include <concepts>
#include <exception>

template <typename TSession>
class TDbTransactionScope {
public:
    explicit TDbTransactionScope(TSession& Session, TQoEventQueue* EventQueue = nullptr)
        : FSession(Session), FEventQueue(EventQueue) {
        Begin();
    }
    // The session and event queue of a table set.
    explicit TDbTransactionScope(TDbTables& Tables) requires std::same_as<TSession, TDbSession>
        : TDbTransactionScope(*Tables.Session(), Tables.EventQueue) {}
    // An abort that fails while an error is already on its way cannot be raised: it is logged.
    ~TDbTransactionScope() {
        if (!FOpen) return;
        try {
            Abort();
        } catch (const std::exception& e) {
            if (ExceptionHandler) ExceptionHandler->HandleException(this, e);
        }
    }
    TDbTransactionScope(const TDbTransactionScope&) = delete;
    TDbTransactionScope& operator=(const TDbTransactionScope&) = delete;

    // A commit that fails leaves the transaction to the abort of the scope.
    void Commit() {
        FSession.CommitTransaction();
        if (FEventQueue) FEventQueue->CommitTransaction();
        FOpen = false;
    }
    // Commits the work so far and goes on in a new transaction (batches).
    void CommitAndBegin() {
        Commit();
        Begin();
    }
    // An abort asked for on the normal path raises its failure; the events go even then.
    void Abort() {
        FOpen = false;
        if (FEventQueue) FEventQueue->RollbackTransaction();
        FSession.AbortTransaction();
    }

private:
    void Begin() {
        FSession.BeginTransaction();
        if (FEventQueue) FEventQueue->BeginTransaction();
        FOpen = true;
    }

    TSession& FSession;
    TQoEventQueue* FEventQueue;
    bool FOpen = false;
};

TDbTransactionScope(TDbTables&)->TDbTransactionScope<TDbSession>;
