#pragma once
// Creates and owns the header-field parsers; made once and reused for every message.

#include "ExpMime.h"

class TExpContainer {
public:
    TExpContainer();
    TExpContainer(const TExpContainer&) = delete;
    TExpContainer& operator=(const TExpContainer&) = delete;

    TExpToDestination& To() { return FTo; }
    TExpFromAuthentic& From() { return FFrom; }
    TExpReceived& Received() { return FReceived; }

private:
    TExpToDestination FTo;
    TExpFromAuthentic FFrom;
    TExpReceived FReceived;
};
