/*
 * Sends a command object through the global router, or raises the invalid-session error without
 * one, and compares record versions before an update counts them on.
 */
#include "Txn.h"

#include "QoExceptions.h"
#include "QoRouter.h"
#include "QoUtils.h"

void TTxn::Run(TQoSession* session, bool noDispatch) {
    TQoRouter* router = TQoRouter::Global();
    if (!router) throw EQoErrorInvalidSession();
    router->Execute(session, *this, noDispatch);
}

void TTxn::CheckRecordVersion(const std::string& name, int16_t clientVersion, int16_t& storedVersion) {
    if (clientVersion != storedVersion) throw EQoErrorRecordHasBeenChanged(name);
    IncChangeCount(storedVersion);
}
