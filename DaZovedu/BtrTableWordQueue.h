#pragma once
// The word queue file (Twq.dat): word changes of messages waiting for the word index, in queue
// order. An entry carries its words, or names the message whose detail record holds them.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"

inline constexpr TDbKeyId KeyWordQueue{36};

class TBtrTableWordQueue : public TBtrRecordTable<TDbDataWordQueue> {
public:
    static const TBtrFileLayout Layout;

    TBtrTableWordQueue();

    // The words are stored only when the entry carries them (SourceMessageId 0 and a non-empty
    // word stream); otherwise the fixed part alone.
    void Insert(TDbData& data, TDbKeyId keyId) override;

protected:
    size_t VariableSlotCount() const override { return 1; }
    void StoreSlots(const TDbData& data, std::vector<std::string>& slots) const override;
    void LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const override;
};
