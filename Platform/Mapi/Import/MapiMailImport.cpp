#include "MapiMailImport.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <optional>

#include "MapiBuilder.h"
#include "MapiFolder.h"
#include "MapiMemory.h"
#include "MapiMsgStore.h"
#include "MapiTable.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "RtlDateTime.h"
#include "RtlText.h"

namespace Mapi {

namespace {

// The child folder of `parent` named `name` (ignoring case), or null.
LPMAPIFOLDER ChildFolder(LPMAPIFOLDER parent, const std::string& name) {
    LPMAPITABLE table = nullptr;
    if (FAILED(parent->GetHierarchyTable(0, &table))) return nullptr;
    SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME, PR_ENTRYID}};
    LPSRowSet rows = nullptr;
    LPMAPIFOLDER found = nullptr;
    if (SUCCEEDED(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows))) {
        for (ULONG i = 0; i < rows->cRows && !found; ++i) {
            const SPropValue* values = rows->aRow[i].lpProps;
            if (PROP_TYPE(values[0].ulPropTag) != PT_STRING8 || !Rtl::SameText(values[0].Value.lpszA, name)) continue;
            ULONG type = 0;
            LPUNKNOWN unknown = nullptr;
            if (SUCCEEDED(parent->OpenEntry(values[1].Value.bin.cb,
                                            reinterpret_cast<LPENTRYID>(values[1].Value.bin.lpb), nullptr,
                                            MAPI_BEST_ACCESS, &type, &unknown)))
                found = static_cast<LPMAPIFOLDER>(unknown);
        }
        FreeProws(rows);
    }
    table->Release();
    return found;
}

}  // namespace

HRESULT OpenFolderByPath(LPMDB store, const std::string& path, LPMAPIFOLDER* folder) {
    *folder = nullptr;
    LPMAPIFOLDER current = TMapiBuilder::Folder(store, "");
    if (!current) return MAPI_E_NOT_FOUND;
    size_t pos = 0;
    while (current && pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty()) continue;
        LPMAPIFOLDER child = ChildFolder(current, name);
        current->Release();
        current = child;
    }
    if (!current) return MAPI_E_NOT_FOUND;
    *folder = current;
    return S_OK;
}

namespace {

// What tells one source message from another: 16 bytes of a SHA-256 digest.
using TImportKey = std::array<uint8_t, 16>;

// The name of the property that keeps the key on each imported message.
const TMapiNamedProp kImportKeyName{PS_PUBLIC_STRINGS, MNID_STRING, 0, "MailstoreImportKey", 0};

// The Message-ID, date and size of a message, or its whole content when it has no Message-ID.
TImportKey KeyOf(const TMapiMessageDesc& desc, const std::string& mime) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    auto add = [&](std::string_view text) {
        g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    };
    if (desc.InternetMessageId.empty()) {
        add("content\n");
        add(mime);
    } else {
        add("id\n" + desc.InternetMessageId + "\n" + std::to_string(desc.SubmitTime) + "\n" +
            std::to_string(mime.size()));
    }
    uint8_t digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    TImportKey key;
    std::copy_n(digest, key.size(), key.begin());
    return key;
}

// The keys of the folder's messages and of those written since: a sorted run and a short unsorted
// tail that is merged into it when full, so that 100,000 keys take under 2 MB.
class TImportKeys {
public:
    explicit TImportKeys(std::vector<TImportKey> present) : FSorted(std::move(present)) {
        std::sort(FSorted.begin(), FSorted.end());
    }
    bool Contains(const TImportKey& key) const {
        return std::binary_search(FSorted.begin(), FSorted.end(), key) ||
               std::find(FTail.begin(), FTail.end(), key) != FTail.end();
    }
    void Remove(const TImportKey& key) {
        if (auto at = std::find(FTail.begin(), FTail.end(), key); at != FTail.end()) {
            FTail.erase(at);
            return;
        }
        auto at = std::lower_bound(FSorted.begin(), FSorted.end(), key);
        if (at != FSorted.end() && *at == key) FSorted.erase(at);
    }
    void Add(const TImportKey& key) {
        FTail.push_back(key);
        if (FTail.size() < kTailLimit) return;
        std::sort(FTail.begin(), FTail.end());
        const auto middle = static_cast<std::ptrdiff_t>(FSorted.size());
        FSorted.insert(FSorted.end(), FTail.begin(), FTail.end());
        std::inplace_merge(FSorted.begin(), FSorted.begin() + middle, FSorted.end());
        FTail.clear();
    }

private:
    static constexpr size_t kTailLimit = 256;
    std::vector<TImportKey> FSorted;
    std::vector<TImportKey> FTail;
};

