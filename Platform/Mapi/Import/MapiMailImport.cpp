#include "MapiMailImport.h"

#include "MapiBuilder.h"
#include "MapiMemory.h"
#include "MapiMsgStore.h"
#include "MapiTable.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "RtlDateTime.h"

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
            if (SUCCEEDED(parent->OpenEntry(values[1].Value.bin.cb, reinterpret_cast<LPENTRYID>(values[1].Value.bin.lpb),
                                            nullptr, MAPI_BEST_ACCESS, &type, &unknown)))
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

// Writes the messages gathered so far as one transaction of the store.
class TImportBatch {
public:
    TImportBatch(TMapiMsgStore& store, LPMAPIFOLDER folder, bool deliver, TMailImportResult& result)
        : FStore(store), FFolder(folder), FDeliver(deliver), FResult(result) {}

    HRESULT Add(TMapiMessageDesc desc) {
        FDescs.push_back(std::move(desc));
        return FDescs.size() >= kMailImportBatch ? Write() : S_OK;
    }

    HRESULT Write() {
        if (FDescs.empty()) return S_OK;
        TMapiStoreFile& file = FStore.File();
        std::lock_guard lock(file.Lock());
        TMapiStoreTransaction txn(file);
        HRESULT hr = txn.Started();
        std::vector<std::string> ids;
        for (size_t i = 0; SUCCEEDED(hr) && i < FDescs.size(); ++i) {
            std::string id;
            hr = TMapiBuilder::AddMessage(FFolder, FDescs[i], &id);
            if (SUCCEEDED(hr) && FDeliver) hr = TMapiBuilder::DeliverNewMail(&FStore, id);
            if (SUCCEEDED(hr)) ids.push_back(std::move(id));
        }
        if (SUCCEEDED(hr)) hr = txn.Commit();
        FDescs.clear();
        if (FAILED(hr)) {
            FResult.Error = "the store could not be written";
            return hr;
        }
        for (std::string& id : ids) FResult.EntryIds.push_back(std::move(id));
        return S_OK;
    }

private:
    TMapiMsgStore& FStore;
    LPMAPIFOLDER FFolder;
    bool FDeliver;
    TMailImportResult& FResult;
    std::vector<TMapiMessageDesc> FDescs;
};

TMapiMessageDesc DescOfItem(TMapiMessageDesc desc, const TMailSourceItem& item, bool deliver) {
    desc.Flags = item.Read && !deliver ? MSGFLAG_READ : 0;
    if (item.Flagged) desc.Extra[PROP_ID(PR_FLAG_STATUS)] = TMapiValue::Long(PR_FLAG_STATUS, FLAG_STATUS_MARKED);
    if (item.Replied)
        desc.Extra[PROP_ID(PR_LAST_VERB_EXECUTED)] = TMapiValue::Long(PR_LAST_VERB_EXECUTED, EXCHIVERB_REPLYTOSENDER);
    if (deliver) desc.DeliveryTime = Rtl::FileTimeToUInt64(Rtl::DateTimeToFileTime(Rtl::NowUtc()));
    return desc;
}

}  // namespace

HRESULT ImportMail(LPMDB store, const std::string& folderPath, const std::vector<std::string>& sources,
                   const TMailImportOptions& options, bool deliver, TMailImportResult& result) {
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
    TImportBatch batch(*own, folder, deliver, result);
    HRESULT hr = S_OK;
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
        item.Mime.clear();
        hr = batch.Add(DescOfItem(std::move(desc), item, deliver));
        return SUCCEEDED(hr);
    };
    for (const std::string& source : sources) {
        std::string error;
        if (!ReadMailSource(source, handle, skip, error)) {
            if (SUCCEEDED(hr)) {
                hr = MAPI_E_CORRUPT_DATA;
                result.Error = error;
            }
            break;
        }
    }
    if (SUCCEEDED(hr)) hr = batch.Write();
    folder->Release();
    result.Messages = result.EntryIds.size();
    return hr;
}

}  // namespace Mapi
