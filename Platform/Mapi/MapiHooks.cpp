/*
 * Routes three user-facing questions to replaceable std::function hooks held in file-wide
 * variables, and answers them itself when no hook is set. The setters and Reset write those
 * variables under GHookLock, and the asking methods copy a hook out under the same lock before
 * using it, so a change affects later calls, not one already running.
 */
#include "MapiHooks.h"

#include <mutex>

namespace Mapi {

namespace {

std::mutex GHookLock;
TMapiHooks::TProfileChooser GChooser;
TMapiHooks::TFormHandler GFormHandler;
TMapiHooks::TAddressHandler GAddressHandler;

}  // namespace

void TMapiHooks::SetProfileChooser(TProfileChooser chooser) {
    std::lock_guard lock(GHookLock);
    GChooser = std::move(chooser);
}

void TMapiHooks::SetFormHandler(TFormHandler handler) {
    std::lock_guard lock(GHookLock);
    GFormHandler = std::move(handler);
}

void TMapiHooks::SetAddressHandler(TAddressHandler handler) {
    std::lock_guard lock(GHookLock);
    GAddressHandler = std::move(handler);
}

void TMapiHooks::Reset() {
    std::lock_guard lock(GHookLock);
    GChooser = nullptr;
    GFormHandler = nullptr;
    GAddressHandler = nullptr;
}

HRESULT TMapiHooks::ChooseProfile(const std::vector<std::string>& profiles, const std::string& defaultProfile,
                                  std::string& chosen) {
    // The hook runs on a copy with the lock released: GHookLock is not recursive, so a hook that
    // called Reset or a setter would otherwise lock it twice.
    TProfileChooser chooser;
    {
        std::lock_guard lock(GHookLock);
        chooser = GChooser;
    }
    if (chooser) return chooser(profiles, defaultProfile, chosen);
    // Headless: the dialog would open on the default profile and be confirmed.
    if (!defaultProfile.empty()) chosen = defaultProfile;
    else if (!profiles.empty()) chosen = profiles.front();
    else return MAPI_E_LOGON_FAILED;
    return S_OK;
}

HRESULT TMapiHooks::ShowForm(const TMapiFormRequest& request) {
    TFormHandler handler;
    {
        std::lock_guard lock(GHookLock);
        handler = GFormHandler;
    }
    return handler ? handler(request) : S_OK;
}

HRESULT TMapiHooks::Address(LPADRPARM parameters, LPADRLIST* recipients) {
    TAddressHandler handler;
    {
        std::lock_guard lock(GHookLock);
        handler = GAddressHandler;
    }
    // Without a handler *recipients is left untouched, so the caller keeps the list it passed in.
    return handler ? handler(parameters, recipients) : S_OK;
}

}  // namespace Mapi
