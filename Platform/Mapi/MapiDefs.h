/*
 * Gives the rest of the code the vocabulary of MAPI without the Windows headers: fixed-width
 * scalars, result codes, property tags, the C structures passed across the interfaces, flags and
 * interface ids. Most data travels as SPropValue, a tag whose low half says which member of the
 * _PV union is in use. Rows, recipient lists, restrictions and notifications are built from arrays
 * of these. Variable-length structures declare one element and carry a count, so they are
 * allocated by computed size rather than by sizeof. Numeric values are shared with callers and
 * stored data and must not be renumbered.
 */
#pragma once
// Types, structures, flags and result codes of our MAPI. Names and values are MAPI's published ones;
// 8-bit strings are UTF-8, wide strings UTF-16 (char16_t).

#include <cstddef>
#include <cstdint>

#include "RtlDateTime.h"
#include "RtlGuid.h"

namespace Mapi {

// ---- Scalar types ----
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using SCODE = int32_t;
using ULONG_PTR = uintptr_t;
using LPVOID = void*;
using LPBYTE = BYTE*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
// Strings given to methods: 8-bit, or wide when the call carries MAPI_UNICODE.
using LPTSTR = char*;
using LPCTSTR = const char*;
using CURRENCY = int64_t;

using FILETIME = Rtl::FILETIME;
using SYSTEMTIME = Rtl::SYSTEMTIME;
using GUID = Rtl::TGUID;
using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPCIID = const IID*;
using REFIID = const IID&;

// The zero initializer makes the default constructor non-trivial, which in turn deletes the
// implicit one of the _PV union holding this type. An SPropValue is therefore created with braces,
// as in SPropValue v{}.
struct LARGE_INTEGER {
    int64_t QuadPart = 0;
};
struct ULARGE_INTEGER {
    uint64_t QuadPart = 0;
};

// Declared length of the trailing arrays below. The real length is in the count field beside them,
// and memory past the struct must have been allocated for it.
constexpr ULONG MAPI_DIM = 1;

// ---- Result codes ----
constexpr HRESULT MakeResult(uint32_t code) { return static_cast<HRESULT>(code); }
// Severity is the top bit, which makes a failure negative as a signed number: 0x80040102 becomes
// -2147221246. Warnings and S_FALSE are positive and count as success.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool HR_FAILED(HRESULT hr) { return hr < 0; }
// The low 16 bits: 0x80040102 gives 0x0102.
constexpr ULONG SCODE_CODE(HRESULT hr) { return static_cast<ULONG>(hr) & 0xFFFF; }
// The mask drops the severity bit and the two bits below it: 0x80040102 gives 0x8004, then 4.
constexpr ULONG SCODE_FACILITY(HRESULT hr) { return (static_cast<ULONG>(hr) >> 16) & 0x1FFF; }

constexpr HRESULT S_OK = 0;
// Passes SUCCEEDED, so code that needs a plain yes must compare with S_OK.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT hrSuccess = 0;
constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFF);
constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002);
constexpr HRESULT E_POINTER = MakeResult(0x80004003);
constexpr HRESULT E_FAIL = MakeResult(0x80004005);
constexpr HRESULT E_ACCESSDENIED = MakeResult(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057);
constexpr HRESULT STG_E_INVALIDFUNCTION = MakeResult(0x80030001);
constexpr HRESULT STG_E_ACCESSDENIED = MakeResult(0x80030005);
constexpr HRESULT STG_E_INVALIDPOINTER = MakeResult(0x80030009);
constexpr HRESULT STG_E_INVALIDPARAMETER = MakeResult(0x80030057);
constexpr HRESULT STG_E_MEDIUMFULL = MakeResult(0x80030070);

