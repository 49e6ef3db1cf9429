#pragma once
// The parsers of the three header fields that the own-address extraction reads: To, From and
// Received. Each owns its result collection; Evaluate at the start of a line is true exactly when
// the line begins with the parser's field name, and the field is then read to its line end.

#include "ExpRfc822.h"

#include <memory>
#include <string>

// A field whose body is a comma list of addresses.
class TExpAddressField : public TExpLists {
public:
    explicit TExpAddressField(const char* fieldName);
    ~TExpAddressField() override;

    bool Evaluate(TMimeStream& stream) override;
    bool InheritedEvaluate(TMimeStream& stream) override;
    // Empties the addresses, then the results and the text.
    void Clear() override;
    // The addresses built from the results.
    TMimeAddressCollection& GetAddresses();

private:
    std::unique_ptr<TExpResultCollection> FResults;
    TMimeAddressCollection FAddresses;
};

class TExpToDestination : public TExpAddressField {
public:
    TExpToDestination() : TExpAddressField(cTo) {}
};

class TExpFromAuthentic : public TExpAddressField {
public:
    TExpFromAuthentic() : TExpAddressField(cFrom) {}
};

// Received: the from, by, via, with, id and for clauses in that order, each only at its place,
// then everything up to the ";" (the date is not read).
class TExpReceived : public TExpAnd {
public:
    TExpReceived();
    ~TExpReceived() override;

    bool Evaluate(TMimeStream& stream) override;
    bool InheritedEvaluate(TMimeStream& stream) override;
    // The last route address read is the for-address.
    void ParseResult() override;
    void Clear() override;

    // The address of the "for" clause; empty without one.
    std::string ForAddress;

private:
    std::unique_ptr<TExpResultCollection> FResults;
};
