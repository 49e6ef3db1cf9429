/*
 * Copies an object with what lies below it from one store file into another, in one transaction on
 * the target. The walk creates an object before its children, whose parent is then the new id.
 * Named property ids belong to one file, so they are translated through the names read by Init.
 */
#include "MapiStoreCopy.h"

#include <map>

namespace Mapi {

namespace {

class TCopier {
public:
    TCopier(TMapiStoreFile& from, TMapiStoreFile& to) : FFrom(from), FTo(to) {}

    HRESULT Init() {
        std::vector<TMapiNamedProp> names;
        if (HRESULT hr = FFrom.NamedProps(names); FAILED(hr)) return hr;
        for (TMapiNamedProp& name : names) FNames[name.PropId] = std::move(name);
        return S_OK;
    }

    // Attachments and recipients are numbered anew by CreateObject, in the order of their ids:
    // source numbers 0 and 2 become 0 and 1.
    HRESULT Copy(int64_t id, int64_t newParent, bool withSubfolders, int64_t& newId) {
        TMapiStoreObject object;
        if (!FFrom.FindObject(id, object)) return MAPI_E_NOT_FOUND;
        TMapiPropBag bag, mapped;
        // LoadProps would give an error value for an oversized property, and that would be copied
        // in its place.
        if (HRESULT hr = FFrom.LoadFullProps(id, bag); FAILED(hr)) return hr;
        for (auto& [propId, value] : bag) {
            ULONG target = propId;
            if (propId >= MAPI_NAMED_PROP_FIRST) {
                if (HRESULT hr = MapNamed(propId, target); FAILED(hr)) return hr;
                if (!target) continue;
                value.Tag = PROP_TAG(PROP_TYPE(value.Tag), target);
            }
            mapped[target] = std::move(value);
        }
        if (HRESULT hr = FTo.CreateObject(object.Type, newParent, mapped, object.Associated, newId, nullptr, false);
            FAILED(hr))
            return hr;
        for (ULONG type : {MAPI_MAILUSER, MAPI_ATTACH, MAPI_MESSAGE, MAPI_FOLDER}) {
            // The flag holds for the top object alone; the recursion passes true.
            if (type == MAPI_FOLDER && !withSubfolders) continue;
            std::vector<TMapiStoreObject> children;
            if (HRESULT hr = FFrom.Children(id, type, children); FAILED(hr)) return hr;
            for (const TMapiStoreObject& child : children) {
                int64_t copied = 0;
                if (HRESULT hr = Copy(child.Id, newId, true, copied); FAILED(hr)) return hr;
            }
        }
        return S_OK;
    }

private:
    // 0 for an id that has no name in the source (nothing to carry over).
    HRESULT MapNamed(ULONG propId, ULONG& target) {
        target = 0;
        if (auto it = FMapped.find(propId); it != FMapped.end()) {
            target = it->second;
            return S_OK;
        }
        auto name = FNames.find(propId);
        if (name != FNames.end())
            if (HRESULT hr = FTo.PropIdOfName(name->second, true, target); FAILED(hr)) return hr;
        // A missing name is remembered too, as 0.
        FMapped[propId] = target;
        return S_OK;
    }

    TMapiStoreFile& FFrom;
    TMapiStoreFile& FTo;
    std::map<ULONG, TMapiNamedProp> FNames;
    std::map<ULONG, ULONG> FMapped;
};

}  // namespace

HRESULT CopyTreeAcross(TMapiStoreFile& from, int64_t id, TMapiStoreFile& to, int64_t newParent, bool withSubfolders,
                       int64_t& newId) {
    TCopier copier(from, to);
    if (HRESULT hr = copier.Init(); FAILED(hr)) return hr;
    TMapiStoreTransaction txn(to);
    // Copy runs inside this transaction, so the ones CreateObject begins are inner ones and
    // nothing is kept before the Commit below.
    if (FAILED(txn.Started())) return txn.Started();
    if (HRESULT hr = copier.Copy(id, newParent, withSubfolders, newId); FAILED(hr)) return hr;
    return txn.Commit();
}

}  // namespace Mapi