// These five are second names for the general codes above, not separate values. Either name
// matches in a comparison, and a switch cannot list both as cases.
constexpr HRESULT MAPI_E_CALL_FAILED = E_FAIL;
constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = E_OUTOFMEMORY;
constexpr HRESULT MAPI_E_INVALID_PARAMETER = E_INVALIDARG;
constexpr HRESULT MAPI_E_INTERFACE_NOT_SUPPORTED = E_NOINTERFACE;
constexpr HRESULT MAPI_E_NO_ACCESS = E_ACCESSDENIED;
constexpr HRESULT MAPI_E_NO_SUPPORT = MakeResult(0x80040102);
constexpr HRESULT MAPI_E_BAD_CHARWIDTH = MakeResult(0x80040103);
constexpr HRESULT MAPI_E_STRING_TOO_LONG = MakeResult(0x80040105);
constexpr HRESULT MAPI_E_UNKNOWN_FLAGS = MakeResult(0x80040106);
constexpr HRESULT MAPI_E_INVALID_ENTRYID = MakeResult(0x80040107);
constexpr HRESULT MAPI_E_INVALID_OBJECT = MakeResult(0x80040108);
constexpr HRESULT MAPI_E_OBJECT_CHANGED = MakeResult(0x80040109);
constexpr HRESULT MAPI_E_OBJECT_DELETED = MakeResult(0x8004010A);
constexpr HRESULT MAPI_E_BUSY = MakeResult(0x8004010B);
constexpr HRESULT MAPI_E_NOT_ENOUGH_DISK = MakeResult(0x8004010D);
constexpr HRESULT MAPI_E_NOT_ENOUGH_RESOURCES = MakeResult(0x8004010E);
constexpr HRESULT MAPI_E_NOT_FOUND = MakeResult(0x8004010F);
constexpr HRESULT MAPI_E_VERSION = MakeResult(0x80040110);
constexpr HRESULT MAPI_E_LOGON_FAILED = MakeResult(0x80040111);
constexpr HRESULT MAPI_E_SESSION_LIMIT = MakeResult(0x80040112);
constexpr HRESULT MAPI_E_USER_CANCEL = MakeResult(0x80040113);
constexpr HRESULT MAPI_E_UNABLE_TO_ABORT = MakeResult(0x80040114);
constexpr HRESULT MAPI_E_NETWORK_ERROR = MakeResult(0x80040115);
constexpr HRESULT MAPI_E_DISK_ERROR = MakeResult(0x80040116);
constexpr HRESULT MAPI_E_TOO_COMPLEX = MakeResult(0x80040117);
constexpr HRESULT MAPI_E_BAD_COLUMN = MakeResult(0x80040118);
constexpr HRESULT MAPI_E_EXTENDED_ERROR = MakeResult(0x80040119);
constexpr HRESULT MAPI_E_COMPUTED = MakeResult(0x8004011A);
constexpr HRESULT MAPI_E_CORRUPT_DATA = MakeResult(0x8004011B);
constexpr HRESULT MAPI_E_UNCONFIGURED = MakeResult(0x8004011C);
constexpr HRESULT MAPI_E_FAILONEPROVIDER = MakeResult(0x8004011D);
constexpr HRESULT MAPI_E_UNKNOWN_CPID = MakeResult(0x8004011E);
constexpr HRESULT MAPI_E_UNKNOWN_LCID = MakeResult(0x8004011F);
constexpr HRESULT MAPI_E_PASSWORD_CHANGE_REQUIRED = MakeResult(0x80040120);
constexpr HRESULT MAPI_E_PASSWORD_EXPIRED = MakeResult(0x80040121);
constexpr HRESULT MAPI_E_INVALID_WORKSTATION_ACCOUNT = MakeResult(0x80040122);
constexpr HRESULT MAPI_E_INVALID_ACCESS_TIME = MakeResult(0x80040123);
constexpr HRESULT MAPI_E_ACCOUNT_DISABLED = MakeResult(0x80040124);
constexpr HRESULT MAPI_E_END_OF_SESSION = MakeResult(0x80040200);
constexpr HRESULT MAPI_E_UNKNOWN_ENTRYID = MakeResult(0x80040201);
constexpr HRESULT MAPI_E_MISSING_REQUIRED_COLUMN = MakeResult(0x80040202);
// Codes with _W_ lack the top bit, so FAILED is false for them; a caller that cares has to compare
// with the code itself.
constexpr HRESULT MAPI_W_NO_SERVICE = MakeResult(0x00040203);
constexpr HRESULT MAPI_E_BAD_VALUE = MakeResult(0x80040301);
constexpr HRESULT MAPI_E_INVALID_TYPE = MakeResult(0x80040302);
constexpr HRESULT MAPI_E_TYPE_NO_SUPPORT = MakeResult(0x80040303);
constexpr HRESULT MAPI_E_UNEXPECTED_TYPE = MakeResult(0x80040304);
constexpr HRESULT MAPI_E_TOO_BIG = MakeResult(0x80040305);
constexpr HRESULT MAPI_E_DECLINE_COPY = MakeResult(0x80040306);
constexpr HRESULT MAPI_E_UNEXPECTED_ID = MakeResult(0x80040307);
// Returned when a call worked as a whole but some items did not, as when GetProps puts PT_ERROR
// values among the good ones. A check for S_OK alone treats this as failure.
constexpr HRESULT MAPI_W_ERRORS_RETURNED = MakeResult(0x00040380);
constexpr HRESULT MAPI_E_UNABLE_TO_COMPLETE = MakeResult(0x80040400);
constexpr HRESULT MAPI_E_TIMEOUT = MakeResult(0x80040401);
constexpr HRESULT MAPI_E_TABLE_EMPTY = MakeResult(0x80040402);
constexpr HRESULT MAPI_E_TABLE_TOO_BIG = MakeResult(0x80040403);
constexpr HRESULT MAPI_E_INVALID_BOOKMARK = MakeResult(0x80040405);
constexpr HRESULT MAPI_W_POSITION_CHANGED = MakeResult(0x00040481);
constexpr HRESULT MAPI_W_APPROX_COUNT = MakeResult(0x00040482);
constexpr HRESULT MAPI_E_WAIT = MakeResult(0x80040500);
constexpr HRESULT MAPI_E_CANCEL = MakeResult(0x80040501);
constexpr HRESULT MAPI_E_NOT_ME = MakeResult(0x80040502);
constexpr HRESULT MAPI_E_CORRUPT_STORE = MakeResult(0x80040600);
constexpr HRESULT MAPI_E_NOT_IN_QUEUE = MakeResult(0x80040601);
constexpr HRESULT MAPI_E_NO_SUPPRESS = MakeResult(0x80040602);
constexpr HRESULT MAPI_E_COLLISION = MakeResult(0x80040604);
constexpr HRESULT MAPI_E_NOT_INITIALIZED = MakeResult(0x80040605);
constexpr HRESULT MAPI_E_NON_STANDARD = MakeResult(0x80040606);
constexpr HRESULT MAPI_E_NO_RECIPIENTS = MakeResult(0x80040607);
constexpr HRESULT MAPI_E_SUBMITTED = MakeResult(0x80040608);
constexpr HRESULT MAPI_E_HAS_FOLDERS = MakeResult(0x80040609);
constexpr HRESULT MAPI_E_HAS_MESSAGES = MakeResult(0x8004060A);
constexpr HRESULT MAPI_E_FOLDER_CYCLE = MakeResult(0x8004060B);
constexpr HRESULT MAPI_W_PARTIAL_COMPLETION = MakeResult(0x00040680);
constexpr HRESULT MAPI_E_AMBIGUOUS_RECIP = MakeResult(0x80040700);

// ---- Property types ----
constexpr ULONG PT_UNSPECIFIED = 0x0000;
// Type codes are plain numbers rather than bits, so compare them whole: PT_LONG (3) contains the
// bits of both PT_NULL and PT_I2.
constexpr ULONG PT_NULL = 0x0001;
constexpr ULONG PT_I2 = 0x0002;
constexpr ULONG PT_SHORT = PT_I2;
constexpr ULONG PT_LONG = 0x0003;
constexpr ULONG PT_I4 = PT_LONG;
constexpr ULONG PT_R4 = 0x0004;
constexpr ULONG PT_FLOAT = PT_R4;
constexpr ULONG PT_DOUBLE = 0x0005;
constexpr ULONG PT_R8 = PT_DOUBLE;
constexpr ULONG PT_CURRENCY = 0x0006;
constexpr ULONG PT_APPTIME = 0x0007;
// Marks a value that could not be supplied; the reason is in the err member, and the property id
// still tells which one was asked for.
constexpr ULONG PT_ERROR = 0x000A;
constexpr ULONG PT_BOOLEAN = 0x000B;
constexpr ULONG PT_OBJECT = 0x000D;
constexpr ULONG PT_I8 = 0x0014;
constexpr ULONG PT_LONGLONG = PT_I8;
// The two string types differ only in their last bit and use different union members, lpszA and
// lpszW, so the type must be checked before the pointer is read.
constexpr ULONG PT_STRING8 = 0x001E;
constexpr ULONG PT_UNICODE = 0x001F;
constexpr ULONG PT_SYSTIME = 0x0040;
constexpr ULONG PT_CLSID = 0x0048;
constexpr ULONG PT_BINARY = 0x0102;
// Added to a single-value type to form the array type: 0x1000 | 0x001E gives 0x101E for
// PT_MV_STRING8. Masking it off gives the element type back.
constexpr ULONG MV_FLAG = 0x1000;
constexpr ULONG PT_MV_I2 = MV_FLAG | PT_I2;
constexpr ULONG PT_MV_LONG = MV_FLAG | PT_LONG;
constexpr ULONG PT_MV_DOUBLE = MV_FLAG | PT_DOUBLE;
constexpr ULONG PT_MV_I8 = MV_FLAG | PT_I8;
constexpr ULONG PT_MV_STRING8 = MV_FLAG | PT_STRING8;
constexpr ULONG PT_MV_UNICODE = MV_FLAG | PT_UNICODE;
constexpr ULONG PT_MV_SYSTIME = MV_FLAG | PT_SYSTIME;
constexpr ULONG PT_MV_CLSID = MV_FLAG | PT_CLSID;
constexpr ULONG PT_MV_BINARY = MV_FLAG | PT_BINARY;

