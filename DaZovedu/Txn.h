#pragma once
// A catalog operation as a command object: the caller fills its input fields, runs it through the
// router on a session, reads its results and frees it.

#include "RtlGuid.h"

#include <cstdint>
#include <string>

class TQoSession;
class TSrvSession;

class TTxn {
public:
    virtual ~TTxn() = default;

    // The server-side body runs inside a record-manager transaction of the session.
    bool InTransaction = false;

    // Executes through the global router; events are delivered afterwards unless noDispatch.
    void Run(TQoSession* session, bool noDispatch = false);
    // The server-side body.
    virtual void Execute(TSrvSession& session, const Rtl::TGUID& catalog) = 0;

    // Raises the record-changed error when the stored version is not the one the client read;
    // otherwise counts the stored version on.
    static void CheckRecordVersion(const std::string& name, int16_t clientVersion, int16_t& storedVersion);
};
