#pragma once
// The fixed part of a catalog record as a table of fields (offset, width, stored type, member of the
// record object), and the one codec that stores and loads every such table. Integers are
// little-endian; bytes no field covers stay zero.

#include "AppFolderTypes.h"
#include "JubTimestamp.h"
#include "RtlGuid.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <tuple>
#include <type_traits>
#include <variant>

enum class TDbFieldType : uint8_t {
    Byte,       // uint8_t, or a code enum on uint8_t
    Flag,       // bool: one bit of a byte that other flags may share
    Int16,      // int16_t
    UInt16,     // uint16_t
    Int32,      // int32_t
    UInt32,     // uint32_t
    DateTime,   // double: an 8-byte IEEE day count
    Bytes,      // std::array<uint8_t, Width>
    Guid,       // Rtl::TGUID in its 16-byte stored form
    Timestamp,  // TJubTimestamp in its 10-byte stored form
};

template <class D>
using TDbMember =
    std::variant<uint8_t D::*, bool D::*, int16_t D::*, uint16_t D::*, int32_t D::*, uint32_t D::*, double D::*,
                 std::array<uint8_t, 6> D::*, std::array<uint8_t, 16> D::*, std::array<uint8_t, 48> D::*,
                 Rtl::TGUID D::*, TJubTimestamp D::*, TAppFolderType D::*, TAppNameClass D::*, TAppNameState D::*>;

template <class D>
struct TDbField {
    uint16_t Offset;
    uint16_t Width;
    TDbFieldType Type;
    TDbMember<D> Member;
    uint8_t Bit = 0;  // Flag: the bit within its byte
};

namespace DbLayoutDetail {

inline uint64_t GetLE(const uint8_t* p, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

inline void PutLE(uint8_t* p, unsigned width, uint64_t v) {
    for (unsigned i = 0; i < width; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A stored timestamp that no conversion can take reads as no date rather than failing the read.
void LoadTimestamp(const uint8_t* p, TJubTimestamp& value);

template <class T>
constexpr bool FitsType(TDbFieldType type, uint16_t width) {
    using F = TDbFieldType;
    if constexpr (std::is_same_v<T, uint8_t>) return type == F::Byte && width == 1;
    else if constexpr (std::is_enum_v<T>)
        return std::is_same_v<std::underlying_type_t<T>, uint8_t> && type == F::Byte && width == 1;
    else if constexpr (std::is_same_v<T, bool>) return type == F::Flag && width == 1;
    else if constexpr (std::is_same_v<T, int16_t>) return type == F::Int16 && width == 2;
    else if constexpr (std::is_same_v<T, uint16_t>) return type == F::UInt16 && width == 2;
    else if constexpr (std::is_same_v<T, int32_t>) return type == F::Int32 && width == 4;
    else if constexpr (std::is_same_v<T, uint32_t>) return type == F::UInt32 && width == 4;
    else if constexpr (std::is_same_v<T, double>) return type == F::DateTime && width == 8;
    else if constexpr (std::is_same_v<T, Rtl::TGUID>) return type == F::Guid && width == 16;
    else if constexpr (std::is_same_v<T, TJubTimestamp>)
        return type == F::Timestamp && width == kJubTimestampRecordSize;
    else return type == F::Bytes && width == std::tuple_size_v<T>;
}

template <class D, class T>
constexpr T MemberType(T D::*);

}  // namespace DbLayoutDetail

// Compile-time check of a table: each member has the stored type and width of its row, every field
// lies below `limit` (the fixed length, less the variable length at its end), and fields do not
// overlap except flags sharing one byte.
template <class D, size_t N>
consteval bool DbCheckLayout(const std::array<TDbField<D>, N>& fields, uint16_t limit) {
    for (size_t i = 0; i < N; ++i) {
        const TDbField<D>& f = fields[i];
        bool fits = std::visit(
            [&](auto member) {
                using T = decltype(DbLayoutDetail::MemberType(member));
                return DbLayoutDetail::FitsType<T>(f.Type, f.Width);
            },
            f.Member);
        if (!fits || f.Offset + f.Width > limit || (f.Type == TDbFieldType::Flag && f.Bit > 7)) return false;
        for (size_t j = 0; j < i; ++j) {
            const TDbField<D>& g = fields[j];
            bool sharedFlagByte =
                f.Type == TDbFieldType::Flag && g.Type == TDbFieldType::Flag && f.Offset == g.Offset && f.Bit != g.Bit;
            if (!sharedFlagByte && f.Offset < g.Offset + g.Width && g.Offset < f.Offset + f.Width) return false;
        }
    }
    return true;
}

// Writes every field into `fixed`, which the caller has zero-filled.
template <class D>
void DbStoreFields(std::span<const TDbField<D>> fields, const D& data, uint8_t* fixed) {
    using namespace DbLayoutDetail;
    for (const TDbField<D>& f : fields) {
        uint8_t* p = fixed + f.Offset;
        std::visit(
            [&](auto member) {
                const auto& v = data.*member;
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>) {
                    if (v) *p = uint8_t(*p | (1u << f.Bit));
                } else if constexpr (std::is_integral_v<T>) {
                    PutLE(p, sizeof(T), uint64_t(v));
                } else if constexpr (std::is_enum_v<T>) {
                    *p = static_cast<uint8_t>(v);
                } else if constexpr (std::is_same_v<T, double>) {
                    uint64_t bits;
                    std::memcpy(&bits, &v, 8);
                    PutLE(p, 8, bits);
                } else if constexpr (std::is_same_v<T, Rtl::TGUID>) {
                    auto bytes = v.ToBytes();
                    std::memcpy(p, bytes.data(), bytes.size());
                } else if constexpr (std::is_same_v<T, TJubTimestamp>) {
                    v.SaveToRecord(std::span<uint8_t, kJubTimestampRecordSize>(p, kJubTimestampRecordSize));
                } else {
                    std::memcpy(p, v.data(), v.size());
                }
            },
            f.Member);
    }
}

template <class D>
void DbLoadFields(std::span<const TDbField<D>> fields, const uint8_t* fixed, D& data) {
    using namespace DbLayoutDetail;
    for (const TDbField<D>& f : fields) {
        const uint8_t* p = fixed + f.Offset;
        std::visit(
            [&](auto member) {
                auto& v = data.*member;
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>) {
                    v = ((*p >> f.Bit) & 1) != 0;
                } else if constexpr (std::is_integral_v<T>) {
                    v = static_cast<T>(GetLE(p, sizeof(T)));
                } else if constexpr (std::is_enum_v<T>) {
                    // Fixed on uint8_t, the enum holds any stored byte, named or not.
                    v = static_cast<T>(*p);
                } else if constexpr (std::is_same_v<T, double>) {
                    uint64_t bits = GetLE(p, 8);
                    std::memcpy(&v, &bits, 8);
                } else if constexpr (std::is_same_v<T, Rtl::TGUID>) {
                    v = Rtl::TGUID::FromBytes(p);
                } else if constexpr (std::is_same_v<T, TJubTimestamp>) {
                    LoadTimestamp(p, v);
                } else {
                    std::memcpy(v.data(), p, v.size());
                }
            },
            f.Member);
    }
}