constexpr ULONG PROP_TYPE_MASK = 0x0000FFFF;
// A tag is two 16-bit halves, id above and type below: 0x8082001E has type 0x001E.
constexpr ULONG PROP_TYPE(ULONG tag) { return tag & PROP_TYPE_MASK; }
// The id moves down to the low half: 0x8082001E gives 0x8082. Bags are keyed by this number, so do
// not pass it where a full tag is expected.
constexpr ULONG PROP_ID(ULONG tag) { return tag >> 16; }
// Type comes first in the argument list although it lands in the low half. It is not masked, so a
// type above 0xFFFF would spill into the id.
constexpr ULONG PROP_TAG(ULONG type, ULONG id) { return (id << 16) | type; }
// Keeps the id and swaps the type, for example 0x80820000 with PT_STRING8 gives 0x8082001E.
constexpr ULONG CHANGE_PROP_TYPE(ULONG tag, ULONG type) { return (tag & 0xFFFF0000) | type; }
constexpr ULONG PROP_ID_NULL = 0;
constexpr ULONG PROP_ID_INVALID = 0xFFFF;
// Placeholder tag with id 0 and type PT_NULL, value 0x00000001, used to hold a column position
// that has no property.
constexpr ULONG PR_NULL = PROP_TAG(PT_NULL, PROP_ID_NULL);
// First id of the named-property range.
constexpr ULONG MAPI_NAMED_PROP_FIRST = 0x8000;

// ---- Structures ----
struct ENTRYID {
    // Four flag bytes that begin an entry id; what follows in ab is the provider's own. The true
    // length travels separately as a byte count, so sizeof(ENTRYID) says nothing about a real id.
    BYTE abFlags[4];
    BYTE ab[MAPI_DIM];
};
using LPENTRYID = ENTRYID*;

struct MAPIUID {
    BYTE ab[16];
};
using LPMAPIUID = MAPIUID*;

// Length and pointer, with no terminator: the bytes may include zeros, and cb counts bytes.
struct SBinary {
    ULONG cb;
    LPBYTE lpb;
};
using LPSBinary = SBinary*;

// Like the other array structures here, this holds a count and a pointer. cValues counts elements,
// not bytes.
struct SShortArray {
    ULONG cValues;
    short* lpi;
};
struct SLongArray {
    ULONG cValues;
    LONG* lpl;
};
struct SDoubleArray {
    ULONG cValues;
    double* lpdbl;
};
struct SLargeIntegerArray {
    ULONG cValues;
    LARGE_INTEGER* lpli;
};
struct SDateTimeArray {
    ULONG cValues;
    FILETIME* lpft;
};
struct SGuidArray {
    ULONG cValues;
    GUID* lpguid;
};
// An array of pointers, each to its own zero-terminated string, so the strings need not lie next
// to each other.
struct SStringArray {
    ULONG cValues;
    LPSTR* lppszA;
};
struct SWStringArray {
    ULONG cValues;
    LPWSTR* lppszW;
};
// Also serves as ENTRYLIST, the form in which a set of entry ids is passed, one SBinary for each
// id.
struct SBinaryArray {
    ULONG cValues;
    SBinary* lpbin;
};
using ENTRYLIST = SBinaryArray;
using LPENTRYLIST = SBinaryArray*;

// Only the member that fits the property type in the tag may be read. The members overlap, so
// choosing the wrong one gives garbage or a wild pointer rather than an error.
union _PV {
    short i;
    LONG l;
    ULONG ul;
    float flt;
    double dbl;
    // PT_BOOLEAN is 16 bits wide here, unlike the 32-bit BOOL. Writing through a wider member is
    // not the same on all byte orders.
    unsigned short b;
    CURRENCY cur;
    // PT_APPTIME: a date as a floating-point number of days, held in a double just like dbl but
    // with another meaning.
    double at;
    FILETIME ft;
    LPSTR lpszA;
    SBinary bin;
    LPWSTR lpszW;
    LPGUID lpguid;
    LARGE_INTEGER li;
    // The MV members are used when the tag has MV_FLAG. They hold a count and a pointer, so the
    // elements live outside the union.
    SShortArray MVi;
    SLongArray MVl;
    SDoubleArray MVdbl;
    SDateTimeArray MVft;
    SBinaryArray MVbin;
    SStringArray MVszA;
    SWStringArray MVszW;
    SGuidArray MVguid;
    SLargeIntegerArray MVli;
    // Carries the result code of a PT_ERROR value.
    SCODE err;
    LONG x;
};

// One property: its tag and its value. Strings, binaries and arrays are only pointed to, so
// copying the struct copies the pointers and leaves the data shared.
struct SPropValue {
    ULONG ulPropTag;
    // Puts Value at offset 8, whether the compiler aligns the union to 4 or 8 bytes. Carries no
    // data.
    ULONG dwAlignPad;
    _PV Value;
};
using LPSPropValue = SPropValue*;

struct SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[MAPI_DIM];
};
using LPSPropTagArray = SPropTagArray*;
// Bytes needed for a tag array of the given count: 3 tags take 4 + 12 = 16.
constexpr size_t CbNewSPropTagArray(ULONG count) {
    // An empty array still gets room for one tag, so the allocation is not smaller than the
    // declared struct.
    return offsetof(SPropTagArray, aulPropTag) + sizeof(ULONG) * (count ? count : 1);
}
// A tag array of a fixed size, to be passed as LPSPropTagArray.
#define SizedSPropTagArray(count, name)  \
    struct _SPropTagArray_##name {       \
        ::Mapi::ULONG cValues;           \
        ::Mapi::ULONG aulPropTag[count]; \
    } name

