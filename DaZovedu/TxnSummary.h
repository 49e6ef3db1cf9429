#pragma once
// The summary list's loader: the display copies of the messages behind a page of message or
// shortcut entry ids.

#include "Txn.h"
#include "TxnData.h"

#include <memory>
#include <string>
#include <vector>

// Message transactions take entry ids of kinds 4 to 7; the message number is the second key.
inline constexpr uint16_t kMessageEidKinds = (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7);

// The configured summary-name format (the default without a configuration).
std::string ConfiguredSummaryNameFormat();

class TTxnSummaryRead : public TTxn {
public:
    std::vector<TrQoEid> Keys;
    // Empty, or the sort key of each key's shortcut.
    std::vector<TDbKey16> SortKeys;
    // With the message class and the extra text.
    bool TextMode = false;
    // One entry per key; none for a key of another catalog or a message that is gone.
    std::vector<std::unique_ptr<TTxnDataSummary>> Summaries;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
