/*
 * Carries property values between the SPropValue that callers use, the TMapiValue that the store
 * keeps with its text in UTF-8, and the bytes of a multi-valued property. ValueFromProp leads into
 * the store; GetPropsOfBag leads back, by building views that borrow the bag's memory and packing
 * them into one block that the caller owns. Sorting and restrictions work on arrays of SPropValue.
 * CheckRestriction must have accepted a restriction before TestRestriction runs it, because the
 * second follows the pointers without testing them.
 */
#include "MapiProps.h"

#include <cstring>

#include "MapiBytes.h"
#include "MapiMemory.h"
#include "RtlText.h"

namespace Mapi {

namespace {

// Rounds up to a multiple of 8: 0 stays 0, 1 and 8 give 8, 9 gives 16. Sizing and packing both go
// through it, so their sums agree and each piece starts at a multiple of 8 from the start of the
// block.
size_t Align8(size_t n) { return (n + 7) & ~size_t(7); }

std::u16string WideOf(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// Meant for differences of narrow types widened to 64 bits. The 64-bit types are compared directly
// instead, since their difference could overflow.
int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Compares the common length first as unsigned bytes, then lets the shorter one sort first: 01 02
// comes before 01 02 00, and 7F before 80.
int CompareBytes(const BYTE* a, ULONG na, const BYTE* b, ULONG nb) {
    int c = std::memcmp(a, b, na < nb ? na : nb);
    if (c) return c < 0 ? -1 : 1;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

// Brings both string types to one form, with null as the empty string, so a PT_STRING8 value can
// be compared with a PT_UNICODE one.
std::string NarrowOf(const SPropValue& p) {
    if (PROP_TYPE(p.ulPropTag) == PT_UNICODE) return Rtl::Utf16ToUtf8(WideOf(p.Value.lpszW));
    return p.Value.lpszA ? std::string(p.Value.lpszA) : std::string();
}

bool IsErrorOrMissing(const SPropValue* p) { return !p || PROP_TYPE(p->ulPropTag) == PT_ERROR; }

// Size of what a value points to, with each piece rounded to 8 bytes.
size_t ExtraSize(const SPropValue& p) {
    // Must agree case by case with TPacker::CopyValue, which writes into the room counted here
    // without a check of its own. A type handled there but not here would write past the block.
    // For example, "abcd" needs 5 bytes and counts as 8; as PT_UNICODE it needs 10 and counts as
    // 16.
    switch (PROP_TYPE(p.ulPropTag)) {
        case PT_STRING8: return Align8((p.Value.lpszA ? std::strlen(p.Value.lpszA) : 0) + 1);
        case PT_UNICODE:
            return Align8((std::char_traits<char16_t>::length(p.Value.lpszW ? p.Value.lpszW : u"") + 1) * 2);
        case PT_BINARY: return Align8(p.Value.bin.cb);
        case PT_CLSID: return Align8(sizeof(GUID));
        case PT_MV_I2: return Align8(p.Value.MVi.cValues * sizeof(short));
        case PT_MV_LONG: return Align8(p.Value.MVl.cValues * sizeof(LONG));
        case PT_MV_DOUBLE: return Align8(p.Value.MVdbl.cValues * sizeof(double));
        case PT_MV_I8: return Align8(p.Value.MVli.cValues * sizeof(LARGE_INTEGER));
        case PT_MV_SYSTIME: return Align8(p.Value.MVft.cValues * sizeof(FILETIME));
        case PT_MV_CLSID: return Align8(p.Value.MVguid.cValues * sizeof(GUID));
        case PT_MV_STRING8: {
            // The pointer list comes first, then each string rounded by itself: "a" and "bcd" with
            // 8-byte pointers take 16 + 8 + 8 = 32 bytes.
            size_t n = Align8(p.Value.MVszA.cValues * sizeof(LPSTR));
            for (ULONG i = 0; i < p.Value.MVszA.cValues; ++i)
                n += Align8(std::strlen(p.Value.MVszA.lppszA[i] ? p.Value.MVszA.lppszA[i] : "") + 1);
            return n;
        }
        case PT_MV_UNICODE: {
            size_t n = Align8(p.Value.MVszW.cValues * sizeof(LPWSTR));
            for (ULONG i = 0; i < p.Value.MVszW.cValues; ++i) {
                const char16_t* s = p.Value.MVszW.lppszW[i] ? p.Value.MVszW.lppszW[i] : u"";
                n += Align8((std::char_traits<char16_t>::length(s) + 1) * 2);
            }
            return n;
        }
        case PT_MV_BINARY: {
            size_t n = Align8(p.Value.MVbin.cValues * sizeof(SBinary));
            for (ULONG i = 0; i < p.Value.MVbin.cValues; ++i) n += Align8(p.Value.MVbin.lpbin[i].cb);
            return n;
        }
        // Numbers, times and flags lie inside the SPropValue itself and need no further room.
        default: return 0;
    }
}

// Hands out consecutive pieces of an area that Pack has already sized. It knows no end of the
// area, so the calls have to take just what ExtraSize counted.
class TPacker {
public:
    explicit TPacker(char* area) : FNext(area) {}
    void* Take(size_t n) {
        void* p = FNext;
        FNext += Align8(n);
        return p;
    }
    char* CopyString(const char* s) {
        size_t n = std::strlen(s ? s : "") + 1;
        char* d = static_cast<char*>(Take(n));
        std::memcpy(d, s ? s : "", n);
        return d;
    }
    // Null becomes an empty string here and in CopyString, which is why ExtraSize counts a
    // terminator for a null pointer too.
    char16_t* CopyWide(const char16_t* s) {
        if (!s) s = u"";
        size_t n = (std::char_traits<char16_t>::length(s) + 1) * 2;
        auto* d = static_cast<char16_t*>(Take(n));
        std::memcpy(d, s, n);
        return d;
    }
    template <class T>
    T* CopyArray(const T* src, ULONG count) {
        auto* d = static_cast<T*>(Take(count * sizeof(T)));
        // An empty array may come with a null source, so memcpy is skipped. The result then is the
        // next free place, which must not be read.
        if (count) std::memcpy(d, src, count * sizeof(T));
        return d;
    }
    void CopyValue(SPropValue& d, const SPropValue& s) {
        // Copies the inline values, the tag and the counts. The cases below then replace the
        // pointers, which still lead to the source's memory.
        d = s;
        switch (PROP_TYPE(s.ulPropTag)) {
            case PT_STRING8: d.Value.lpszA = CopyString(s.Value.lpszA); break;
            case PT_UNICODE: d.Value.lpszW = CopyWide(s.Value.lpszW); break;
            case PT_BINARY: d.Value.bin.lpb = CopyArray(s.Value.bin.lpb, s.Value.bin.cb); break;
            case PT_CLSID: d.Value.lpguid = CopyArray(s.Value.lpguid, 1); break;
            case PT_MV_I2: d.Value.MVi.lpi = CopyArray(s.Value.MVi.lpi, s.Value.MVi.cValues); break;
            case PT_MV_LONG: d.Value.MVl.lpl = CopyArray(s.Value.MVl.lpl, s.Value.MVl.cValues); break;
            case PT_MV_DOUBLE: d.Value.MVdbl.lpdbl = CopyArray(s.Value.MVdbl.lpdbl, s.Value.MVdbl.cValues); break;
            case PT_MV_I8: d.Value.MVli.lpli = CopyArray(s.Value.MVli.lpli, s.Value.MVli.cValues); break;
            case PT_MV_SYSTIME: d.Value.MVft.lpft = CopyArray(s.Value.MVft.lpft, s.Value.MVft.cValues); break;
            case PT_MV_CLSID: d.Value.MVguid.lpguid = CopyArray(s.Value.MVguid.lpguid, s.Value.MVguid.cValues); break;
            case PT_MV_STRING8: {
                // The list is taken before its strings, so CopyString can go on taking pieces
                // behind it.
                auto* list = static_cast<LPSTR*>(Take(s.Value.MVszA.cValues * sizeof(LPSTR)));
                for (ULONG i = 0; i < s.Value.MVszA.cValues; ++i) list[i] = CopyString(s.Value.MVszA.lppszA[i]);
                d.Value.MVszA.lppszA = list;
                break;
            }
            case PT_MV_UNICODE: {
                auto* list = static_cast<LPWSTR*>(Take(s.Value.MVszW.cValues * sizeof(LPWSTR)));
                for (ULONG i = 0; i < s.Value.MVszW.cValues; ++i) list[i] = CopyWide(s.Value.MVszW.lppszW[i]);
                d.Value.MVszW.lppszW = list;
                break;
            }
            case PT_MV_BINARY: {
                auto* list = static_cast<SBinary*>(Take(s.Value.MVbin.cValues * sizeof(SBinary)));
                for (ULONG i = 0; i < s.Value.MVbin.cValues; ++i) {
                    // The length is set first because the copy on the next line reads it back from
                    // the list.
                    list[i].cb = s.Value.MVbin.lpbin[i].cb;
                    list[i].lpb = CopyArray(s.Value.MVbin.lpbin[i].lpb, list[i].cb);
                }
                d.Value.MVbin.lpbin = list;
                break;
            }
            default: break;
        }
    }

private:
    char* FNext;
};

// Makes a deep copy in a single allocation: the SPropValue array first, then what its entries
// point to. One PT_LONG and one PT_STRING8 "abc", with an SPropValue of 24 bytes, take 48 + 0 + 8
// = 56 bytes. With a link the block belongs to that buffer and is freed with it; without one the
// caller frees it.
HRESULT Pack(ULONG count, const SPropValue* values, void* link, LPSPropValue* result) {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    *result = nullptr;
    // An empty array still gets room for one entry, so the caller receives a pointer that it can
    // free.
    size_t total = Align8(sizeof(SPropValue) * (count ? count : 1));
    for (ULONG i = 0; i < count; ++i) total += ExtraSize(values[i]);
    // The allocators take a 32-bit size; without this test the casts below would cut a larger
    // total down to a small block.
    if (total > 0xFFFFFFF0u) return MAPI_E_NOT_ENOUGH_MEMORY;
    void* block = nullptr;
    SCODE sc = link ? MAPIAllocateMore(static_cast<ULONG>(total), link, &block)
                    : MAPIAllocateBuffer(static_cast<ULONG>(total), &block);
    if (FAILED(sc)) return sc;
    auto* out = static_cast<SPropValue*>(block);
    TPacker packer(static_cast<char*>(block) + Align8(sizeof(SPropValue) * (count ? count : 1)));
    for (ULONG i = 0; i < count; ++i) packer.CopyValue(out[i], values[i]);
    *result = out;
    return S_OK;
}

// The lower 16 bits of the fuzzy level choose between substring, prefix and whole match, and the
// bits above them are flags. A level other than substring or prefix means a whole match.
bool MatchContent(const SContentRestriction& r, const SPropValue& p) {
    ULONG type = PROP_TYPE(p.ulPropTag);
    ULONG level = r.ulFuzzyLevel & 0xFFFF;
    if (IsStringType(type)) {
        std::string hay = NarrowOf(p), needle = NarrowOf(*r.lpProp);
        // Both sides are lowered, since either may hold capitals; FL_LOOSE is treated just like
        // FL_IGNORECASE.
        if (r.ulFuzzyLevel & (FL_IGNORECASE | FL_LOOSE)) {
            hay = Rtl::LowerCase(hay);
            needle = Rtl::LowerCase(needle);
        }
        if (level == FL_SUBSTRING) return hay.find(needle) != std::string::npos;
        // compare stops at the end of hay, so a text shorter than the prefix does not match, while
        // an empty prefix matches everything.
        if (level == FL_PREFIX) return hay.compare(0, needle.size(), needle) == 0;
        return hay == needle;
    }
    // Bytes are compared as they are: the case flags have no effect on binary values.
    if (type == PT_BINARY && PROP_TYPE(r.lpProp->ulPropTag) == PT_BINARY) {
        std::string_view hay(reinterpret_cast<const char*>(p.Value.bin.lpb), p.Value.bin.cb);
        std::string_view needle(reinterpret_cast<const char*>(r.lpProp->Value.bin.lpb), r.lpProp->Value.bin.cb);
        if (level == FL_SUBSTRING) return hay.find(needle) != std::string_view::npos;
        if (level == FL_PREFIX) return hay.substr(0, needle.size()) == needle;
        return hay == needle;
    }
    return false;
}

// c is the sign of a comparison of the value with the operand, so RELOP_LT holds when the value is
// the smaller one. An unknown operator holds for nothing.
bool RelopHolds(ULONG relop, int c) {
    switch (relop) {
        case RELOP_LT: return c < 0;
        case RELOP_LE: return c <= 0;
        case RELOP_GT: return c > 0;
        case RELOP_GE: return c >= 0;
        case RELOP_EQ: return c == 0;
        case RELOP_NE: return c != 0;
        default: return false;
    }
}

// The size that RES_SIZE compares. Strings count their terminator, so "abc" is 4 as PT_STRING8 and
// 8 as PT_UNICODE; unlike in ExtraSize nothing is rounded.
size_t ValueSize(const SPropValue& p) {
    switch (PROP_TYPE(p.ulPropTag)) {
        case PT_STRING8: return std::strlen(p.Value.lpszA ? p.Value.lpszA : "") + 1;
        case PT_UNICODE: return (std::char_traits<char16_t>::length(p.Value.lpszW ? p.Value.lpszW : u"") + 1) * 2;
        case PT_BINARY: return p.Value.bin.cb;
        case PT_I2: return 2;
        case PT_LONG:
        case PT_R4:
        case PT_ERROR: return 4;
        case PT_BOOLEAN: return 2;
        case PT_CLSID: return 16;
        default: return 8;
    }
}

}  // namespace

// Int carries every whole-number type, and the tag alone says how to read it. The tag's type is
// not checked here.
TMapiValue TMapiValue::Long(ULONG tag, int64_t value) {
    TMapiValue v;
    v.Tag = tag;
    v.Int = value;
    return v;
}
TMapiValue TMapiValue::Bool(ULONG tag, bool value) { return Long(tag, value ? 1 : 0); }
// The bytes are taken as they are, so text has to be UTF-8 even under a PT_UNICODE tag; Binary
// relies on this.
TMapiValue TMapiValue::String(ULONG tag, std::string_view utf8) {
    TMapiValue v;
    v.Tag = tag;
    v.Bytes.assign(utf8);
    return v;
}
TMapiValue TMapiValue::Binary(ULONG tag, std::string_view bytes) { return String(tag, bytes); }
TMapiValue TMapiValue::Time(ULONG tag, FILETIME value) {
    return Long(tag, static_cast<int64_t>(Rtl::FileTimeToUInt64(value)));
}
// Keeps the property id but changes the type to PT_ERROR, with the code in Int.
// TMapiPropViews::Add takes it out again and reports it to the caller.
TMapiValue TMapiValue::Error(ULONG tag, SCODE code) { return Long(CHANGE_PROP_TYPE(tag, PT_ERROR), code); }
FILETIME TMapiValue::FileTime() const { return Rtl::UInt64ToFileTime(static_cast<uint64_t>(Int)); }

// With a tag array the answer follows its order and length, and an absent id becomes an error
// entry. Without one the whole bag is returned in the bag's own order.
HRESULT GetPropsOfBag(const TMapiPropBag& bag, LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                      LPSPropValue* lppPropArray) {
    bool unicode = (ulFlags & MAPI_UNICODE) != 0;
    TMapiPropViews views;
    if (lpPropTagArray) {
        for (ULONG i = 0; i < lpPropTagArray->cValues; ++i) {
            ULONG tag = lpPropTagArray->aulPropTag[i];
            auto it = bag.find(PROP_ID(tag));
            views.Add(tag, it == bag.end() ? nullptr : &it->second, unicode);
        }
    } else {
        // PT_UNSPECIFIED lets Add choose the string type from the flag; with the kept tag a
        // PT_STRING8 value would stay narrow under MAPI_UNICODE.
        for (const auto& [propId, value] : bag) views.Add(CHANGE_PROP_TYPE(value.Tag, PT_UNSPECIFIED), &value, unicode);
    }
    // The views point into the bag and into buffers of their own, which end with this function, so
    // the values must be packed before it returns.
    if (HRESULT hr = PackPropValues(views.Count(), views.Data(), lppPropArray); FAILED(hr)) return hr;
    *lpcValues = views.Count();
    return views.HasErrors() ? MAPI_W_ERRORS_RETURNED : S_OK;
}

// A null set means that all ids are wanted, which is not the same as an empty set, where none is.
// The mask keeps the index within the 16 bits of a property id.
TMapiPropIdFlags::TMapiPropIdFlags(const std::set<ULONG>* ids) : FAll(!ids) {
    if (ids)
        for (ULONG id : *ids) FFlags.set(id & 0xFFFF);
}

bool IsStringType(ULONG type) { return type == PT_STRING8 || type == PT_UNICODE; }

// Lists the types that ValueFromProp converts. PT_UNSPECIFIED and PT_ERROR are not among them, so
// a caller cannot store an error entry it got from GetProps. A type added here also needs its case
// in ValueFromProp, in Add and in the two packing functions.
bool IsStorableType(ULONG type) {
    switch (type) {
        case PT_I2:
        case PT_LONG:
        case PT_R4:
        case PT_DOUBLE:
        case PT_CURRENCY:
        case PT_APPTIME:
        case PT_BOOLEAN:
        case PT_I8:
        case PT_STRING8:
        case PT_UNICODE:
        case PT_SYSTIME:
        case PT_CLSID:
        case PT_BINARY:
        case PT_MV_I2:
        case PT_MV_LONG:
        case PT_MV_DOUBLE:
        case PT_MV_I8:
        case PT_MV_STRING8:
        case PT_MV_UNICODE:
        case PT_MV_SYSTIME:
        case PT_MV_CLSID:
        case PT_MV_BINARY: return true;
        default: return false;
    }
}

HRESULT ValueFromProp(const SPropValue& p, TMapiValue& v) {
    ULONG type = PROP_TYPE(p.ulPropTag);
    if (!IsStorableType(type)) return MAPI_E_INVALID_TYPE;
    // Starts from an empty value so that nothing is left over from an earlier use. On a later
    // failure v already carries the tag and must not be used.
    v = TMapiValue{};
    v.Tag = p.ulPropTag;
    const _PV& x = p.Value;
    switch (type) {
        case PT_I2: v.Int = x.i; break;
        case PT_LONG: v.Int = x.l; break;
        // A caller may pass any nonzero number for true; one form is kept, so that equal flags are
        // equal in the store.
        case PT_BOOLEAN: v.Int = x.b ? 1 : 0; break;
        case PT_I8:
        case PT_CURRENCY: v.Int = x.li.QuadPart; break;
        case PT_SYSTIME: v.Int = static_cast<int64_t>(Rtl::FileTimeToUInt64(x.ft)); break;
        // Widening a float to double loses nothing, and Add narrows it back to the same float.
        case PT_R4: v.Real = x.flt; break;
        case PT_DOUBLE:
        case PT_APPTIME: v.Real = x.dbl; break;
        case PT_STRING8: v.Bytes = x.lpszA ? x.lpszA : ""; break;
        case PT_UNICODE: v.Bytes = Rtl::Utf16ToUtf8(WideOf(x.lpszW)); break;
        case PT_BINARY:
            // A length without data is refused; a null pointer with length 0 is accepted as an
            // empty value.
            if (x.bin.cb && !x.bin.lpb) return MAPI_E_INVALID_PARAMETER;
            v.Bytes.assign(reinterpret_cast<const char*>(x.bin.lpb), x.bin.cb);
            break;
        case PT_CLSID:
            if (!x.lpguid) return MAPI_E_INVALID_PARAMETER;
            // The array returned by ToBytes is a temporary that lives until the end of this
            // statement, so its bytes have to be copied within it.
            v.Bytes.assign(reinterpret_cast<const char*>(x.lpguid->ToBytes().data()), 16);
            break;
        case PT_MV_I2:
            // The whole-number lists are all widened to 64 bits, so EncodeMultiValue needs one
            // layout for them.
            for (ULONG i = 0; i < x.MVi.cValues; ++i) v.Ints.push_back(x.MVi.lpi[i]);
            break;
        case PT_MV_LONG:
            for (ULONG i = 0; i < x.MVl.cValues; ++i) v.Ints.push_back(x.MVl.lpl[i]);
            break;
        case PT_MV_I8:
            for (ULONG i = 0; i < x.MVli.cValues; ++i) v.Ints.push_back(x.MVli.lpli[i].QuadPart);
            break;
        case PT_MV_SYSTIME:
            for (ULONG i = 0; i < x.MVft.cValues; ++i)
                v.Ints.push_back(static_cast<int64_t>(Rtl::FileTimeToUInt64(x.MVft.lpft[i])));
            break;
        case PT_MV_DOUBLE:
            for (ULONG i = 0; i < x.MVdbl.cValues; ++i) v.Reals.push_back(x.MVdbl.lpdbl[i]);
            break;
        case PT_MV_STRING8:
            // A null entry is kept as an empty string, so the count and the positions of the
            // others do not change.
            for (ULONG i = 0; i < x.MVszA.cValues; ++i)
                v.Items.emplace_back(x.MVszA.lppszA[i] ? x.MVszA.lppszA[i] : "");
            break;
        case PT_MV_UNICODE:
            for (ULONG i = 0; i < x.MVszW.cValues; ++i) v.Items.push_back(Rtl::Utf16ToUtf8(WideOf(x.MVszW.lppszW[i])));
            break;
        case PT_MV_BINARY:
            for (ULONG i = 0; i < x.MVbin.cValues; ++i)
                v.Items.emplace_back(reinterpret_cast<const char*>(x.MVbin.lpbin[i].lpb), x.MVbin.lpbin[i].cb);
            break;
        case PT_MV_CLSID:
            for (ULONG i = 0; i < x.MVguid.cValues; ++i)
                v.Items.emplace_back(reinterpret_cast<const char*>(x.MVguid.lpguid[i].ToBytes().data()), 16);
            break;
    }
    return S_OK;
}

bool TMapiPropViews::HasErrors() const {
    for (const SPropValue& p : FValues)
        if (PROP_TYPE(p.ulPropTag) == PT_ERROR) return true;
    return false;
}

// The entry keeps the id that was asked for, which lets the caller see which property the code
// belongs to.
void TMapiPropViews::AddError(ULONG tag, SCODE code) {
    SPropValue p{};
    p.ulPropTag = CHANGE_PROP_TYPE(tag, PT_ERROR);
    p.Value.err = code;
    FValues.push_back(p);
}

// Adds exactly one entry per call, a value or an error, which keeps the answer in step with the
// tags asked for. The entry borrows from v and from this object's buffers, so both have to stay
// unchanged until the views have been packed.
void TMapiPropViews::Add(ULONG wantedTag, const TMapiValue* v, bool unicode) {
    if (!v) return AddError(wantedTag, MAPI_E_NOT_FOUND);
    ULONG kept = PROP_TYPE(v->Tag);
    // Tested before the types are compared, so that a value left out for its size reports that
    // code and not MAPI_E_INVALID_TYPE.
    if (kept == PT_ERROR) return AddError(wantedTag, static_cast<SCODE>(v->Int));
    ULONG wanted = PROP_TYPE(wantedTag);
    // The caller leaves the type open: it gets the kept type, except that the flag chooses the
    // width of strings.
    if (wanted == PT_UNSPECIFIED) {
        wanted = kept;
        if (IsStringType(kept)) wanted = unicode ? PT_UNICODE : PT_STRING8;
        if (kept == PT_MV_STRING8 || kept == PT_MV_UNICODE) wanted = unicode ? PT_MV_UNICODE : PT_MV_STRING8;
    }
    // Strings convert between narrow and wide, and nothing else converts: PT_LONG asked of a kept
    // PT_I2 gives MAPI_E_INVALID_TYPE.
    bool fits =
        wanted == kept || (IsStringType(wanted) && IsStringType(kept)) ||
        ((wanted == PT_MV_STRING8 || wanted == PT_MV_UNICODE) && (kept == PT_MV_STRING8 || kept == PT_MV_UNICODE));
    if (!fits) return AddError(wantedTag, MAPI_E_INVALID_TYPE);
    SPropValue p{};
    // The entry carries the type really delivered, so PT_UNSPECIFIED does not appear in an answer.
    p.ulPropTag = CHANGE_PROP_TYPE(wantedTag, wanted);
    _PV& x = p.Value;
    switch (wanted) {
        case PT_I2: x.i = static_cast<short>(v->Int); break;
        case PT_LONG: x.l = static_cast<LONG>(v->Int); break;
        case PT_BOOLEAN: x.b = v->Int ? 1 : 0; break;
        case PT_I8:
        case PT_CURRENCY: x.li.QuadPart = v->Int; break;
        case PT_SYSTIME: x.ft = v->FileTime(); break;
        case PT_R4: x.flt = static_cast<float>(v->Real); break;
        case PT_DOUBLE:
        case PT_APPTIME: x.dbl = v->Real; break;
        // The const is cast away because SPropValue has no const pointers; the packing copies the
        // text and does not write to it. Narrow text is delivered as the UTF-8 that is kept.
        case PT_STRING8: x.lpszA = const_cast<char*>(v->Bytes.c_str()); break;
        // The wide text is made here and has no other owner, so FWide holds it. Its strings must
        // not move as more are added: a short string stores its characters inside itself, and
        // earlier pointers would go stale.
        case PT_UNICODE: x.lpszW = FWide.emplace_back(Rtl::Utf8ToUtf16(v->Bytes)).data(); break;
        case PT_BINARY:
            x.bin.cb = static_cast<ULONG>(v->Bytes.size());
            x.bin.lpb = reinterpret_cast<LPBYTE>(const_cast<char*>(v->Bytes.data()));
            break;
        case PT_CLSID: {
            auto& list = FGuidLists.emplace_back();
            // A kept value that is not 16 bytes long gives an empty GUID, as FromBytes reads 16
            // bytes.
            list.push_back(v->Bytes.size() == 16 ? GUID::FromBytes(reinterpret_cast<const uint8_t*>(v->Bytes.data()))
                                                 : GUID{});
            x.lpguid = list.data();
            break;
        }
        case PT_MV_I2: {
            auto& list = FShortLists.emplace_back();
            for (int64_t n : v->Ints) list.push_back(static_cast<short>(n));
            // The address is taken after the list is filled, because a growing list may move its
            // elements. The other multi-valued cases keep the same order.
            x.MVi = {static_cast<ULONG>(list.size()), list.data()};
            break;
        }
        case PT_MV_LONG: {
            auto& list = FLongLists.emplace_back();
            for (int64_t n : v->Ints) list.push_back(static_cast<LONG>(n));
            x.MVl = {static_cast<ULONG>(list.size()), list.data()};
            break;
        }
        case PT_MV_I8: {
            auto& list = FLargeLists.emplace_back();
            for (int64_t n : v->Ints) list.push_back(LARGE_INTEGER{n});
            x.MVli = {static_cast<ULONG>(list.size()), list.data()};
            break;
        }
        case PT_MV_SYSTIME: {
            auto& list = FTimeLists.emplace_back();
            for (int64_t n : v->Ints) list.push_back(Rtl::UInt64ToFileTime(static_cast<uint64_t>(n)));
            x.MVft = {static_cast<ULONG>(list.size()), list.data()};
            break;
        }
        case PT_MV_DOUBLE: {
            auto& list = FDoubleLists.emplace_back(v->Reals);
            x.MVdbl = {static_cast<ULONG>(list.size()), list.data()};
            break;
        }
        case PT_MV_STRING8: {
            auto& list = FNarrowLists.emplace_back();
            for (const std::string& s : v->Items) list.push_back(const_cast<char*>(s.c_str()));
            x.MVszA = {static_cast<ULONG>(list.size()), list.data()};
            break;
        }
        case PT_MV_UNICODE: {
            auto& list = FWideLists.emplace_back();
            // Two buffers work together: FWide owns the converted texts and the list holds
            // pointers to them.
            for (const std::string& s : v->Items) list.push_back(FWide.emplace_back(Rtl::Utf8ToUtf16(s)).data());
            x.MVszW = {static_cast<ULONG>(list.size()), list.data()};
            break;
        }
        case PT_MV_BINARY: {
            auto& list = FBinaryLists.emplace_back();
            for (const std::string& s : v->Items)
                list.push_back(
                    SBinary{static_cast<ULONG>(s.size()), reinterpret_cast<LPBYTE>(const_cast<char*>(s.data()))});
            x.MVbin = {static_cast<ULONG>(list.size()), list.data()};
            break;
        }
        case PT_MV_CLSID: {
            auto& list = FGuidLists.emplace_back();
            for (const std::string& s : v->Items)
                list.push_back(s.size() == 16 ? GUID::FromBytes(reinterpret_cast<const uint8_t*>(s.data())) : GUID{});
            x.MVguid = {static_cast<ULONG>(list.size()), list.data()};
            break;
        }
        default: return AddError(wantedTag, MAPI_E_INVALID_TYPE);
    }
    FValues.push_back(p);
}

HRESULT PackPropValues(ULONG count, const SPropValue* values, LPSPropValue* result) {
    return Pack(count, values, nullptr, result);
}

// The link is tested here because Pack takes a null link as a request for a block of its own.
HRESULT PackPropValuesMore(ULONG count, const SPropValue* values, void* link, LPSPropValue* result) {
    if (!link) return MAPI_E_INVALID_PARAMETER;
    return Pack(count, values, link, result);
}

// The caller owns the new array and frees it with MAPIFreeBuffer. No tags give an array with
// cValues 0, not a null pointer.
HRESULT NewTagArray(const std::vector<ULONG>& tags, LPSPropTagArray* result) {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    void* block = nullptr;
    SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(static_cast<ULONG>(tags.size()))), &block);
    if (FAILED(sc)) return sc;
    auto* list = static_cast<SPropTagArray*>(block);
    list->cValues = static_cast<ULONG>(tags.size());
    for (size_t i = 0; i < tags.size(); ++i) list->aulPropTag[i] = tags[i];
    *result = list;
    return S_OK;
}

// An exact tag always matches. A tag of PT_UNSPECIFIED matches by id alone but passes over error
// entries, so a value that could not be read counts as absent.
bool PropMatches(const SPropValue& value, ULONG tag) {
    if (value.ulPropTag == tag) return true;
    return PROP_TYPE(tag) == PT_UNSPECIFIED && PROP_ID(value.ulPropTag) == PROP_ID(tag) &&
           PROP_TYPE(value.ulPropTag) != PT_ERROR;
}

// Returns a pointer into the caller's array, to the first match; null means none was found.
const SPropValue* FindProp(const SPropValue* values, ULONG count, ULONG tag) {
    if (!values) return nullptr;
    for (ULONG i = 0; i < count; ++i)
        if (PropMatches(values[i], tag)) return &values[i];
    return nullptr;
}

// Gives -1, 0 or 1 for sorting and for restrictions. Missing values and error entries are equal to
// each other and sort before real ones.
int ComparePropValues(const SPropValue* a, const SPropValue* b) {
    bool ma = IsErrorOrMissing(a), mb = IsErrorOrMissing(b);
    if (ma || mb) return ma == mb ? 0 : (ma ? -1 : 1);
    ULONG ta = PROP_TYPE(a->ulPropTag), tb = PROP_TYPE(b->ulPropTag);
    if (IsStringType(ta) && IsStringType(tb)) {
        // NarrowOf first, so the string type has no influence on the order. The result is reduced
        // to its sign, like the other cases.
        int c = Rtl::CompareText(NarrowOf(*a), NarrowOf(*b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Values of different types are ordered by type number without a look at their content: a
    // PT_LONG (3) comes before a PT_BOOLEAN (11), whatever they hold. Past this line both sides
    // use the same member of the union.
    if (ta != tb) return ta < tb ? -1 : 1;
    const _PV &x = a->Value, &y = b->Value;
    switch (ta) {
        case PT_I2: return Sign(int64_t(x.i) - y.i);
        case PT_LONG: return x.l < y.l ? -1 : (x.l > y.l ? 1 : 0);
        // Both sides are made 0 or 1 first, so two different nonzero flags count as equal.
        case PT_BOOLEAN: return Sign(int64_t(x.b ? 1 : 0) - (y.b ? 1 : 0));
        case PT_I8:
        case PT_CURRENCY: return x.li.QuadPart < y.li.QuadPart ? -1 : (x.li.QuadPart > y.li.QuadPart ? 1 : 0);
        case PT_SYSTIME: {
            // Compared as unsigned 64-bit numbers, made from the two halves of the FILETIME.
            uint64_t u = Rtl::FileTimeToUInt64(x.ft), v = Rtl::FileTimeToUInt64(y.ft);
            return u < v ? -1 : (u > v ? 1 : 0);
        }
        case PT_R4: return x.flt < y.flt ? -1 : (x.flt > y.flt ? 1 : 0);
        case PT_DOUBLE:
        case PT_APPTIME: return x.dbl < y.dbl ? -1 : (x.dbl > y.dbl ? 1 : 0);
        case PT_BINARY: return CompareBytes(x.bin.lpb, x.bin.cb, y.bin.lpb, y.bin.cb);
        case PT_CLSID: return CompareBytes(x.lpguid->ToBytes().data(), 16, y.lpguid->ToBytes().data(), 16);
        default: return 0;
    }
}

// Walks the whole tree and tests the pointers that TestRestriction follows later. An AND or OR
// without parts is accepted.
HRESULT CheckRestriction(const SRestriction* r) {
    if (!r) return MAPI_E_INVALID_PARAMETER;
    switch (r->rt) {
        case RES_AND:
        case RES_OR:
            // RES_OR is read through resAnd too: both structures hold a count and a list in the
            // same layout.
            if (r->res.resAnd.cRes && !r->res.resAnd.lpRes) return MAPI_E_INVALID_PARAMETER;
            for (ULONG i = 0; i < r->res.resAnd.cRes; ++i)
                if (HRESULT hr = CheckRestriction(&r->res.resAnd.lpRes[i]); FAILED(hr)) return hr;
            return S_OK;
        // A NOT without an inner restriction is caught by the null test at the top of the
        // recursive call.
        case RES_NOT: return CheckRestriction(r->res.resNot.lpRes);
        case RES_CONTENT: return r->res.resContent.lpProp ? S_OK : MAPI_E_INVALID_PARAMETER;
        case RES_PROPERTY:
            // relop is unsigned, and the operators run from RELOP_LT up to RELOP_NE, so one
            // comparison covers the range. RELOP_RE lies above it and is refused.
            if (!r->res.resProperty.lpProp || r->res.resProperty.relop > RELOP_NE) return MAPI_E_INVALID_PARAMETER;
            return S_OK;
        case RES_COMPAREPROPS: return r->res.resCompareProps.relop > RELOP_NE ? MAPI_E_INVALID_PARAMETER : S_OK;
        case RES_SIZE: return r->res.resSize.relop > RELOP_NE ? MAPI_E_INVALID_PARAMETER : S_OK;
        case RES_BITMASK:
        case RES_EXIST: return S_OK;
        // Kinds that TestRestriction does not evaluate, such as RES_SUBRESTRICTION, are refused
        // here; there they would quietly match no row.
        default: return MAPI_E_TOO_COMPLEX;
    }
}

// Evaluates one row, given as its array of values. Properties are looked up by id with the type
// left open, so the string type named in the restriction need not be the one in the row.
bool TestRestriction(const SRestriction& r, const SPropValue* values, ULONG count) {
    switch (r.rt) {
        case RES_AND:
            // Stops at the first part that decides the result. An AND without parts is true, and
            // an OR without parts is false.
            for (ULONG i = 0; i < r.res.resAnd.cRes; ++i)
                if (!TestRestriction(r.res.resAnd.lpRes[i], values, count)) return false;
            return true;
        case RES_OR:
            for (ULONG i = 0; i < r.res.resOr.cRes; ++i)
                if (TestRestriction(r.res.resOr.lpRes[i], values, count)) return true;
            return false;
        // Turns round the false of a missing value as well: NOT (size > 10) is true for a row that
        // has no size.
        case RES_NOT: return !TestRestriction(*r.res.resNot.lpRes, values, count);
        case RES_EXIST:
            // An error entry does not count as existing, since PropMatches passes over it.
            return FindProp(values, count, CHANGE_PROP_TYPE(r.res.resExist.ulPropTag, PT_UNSPECIFIED)) != nullptr;
        case RES_CONTENT: {
            const SPropValue* p = FindProp(values, count, CHANGE_PROP_TYPE(r.res.resContent.ulPropTag, PT_UNSPECIFIED));
            return p && MatchContent(r.res.resContent, *p);
        }
        case RES_PROPERTY: {
            // A missing value satisfies no comparison, as in MAPI's own tables.
            const SPropValue* p =
                FindProp(values, count, CHANGE_PROP_TYPE(r.res.resProperty.ulPropTag, PT_UNSPECIFIED));
            if (!p) return false;
            return RelopHolds(r.res.resProperty.relop, ComparePropValues(p, r.res.resProperty.lpProp));
        }
        case RES_COMPAREPROPS: {
            const SPropValue* a =
                FindProp(values, count, CHANGE_PROP_TYPE(r.res.resCompareProps.ulPropTag1, PT_UNSPECIFIED));
            const SPropValue* b =
                FindProp(values, count, CHANGE_PROP_TYPE(r.res.resCompareProps.ulPropTag2, PT_UNSPECIFIED));
            // Two missing properties do not count as equal here, although ComparePropValues would
            // call them so.
            if (!a || !b) return false;
            return RelopHolds(r.res.resCompareProps.relop, ComparePropValues(a, b));
        }
        case RES_BITMASK: {
            const SPropValue* p = FindProp(values, count, CHANGE_PROP_TYPE(r.res.resBitMask.ulPropTag, PT_UNSPECIFIED));
            if (!p || PROP_TYPE(p->ulPropTag) != PT_LONG) return false;
            // With value 5 and mask 4 the common bit is set, so BMR_EQZ fails and the opposite
            // test holds. The cast avoids mixing signed and unsigned bits.
            bool zero = (static_cast<ULONG>(p->Value.l) & r.res.resBitMask.ulMask) == 0;
            return r.res.resBitMask.relBMR == BMR_EQZ ? zero : !zero;
        }
        case RES_SIZE: {
            const SPropValue* p = FindProp(values, count, CHANGE_PROP_TYPE(r.res.resSize.ulPropTag, PT_UNSPECIFIED));
            if (!p) return false;
            size_t n = ValueSize(*p);
            int c = n < r.res.resSize.cb ? -1 : (n > r.res.resSize.cb ? 1 : 0);
            return RelopHolds(r.res.resSize.relop, c);
        }
        default: return false;
    }
}

namespace {

// Moves in past the number when it succeeds. When too few bytes are left, both in and v stay as
// they were.
bool GetU32(std::string_view& in, uint32_t& v) {
    if (in.size() < 4) return false;
    v = ReadU32(in.data());
    in.remove_prefix(4);
    return true;
}
bool GetU64(std::string_view& in, uint64_t& v) {
    if (in.size() < 8) return false;
    v = ReadU64(in.data());
    in.remove_prefix(8);
    return true;
}

}  // namespace

// Writes a 32-bit count and then the items: strings, binaries and GUIDs as a 32-bit length with
// the bytes, numbers as 8 bytes each. The strings "ab" and "c" take 4 + 6 + 5 = 15 bytes, and
// three PT_MV_LONG values take 4 + 24 = 28. The type is not written, so DecodeMultiValue has to be
// given the same tag.
std::string EncodeMultiValue(const TMapiValue& v) {
    std::string out;
    ULONG type = PROP_TYPE(v.Tag);
    if (type == PT_MV_STRING8 || type == PT_MV_UNICODE || type == PT_MV_BINARY || type == PT_MV_CLSID) {
        PutU32(out, static_cast<uint32_t>(v.Items.size()));
        for (const std::string& s : v.Items) {
            PutU32(out, static_cast<uint32_t>(s.size()));
            out += s;
        }
    } else if (type == PT_MV_DOUBLE) {
        PutU32(out, static_cast<uint32_t>(v.Reals.size()));
        for (double d : v.Reals) {
            uint64_t bits;
            // The bits of the double are stored unchanged, so it comes back exactly; a cast would
            // convert the number instead.
            std::memcpy(&bits, &d, 8);
            PutU64(out, bits);
        }
    } else {
        PutU32(out, static_cast<uint32_t>(v.Ints.size()));
        for (int64_t n : v.Ints) PutU64(out, static_cast<uint64_t>(n));
    }
    return out;
}

// Reads back what EncodeMultiValue wrote. It returns false for input that is cut short or has
// bytes left over, and v may then hold some of the items, so it must not be used. The 15 bytes of
// "ab" and "c" leave 11 after the count, and 2 passes the test against 11 / 4 + 1 = 3.
bool DecodeMultiValue(ULONG tag, std::string_view in, TMapiValue& v) {
    v = TMapiValue{};
    v.Tag = tag;
    ULONG type = PROP_TYPE(tag);
    uint32_t count;
    if (!GetU32(in, count)) return false;
    // Each item takes at least four bytes, which bounds a count read from a damaged file.
    if (count > in.size() / 4 + 1) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (type == PT_MV_STRING8 || type == PT_MV_UNICODE || type == PT_MV_BINARY || type == PT_MV_CLSID) {
            uint32_t n;
            // The length is tested against what is left before use, as substr would silently
            // shorten the item and remove_prefix must not go past the end.
            if (!GetU32(in, n) || n > in.size()) return false;
            v.Items.emplace_back(in.substr(0, n));
            in.remove_prefix(n);
        } else {
            uint64_t bits;
            if (!GetU64(in, bits)) return false;
            if (type == PT_MV_DOUBLE) {
                double d;
                std::memcpy(&d, &bits, 8);
                v.Reals.push_back(d);
            } else {
                v.Ints.push_back(static_cast<int64_t>(bits));
            }
        }
    }
    // All bytes have to be used up: a rest means that the count or the type does not belong to
    // this data.
    return in.empty();
}

}  // namespace Mapi