// One property that a call could not handle. ulIndex is its position in the caller's array, which
// helps when the same tag occurs twice.
struct SPropProblem {
    ULONG ulIndex;
    ULONG ulPropTag;
    SCODE scode;
};
// Accompanies a call that succeeded in part; cProblem gives the number of entries that are really
// there.
struct SPropProblemArray {
    ULONG cProblem;
    SPropProblem aProblem[MAPI_DIM];
};
using LPSPropProblemArray = SPropProblemArray*;

// One table row. Its fields line up with those of ADRENTRY, which is why it starts with a pad: row
// sets and address lists can then be handled by the same code.
struct SRow {
    ULONG ulAdrEntryPad;
    ULONG cValues;
    // Points at cValues properties held outside the row, so releasing the row set's own memory
    // alone does not account for them.
    LPSPropValue lpProps;
};
using LPSRow = SRow*;

struct SRowSet {
    ULONG cRows;
    SRow aRow[MAPI_DIM];
};
using LPSRowSet = SRowSet*;
// With 64-bit pointers a row takes 16 bytes and the array starts at 8, so 2 rows need 8 + 32 = 40.
// Zero rows are sized as one.
constexpr size_t CbNewSRowSet(ULONG count) { return offsetof(SRowSet, aRow) + sizeof(SRow) * (count ? count : 1); }

// One recipient as a set of properties. Keep the field order the same as in SRow.
struct ADRENTRY {
    ULONG ulReserved1;
    ULONG cValues;
    LPSPropValue rgPropVals;
};
// Same shape as SRowSet: a count, then the entries.
struct ADRLIST {
    ULONG cEntries;
    ADRENTRY aEntries[MAPI_DIM];
};
using LPADRLIST = ADRLIST*;

struct SSortOrder {
    ULONG ulPropTag;
    ULONG ulOrder;
};
// Keys in order of weight, the first being the main one. Categories use the leading keys, so
// cCategories cannot exceed cSorts, nor cExpanded exceed cCategories.
struct SSortOrderSet {
    ULONG cSorts;
    ULONG cCategories;
    ULONG cExpanded;
    SSortOrder aSort[MAPI_DIM];
};
using LPSSortOrderSet = SSortOrderSet*;
constexpr ULONG TABLE_SORT_ASCEND = 0x0;
constexpr ULONG TABLE_SORT_DESCEND = 0x1;
constexpr ULONG TABLE_SORT_COMBINE = 0x2;
// Declares a variable with room for count keys. Its members must stay in the order of
// SSortOrderSet, because callers cast its address to LPSSortOrderSet; the ::Mapi:: prefixes let it
// be used outside the namespace.
#define SizedSSortOrderSet(count, name)  \
    struct _SSortOrderSet_##name {       \
        ::Mapi::ULONG cSorts;            \
        ::Mapi::ULONG cCategories;       \
        ::Mapi::ULONG cExpanded;         \
        ::Mapi::SSortOrder aSort[count]; \
    } name

// Restrictions.
struct SRestriction;
using LPSRestriction = SRestriction*;
// lpRes points at cRes whole restrictions in a row, not at an array of pointers.
struct SAndRestriction {
    ULONG cRes;
    LPSRestriction lpRes;
};
struct SOrRestriction {
    ULONG cRes;
    LPSRestriction lpRes;
};
// Has one child and no count, unlike the AND and OR forms.
struct SNotRestriction {
    ULONG ulReserved;
    LPSRestriction lpRes;
};
// Text or binary match. ulPropTag names the property to look at, while lpProp carries the value to
// look for, with a tag of its own.
struct SContentRestriction {
    ULONG ulFuzzyLevel;
    ULONG ulPropTag;
    LPSPropValue lpProp;
};
// Tests value & ulMask against zero. With mask 0x6 and value 0x4 the result is 0x4, so BMR_NEZ
// matches and BMR_EQZ does not.
struct SBitMaskRestriction {
    ULONG relBMR;
    ULONG ulPropTag;
    ULONG ulMask;
};
// Reads as "property relop value": the stored property is on the left, so RELOP_LT means the
// stored one is smaller than lpProp.
struct SPropertyRestriction {
    ULONG relop;
    ULONG ulPropTag;
    LPSPropValue lpProp;
};
// Compares two properties of the same object, tag 1 on the left.
struct SComparePropsRestriction {
    ULONG relop;
    ULONG ulPropTag1;
    ULONG ulPropTag2;
};
// Compares the size of the value in bytes with cb, not the value itself.
struct SSizeRestriction {
    ULONG relop;
    ULONG ulPropTag;
    ULONG cb;
};
// Matches when the property is present at all. The two reserved fields take no part in the test.
struct SExistRestriction {
    ULONG ulReserved1;
    ULONG ulPropTag;
    ULONG ulReserved2;
};
// Applies lpRes to the rows of a subtable, such as a message's recipients or attachments, which
// ulSubObject names by its tag.
struct SSubRestriction {
    ULONG ulSubObject;
    LPSRestriction lpRes;
};
// Wraps another restriction and attaches properties to it as notes; the notes have no influence on
// the match.
struct SCommentRestriction {
    ULONG cValues;
    LPSRestriction lpRes;
    LPSPropValue lpProp;
};
// A node of a restriction tree, walked by recursion through the lpRes pointers. The struct is
// declared ahead above because its members point back to it.
struct SRestriction {
    // One of the RES_ codes; it decides which union member may be read, so set both together.
    ULONG rt;
    union {
        SComparePropsRestriction resCompareProps;
        SAndRestriction resAnd;
        SOrRestriction resOr;
        SNotRestriction resNot;
        SContentRestriction resContent;
        SPropertyRestriction resProperty;
        SBitMaskRestriction resBitMask;
        SSizeRestriction resSize;
        SExistRestriction resExist;
        SSubRestriction resSub;
        SCommentRestriction resComment;
    } res;
};
constexpr ULONG RES_AND = 0x0;
constexpr ULONG RES_OR = 0x1;
constexpr ULONG RES_NOT = 0x2;
constexpr ULONG RES_CONTENT = 0x3;
constexpr ULONG RES_PROPERTY = 0x4;
constexpr ULONG RES_COMPAREPROPS = 0x5;
constexpr ULONG RES_BITMASK = 0x6;
constexpr ULONG RES_SIZE = 0x7;
constexpr ULONG RES_EXIST = 0x8;
constexpr ULONG RES_SUBRESTRICTION = 0x9;
constexpr ULONG RES_COMMENT = 0xA;
constexpr ULONG RELOP_LT = 0;
constexpr ULONG RELOP_LE = 1;
constexpr ULONG RELOP_GT = 2;
constexpr ULONG RELOP_GE = 3;
constexpr ULONG RELOP_EQ = 4;
constexpr ULONG RELOP_NE = 5;
constexpr ULONG RELOP_RE = 6;
// Used only in relBMR; the numbers overlap with RELOP_LT and RELOP_LE, which belong in relop.
constexpr ULONG BMR_EQZ = 0;
constexpr ULONG BMR_NEZ = 1;
// The low 16 bits hold the kind of match and the high 16 hold options to OR in: 0x10001 is a
// substring match that ignores case. FL_FULLSTRING is zero, so test for it by masking and
// comparing, not with &.
constexpr ULONG FL_FULLSTRING = 0x00000;
constexpr ULONG FL_SUBSTRING = 0x00001;
constexpr ULONG FL_PREFIX = 0x00002;
constexpr ULONG FL_IGNORECASE = 0x10000;
constexpr ULONG FL_IGNORENONSPACE = 0x20000;
constexpr ULONG FL_LOOSE = 0x40000;

