#pragma once
// A folder's contents table walked in batches of 100 rows, each row a summary; messages loaded
// from it, the change check of synchronisation and the user's own addresses in a message.

#include "MdoDriver.h"

#include <cstdint>
#include <memory>

namespace Mapi {
class IMAPIFolder;
class IMAPITable;
struct SRowSet;
}  // namespace Mapi

class TMapiADriver;

class TMapiASummary : public TMdoSummary {};

class TMapiASummaryCollection : public TMdoSummaryCollection {
public:
    // A null folder raises EMdoException.
    TMapiASummaryCollection(TMapiADriver* driver, TMdoFolder* folder);
    ~TMapiASummaryCollection() override;

    // Copied when the contents table opens; not owned.
    Mapi::IMAPIFolder* FolderHandle = nullptr;
    Mapi::IMAPITable* ContentsTable = nullptr;
    Mapi::SRowSet* RowSet = nullptr;
    int32_t BatchCount = 0;
    int32_t BatchIndex = 0;

    std::unique_ptr<TMdoSummary> Next() override;
    std::unique_ptr<TMdoMessage> GetMessage(TMdoSummary* summary) override;
    void ReadBodyInfoCrc(TMdoSummary* summary, uint32_t& crc, std::string& text) override;
    const Rtl::TStringList* GetMyAddresses(TMdoSummary* summary) override;

private:
    void OpenTable();
    void CloseTable();
    std::unique_ptr<TMdoSummary> SummaryOfRow();
};
