#pragma once
// An in-memory folder of messages behind the summary table, and summaries made the way the
// catalog's display read makes them (texts in a block of their own).

#include "CltSummaryReader.h"

#include <string>
#include <vector>

struct TFixtureMessage {
    int32_t Number = 0;
    double Date = 0;
    std::u16string Subject;
    std::u16string Name;
    int16_t SubjectPrefixLength = 0;
    uint8_t Direction = 2;
    uint8_t Unread = 0;
    uint8_t Keep = 0;
    uint8_t Recycled = 0;
    uint8_t Unsorted = 0;
    uint8_t Submitted = 0;
    // Attachment shortcuts: the attachment number (third key), 0 for the message itself.
    int32_t Attachment = 0;
};

// A summary of a message with its texts; the entry id is a shortcut of folder 1000.
std::unique_ptr<TTxnDataSummary> MakeFixtureSummary(const TFixtureMessage& message);
TrQoEid FixtureShortcutEid(int32_t number, int32_t attachment = 0);
// Sort keys follow the message number.
TDbKey16 FixtureSortKey(int32_t number);

class TFixtureReader : public TCltSummaryReader {
public:
    std::vector<TFixtureMessage> Messages;
    // The maxCount of every shortcut read, and the keys of every summary read.
    std::vector<int> ShortcutReads;
    std::vector<size_t> SummaryReads;
    std::vector<std::pair<uint8_t, uint8_t>> SortKeyUpdates;

    // Messages numbered 1..count, one day apart, subjects "Subject n".
    void Fill(int count);
    TTxnDataFolder Folder() const;

    TCltShortcutPage ReadShortcuts(TQoSession* session, const TTxnDataFolder& folder, bool hideBulk, uint8_t direction,
                                   int maxCount, std::unique_ptr<TCltReadPosition>& position) override;
    std::vector<std::unique_ptr<TTxnDataSummary>> ReadSummaries(TQoSession* session,
                                                                const std::vector<TCltShortcutKey>& keys) override;
    void UpdateSortKey(TQoSession* session, const TTxnDataFolder& folder, uint8_t order, uint8_t direction) override;

private:
    const TFixtureMessage* Find(const TrQoEid& eid) const;
};
