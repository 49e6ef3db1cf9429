#pragma once
// Base of every object our MAPI hands out: an atomic reference count that starts at 1 for the creator,
// QueryInterface over the interface ids the object answers, and a count of live objects for tests.

#include <atomic>

#include "MapiInterfaces.h"

namespace Mapi {

// Objects of our MAPI not yet freed by their last Release.
size_t MapiLiveObjectCount();

namespace Detail {
void CountObject(int delta);
}

template <class TInterface>
class TMapiObject : public TInterface {
public:
    TMapiObject() { Detail::CountObject(+1); }
    TMapiObject(const TMapiObject&) = delete;
    TMapiObject& operator=(const TMapiObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
        if (!ppvObject) return MAPI_E_INVALID_PARAMETER;
        *ppvObject = nullptr;
        if (riid != IID_IUnknown && !AnswersInterface(riid)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
        AddRef();
        *ppvObject = static_cast<TInterface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return FRefCount.fetch_add(1) + 1; }
    ULONG Release() override {
        ULONG left = FRefCount.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~TMapiObject() override { Detail::CountObject(-1); }
    // The interface ids besides IID_IUnknown that this object answers.
    virtual bool AnswersInterface(REFIID riid) const = 0;

private:
    std::atomic<ULONG> FRefCount{1};
};

// Hands out an object as the interface the caller asked for (null: the object's own).
template <class TObject>
HRESULT HandOut(TObject* object, LPCIID lpInterface, LPUNKNOWN* result) {
    if (!lpInterface) {
        *result = object;
        return S_OK;
    }
    void* out = nullptr;
    HRESULT hr = object->QueryInterface(*lpInterface, &out);
    object->Release();
    *result = static_cast<LPUNKNOWN>(out);
    return hr;
}

}  // namespace Mapi