// Named properties.
constexpr ULONG MNID_ID = 0;
constexpr ULONG MNID_STRING = 1;
// Names a property by a GUID plus either a number or a wide string. The GUID is pointed to and may
// be shared among many names, as long as it outlives them.
struct MAPINAMEID {
    LPGUID lpguid;
    // MNID_ID means that Kind.lID is valid, MNID_STRING that Kind.lpwstrName is.
    ULONG ulKind;
    union {
        LONG lID;
        LPWSTR lpwstrName;
    } Kind;
};
using LPMAPINAMEID = MAPINAMEID*;

// Notifications.
struct ERROR_NOTIFICATION;
struct MAPIERROR {
    ULONG ulVersion;
    LPTSTR lpszError;
    LPTSTR lpszComponent;
    ULONG ulLowLevelError;
    ULONG ulContext;
};
using LPMAPIERROR = MAPIERROR*;
struct ERROR_NOTIFICATION {
    ULONG cbEntryID;
    // Here and in the other notification types an entry id is a pair, byte count and pointer; the
    // count is the only way to know the length.
    LPENTRYID lpEntryID;
    SCODE scode;
    ULONG ulFlags;
    LPMAPIERROR lpMAPIError;
};
// Identifies the message and its folder, along with its class and flags, so a sink can judge the
// mail before opening it.
struct NEWMAIL_NOTIFICATION {
    ULONG cbEntryID;
    LPENTRYID lpEntryID;
    ULONG cbParentID;
    LPENTRYID lpParentID;
    ULONG ulFlags;
    LPTSTR lpszMessageClass;
    ULONG ulMessageFlags;
};
// Covers several events on objects. The old ids matter for moves and copies, where source and
// target differ; lpPropTagArray can name the changed properties.
struct OBJECT_NOTIFICATION {
    ULONG cbEntryID;
    LPENTRYID lpEntryID;
    ULONG ulObjType;
    ULONG cbParentID;
    LPENTRYID lpParentID;
    ULONG cbOldID;
    LPENTRYID lpOldID;
    ULONG cbOldParentID;
    LPENTRYID lpOldParentID;
    LPSPropTagArray lpPropTagArray;
};
// ulTableEvent, one of the TABLE_ codes, tells which other fields mean something: hResult goes
// with errors, propIndex names the affected row, and propPrior the row before it, which fixes the
// position.
struct TABLE_NOTIFICATION {
    ULONG ulTableEvent;
    HRESULT hResult;
    SPropValue propIndex;
    SPropValue propPrior;
    SRow row;
    ULONG ulPad;
};
struct EXTENDED_NOTIFICATION {
    ULONG ulEvent;
    ULONG cb;
    LPBYTE pbEventParameters;
};
struct STATUS_OBJECT_NOTIFICATION {
    ULONG cbEntryID;
    LPENTRYID lpEntryID;
    ULONG cValues;
    LPSPropValue lpPropVals;
};
// ulEventType picks the member of info: fnevNewMail goes with newmail, fnevTableModified with tab,
// and the object events share obj.
struct NOTIFICATION {
    ULONG ulEventType;
    ULONG ulAlignPad;
    union {
        ERROR_NOTIFICATION err;
        NEWMAIL_NOTIFICATION newmail;
        OBJECT_NOTIFICATION obj;
        TABLE_NOTIFICATION tab;
        EXTENDED_NOTIFICATION ext;
        STATUS_OBJECT_NOTIFICATION statobj;
    } info;
};
using LPNOTIFICATION = NOTIFICATION*;
// The fnev values are single bits, so a subscriber can OR several into one mask.
constexpr ULONG fnevCriticalError = 0x00000001;
constexpr ULONG fnevNewMail = 0x00000002;
constexpr ULONG fnevObjectCreated = 0x00000004;
constexpr ULONG fnevObjectDeleted = 0x00000008;
constexpr ULONG fnevObjectModified = 0x00000010;
constexpr ULONG fnevObjectMoved = 0x00000020;
constexpr ULONG fnevObjectCopied = 0x00000040;
constexpr ULONG fnevSearchComplete = 0x00000080;
constexpr ULONG fnevTableModified = 0x00000100;
constexpr ULONG fnevStatusObjectModified = 0x00000200;
constexpr ULONG fnevReservedForMapi = 0x40000000;
// Uses the top bit, so an event mask has to remain unsigned to compare and shift as expected.
constexpr ULONG fnevExtended = 0x80000000;
// Unlike the fnev bits, these are consecutive numbers: compare with ==, as TABLE_ROW_ADDED (3)
// would also pass a bit test for 1 or 2.
constexpr ULONG TABLE_CHANGED = 1;
constexpr ULONG TABLE_ERROR = 2;
constexpr ULONG TABLE_ROW_ADDED = 3;
constexpr ULONG TABLE_ROW_DELETED = 4;
constexpr ULONG TABLE_ROW_MODIFIED = 5;
constexpr ULONG TABLE_SORT_DONE = 6;
constexpr ULONG TABLE_RESTRICT_DONE = 7;
constexpr ULONG TABLE_SETCOL_DONE = 8;
constexpr ULONG TABLE_RELOAD = 9;

