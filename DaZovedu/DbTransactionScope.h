#pragma once
// One record-manager transaction of a session as a scope: it begins when made, commits only when
// told, and aborts when the scope is left without a commit, on every path out of it.

#include "JubGlobal.h"

#include <exception>

template <typename TSession>
class TDbTransactionScope {
public:
    explicit TDbTransactionScope(TSession& Session) : FSession(Session) {
        FSession.BeginTransaction();
        FOpen = true;
    }
    // An abort that fails while an error is already on its way cannot be raised: it is logged.
    ~TDbTransactionScope() {
        if (!FOpen) return;
        try {
            FSession.AbortTransaction();
        } catch (const std::exception& e) {
            if (ExceptionHandler) ExceptionHandler->HandleException(this, e);
        }
    }
    TDbTransactionScope(const TDbTransactionScope&) = delete;
    TDbTransactionScope& operator=(const TDbTransactionScope&) = delete;

    // A commit that fails leaves the transaction to the abort of the scope.
    void Commit() {
        FSession.CommitTransaction();
        FOpen = false;
    }
    // Commits the work so far and goes on in a new transaction (batches).
    void CommitAndBegin() {
        Commit();
        FSession.BeginTransaction();
        FOpen = true;
    }
    // An abort asked for on the normal path raises its failure.
    void Abort() {
        FOpen = false;
        FSession.AbortTransaction();
    }

private:
    TSession& FSession;
    bool FOpen = false;
};