// The keys that the messages of the folder carry.
HRESULT PresentKeys(TMapiStoreFile& file, int64_t folder, ULONG propId, std::vector<TImportKey>& keys) {
    return file.ForEachChildValue(folder, MAPI_MESSAGE, propId, [&](int64_t, const TMapiValue& value) {
        if (PROP_TYPE(value.Tag) != PT_BINARY || value.Bytes.size() != sizeof(TImportKey)) return S_OK;
        TImportKey& key = keys.emplace_back();
        std::copy_n(value.Bytes.begin(), key.size(), key.begin());
        return S_OK;
    });
}

// Failures of the store as a whole, which no other message would escape either.
bool IsStoreFailure(HRESULT hr) {
    return hr == MAPI_E_NOT_ENOUGH_DISK || hr == MAPI_E_DISK_ERROR || hr == MAPI_E_BUSY || hr == MAPI_E_CORRUPT_STORE ||
           hr == MAPI_E_NO_ACCESS;
}

std::string ResultText(HRESULT hr) { return "result 0x" + Rtl::IntToHex(static_cast<uint32_t>(hr), 8); }

// Writes the messages gathered so far as one transaction of the store. One message that the store
// cannot take is left out and named, and the others are written.
class TImportBatch {
public:
    TImportBatch(TMapiMsgStore& store, LPMAPIFOLDER folder, bool deliver, TImportKeys* keys, TMailImportResult& result)
        : FStore(store), FFolder(folder), FDeliver(deliver), FKeys(keys), FResult(result) {}

    HRESULT Add(std::string origin, TMapiMessageDesc desc, std::optional<TImportKey> key) {
        FItems.push_back({std::move(origin), std::move(desc), key});
        return FItems.size() >= kMailImportBatch ? Write() : S_OK;
    }

    // Whether a message not yet written carries the key.
    bool Holds(const TImportKey& key) const {
        return std::any_of(FItems.begin(), FItems.end(), [&](const TItem& item) { return item.Key == key; });
    }

    HRESULT Write() {
        if (FItems.empty()) return S_OK;
        TMapiStoreFile& file = FStore.File();
        std::lock_guard lock(file.Lock());
        size_t written = 0;
        std::vector<std::pair<size_t, HRESULT>> refused;  // the batch's messages left out, and why
        // A batch is written whole; only one that holds a message the store refuses is written again
        // with each message a step that is undone alone, as steps cost the store a journal of their own.
        HRESULT hr = Attempt(file, false, written, refused);
        if (hr == S_FALSE) hr = Attempt(file, true, written, refused);
        if (FAILED(hr)) {
            FItems.clear();
            FResult.Error = "the store could not be written (" + ResultText(hr) + ")";
            return hr;
        }
        FResult.Messages += written;
        for (const auto& [i, why] : refused) {
            FResult.Skipped.push_back(FItems[i].Origin + ": the store cannot take it (" + ResultText(why) + ")");
            // A later copy of the message is tried again.
            if (FKeys && FItems[i].Key) FKeys->Remove(*FItems[i].Key);
        }
        FItems.clear();
        return S_OK;
    }

private:
    // One transaction of the batch: S_FALSE, with nothing written, when a message was refused and
    // the messages are not steps of their own.
    HRESULT Attempt(TMapiStoreFile& file, bool steps, size_t& written,
                    std::vector<std::pair<size_t, HRESULT>>& refused) {
        written = 0;
        refused.clear();
        TMapiStoreTransaction txn(file);
        HRESULT hr = txn.Started();
        for (size_t i = 0; SUCCEEDED(hr) && i < FItems.size(); ++i) {
            std::optional<TMapiStoreSavepoint> step;
            if (steps && FAILED(hr = step.emplace(file).Started())) break;
            std::string id;
            HRESULT stepHr = TMapiBuilder::AddMessage(FFolder, FItems[i].Desc, &id);
            if (SUCCEEDED(stepHr) && FDeliver) stepHr = TMapiBuilder::DeliverNewMail(&FStore, id);
            if (step)
                if (HRESULT end = step->End(SUCCEEDED(stepHr)); SUCCEEDED(stepHr)) stepHr = end;
            if (SUCCEEDED(stepHr)) ++written;
            else if (IsStoreFailure(stepHr)) hr = stepHr;
            else if (!steps) return S_FALSE;
            else refused.emplace_back(i, stepHr);
        }
        return SUCCEEDED(hr) ? txn.Commit() : hr;
    }

