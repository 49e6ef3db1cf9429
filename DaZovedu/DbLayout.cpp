/*
 * Loads a stored timestamp, turning an EConvertError into a default TJubTimestamp; other
 * exceptions still reach the caller.
 */
#include "DbLayout.h"

#include "RtlException.h"

namespace DbLayoutDetail {

void LoadTimestamp(const uint8_t* p, TJubTimestamp& value) {
    try {
        value.LoadFromRecord(std::span<const uint8_t, kJubTimestampRecordSize>(p, kJubTimestampRecordSize));
    } catch (const Rtl::EConvertError&) {
        value = TJubTimestamp();
    }
}

}  // namespace DbLayoutDetail
