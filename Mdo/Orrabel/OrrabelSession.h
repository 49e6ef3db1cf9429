#pragma once
// The library's one MAPI session: initialisation, logon and its use count, the profile names, the
// installed Outlook's version class and a send-and-receive pass of the spooler.

#include "OrrabelTypes.h"

// 0, or the failing MAPI result.
ORRABEL_EXPORT int32_t OrrabelInitialize();
// The profile name is not used: the default profile, or the one the user picks when chooseProfile
// is not 0. 0, the failing MAPI result, or E_FAIL when MAPI is not initialised.
ORRABEL_EXPORT int32_t OrrabelLogon(const char* profileName, int32_t newSession, int32_t chooseProfile);
// Initialises MAPI itself and logs on to the named profile (empty: the registry's default). 0 or -1.
ORRABEL_EXPORT int32_t OrrabelStart(const char* profileName, int32_t mode);
// One logon less; the last one ends the session and uninitialises MAPI.
ORRABEL_EXPORT void OrrabelStop();
// The session stays the library's: the caller must not release it.
ORRABEL_EXPORT void OrrabelReturnSession(Mapi::IMAPISession** session);
ORRABEL_EXPORT int32_t OrrabelGetDefaultProfileName(int32_t size, char* buffer, int32_t* length);
ORRABEL_EXPORT int32_t OrrabelGetCurrentProfileName(int32_t size, char* buffer, int32_t* length);
ORRABEL_EXPORT int32_t OrrabelGetRegistryDefaultProfileName(int32_t size, char* buffer, int32_t* length);
// 3 for Outlook 9.0, 2 for 8.5, 1 for 8.0 and 8.3, 0 otherwise.
ORRABEL_EXPORT int32_t OrrabelGetClientOutlookVersion();
ORRABEL_EXPORT void OrrabelSendReceive();
// The folder where new messages of a save-location kind go (4 outbox, 5 sent items, 16 drafts,
// otherwise the inbox), falling back to the inbox.
ORRABEL_EXPORT int32_t OrrabelGetSaveLocFolder(int32_t kind, Mapi::IMsgStore* store, Mapi::IMAPIFolder** folder);