// Stream statistics (COM).
struct STATSTG {
    // Left null when the caller asks with STATFLAG_NONAME, which spares it from having to free a
    // name.
    char16_t* pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};
constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
// Origin of a seek: start, current position or end. Offsets from the latter two may be negative.
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
// STGM_READ is zero, so reading is what remains when neither write bit is set and cannot be tested
// with &.
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_CREATE = 0x1000;
constexpr DWORD STGC_DEFAULT = 0;

// ---- Flags ----
constexpr ULONG MAPI_UNICODE = 0x80000000;
// Flag values are reused between calls. MAPI_DEFERRED_ERRORS and MAPI_DIALOG are both 0x8, for
// instance, so a bit has a meaning only together with the method that receives it.
constexpr ULONG MAPI_MODIFY = 0x00000001;
constexpr ULONG MAPI_CREATE = 0x00000002;
constexpr ULONG MAPI_DEFERRED_ERRORS = 0x00000008;
// Asks for the highest access the caller can have, so the object may open read-only instead of
// failing.
constexpr ULONG MAPI_BEST_ACCESS = 0x00000010;
constexpr ULONG MAPI_ASSOCIATED = 0x00000040;
constexpr ULONG MAPI_DIALOG = 0x00000008;
constexpr ULONG CONVENIENT_DEPTH = 0x00000001;
constexpr ULONG SHOW_SOFT_DELETES = 0x00000002;
constexpr ULONG MAPI_INIT_VERSION = 0;

// Logon.
constexpr ULONG MAPI_LOGON_UI = 0x00000001;
constexpr ULONG MAPI_NEW_SESSION = 0x00000002;
constexpr ULONG MAPI_ALLOW_OTHERS = 0x00000008;
constexpr ULONG MAPI_EXPLICIT_PROFILE = 0x00000010;
constexpr ULONG MAPI_EXTENDED = 0x00000020;
constexpr ULONG MAPI_USE_DEFAULT = 0x00000040;
constexpr ULONG MAPI_NO_MAIL = 0x00008000;
constexpr ULONG MAPI_NT_SERVICE = 0x00010000;
constexpr ULONG MAPI_LOGOFF_SHARED = 0x00000001;
constexpr ULONG MAPI_LOGOFF_UI = 0x00000002;
constexpr ULONG AB_NO_DIALOG = 0x00000001;
constexpr ULONG MDB_NO_DIALOG = 0x00000001;
constexpr ULONG MDB_WRITE = 0x00000004;
constexpr ULONG MDB_NO_MAIL = 0x00000080;
constexpr ULONG MAPI_DEFAULT_SERVICES = 0x00000001;

// Object types (PR_OBJECT_TYPE, OpenEntry).
constexpr ULONG MAPI_STORE = 0x1;
// Object types are numbers, not bits: MAPI_FOLDER (3) would pass a bit test for MAPI_STORE (1).
// Compare with ==.
constexpr ULONG MAPI_ADDRBOOK = 0x2;
constexpr ULONG MAPI_FOLDER = 0x3;
constexpr ULONG MAPI_ABCONT = 0x4;
constexpr ULONG MAPI_MESSAGE = 0x5;
constexpr ULONG MAPI_MAILUSER = 0x6;
constexpr ULONG MAPI_ATTACH = 0x7;
constexpr ULONG MAPI_DISTLIST = 0x8;
constexpr ULONG MAPI_PROFSECT = 0x9;
constexpr ULONG MAPI_STATUS = 0xA;
constexpr ULONG MAPI_SESSION = 0xB;
constexpr ULONG MAPI_FORMINFO = 0xC;

// Entry-id flag bytes (abFlags[0]).
constexpr BYTE MAPI_SHORTTERM = 0x80;
// These are separate bits within one byte and can be combined; a zero byte marks a long-term id
// without limits on its use.
constexpr BYTE MAPI_NOTRECIP = 0x40;
constexpr BYTE MAPI_THISSESSION = 0x20;
constexpr BYTE MAPI_NOW = 0x10;
constexpr BYTE MAPI_NOTRESERVED = 0x08;

// Access (PR_ACCESS) and access level.
constexpr ULONG MAPI_ACCESS_MODIFY = 0x00000001;
constexpr ULONG MAPI_ACCESS_READ = 0x00000002;
constexpr ULONG MAPI_ACCESS_DELETE = 0x00000004;
constexpr ULONG MAPI_ACCESS_CREATE_HIERARCHY = 0x00000008;
constexpr ULONG MAPI_ACCESS_CREATE_CONTENTS = 0x00000010;
constexpr ULONG MAPI_ACCESS_CREATE_ASSOCIATED = 0x00000020;

// Tables.
constexpr ULONG TBL_ASYNC = 0x00000001;
// The four TBL_ flags with value 1 belong to different table calls and are not interchangeable.
constexpr ULONG TBL_NOWAIT = 0x00000001;
constexpr ULONG TBL_BATCH = 0x00000002;
constexpr ULONG TBL_NOADVANCE = 0x00000001;
constexpr ULONG TBL_ALL_COLUMNS = 0x00000001;
constexpr ULONG TBLSTAT_COMPLETE = 0;
constexpr ULONG TBLTYPE_SNAPSHOT = 0;
constexpr ULONG TBLTYPE_KEYSET = 1;
constexpr ULONG TBLTYPE_DYNAMIC = 2;
using BOOKMARK = ULONG;
// The first three bookmark numbers are reserved for fixed positions, so bookmarks created by a
// table must start above 2.
constexpr BOOKMARK BOOKMARK_BEGINNING = 0;
constexpr BOOKMARK BOOKMARK_CURRENT = 1;
constexpr BOOKMARK BOOKMARK_END = 2;
constexpr ULONG DIR_BACKWARD = 0x00000001;

