#pragma once
// Shared by the catalog table tests: a record built byte by byte, access to a table class's
// layout hooks, and a fresh catalog directory with all twelve files on the real engine.

#include "BtrDatabase.h"
#include "BtrSession.h"
#include "BtrTableClasses.h"
#include "DbVRec.h"
#include "TestSupport.h"

#include "RtlText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace CatalogTest {

// Bytes written at given offsets into a zero-filled buffer, little-endian.
class TBytes {
public:
    explicit TBytes(size_t size) : FData(size, '\0') {}
    TBytes& U8(size_t at, uint8_t v) { return Put(at, v, 1); }
    TBytes& U16(size_t at, uint16_t v) { return Put(at, v, 2); }
    TBytes& U32(size_t at, uint32_t v) { return Put(at, v, 4); }
    TBytes& F64(size_t at, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return Put(at, bits, 8);
    }
    TBytes& Raw(size_t at, std::string_view bytes) {
        FData.replace(at, bytes.size(), bytes);
        return *this;
    }
    TBytes& Fill(size_t at, size_t count, uint8_t v) {
        FData.replace(at, count, std::string(count, char(v)));
        return *this;
    }
    const std::string& Str() const { return FData; }

private:
    TBytes& Put(size_t at, uint64_t v, size_t width) {
        for (size_t i = 0; i < width; ++i) FData[at + i] = char(v >> (8 * i));
        return *this;
    }
    std::string FData;
};

inline std::string Wide(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

// A variable part: slot count, bitmap, then each present slot with its 16-bit length.
inline std::string VarPart(size_t slotCount, const std::vector<std::pair<size_t, std::string>>& present) {
    std::string out(1 + (slotCount + 7) / 8, '\0');
    out[0] = char(slotCount);
    for (const auto& [slot, bytes] : present) {
        out[1 + slot / 8] = char(uint8_t(out[1 + slot / 8]) | (1u << (slot % 8)));
        out += char(bytes.size() & 0xFF);
        out += char(bytes.size() >> 8);
        out += bytes;
    }
    return out;
}

inline std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 16 == 0) out += '\n';
        out += digits[uint8_t(bytes[i]) >> 4];
        out += digits[uint8_t(bytes[i]) & 15];
        out += ' ';
    }
    return out;
}

// The layout hooks of a table class, opened up for byte tests.
template <class T>
class TProbe : public T {
public:
    using T::LoadFixed;
    using T::LoadSlots;
    using T::PackVariable;
    using T::StoreFixed;
    using T::VariableSlotCount;

    // The record as an insert stores it: fixed part with the variable length at its end, then the
    // variable part.
    std::string Stored(const TDbData& data) const {
        std::string fixed(this->FixedLength(), '\0');
        StoreFixed(data, reinterpret_cast<uint8_t*>(fixed.data()));
        std::string variable = PackVariable(data);
        if (VariableSlotCount() > 0) {
            uint32_t n = uint32_t(variable.size());
            for (size_t i = 0; i < 4; ++i) fixed[fixed.size() - 4 + i] = char(n >> (8 * i));
        }
        return fixed + variable;
    }
    void Load(std::string_view stored, TDbData& data) const {
        LoadFixed(reinterpret_cast<const uint8_t*>(stored.data()), data);
        std::vector<std::string_view> parts;
        if (VariableSlotCount() == 0) return;
        ASSERT_TRUE(TDbVRec::Unpack(stored.substr(this->FixedLength()), VariableSlotCount(), parts));
        LoadSlots(parts, data);
    }
};

// A catalog directory with the twelve files created, and one session on it.
class TCatalogFixture : public testing::Test {
protected:
    void SetUp() override {
        RegisterBtrTableClasses();
        Dir = TestSupport::MakeTempDir("catalog");
        Database = std::make_unique<TBtrDatabase>(Dir, TestSupport::BinDir() + "libwbtrv32.so");
        Session = std::make_unique<TBtrSession>(Database.get(), 1, 0, "TestSession");
        for (int index = 0; index < DbTableCount; ++index) ASSERT_TRUE(CreateBtrTableFile(Session.get(), index, false));
    }
    void TearDown() override {
        Session.reset();
        Database.reset();
    }

    template <class T>
    T& Table(int index) {
        return *static_cast<T*>(Session->GetTable(index));
    }

    std::string Dir;
    std::unique_ptr<TBtrDatabase> Database;
    std::unique_ptr<TBtrSession> Session;
};

}  // namespace CatalogTest
