#pragma once
// Whole-header readers: they look at the first letter of a header line and hand the line to the
// parser of the field that begins with it.

#include "ExpContainer.h"

class TExpHeader : public TExpExpression {
public:
    // The container is not owned and must outlive the reader.
    explicit TExpHeader(TExpContainer& container) : FContainer(container) {}

    TExpReceived& Received() { return FContainer.Received(); }
    TExpToDestination& To() { return FContainer.To(); }
    TExpFromAuthentic& From() { return FContainer.From(); }

private:
    TExpContainer& FContainer;
};

// Reads the From, To and Received fields; notes whether a Received field was read.
class TExpMyAddresses : public TExpHeader {
public:
    using TExpHeader::TExpHeader;
    // False, with the position unchanged, for a line of any other field.
    bool Evaluate(TMimeStream& stream) override;

    bool ReceivedSeen = false;
};
