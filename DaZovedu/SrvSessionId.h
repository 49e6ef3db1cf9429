#pragma once
// The handle of a server session that the client holds. It names the session by number and
// carries a check value over its identity; the server looks the session up and compares, so a
// stale handle is refused and never touches freed memory.

#include <cstdint>

class TSrvServer;

struct TSrvSessionId {
    uint32_t CheckValue = 0;
    double Created = 0;
    int16_t IdValue = 1;
    int32_t SessionNumber = 0;
    const TSrvServer* Server = nullptr;
    const void* Queue = nullptr;

    // The CRC-32 of the catalog chained over the creation time, the id value and the identities.
    uint32_t ComputeCheck() const;
    bool operator==(const TSrvSessionId&) const = default;
};