// Folders.
constexpr ULONG FOLDER_ROOT = 0;
// Folder types are numbers to be compared; FOLDER_GENERIC is also the default that AddFolderProps
// fills in.
constexpr ULONG FOLDER_GENERIC = 1;
constexpr ULONG FOLDER_SEARCH = 2;
// Lets CreateFolder return an existing folder of that name instead of failing with a collision.
constexpr ULONG OPEN_IF_EXISTS = 0x00000001;
constexpr ULONG FOLDER_MOVE = 0x00000001;
constexpr ULONG FOLDER_DIALOG = 0x00000002;
constexpr ULONG COPY_SUBFOLDERS = 0x00000010;
constexpr ULONG DEL_MESSAGES = 0x00000001;
// Without these bits, deleting a folder that still has contents is refused with MAPI_E_HAS_FOLDERS
// or MAPI_E_HAS_MESSAGES.
constexpr ULONG DEL_FOLDERS = 0x00000004;
constexpr ULONG DEL_ASSOCIATED = 0x00000008;
constexpr ULONG DELETE_HARD_DELETE = 0x00000010;
constexpr ULONG MESSAGE_MOVE = 0x00000001;
constexpr ULONG MESSAGE_DIALOG = 0x00000002;
constexpr ULONG FOLDER_IPM_SUBTREE_VALID = 0x00000001;
// One bit for each special folder whose entry id can be relied upon; check the bit before using
// the id.
constexpr ULONG FOLDER_IPM_INBOX_VALID = 0x00000002;
constexpr ULONG FOLDER_IPM_OUTBOX_VALID = 0x00000004;
constexpr ULONG FOLDER_IPM_WASTEBASKET_VALID = 0x00000008;
constexpr ULONG FOLDER_IPM_SENTMAIL_VALID = 0x00000010;
constexpr ULONG FOLDER_VIEWS_VALID = 0x00000020;
constexpr ULONG FOLDER_COMMON_VIEWS_VALID = 0x00000040;
constexpr ULONG FOLDER_FINDER_VALID = 0x00000080;
// Container flags (PR_CONTAINER_FLAGS).
constexpr ULONG AB_RECIPIENTS = 0x00000001;
constexpr ULONG AB_SUBCONTAINERS = 0x00000002;
constexpr ULONG AB_MODIFIABLE = 0x00000004;
constexpr ULONG AB_UNMODIFIABLE = 0x00000008;

// Saving.
constexpr ULONG KEEP_OPEN_READONLY = 0x00000001;
// With neither KEEP_OPEN bit the caller is done with the object after saving and should only
// release it.
constexpr ULONG KEEP_OPEN_READWRITE = 0x00000002;
constexpr ULONG FORCE_SAVE = 0x00000004;

// Messages.
constexpr ULONG MSGFLAG_READ = 0x00000001;
constexpr ULONG MSGFLAG_UNMODIFIED = 0x00000002;
constexpr ULONG MSGFLAG_SUBMIT = 0x00000004;
constexpr ULONG MSGFLAG_UNSENT = 0x00000008;
// This bit and MSGFLAG_ASSOCIATED are derived in message rows: AddMessageRowProps clears the
// stored copy and sets them afresh.
constexpr ULONG MSGFLAG_HASATTACH = 0x00000010;
constexpr ULONG MSGFLAG_FROMME = 0x00000020;
constexpr ULONG MSGFLAG_ASSOCIATED = 0x00000040;
constexpr ULONG MSGFLAG_RESEND = 0x00000080;
constexpr ULONG MSGFLAG_RN_PENDING = 0x00000100;
constexpr ULONG MSGFLAG_NRN_PENDING = 0x00000200;
constexpr ULONG SUPPRESS_RECEIPT = 0x00000001;
constexpr ULONG CLEAR_READ_FLAG = 0x00000004;
constexpr ULONG GENERATE_RECEIPT_ONLY = 0x00000010;
constexpr ULONG CLEAR_RN_PENDING = 0x00000020;
constexpr ULONG CLEAR_NRN_PENDING = 0x00000040;
constexpr ULONG MAPI_ORIG = 0;
// Recipient types are numbers in the low bits of the property.
constexpr ULONG MAPI_TO = 1;
constexpr ULONG MAPI_CC = 2;
constexpr ULONG MAPI_BCC = 3;
// A flag laid over a recipient type: 0x10000001 is a To recipient with this bit set. Mask off both
// this and MAPI_SUBMITTED before comparing the type.
constexpr ULONG MAPI_P1 = 0x10000000;
constexpr ULONG MAPI_SUBMITTED = 0x80000000;
constexpr ULONG MODRECIP_ADD = 0x00000002;
constexpr ULONG MODRECIP_MODIFY = 0x00000004;
constexpr ULONG MODRECIP_REMOVE = 0x00000008;
constexpr ULONG NO_ATTACHMENT = 0;
// Attachment methods tell where the content is, so they must be read before choosing how to open
// it.
constexpr ULONG ATTACH_BY_VALUE = 1;
constexpr ULONG ATTACH_BY_REFERENCE = 2;
constexpr ULONG ATTACH_BY_REF_RESOLVE = 3;
constexpr ULONG ATTACH_BY_REF_ONLY = 4;
constexpr ULONG ATTACH_EMBEDDED_MSG = 5;
constexpr ULONG ATTACH_OLE = 6;
constexpr LONG IMPORTANCE_LOW = 0;
constexpr LONG IMPORTANCE_NORMAL = 1;
constexpr LONG IMPORTANCE_HIGH = 2;
constexpr LONG PRIO_URGENT = 1;
constexpr LONG PRIO_NORMAL = 0;
// Signed, which is why this group is LONG. Priority runs from -1 to 1 around zero, while
// importance runs from 0 to 2, so one cannot be copied into the other unchanged.
constexpr LONG PRIO_NONURGENT = -1;
constexpr LONG SENSITIVITY_NONE = 0;
constexpr LONG SENSITIVITY_PERSONAL = 1;
constexpr LONG SENSITIVITY_PRIVATE = 2;
constexpr LONG SENSITIVITY_COMPANY_CONFIDENTIAL = 3;
constexpr LONG EXCHIVERB_REPLYTOSENDER = 102;
constexpr LONG EXCHIVERB_REPLYTOALL = 103;
constexpr LONG EXCHIVERB_FORWARD = 104;
constexpr LONG FLAG_STATUS_NONE = 0;
constexpr LONG FLAG_STATUS_COMPLETE = 1;
constexpr LONG FLAG_STATUS_MARKED = 2;

// Forms.
constexpr ULONG MAPI_POST_MESSAGE = 0x00000001;
constexpr ULONG MAPI_NEW_MESSAGE = 0x00000002;
constexpr ULONG DIALOG_MODAL = 0x00000001;
constexpr ULONG DIALOG_SDI = 0x00000002;

