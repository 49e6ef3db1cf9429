/*
 * Chains one CRC-32 over the fields of a session handle, each fed in by itself so that padding
 * bytes between them cannot change the result.
 */
#include "SrvSessionId.h"

#include "JubCrc32.h"

#include <cstring>

uint32_t TSrvSessionId::ComputeCheck() const {
    uint32_t crc = kJubCrc32Start;
    crc = Crc32Update(crc, &Created, sizeof Created);
    crc = Crc32Update(crc, &IdValue, sizeof IdValue);
    crc = Crc32Update(crc, &SessionNumber, sizeof SessionNumber);
    uintptr_t server = reinterpret_cast<uintptr_t>(Server);
    uintptr_t queue = reinterpret_cast<uintptr_t>(Queue);
    crc = Crc32Update(crc, &server, sizeof server);
    return Crc32Update(crc, &queue, sizeof queue);
}
