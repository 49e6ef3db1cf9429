#pragma once
// Property values: owned values and bags as the store keeps them, packing of value arrays into MAPI
// buffers, lookup, comparison and the evaluation of restrictions.

#include <bitset>
#include <list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "MapiDefs.h"

namespace Mapi {

// An owned property value. Strings are kept as UTF-8 whatever their type; byte values as bytes.
struct TMapiValue {
    ULONG Tag = PR_NULL;
    int64_t Int = 0;                 // I2, LONG, BOOLEAN, I8, SYSTIME, CURRENCY, ERROR
    double Real = 0;                 // R4, DOUBLE, APPTIME
    std::string Bytes;               // STRING8, UNICODE (UTF-8), BINARY, CLSID (16 bytes)
    std::vector<std::string> Items;  // MV strings and byte values, MV CLSID
    std::vector<int64_t> Ints;       // MV I2, LONG, I8, SYSTIME
    std::vector<double> Reals;       // MV DOUBLE

    static TMapiValue Long(ULONG tag, int64_t value);
    static TMapiValue Bool(ULONG tag, bool value);
    static TMapiValue String(ULONG tag, std::string_view utf8);
    static TMapiValue Binary(ULONG tag, std::string_view bytes);
    static TMapiValue Time(ULONG tag, FILETIME value);
    static TMapiValue Error(ULONG tag, SCODE code);
    FILETIME FileTime() const;
};

// Values by property id.
using TMapiPropBag = std::map<ULONG, TMapiValue>;

// A set of property ids asked once for every value of many rows: a flag per id instead of a walk
// of the set's tree. Made from null, it holds every id.
class TMapiPropIdFlags {
public:
    explicit TMapiPropIdFlags(const std::set<ULONG>* ids);
    bool Has(ULONG propId) const { return FAll || FFlags[propId & 0xFFFF]; }

private:
    bool FAll;
    std::bitset<0x10000> FFlags;
};

bool IsStringType(ULONG type);
// Types that SetProps accepts and the store can keep.
bool IsStorableType(ULONG type);

// Converts a caller's value; MAPI_E_INVALID_TYPE for types that cannot be kept.
HRESULT ValueFromProp(const SPropValue& prop, TMapiValue& value);

// Temporary SPropValue views onto owned values, to be packed with PackPropValues.
class TMapiPropViews {
public:
    // The value as `wantedTag` asks for it: the other string width is converted, PT_UNSPECIFIED takes
    // the kept type (wide strings when `unicode`). A type that does not fit gives PT_ERROR with
    // MAPI_E_INVALID_TYPE, an absent value (null) PT_ERROR with MAPI_E_NOT_FOUND.
    void Add(ULONG wantedTag, const TMapiValue* value, bool unicode);
    void AddError(ULONG tag, SCODE code);
    void AddView(const SPropValue& prop) { FValues.push_back(prop); }
    // Room for this many values in all, so that adding them moves none.
    void Reserve(size_t count) { FValues.reserve(count); }
    ULONG Count() const { return static_cast<ULONG>(FValues.size()); }
    const SPropValue* Data() const { return FValues.data(); }
    bool HasErrors() const;

private:
    std::vector<SPropValue> FValues;
    // Lists keep their items in place as more come, and an empty one allocates nothing: most views
    // use none of them.
    std::list<std::u16string> FWide;
    std::list<std::string> FNarrow;
    std::list<std::vector<LPSTR>> FNarrowLists;
    std::list<std::vector<LPWSTR>> FWideLists;
    std::list<std::vector<SBinary>> FBinaryLists;
    std::list<std::vector<LONG>> FLongLists;
    std::list<std::vector<short>> FShortLists;
    std::list<std::vector<LARGE_INTEGER>> FLargeLists;
    std::list<std::vector<FILETIME>> FTimeLists;
    std::list<std::vector<double>> FDoubleLists;
    std::list<std::vector<GUID>> FGuidLists;
};

// GetProps over a bag: the values in the order of the tags asked for (all values without a tag
// list), MAPI_W_ERRORS_RETURNED when some are missing.
HRESULT GetPropsOfBag(const TMapiPropBag& bag, LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                      LPSPropValue* lppPropArray);
// Copies `count` values with everything they point to into one MAPI buffer.
HRESULT PackPropValues(ULONG count, const SPropValue* values, LPSPropValue* result);
// The same into a block of an existing chain (`link`).
HRESULT PackPropValuesMore(ULONG count, const SPropValue* values, void* link, LPSPropValue* result);
// A tag array in a new MAPI buffer.
HRESULT NewTagArray(const std::vector<ULONG>& tags, LPSPropTagArray* result);

// Whether the value answers a request for tag: the same tag, or the same id when tag's type is
// PT_UNSPECIFIED and the value holds no error.
bool PropMatches(const SPropValue& value, ULONG tag);
// The first value that answers tag, or null.
const SPropValue* FindProp(const SPropValue* values, ULONG count, ULONG tag);
// 0 when equal; missing and error values order before all others. Strings compare ignoring case.
int ComparePropValues(const SPropValue* a, const SPropValue* b);

// MAPI_E_TOO_COMPLEX for a restriction kind that tables do not evaluate, MAPI_E_INVALID_PARAMETER
// for a malformed one.
HRESULT CheckRestriction(const SRestriction* restriction);
bool TestRestriction(const SRestriction& restriction, const SPropValue* values, ULONG count);

// Encoded forms of multi-valued values as the store file keeps them.
std::string EncodeMultiValue(const TMapiValue& value);
bool DecodeMultiValue(ULONG tag, std::string_view data, TMapiValue& value);

}  // namespace Mapi
