/*
 * Serves as a base for objects whose properties sit in an in-memory bag fixed at construction. The
 * two read calls answer from that bag through shared helpers that build the returned arrays. The
 * other calls clear the output pointers they were given and return a fixed code: attempts to write
 * get MAPI_E_NO_ACCESS, while opening a property or mapping names gets MAPI_E_NO_SUPPORT. Derived
 * classes read the same bag through Bag().
 */
#pragma once
// IMAPIProp over values held in memory, for objects that no store file keeps (status objects, the
// address book itself): GetProps and GetPropList answer from the values; changes are refused.

#include "MapiFaults.h"
#include "MapiMemory.h"
#include "MapiObject.h"
#include "MapiProps.h"

namespace Mapi {

template <class TInterface>
class TMapiBagObject : public TMapiObject<TInterface> {
public:
    // The bag is moved in, but interfaceName is kept as a bare pointer, so the text must outlive
    // the object; a string literal does.
    TMapiBagObject(TMapiPropBag bag, const char* interfaceName) : FBag(std::move(bag)), FInterface(interfaceName) {}

    HRESULT SaveChanges(ULONG ulFlags) override {
        MAPI_ENTER(this, Method("SaveChanges").c_str(), ulFlags);
        return MAPI_E_NO_ACCESS;
    }
    HRESULT GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                     LPSPropValue* lppPropArray) override {
        MAPI_ENTER(this, Method("GetProps").c_str(), ulFlags);
        if (!lpcValues || !lppPropArray) return MAPI_E_INVALID_PARAMETER;
        *lpcValues = 0;
        *lppPropArray = nullptr;
        return GetPropsOfBag(FBag, lpPropTagArray, ulFlags, lpcValues, lppPropArray);
    }
    HRESULT GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) override {
        MAPI_ENTER(this, Method("GetPropList").c_str(), ulFlags);
        if (!lppPropTagArray) return MAPI_E_INVALID_PARAMETER;
        std::vector<ULONG> tags;
        // The tag comes from the value because the map key is only the property id and lacks the
        // type half of the tag.
        for (const auto& [propId, value] : FBag) tags.push_back(value.Tag);
        return NewTagArray(tags, lppPropTagArray);
    }
    HRESULT OpenProperty(ULONG, LPCIID, ULONG, ULONG ulFlags, LPUNKNOWN* lppUnk) override {
        MAPI_ENTER(this, Method("OpenProperty").c_str(), ulFlags);
        if (lppUnk) *lppUnk = nullptr;
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT SetProps(ULONG, LPSPropValue, LPSPropProblemArray* lppProblems) override {
        MAPI_ENTER(this, Method("SetProps").c_str(), 0);
        // The problem array is optional; when given it becomes null, so a caller that frees it
        // finds no stale pointer.
        if (lppProblems) *lppProblems = nullptr;
        return MAPI_E_NO_ACCESS;
    }
    HRESULT DeleteProps(LPSPropTagArray, LPSPropProblemArray* lppProblems) override {
        MAPI_ENTER(this, Method("DeleteProps").c_str(), 0);
        if (lppProblems) *lppProblems = nullptr;
        return MAPI_E_NO_ACCESS;
    }
    HRESULT GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG ulFlags, ULONG* lpcPropNames,
                            LPMAPINAMEID** lpppPropNames) override {
        MAPI_ENTER(this, Method("GetNamesFromIDs").c_str(), ulFlags);
        if (lpcPropNames) *lpcPropNames = 0;
        if (lpppPropNames) *lpppPropNames = nullptr;
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG ulFlags, LPSPropTagArray* lppPropTags) override {
        MAPI_ENTER(this, Method("GetIDsFromNames").c_str(), ulFlags);
        if (lppPropTags) *lppPropTags = nullptr;
        return MAPI_E_NO_SUPPORT;
    }

protected:
    // Returns a new string by value, so a c_str() taken from it lasts only to the end of the
    // calling expression.
    std::string Method(const char* name) const { return std::string(FInterface) + "::" + name; }
    const TMapiPropBag& Bag() const { return FBag; }

private:
    TMapiPropBag FBag;
    const char* FInterface;
};

}  // namespace Mapi
