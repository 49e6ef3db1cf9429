#pragma once
// Searches of the catalog on the client's search thread: a phrase of the search language over the
// word index, limited to chosen folders; and filing the hits into a search folder.
#include "RtlText.h"
#include "SeBitmap.h"
#include "Txn.h"

#include "QoUtils.h"

#include <cstdint>
#include <memory>
#include <string>

class TTxnSearch : public TTxn {
public:
    static constexpr uint32_t MutexWaitSliceMs = 500;

    // In:
    std::string Phrase;
    bool Fuzzy = false;
    bool SubjectOnly = false;
    // Folder entry ids; empty: every message.
    TQoEidList RestrictFolders;
    // Search the messages outside the restrict folders.
    bool Invert = false;
    // In: the candidates are limited to it when given. Out: the hits, when there are any.
    std::unique_ptr<TSeBitmap> HitBitmap;

    // Out:
    bool Success = false;
    int32_t ErrorPosition = 0;
    std::string ErrorText;
    int32_t HitCount = 0;
    int32_t WordCount = 0;
    // The matched index words; null when none.
    std::unique_ptr<Rtl::TStringList> Words;
    int32_t MaxIndex = 0;

    ~TTxnSearch() override;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnSearchInstantiate : public TTxn {
public:
    // Filing commits its own batches.
    TTxnSearchInstantiate() { InTransaction = false; }

    // In:
    std::unique_ptr<TSeBitmap> HitBitmap;
    uint32_t FolderId = 0;
    // Out:
    int32_t Added = 0;

    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};