    struct TItem {
        std::string Origin;
        TMapiMessageDesc Desc;
        std::optional<TImportKey> Key;
    };
    TMapiMsgStore& FStore;
    LPMAPIFOLDER FFolder;
    bool FDeliver;
    TImportKeys* FKeys;
    TMailImportResult& FResult;
    std::vector<TItem> FItems;
};

TMapiMessageDesc DescOfItem(TMapiMessageDesc desc, const TMailSourceItem& item, bool deliver) {
    desc.Flags = item.Read && !deliver ? MSGFLAG_READ : 0;
    if (item.Flagged) desc.Extra[PROP_ID(PR_FLAG_STATUS)] = TMapiValue::Long(PR_FLAG_STATUS, FLAG_STATUS_MARKED);
    if (item.Replied)
        desc.Extra[PROP_ID(PR_LAST_VERB_EXECUTED)] = TMapiValue::Long(PR_LAST_VERB_EXECUTED, EXCHIVERB_REPLYTOSENDER);
    if (deliver) desc.DeliveryTime = Rtl::FileTimeToUInt64(Rtl::DateTimeToFileTime(Rtl::NowUtc()));
    return desc;
}

// The keys of an import: the property that holds them and those already in the folder.
HRESULT OpenImportKeys(TMapiMsgStore& store, LPMAPIFOLDER folder, ULONG& propId, std::optional<TImportKeys>& keys) {
    TMapiStoreFile& file = store.File();
    std::lock_guard lock(file.Lock());
    if (HRESULT hr = file.PropIdOfName(kImportKeyName, /*create=*/true, propId); FAILED(hr)) return hr;
    std::vector<TImportKey> present;
    if (HRESULT hr = PresentKeys(file, static_cast<TMapiFolder*>(folder)->ObjectId(), propId, present); FAILED(hr))
        return hr;
    keys.emplace(std::move(present));
    return S_OK;
}

}  // namespace

HRESULT ImportMail(LPMDB store, const std::string& folderPath, const std::vector<std::string>& sources,
                   const TMailImportOptions& options, TMailImportMode mode, TMailImportResult& result) {
    result = TMailImportResult{};
    auto* own = dynamic_cast<TMapiMsgStore*>(store);
    if (!own) return MAPI_E_INVALID_PARAMETER;
    for (const std::string& source : sources)
        if (!CheckMailSource(source, result.Error)) return MAPI_E_CORRUPT_DATA;
    LPMAPIFOLDER folder = nullptr;
    if (FAILED(OpenFolderByPath(store, folderPath, &folder))) {
        result.Error = "no folder \"" + folderPath + "\" in the store";
        return MAPI_E_NOT_FOUND;
    }
    const bool deliver = mode == TMailImportMode::Deliver;
    ULONG keyId = 0;
    std::optional<TImportKeys> keys;
    HRESULT hr = deliver ? S_OK : OpenImportKeys(*own, folder, keyId, keys);
    if (FAILED(hr)) result.Error = "the folder \"" + folderPath + "\" could not be read";
    TImportBatch batch(*own, folder, deliver, keys ? &*keys : nullptr, result);
    auto skip = [&](const std::string& origin, const std::string& reason) {
        result.Skipped.push_back(origin + ": " + reason);
    };
    auto handle = [&](TMailSourceItem& item) {
        TMapiMessageDesc desc;
        std::string error;
        if (!MimeToMessageDesc(item.Mime, options, desc, error)) {
            skip(item.Origin, error);
            return true;
        }
        std::optional<TImportKey> key;
        if (keys) {
            key = KeyOf(desc, item.Mime);
            // A copy of a message still to be written waits for it, which the store may refuse.
            if (keys->Contains(*key) && batch.Holds(*key) && FAILED(hr = batch.Write())) return false;
            if (keys->Contains(*key)) {
                ++result.Present;
                return true;
            }
            keys->Add(*key);
            const ULONG tag = PROP_TAG(PT_BINARY, keyId);
            desc.Extra[keyId] =
                TMapiValue::Binary(tag, std::string_view(reinterpret_cast<const char*>(key->data()), key->size()));
        }
        item.Mime.clear();
        hr = batch.Add(item.Origin, DescOfItem(std::move(desc), item, deliver), key);
        return SUCCEEDED(hr);
    };
    for (size_t i = 0; SUCCEEDED(hr) && i < sources.size(); ++i) {
        std::string error;
        if (!ReadMailSource(sources[i], handle, skip, error) && SUCCEEDED(hr)) {
            hr = MAPI_E_CORRUPT_DATA;
            result.Error = error;
        }
    }
    if (SUCCEEDED(hr)) hr = batch.Write();
    folder->Release();
    return hr;
}

}  // namespace Mapi
