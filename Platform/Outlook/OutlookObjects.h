#pragma once
// The inside of the stand-in object model: the state an application's objects share and the
// objects that items and explorers hand out.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "MapiInterfaces.h"
#include "OleAuto.h"
#include "OutlookPresenter.h"

namespace Outlook {

// Owns one reference of a MAPI object.
template <class T>
class TMapiRef {
public:
    TMapiRef() = default;
    explicit TMapiRef(T* object) : FObject(object) {}
    ~TMapiRef() { Reset(); }
    TMapiRef(const TMapiRef&) = delete;
    TMapiRef& operator=(const TMapiRef&) = delete;
    T* Get() const { return FObject; }
    T* operator->() const { return FObject; }
    explicit operator bool() const { return FObject != nullptr; }
    void Reset(T* object = nullptr) {
        if (FObject) FObject->Release();
        FObject = object;
    }

private:
    T* FObject = nullptr;
};

class TOutlookExplorer;

// Shared by every object of one application.
struct TOutlookState {
    std::atomic<bool> Alive{true};
    std::shared_ptr<TOutlookPresenter> Presenter;
    std::vector<int> CommandIds;
    TMapiRef<Mapi::IMAPISession> Session;
    TMapiRef<Mapi::IMsgStore> Store;  // the default store
    std::weak_ptr<Auto::TAutoObject> Application;
    std::weak_ptr<TOutlookExplorer> ActiveExplorer;

    // The folder of a default-folder number (6: the Inbox); null when the store has none.
    Mapi::IMAPIFolder* OpenDefaultFolder(int number);
    // A message by its entry id in a store of the session (the default store when storeId is empty),
    // opened for changes; null when it is not found.
    Mapi::IMessage* OpenMessage(const std::string& entryId, const std::string& storeId);
};

// An object of one application: answers only while the application lives.
class TOutlookObject : public Auto::TAutoObject {
public:
    explicit TOutlookObject(std::shared_ptr<TOutlookState> state) : FState(std::move(state)) {}

protected:
    bool IsAlive() const override { return FState->Alive; }
    std::shared_ptr<TOutlookState> FState;
};

class TOutlookFolder : public TOutlookObject {
public:
    TOutlookFolder(std::shared_ptr<TOutlookState> state, std::string name)
        : TOutlookObject(std::move(state)), FName(std::move(name)) {}
    std::string TypeName() const override { return "MAPIFolder"; }

protected:
    Auto::TOleVariant DoInvoke(std::string_view member, Auto::TInvokeKind kind,
                               std::vector<Auto::TOleVariant>& args) override;

private:
    std::string FName;
};

class TOutlookExplorer : public TOutlookObject {
public:
    TOutlookExplorer(std::shared_ptr<TOutlookState> state, std::string folderName)
        : TOutlookObject(std::move(state)), FFolderName(std::move(folderName)) {}
    std::string TypeName() const override { return "Explorer"; }

protected:
    Auto::TOleVariant DoInvoke(std::string_view member, Auto::TInvokeKind kind,
                               std::vector<Auto::TOleVariant>& args) override;
    bool IsAlive() const override { return TOutlookObject::IsAlive() && !FClosed; }

private:
    std::string FFolderName;
    bool FClosed = false;
};

// A mail item of the store, or a new one that is not saved anywhere.
Auto::TOleVariant MakeStoreItem(std::shared_ptr<TOutlookState> state, Mapi::IMessage* message);
Auto::TOleVariant MakeNewItem(std::shared_ptr<TOutlookState> state, TItemView view);

// Entry ids travel as hexadecimal text; false for text that is not.
bool HexToBytes(const std::string& hex, std::string& bytes);

}  // namespace Outlook
