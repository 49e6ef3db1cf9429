#pragma once
// The summary file (Tsm.dat): one record per catalogued message, what the summary lists show.

#include "BtrCatalogTable.h"
#include "DbDataRecords.h"
#include "MemoryStream.h"
#include "QoUtils.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr TDbKeyId KeySummaryMessage{28}, KeySummarySource{29}, KeySummaryIndex{30}, KeySummaryEntryId{31},
    KeySummaryBodyInfo{32}, KeySummaryMessageIdKey{33}, KeySummaryParent{34};

// The display texts of a summary, in the order ReadForDisplay fills them.
enum TDbDisplayText : int {
    dtNameText,
    dtRepresentingText,
    dtSubject,
    dtEntryId,
    dtFolderEntryId,
    dtTagText,
    dtMessageClass,  // with the extra texts only
    dtExtraText,     // with the extra texts only
    dtCount,
};

// The part of a client summary that ReadForDisplay fills: its texts in one block it owns, the
// number of address numbers written for it, and its values through SetFrom.
class TDbSummaryDisplay {
public:
    virtual ~TDbSummaryDisplay() = default;

    // Kind 6; key 2 is the message number.
    TrQoEid SummaryEid;
    // Each text followed by a zero byte; wide texts are UTF-16LE bytes.
    std::unique_ptr<char[]> TextBlock;
    std::array<std::string_view, dtCount> Texts{};
    int32_t AddressCount = 0;

    // A wide text of the block (name, representing, subject, tag).
    std::u16string WideText(TDbDisplayText text) const;
    // Takes the values of the record's fixed part.
    virtual void SetFrom(const TDbDataSummary& Summary) = 0;
};

class TBtrTableSummary : public TBtrRecordTable<TDbDataSummary> {
public:
    static const TBtrFileLayout Layout;

    TBtrTableSummary();

    // Reads the message of the summary's entry id for display (no lock). Unless the name format is
    // "*N", the message's address numbers go into Stream. A missing message leaves the summary
    // alone and sets NotFound.
    void ReadForDisplay(TDbSummaryDisplay& Summary, TMemoryStream* Stream, bool WithExtra,
                        const std::string& NameFormat);
    // The fixed parts of the first summary of each wanted index number From .. To, in rising order,
    // read in extended gets, into the first elements of Summaries (which grows as needed, so that
    // its records serve again); the number filled. Covered is the highest index number the reads
    // cover: To, or less when a run of summaries of one number filled a call first.
    size_t ReadIndexRun(uint32_t From, uint32_t To, const std::function<bool(uint32_t)>& Wanted,
                        std::vector<TDbDataSummary>& Summaries, uint32_t& Covered);
    // The variable slots of the entry id and the folder's entry id, for ReadSlots.
    static constexpr uint32_t kEntryIdSlots = 1u << 4 | 1u << 5;

protected:
    size_t VariableSlotCount() const override { return 19; }
    void StoreSlots(const TDbData& data, std::vector<std::string>& slots) const override;
    void LoadSlots(const std::vector<std::string_view>& slots, TDbData& data) const override;
};
