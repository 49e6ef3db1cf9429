/*
 * Keeps a queue of word index entries, numbered by the engine as they are inserted. An entry with
 * words and SourceMessageId 0 is stored through the base class, with the words in its one slot.
 * Any other entry goes in as its fixed bytes alone, which Insert writes itself.
 */
#include "BtrTableWordQueue.h"

namespace {

using F = TDbFieldType;

constexpr std::array<TDbField<TDbDataWordQueue>, 3> kWordQueueFields{{
    {0, 4, F::UInt32, &TDbDataWordQueue::QueueId},
    {4, 4, F::Int32, &TDbDataWordQueue::IndexId},
    {8, 4, F::UInt32, &TDbDataWordQueue::SourceMessageId},
}};
static_assert(DbCheckLayout(kWordQueueFields, 12));

constexpr TDbKeySegment kWordQueueKeys[] = {
    {KeyWordQueue, 0, 0, 4, BtrSegAutoInc, 0x00},
};

// The stream's position marks the end of the words, so bytes after it are not stored. A negative
// position counts as 0.
std::string_view WordBytes(const TDbDataWordQueue& d) {
    return d.Words.View().substr(0, static_cast<size_t>(std::max<int64_t>(d.Words.Position(), 0)));
}

}  // namespace

constinit const TBtrFileLayout TBtrTableWordQueue::Layout{DbTableWordQueue, 2048, 0x461, 16, 4112, kWordQueueKeys};

TBtrTableWordQueue::TBtrTableWordQueue() : TBtrRecordTable(Layout, kWordQueueFields) {}

void TBtrTableWordQueue::Insert(TDbData& data, TDbKeyId keyId) {
    auto& d = static_cast<TDbDataWordQueue&>(data);
    if (d.SourceMessageId == 0 && !WordBytes(d).empty()) {
        TBtrRecordTable::Insert(data, keyId);
        return;
    }
    ClearStatus();
    KeyNumber = SetKey(keyId);
    std::vector<uint8_t> fixed(FixedLength(), 0);
    StoreFixed(d, fixed.data());
    if (keyId != 0) FillKey(d, KeyNumber, KeyBuffer());
    Status = Wrapper->Insert(PositionBlock(), fixed.data(), EngineKey(KeyNumber), KeyBuffer(),
                             static_cast<uint16_t>(fixed.size()));
    NoteStatus(Status, BtrGetEqual, true);
    if (Status != 0) return;
    d.HasVariable = true;
    d.VariableLength = 0;
    // QueueId is an auto-increment key: the engine puts the new number into the fixed bytes, and
    // the object takes it from there.
    TakeIdentifier(fixed.data(), d);
}

void TBtrTableWordQueue::StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {
    slots = {std::string(WordBytes(static_cast<const TDbDataWordQueue&>(data)))};
}

void TBtrTableWordQueue::LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {
    auto& d = static_cast<TDbDataWordQueue&>(data);
    // Cleared first, since the object may still hold the words of an earlier record.
    d.Words.Clear();
    d.Words.Write(slots[0]);
}
