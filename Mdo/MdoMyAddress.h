#pragma once
// The user's own addresses in one message: for a received message the "for" addresses of its
// Received fields (or its first From address when a Received field follows it but none comes
// first), for a sent message its single sender. Each line is an address type, a blank and the lower-cased address.

#include "ExpHeader.h"
#include "MdoDriver.h"
#include "MemoryStream.h"

#include <memory>

class TMdoMyAddress {
public:
    // The container belongs to the caller and must outlive the extractor.
    explicit TMdoMyAddress(TExpContainer& container);

    // From length bytes of transport headers at the stream's position. The list is the
    // extractor's, valid until the next call.
    const Rtl::TStringList& FromHeaders(TMemoryStream& stream, int64_t length);
    const Rtl::TStringList& FromSender(TMdoMessage& message);

private:
    void ReadHeaders(TMemoryStream& stream, int64_t length);

    Rtl::TStringList FLines;
    std::unique_ptr<TExpMyAddresses> FReader;
};
