#pragma once
// The RFC 822 productions (and the MIME token) that the header-field parsers are built from. Each
// production builds its nodes in its constructor, owns them and reports into the result
// collection it was given. Deviations from RFC 822: angle brackets are optional in a route address
// and a message id; no blanks or comments are skipped inside an address specification; a quoted
// pair keeps its backslash except before a double quote; and a mailbox takes whatever cannot be
// read as an address as an address text reaching to the end of its field.

#include "ExpOperational.h"

class TExpAtom : public TExpRepetition {
public:
    explicit TExpAtom(TExpResultCollection* results, int32_t max = -1, int32_t min = 1);
};

class TExpDomainRef : public TExpAtom {
public:
    using TExpAtom::TExpAtom;
};

class TExpToken : public TExpRepetition {
public:
    explicit TExpToken(TExpResultCollection* results, int32_t max = -1, int32_t min = 1);
};

class TExpQuotedPair : public TExpAnd {
public:
    explicit TExpQuotedPair(TExpResultCollection* results);
    bool Evaluate(TMimeStream& stream) override;

private:
    TExpChar* FQuoted;
};

// Its text is what stands between the quotes.
class TExpQuotedString : public TExpAnd {
public:
    explicit TExpQuotedString(TExpResultCollection* results);
    bool Evaluate(TMimeStream& stream) override;

private:
    TExpRepetition* FInner;
};

class TExpWord : public TExpOr {
public:
    explicit TExpWord(TExpResultCollection* results);
};

// Adds "name" with its words, trailing blanks and control characters removed.
class TExpPhrase : public TExpRepetition {
public:
    explicit TExpPhrase(TExpResultCollection* results);
    bool Evaluate(TMimeStream& stream) override;
};

class TExpLocalPart : public TExpAnd {
public:
    explicit TExpLocalPart(TExpResultCollection* results);
};

class TExpDomainLiteral : public TExpAnd {
public:
    explicit TExpDomainLiteral(TExpResultCollection* results);
};

class TExpSubDomain : public TExpOr {
public:
    explicit TExpSubDomain(TExpResultCollection* results);
};

class TExpDomain : public TExpAnd {
public:
    explicit TExpDomain(TExpResultCollection* results);
};

// Adds "address" with the address it read.
class TExpAddrSpec : public TExpAnd {
public:
    explicit TExpAddrSpec(TExpResultCollection* results);
    bool Evaluate(TMimeStream& stream) override;
};

class TExpRoute : public TExpAnd {
public:
    explicit TExpRoute(TExpResultCollection* results);
};

// After every evaluation adds "routeaddress" with the trimmed address (empty after a failure).
class TExpRouteAddr : public TExpAnd {
public:
    explicit TExpRouteAddr(TExpResultCollection* results);
    bool Evaluate(TMimeStream& stream) override;

private:
    TExpAddrSpec* FAddrSpec;
};

// An address specification, a phrase with a route address, or else the rest of the field as an
// address text; it fails only when nothing but blanks and comments remain in the field.
class TExpMailbox : public TExpOr {
public:
    explicit TExpMailbox(TExpResultCollection* results);
    bool Evaluate(TMimeStream& stream) override;

private:
    void AddRest();

    TExpTerminatedChar* FRest;
};

class TExpAddress : public TExpOr {
public:
    explicit TExpAddress(TExpResultCollection* results);
};

class TExpMsgId : public TExpAnd {
public:
    explicit TExpMsgId(TExpResultCollection* results);
};
