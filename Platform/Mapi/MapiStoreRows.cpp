#include "MapiStoreRows.h"

#include <mutex>

#include "MapiComputed.h"
#include "MapiTags.h"

namespace Mapi {

namespace {

size_t ValueBytes(const TMapiValue& value) {
    size_t bytes = sizeof(SPropValue) + value.Bytes.size() + 8 * (value.Ints.size() + value.Reals.size());
    for (const std::string& item : value.Items) bytes += sizeof(SBinary) + item.size();
    return bytes;
}

}  // namespace

HRESULT TMapiStoreRows::Make(std::shared_ptr<TMapiStoreFile> file, int64_t folder, bool associated,
                             std::unique_ptr<TMapiStoreRows>& rows) {
    std::vector<int64_t> messages;
    {
        std::lock_guard lock(file->Lock());
        if (HRESULT hr = file->ChildIds(folder, MAPI_MESSAGE, associated, messages); FAILED(hr)) return hr;
    }
    rows.reset(new TMapiStoreRows(std::move(file), folder, associated, std::move(messages)));
    return S_OK;
}

TMapiStoreRows::TMapiStoreRows(std::shared_ptr<TMapiStoreFile> file, int64_t folder, bool associated,
                               std::vector<int64_t> messages)
    : FFile(std::move(file)), FFolder(folder), FAssociated(associated), FMessages(std::move(messages)) {}

HRESULT TMapiStoreRows::Rows(const size_t* numbers, size_t count, const TMapiPropIds* wanted,
                             std::vector<const TMapiTableRow*>& rows) {
    rows.clear();
    FHeld.clear();
    FHeld.reserve(count);
    // Only the wanted values are read (a message's bodies stay unread unless asked for), and the
    // flags that the row's message flags are made of.
    TMapiPropIds loaded;
    if (wanted) {
        loaded = *wanted;
        loaded.insert({PROP_ID(PR_MESSAGE_FLAGS), PROP_ID(PR_HASATTACH)});
    }
    const TMapiPropIds* ids = wanted ? &loaded : nullptr;
    std::lock_guard lock(FFile->Lock());
    // The batch's reads share one read of the file.
    TMapiStoreRead read(*FFile);
    if (FAILED(read.Started())) return read.Started();
    size_t bytes = 0;
    for (size_t i = 0; i < count && (i == 0 || bytes < kBatchBytes); ++i) {
        TMapiStoreObject message;
        TMapiPropBag bag;
        if (FFile->FindObject(FMessages[numbers[i]], message) && message.Type == MAPI_MESSAGE &&
            message.Parent == FFolder) {
            if (HRESULT hr = FFile->LoadProps(message.Id, bag, ids); FAILED(hr)) return hr;
            AddMessageRowProps(*FFile, message, bag);
        } else {
            AddIdentityProps(*FFile, {FMessages[numbers[i]], MAPI_MESSAGE, FFolder, 0, FAssociated}, bag);
        }
        for (const auto& [propId, value] : bag)
            if (!wanted || wanted->count(propId)) bytes += ValueBytes(value);
        FHeld.emplace_back();
        if (HRESULT hr = MakeTableRow(bag, FHeld.back(), wanted); FAILED(hr)) return hr;
    }
    for (const TMapiTableRow& row : FHeld) rows.push_back(&row);
    return S_OK;
}

}  // namespace Mapi
