#include "BtrTableWordQueue.h"

namespace {

using D = TDbDataWordQueue;
using F = TDbFieldType;

constexpr std::array<TDbField<D>, 3> kFields{{
    {0, 4, F::UInt32, &D::QueueId},
    {4, 4, F::Int32, &D::IndexId},
    {8, 4, F::UInt32, &D::SourceMessageId},
}};
static_assert(DbCheckLayout(kFields, 12));

constexpr TDbKeySegment kKeys[] = {
    {KeyWordQueue, 0, 0, 4, BtrSegAutoInc, 0x00},
};

std::string_view WordBytes(const D& d) {
    return d.Words.View().substr(0, static_cast<size_t>(std::max<int64_t>(d.Words.Position(), 0)));
}

}  // namespace

constinit const TBtrFileLayout TBtrTableWordQueue::Layout{DbTableWordQueue, 2048, 0x461, 16, 4112, kKeys};

TBtrTableWordQueue::TBtrTableWordQueue() : TBtrRecordTable(Layout, kFields) {}

void TBtrTableWordQueue::Insert(TDbData& data, TDbKeyId keyId) {
    auto& d = static_cast<D&>(data);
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
    TakeIdentifier(fixed.data(), d);
}

void TBtrTableWordQueue::StoreSlots(const TDbData& data, std::vector<std::string>& slots) const {
    slots = {std::string(WordBytes(static_cast<const D&>(data)))};
}

void TBtrTableWordQueue::LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const {
    auto& d = static_cast<D&>(data);
    d.Words.Clear();
    d.Words.Write(slots[0]);
}
