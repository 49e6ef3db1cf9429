/*
 * Runs one Outlook application over a MAPI session and answers calls on it by member name. The
 * factory registered by InstallOutlookApplication returns the running instance or constructs one,
 * which logs on and opens a default store. Application, namespace, folders, explorers and items
 * share one TOutlookState, which holds the session, the store, the presenter and the Alive flag.
 * The state refers back to the application only weakly, so holding a folder or an item does not
 * keep the application running. Visible effects such as showing an explorer or executing a command
 * go to the presenter.
 */
#include "OutlookApplication.h"

#include <algorithm>
#include <mutex>

#include "MapiDefs.h"
#include "MapiMemory.h"
#include "MapiSession.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "OutlookObjects.h"
#include "RtlText.h"

using namespace Mapi;
using Auto::TInvokeKind;
using Auto::TOleVariant;

namespace Outlook {

namespace {

constexpr int kDefaultFolderInbox = 6;
constexpr int kMailItem = 0;

[[noreturn]] void OperationFailed() { Auto::RaiseOleError("The operation failed."); }

class TCommandBarControl : public TOutlookObject {
public:
    TCommandBarControl(std::shared_ptr<TOutlookState> state, int id) : TOutlookObject(std::move(state)), FId(id) {}
    std::string TypeName() const override { return "CommandBarControl"; }

protected:
    TOleVariant DoInvoke(std::string_view member, TInvokeKind, std::vector<TOleVariant>&) override {
        if (Is(member, "Execute")) {
            FState->Presenter->ExecuteCommand(FId);
            return {};
        }
        if (Is(member, "Id")) return FId;
        Auto::RaiseUnknownName(member);
    }

private:
    int FId;
};

class TCommandBars : public TOutlookObject {
public:
    using TOutlookObject::TOutlookObject;
    std::string TypeName() const override { return "CommandBars"; }

protected:
    TOleVariant DoInvoke(std::string_view member, TInvokeKind, std::vector<TOleVariant>& args) override {
        if (!Is(member, "FindControl")) Auto::RaiseUnknownName(member);
        // FindControl(Type, Id, ...): nothing when this Outlook has no such control.
        const TOleVariant& id = Arg(args, 1);
        if (id.IsOmitted() || !FState->Presenter->ExecutesCommands()) return {};
        const std::vector<int>& ids = FState->CommandIds;
        // The comparison is made in 64 bits against int ids, so an id that passes fits the cast to
        // int below.
        if (std::find(ids.begin(), ids.end(), id.AsInt()) == ids.end()) return {};
        return TOleVariant(std::make_shared<TCommandBarControl>(FState, static_cast<int>(id.AsInt())));
    }
};

class TNamespace : public TOutlookObject {
public:
    using TOutlookObject::TOutlookObject;
    std::string TypeName() const override { return "NameSpace"; }

protected:
    TOleVariant DoInvoke(std::string_view member, TInvokeKind, std::vector<TOleVariant>& args) override {
        if (Is(member, "GetItemFromId")) {
            // An omitted store id leaves storeId empty, which OpenMessage takes to mean the
            // default store.
            std::string entryId, storeId;
            if (!HexToBytes(Arg(args, 0).AsString(), entryId) ||
                (!Arg(args, 1).IsOmitted() && !HexToBytes(Arg(args, 1).AsString(), storeId)))
                Auto::RaiseOleError("Could not open the item. Try again.");
            Mapi::IMessage* message = FState->OpenMessage(entryId, storeId);
            if (!message) Auto::RaiseOleError("The operation failed. An object could not be found.");
            // The message reference passes to the new item, so it is not released here.
            return MakeStoreItem(FState, message);
        }
        if (Is(member, "GetDefaultFolder")) {
            if (Arg(args, 0).AsInt() != kDefaultFolderInbox) OperationFailed();
            return TOleVariant(std::make_shared<TOutlookFolder>(FState, "Inbox"));
        }
        // Once the application is gone, lock gives null and the caller receives an empty variant.
        if (Is(member, "Application") || Is(member, "Parent")) return TOleVariant(FState->Application.lock());
        Auto::RaiseUnknownName(member);
    }
};

std::mutex gRunningLock;
// Weak, so the application ends when its last client lets go. Read and written under gRunningLock.
std::weak_ptr<TOutlookApplication> gRunning;

}  // namespace

// Turns pairs of hex digits of either case into bytes: "4f" gives 4 * 16 + 15 = 79. Empty text
// succeeds with no bytes. An odd length fails before bytes is touched, while a bad digit fails
// with the bytes converted so far left in it, so callers must not use the output after false.
bool HexToBytes(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// Asks the store which folder receives "IPM.Note" messages and opens it. Gives null for another
// folder number, when no store was opened, or when MAPI fails; otherwise the caller owns the
// returned reference.
Mapi::IMAPIFolder* TOutlookState::OpenDefaultFolder(int number) {
    if (number != kDefaultFolderInbox || !Store) return nullptr;
    Mapi::ULONG size = 0;
    Mapi::LPENTRYID id = nullptr;
    if (FAILED(Store->GetReceiveFolder(const_cast<char*>("IPM.Note"), 0, &size, &id, nullptr))) return nullptr;
    Mapi::ULONG type = 0;
    Mapi::LPUNKNOWN unknown = nullptr;
    HRESULT hr = Store->OpenEntry(size, id, nullptr, Mapi::MAPI_BEST_ACCESS, &type, &unknown);
    // MAPI allocated the entry id, and OpenEntry still needs it, so it is freed only now and on
    // both outcomes.
    Mapi::MAPIFreeBuffer(id);
    return SUCCEEDED(hr) ? static_cast<Mapi::IMAPIFolder*>(unknown) : nullptr;
}

Mapi::IMessage* TOutlookState::OpenMessage(const std::string& entryId, const std::string& storeId) {
    // Holds a store opened just for this call, so it is let go on every return. The plain pointer
    // below borrows either this store or the default one.
    TMapiRef<Mapi::IMsgStore> other;
    Mapi::IMsgStore* store = Store.Get();
    if (!storeId.empty()) {
        Mapi::LPMDB opened = nullptr;
        if (FAILED(Session->OpenMsgStore(0, static_cast<Mapi::ULONG>(storeId.size()),
                                         reinterpret_cast<Mapi::LPENTRYID>(const_cast<char*>(storeId.data())), nullptr,
                                         Mapi::MAPI_BEST_ACCESS, &opened)))
            return nullptr;
        other.Reset(opened);
        store = opened;
    }
    if (!store) return nullptr;
    Mapi::ULONG type = 0;
    Mapi::LPUNKNOWN unknown = nullptr;
    // Opened for modification because the item's Save later changes the read flag and properties
    // through this same message.
    if (FAILED(store->OpenEntry(static_cast<Mapi::ULONG>(entryId.size()),
                                reinterpret_cast<Mapi::LPENTRYID>(const_cast<char*>(entryId.data())), nullptr,
                                Mapi::MAPI_MODIFY, &type, &unknown)))
        return nullptr;
    // An entry id can also name a folder or another object. That object is released here, since
    // the caller only sees null and reports that nothing was found.
    if (type != Mapi::MAPI_MESSAGE) {
        unknown->Release();
        return nullptr;
    }
    return static_cast<Mapi::IMessage*>(unknown);
}

TOleVariant TOutlookFolder::DoInvoke(std::string_view member, TInvokeKind, std::vector<TOleVariant>&) {
    // Each call makes a new explorer, which becomes the active one only when it is displayed or
    // activated.
    if (Is(member, "GetExplorer")) return TOleVariant(std::make_shared<TOutlookExplorer>(FState, FName));
    if (Is(member, "Name")) return FName;
    Auto::RaiseUnknownName(member);
}

TOleVariant TOutlookExplorer::DoInvoke(std::string_view member, TInvokeKind, std::vector<TOleVariant>&) {
    if (Is(member, "Parent") || Is(member, "Application")) return TOleVariant(FState->Application.lock());
    if (Is(member, "Display") || Is(member, "Activate")) {
        // The state keeps only a weak reference, so ActiveExplorer goes back to empty when the
        // client drops the explorer.
        FState->ActiveExplorer = std::static_pointer_cast<TOutlookExplorer>(shared_from_this());
        FState->Presenter->ShowExplorer(FFolderName);
        return {};
    }
    if (Is(member, "Close")) {
        FClosed = true;
        // Closing an explorer that is not the active one must leave the active one in place.
        if (FState->ActiveExplorer.lock().get() == this) FState->ActiveExplorer.reset();
        FState->Presenter->CloseExplorer(FFolderName);
        return {};
    }
    if (Is(member, "CommandBars")) return TOleVariant(std::make_shared<TCommandBars>(FState));
    if (Is(member, "CurrentFolder")) return TOleVariant(std::make_shared<TOutlookFolder>(FState, FFolderName));
    Auto::RaiseUnknownName(member);
}

TOutlookApplication::TOutlookApplication(const TOutlookSettings& settings) : FState(std::make_shared<TOutlookState>()) {
    FState->Presenter = settings.Presenter ? settings.Presenter : std::make_shared<TSystemPresenter>();
    FState->CommandIds = settings.CommandIds;
    // Has to come before the other MAPI calls, and needs one matching MAPIUninitialize: in the
    // destructor, or below when logon fails.
    if (FAILED(Mapi::MAPIInitialize(nullptr))) Auto::RaiseOleError("Outlook cannot start: MAPI is not available.");
    Mapi::LPMAPISESSION session = nullptr;
    // A copy, because MAPILogonEx takes a mutable string. An empty profile becomes a null name
    // with the flag that selects the default profile.
    std::string profile = settings.Profile;
    HRESULT hr = Mapi::MAPILogonEx(0, profile.empty() ? nullptr : profile.data(), nullptr,
                                   profile.empty() ? Mapi::MAPI_USE_DEFAULT : 0, &session);
    if (FAILED(hr)) {
        // The destructor does not run when a constructor throws, so initialisation is undone by
        // hand.
        Mapi::MAPIUninitialize();
        Auto::RaiseOleError("Outlook cannot start: the profile cannot be opened.");
    }
    FState->Session.Reset(session);
    // The default store, as the first row of the stores table that says so.
    Mapi::LPMAPITABLE table = nullptr;
    // A failure from here on is not an error: the application starts without a default store, and
    // OpenDefaultFolder then returns null.
    if (SUCCEEDED(session->GetMsgStoresTable(0, &table))) {
        // The order of the columns fixes the indexes below: values[0] is the entry id and
        // values[1] the default flag.
        SizedSPropTagArray(2, columns) = {2, {Mapi::PR_ENTRYID, Mapi::PR_DEFAULT_STORE}};
        Mapi::LPSRowSet rows = nullptr;
        if (SUCCEEDED(Mapi::HrQueryAllRows(table, reinterpret_cast<Mapi::LPSPropTagArray>(&columns), nullptr, nullptr,
                                           0, &rows))) {
            for (Mapi::ULONG i = 0; i < rows->cRows && !FState->Store; ++i) {
                const Mapi::SPropValue* values = rows->aRow[i].lpProps;
                // MAPI marks a missing column with an error type in its tag, so the tag is checked
                // before the flag is read.
                bool isDefault = values[1].ulPropTag == Mapi::PR_DEFAULT_STORE && values[1].Value.b;
                // A single store is taken even without the flag. With three rows and only the
                // second flagged, the first is skipped, the second opened, and the loop ends
                // before the third.
                if (!isDefault && rows->cRows > 1) continue;
                Mapi::LPMDB store = nullptr;
                if (SUCCEEDED(session->OpenMsgStore(0, values[0].Value.bin.cb,
                                                    reinterpret_cast<Mapi::LPENTRYID>(values[0].Value.bin.lpb), nullptr,
                                                    Mapi::MAPI_BEST_ACCESS, &store)))
                    FState->Store.Reset(store);
            }
            // The entry ids passed to OpenMsgStore point into these rows, so they are freed only
            // after the loop.
            Mapi::FreeProws(rows);
        }
        table->Release();
    }
}

// Other objects may still hold the state after this, so the store and session are released
// explicitly rather than left to the state's own destruction. MAPIUninitialize has to come last,
// after the final MAPI reference held here is gone.
TOutlookApplication::~TOutlookApplication() {
    FState->Alive = false;
    FState->Store.Reset();
    if (FState->Session) FState->Session->Logoff(0, 0, 0);
    FState->Session.Reset();
    Mapi::MAPIUninitialize();
}

// Only marks the state as dead. The session stays logged on until the destructor, and the next
// creation starts a new application because Answers is now false.
void TOutlookApplication::CloseByUser() { FState->Alive = false; }

bool TOutlookApplication::IsAlive() const { return FState->Alive; }

TOleVariant TOutlookApplication::DoInvoke(std::string_view member, TInvokeKind, std::vector<TOleVariant>& args) {
    // weak_from_this is still empty inside the constructor, so the link is set on the first call,
    // before any folder, explorer or item is handed out.
    if (FState->Application.expired()) FState->Application = weak_from_this();
    if (Is(member, "ActiveExplorer"))
        return TOleVariant(std::static_pointer_cast<Auto::TAutoObject>(FState->ActiveExplorer.lock()));
    if (Is(member, "GetNameSpace") || Is(member, "Session")) {
        // Session needs no argument, so the name is read only for GetNameSpace; reading an omitted
        // one would raise a type mismatch.
        if (Is(member, "GetNameSpace") && !Rtl::SameText(Arg(args, 0).AsString(), "MAPI")) OperationFailed();
        return TOleVariant(std::make_shared<TNamespace>(FState));
    }
    if (Is(member, "CreateItem")) {
        if (Arg(args, 0).AsInt() != kMailItem) OperationFailed();
        TItemView view;
        view.MessageClass = "IPM.Note";
        view.IsNew = true;
        // The new item has no MAPI message behind it and lives only in its view.
        return MakeNewItem(FState, std::move(view));
    }
    if (Is(member, "Name")) return "Outlook";
    Auto::RaiseUnknownName(member);
}

void InstallOutlookApplication(TOutlookSettings settings) {
    Auto::RegisterOleClass("Outlook.Application", [settings]() {
        // Held during construction too, so two simultaneous creators cannot each start an
        // application.
        std::lock_guard guard(gRunningLock);
        std::shared_ptr<TOutlookApplication> running = gRunning.lock();
        // An application the user closed may still be referenced by clients. It is replaced here,
        // and they keep the old one.
        if (!running || !running->Answers()) {
            running = std::make_shared<TOutlookApplication>(settings);
            gRunning = running;
        }
        return TOleVariant(std::static_pointer_cast<Auto::TAutoObject>(running));
    });
}

// Never starts an application, and unlike the factory it can return one that was closed but is
// still referenced.
std::shared_ptr<TOutlookApplication> RunningOutlookApplication() {
    std::lock_guard guard(gRunningLock);
    return gRunning.lock();
}

}  // namespace Outlook