// Status objects and resources.
constexpr ULONG MAPI_STORE_PROVIDER = 33;
// Resource types are consecutive numbers that say which kind of component a status row describes.
constexpr ULONG MAPI_AB = 34;
constexpr ULONG MAPI_AB_PROVIDER = 35;
constexpr ULONG MAPI_TRANSPORT_PROVIDER = 36;
constexpr ULONG MAPI_SPOOLER = 37;
constexpr ULONG MAPI_PROFILE_PROVIDER = 38;
constexpr ULONG MAPI_SUBSYSTEM = 39;
constexpr ULONG MAPI_HOOK_PROVIDER = 40;
constexpr ULONG STATUS_AVAILABLE = 0x00000001;
constexpr ULONG STATUS_OFFLINE = 0x00000002;
constexpr ULONG STATUS_FAILURE = 0x00000004;
// Inbound bits start at 0x00010000 and outbound bits at 0x00100000, apart from the general state
// in the low bits, so they can all be set at once.
constexpr ULONG STATUS_INBOUND_ENABLED = 0x00010000;
constexpr ULONG STATUS_INBOUND_ACTIVE = 0x00020000;
constexpr ULONG STATUS_INBOUND_FLUSH = 0x00040000;
constexpr ULONG STATUS_OUTBOUND_ENABLED = 0x00100000;
constexpr ULONG STATUS_OUTBOUND_ACTIVE = 0x00200000;
constexpr ULONG STATUS_OUTBOUND_FLUSH = 0x00400000;
constexpr ULONG STATUS_REMOTE_ACCESS = 0x00800000;
// Resource flags (PR_RESOURCE_FLAGS).
constexpr ULONG STATUS_DEFAULT_OUTBOUND = 0x00000001;
// A different property from the status code above, though both use the STATUS_ prefix and share
// values such as 0x1 and 0x4.
constexpr ULONG STATUS_DEFAULT_STORE = 0x00001000;
constexpr ULONG STATUS_PRIMARY_IDENTITY = 0x00000004;
constexpr ULONG FLUSH_UPLOAD = 0x00000002;
constexpr ULONG FLUSH_DOWNLOAD = 0x00000004;
constexpr ULONG FLUSH_FORCE = 0x00000008;
constexpr ULONG FLUSH_NO_UI = 0x00000010;
constexpr ULONG FLUSH_ASYNC_OK = 0x00000020;

// Store support mask (PR_STORE_SUPPORT_MASK).
constexpr ULONG STORE_ENTRYID_UNIQUE = 0x00000001;
// Part of a mask in which the other bits mostly grant something; this one takes away. The mask
// built in AddIdentityProps leaves it out and sets STORE_MODIFY_OK.
constexpr ULONG STORE_READONLY = 0x00000002;
constexpr ULONG STORE_SEARCH_OK = 0x00000004;
constexpr ULONG STORE_MODIFY_OK = 0x00000008;
constexpr ULONG STORE_CREATE_OK = 0x00000010;
constexpr ULONG STORE_ATTACH_OK = 0x00000020;
constexpr ULONG STORE_OLE_OK = 0x00000040;
constexpr ULONG STORE_SUBMIT_OK = 0x00000080;
constexpr ULONG STORE_NOTIFY_OK = 0x00000100;
constexpr ULONG STORE_MV_PROPS_OK = 0x00000200;
constexpr ULONG STORE_CATEGORIZE_OK = 0x00000400;
constexpr ULONG STORE_RTF_OK = 0x00000800;
constexpr ULONG STORE_RESTRICTION_OK = 0x00001000;
constexpr ULONG STORE_SORT_OK = 0x00002000;
constexpr ULONG STORE_HTML_OK = 0x00010000;
constexpr ULONG STORE_UNICODE_OK = 0x00040000;

// Compressed RTF wrapping.
constexpr ULONG STORE_UNCOMPRESSED_RTF = 0x00008000;

// ---- GUIDs ----
// MAPI's interface and property-set ids share the OLE form {XXXXXXXX-0000-0000-C000-000000000046}.
constexpr GUID MakeOleGuid(uint32_t data1) { return GUID{data1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }
// Marked inline so that the program has one object for each id rather than one in each source file
// that includes it. Only the first field differs between these ids, so a mistyped number silently
// names another interface.
inline constexpr IID IID_IUnknown = MakeOleGuid(0x00000000);
inline constexpr IID IID_IStream = MakeOleGuid(0x0000000C);
inline constexpr IID IID_IMAPISession = MakeOleGuid(0x00020300);
inline constexpr IID IID_IMAPITable = MakeOleGuid(0x00020301);
inline constexpr IID IID_IMAPIAdviseSink = MakeOleGuid(0x00020302);
inline constexpr IID IID_IMAPIProp = MakeOleGuid(0x00020303);
inline constexpr IID IID_IProfSect = MakeOleGuid(0x00020304);
inline constexpr IID IID_IMAPIStatus = MakeOleGuid(0x00020305);
inline constexpr IID IID_IMsgStore = MakeOleGuid(0x00020306);
inline constexpr IID IID_IMessage = MakeOleGuid(0x00020307);
inline constexpr IID IID_IAttachment = MakeOleGuid(0x00020308);
inline constexpr IID IID_IAddrBook = MakeOleGuid(0x00020309);
inline constexpr IID IID_IMailUser = MakeOleGuid(0x0002030A);
inline constexpr IID IID_IMAPIContainer = MakeOleGuid(0x0002030B);
inline constexpr IID IID_IMAPIFolder = MakeOleGuid(0x0002030C);
inline constexpr IID IID_IABContainer = MakeOleGuid(0x0002030D);
inline constexpr IID IID_IDistList = MakeOleGuid(0x0002030E);
inline constexpr IID IID_IProfAdmin = MakeOleGuid(0x0002031C);
inline constexpr IID IID_IMAPIProgress = MakeOleGuid(0x0002031F);
inline constexpr GUID PS_MAPI = MakeOleGuid(0x00020328);
inline constexpr GUID PS_PUBLIC_STRINGS = MakeOleGuid(0x00020329);
inline constexpr GUID PSETID_Appointment = MakeOleGuid(0x00062002);
inline constexpr GUID PSETID_Task = MakeOleGuid(0x00062003);
inline constexpr GUID PSETID_Address = MakeOleGuid(0x00062004);
inline constexpr GUID PSETID_Common = MakeOleGuid(0x00062008);
inline constexpr GUID PSETID_Log = MakeOleGuid(0x0006200A);

}  // namespace Mapi
