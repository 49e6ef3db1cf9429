/*
 * Serves a folder's message rows to a table in batches read from the store file. The message ids
 * are listed once, when the source is made; each batch maps row numbers to those ids, loads their
 * values in chunks under the file's lock, and hands out rows that point into property bags held
 * here. Those rows last until the next call, which first recycles the bags' nodes for the loader.
 * A batch may end by size before all the numbers are served, so the caller must go on from the
 * count of rows it got.
 */
#include "MapiStoreRows.h"

#include <algorithm>
#include <mutex>

#include "MapiComputed.h"
#include "MapiTags.h"

namespace Mapi {

namespace {

// An estimate used only for the batch limit: a value with 100 bytes and two integers counts as
// sizeof(SPropValue) + 100 + 16.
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

HRESULT TMapiStoreRows::ReadChunk(const size_t* numbers, size_t count, const TMapiPropIds* wanted,
                                  std::vector<TMapiStoreFile::TRowValues>& values) {
    std::vector<int64_t> ids;
    for (size_t i = 0; i < count; ++i) ids.push_back(FMessages[numbers[i]]);
    // Rows finds values by binary search on the id, and a number given twice needs one load: ids
    // 9, 4, 9 are asked for as 4, 9.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return FFile->LoadRowValues(ids, wanted, values, &FSpare);
}

HRESULT TMapiStoreRows::Rows(const size_t* numbers, size_t count, const TMapiPropIds* wanted,
                             std::vector<const TMapiTableRow*>& rows) {
    rows.clear();
    // Rows and views point into the bags, so they go before the bags are taken apart.
    FHeld.clear();
    FViews.clear();
    // The last rows' values hold the next ones.
    for (TMapiPropBag& bag : FBags)
        while (!bag.empty() && FSpare.size() < kSpareValues) FSpare.push_back(bag.extract(bag.begin()));
    FBags.clear();
    // With room for `count` elements the vectors do not reallocate below, so a row's pointer into
    // its view stays good.
    FHeld.reserve(count);
    FViews.reserve(count);
    FBags.reserve(count);
    // Only the wanted values are read (a message's bodies stay unread unless asked for), and the
    // flags that the row's message flags are made of.
    TMapiPropIds loaded;
    if (wanted) {
        loaded = *wanted;
        loaded.insert({PROP_ID(PR_MESSAGE_FLAGS), PROP_ID(PR_HASATTACH)});
    }
    const TMapiPropIdFlags isWanted(wanted);
    std::lock_guard lock(FFile->Lock());
    // The batch's reads share one read of the file.
    TMapiStoreRead read(*FFile);
    if (FAILED(read.Started())) return read.Started();
    size_t bytes = 0;
    std::vector<TMapiStoreFile::TRowValues> values;
    // The first row is taken whatever its size, otherwise a large message could never be read and
    // the caller would make no progress.
    auto more = [&](size_t i) { return i < count && (i == 0 || bytes < kBatchBytes); };
    for (size_t i = 0; more(i);) {
        // With columns given, 45 numbers load as 20, 20 and 5 unless the size limit ends the batch
        // sooner.
        const size_t end = std::min(count, i + (wanted ? kChunkRows : 1));
        if (HRESULT hr = ReadChunk(numbers + i, end - i, wanted ? &loaded : nullptr, values); FAILED(hr)) return hr;
        for (; i < end && more(i); ++i) {
            const int64_t id = FMessages[numbers[i]];
            auto found =
                std::lower_bound(values.begin(), values.end(), id,
                                 [](const TMapiStoreFile::TRowValues& row, int64_t v) { return row.Object.Id < v; });
            TMapiPropBag& bag = FBags.emplace_back();
            // The search gives the first id not below the one sought, so equality is tested too. A
            // message that has gone or has another parent by now falls to the identity branch.
            if (found != values.end() && found->Object.Id == id && found->Object.Type == MAPI_MESSAGE &&
                found->Object.Parent == FFolder) {
                bag = std::move(found->Bag);
                AddMessageRowProps(*FFile, found->Object, bag, wanted);
            } else {
                AddIdentityProps(*FFile, {id, MAPI_MESSAGE, FFolder, 0, FAssociated}, bag);
            }
            for (const auto& [propId, value] : bag)
                if (isWanted.Has(propId)) bytes += ValueBytes(value);
            // The row views the bag's values, which stay until the next call, instead of a copy.
            ViewTableRow(bag, FViews.emplace_back(), FHeld.emplace_back(), isWanted);
        }
    }
    for (const TMapiTableRow& row : FHeld) rows.push_back(&row);
    return S_OK;
}

}  // namespace Mapi
