#pragma once
// MAPI's entry points (initialisation, logon, profile administration) and the session of a
// logged-on profile: its stores table, stores, address book, status table with the spooler and
// transports, entry ids across its stores, and the message forms (through the hooks).

#include "MapiInterfaces.h"

namespace Mapi {

extern "C" {
// Counts nested initialisations; the last MAPIUninitialize ends the notifications.
HRESULT MAPIInitialize(LPVOID lpMapiInit);
void MAPIUninitialize();
// The profile: the named one; with MAPI_USE_DEFAULT (or no name and no MAPI_LOGON_UI) the
// default one; otherwise, with MAPI_LOGON_UI, the one the profile chooser gives.
HRESULT MAPILogonEx(ULONG_PTR ulUIParam, LPTSTR lpszProfileName, LPTSTR lpszPassword, ULONG ulFlags,
                    LPMAPISESSION* lppSession);
HRESULT MAPIAdminProfiles(ULONG ulFlags, LPPROFADMIN* lppProfAdmin);
}

}  // namespace Mapi
