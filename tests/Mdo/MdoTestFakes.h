/*
 * Builds driver objects entirely in memory, so tests need no real message or store. Header text
 * goes into a rewound stream that ends in a zero byte, while body text goes into a memory stream
 * owned by the body it belongs to. The fake message hands out whatever checksums the test sets in
 * its fields and gathers bodies in a list made on first use.
 */
#pragma once
// Small in-memory stand-ins for the abstract parts of the driver model, and a message buffer
// filled with header text.

#include "MdoDriver.h"
#include "MdoFixtureDriver.h"
#include "MimeGlobal.h"
#include "MimeStream.h"

#include <memory>
#include <string>
#include <vector>

namespace MdoTest {

// The text followed by the end mark, rewound.
inline std::unique_ptr<TMimeStream> Buffer(const std::string& text) {
    auto stream = std::make_unique<TMimeStream>();
    stream->Write(text);
    const char end = 0;
    stream->Write(&end, 1);
    stream->Seek(0, TSeekOrigin::soBeginning);
    return stream;
}

inline std::unique_ptr<TMimeAddressCollection> Addresses(
    std::initializer_list<std::pair<std::string, std::string>> nameAndAddress, const std::string& type = "SMTP") {
    auto list = std::make_unique<TMimeAddressCollection>();
    for (const auto& [name, address] : nameAndAddress) {
        auto item = std::make_unique<TMimeAddress>();
        item->DisplayName = name;
        item->Address = address;
        item->AddressType = type;
        list->Add(std::move(item));
    }
    return list;
}

class TFakeBody : public TMdoBody {
public:
    // The content may be null, and GetMemoryStream then returns null. The pointer it returns stays
    // owned by the body, so callers must not delete it or keep it longer than the body.
    TFakeBody(const std::string& subtype, std::unique_ptr<TMemoryStream> content) : FContent(std::move(content)) {
        MediaType = "text";
        MediaSubtype = subtype;
    }
    Mapi::IStream* GetStream() override { return nullptr; }
    TMemoryStream* GetMemoryStream() override { return FContent.get(); }

private:
    std::unique_ptr<TMemoryStream> FContent;
};

template <typename Base, typename Item>
using TFakeList = MdoFixture::TFixtureList<Base, Item>;

using TFakeBodies = TFakeList<TMdoBodyCollection, TMdoBody>;

// Unlike Buffer, this adds no zero byte and does not rewind, so the position stays behind the
// text.
inline std::unique_ptr<TMemoryStream> Stream(const std::string& text) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->Write(text);
    return stream;
}

class TFakeMessage : public TMdoMessage {
public:
    uint32_t Body = 0;
    uint32_t Attach = 0;
    bool FailCrc = false;
    uint32_t BodyInfoCrc() override {
        if (FailCrc) throw EMdoException("no body value");
        return Body;
    }
    uint32_t AttachInfoCrc() override { return Attach; }

    // A body of the subtype; a null text gives a body without memory copy.
    void AddBody(const std::string& subtype, const char* text) {
        if (!Bodies) Bodies = std::make_unique<TFakeBodies>();
        // The cast holds only while Bodies was made here; a test that assigns another collection
        // type must not call AddBody afterwards.
        static_cast<TFakeBodies&>(*Bodies).Add(std::make_unique<TFakeBody>(subtype, text ? Stream(text) : nullptr));
    }
};

}  // namespace MdoTest
