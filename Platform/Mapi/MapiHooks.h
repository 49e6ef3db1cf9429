#pragma once
// What Extended MAPI would show the user: the profile chooser of a logon, message forms and the
// address-book dialog. Each is a replaceable hook; the defaults are headless (the default profile
// is chosen, a form or the dialog is shown and closed at once with success).

#include <functional>
#include <string>
#include <vector>

#include "MapiInterfaces.h"

namespace Mapi {

struct TMapiFormRequest {
    LPMESSAGE Message = nullptr;  // the message of the form's token, or null
    ULONG Flags = 0;              // MAPI_POST_MESSAGE, MAPI_NEW_MESSAGE
    ULONG MessageStatus = 0;
    ULONG MessageFlags = 0;
    ULONG Access = 0;
    std::string MessageClass;
};

class TMapiHooks {
public:
    // Gives the chosen profile's name, or a failure (MAPI_E_USER_CANCEL) that the logon returns.
    using TProfileChooser = std::function<HRESULT(const std::vector<std::string>& profiles,
                                                  const std::string& defaultProfile, std::string& chosen)>;
    // The result of ShowForm.
    using TFormHandler = std::function<HRESULT(const TMapiFormRequest& request)>;
    // The result of IAddrBook::Address; may fill the recipient list.
    using TAddressHandler = std::function<HRESULT(LPADRPARM parameters, LPADRLIST* recipients)>;

    static void SetProfileChooser(TProfileChooser chooser);
    static void SetFormHandler(TFormHandler handler);
    static void SetAddressHandler(TAddressHandler handler);
    // Back to the headless defaults.
    static void Reset();

    static HRESULT ChooseProfile(const std::vector<std::string>& profiles, const std::string& defaultProfile,
                                 std::string& chosen);
    static HRESULT ShowForm(const TMapiFormRequest& request);
    static HRESULT Address(LPADRPARM parameters, LPADRLIST* recipients);
};

}  // namespace Mapi
