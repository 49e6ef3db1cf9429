/*
 * Builds a record's entry in one key, leaving out untouched when the key counts as null for that
 * record.
 */
#include "BtrIndex.h"

namespace Btr {

bool RecordEntry(const TBtrFileSpec& spec, size_t key, const char* record, const std::vector<uint64_t>& seqs,
                 uint32_t pos, TBtrEntry& out) {
    const TBtrKey& k = spec.Keys[key];
    if (IsNullKey(k, record)) return false;
    EncodeRecordKey(k, record, out.Key);
    out.Seq = EntrySeq(spec, key, seqs);
    out.Pos = pos;
    return true;
}

}  // namespace Btr
