#pragma once
// The transactions of the connection itself: connect, disconnect, catalog information and the
// word-index notification.

#include "Txn.h"

#include "RtlText.h"

#include <atomic>
#include <functional>

class TTxnSystemConnect : public TTxn {
public:
    std::string Name;
    int32_t UserValue = 0;
    int16_t IdValue = 1;
    uint8_t EventsEnabled = 0;
    // The router hands it to the server's OpenSession instead.
    void Execute(TSrvSession&, const Rtl::TGUID&) override {}
};

class TTxnSystemDisconnect : public TTxn {
public:
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

class TTxnSystemCatalogInfo : public TTxn {
public:
    std::string Path;
    uint8_t State = 0;
    Rtl::TStringList Files;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// The word index engine reports its activity through this callback: 1 while it works, 0 when its
// queue work ends. Setting StopRequested stops the engine at its next check.
using TSeIndexNotify = std::function<void(int activity, std::atomic<bool>& StopRequested)>;

class TTxnSystemWordIndexNotify : public TTxn {
public:
    TSeIndexNotify Callback;
    void Execute(TSrvSession& session, const Rtl::TGUID& catalog) override;
};

// The state of a catalog directory outside any connection; the GUID of a configured or complete one.
void ReadCatalogState(const std::string& directory, uint8_t& state, Rtl::TGUID& catalog, Rtl::TStringList* files);
