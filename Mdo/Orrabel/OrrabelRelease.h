#pragma once
// The release exports: each handle, row set and property array that the bridge hands out is given
// back once through the export of its kind. Null is accepted and does nothing (except for stores).

#include "OrrabelTypes.h"

ORRABEL_EXPORT void OrrabelReleaseTable(Mapi::IMAPITable* table);
ORRABEL_EXPORT void OrrabelReleaseFolder(Mapi::IMAPIFolder* folder);
ORRABEL_EXPORT void OrrabelReleaseAttach(Mapi::IAttach* attach);
ORRABEL_EXPORT void OrrabelReleaseStream(Mapi::IStream* stream);
ORRABEL_EXPORT void OrrabelReleaseMsg(Mapi::IMessage* message);
// The store's remaining reference count; a null store records "Msg Store not defined" and gives -1.
ORRABEL_EXPORT int32_t OrrabelMsgStoreRelease(Mapi::IMsgStore* store);
// Frees the row set with every property array in it.
ORRABEL_EXPORT void OrrabelReleaseResult(Mapi::SRowSet* rows);
// Free the property array; the object handle is not used.
ORRABEL_EXPORT void OrrabelFolderPropsRelease(Mapi::IMAPIFolder* folder, Mapi::SPropValue* props);
ORRABEL_EXPORT void OrrabelMsgPropsRelease(Mapi::IMessage* message, Mapi::SPropValue* props);
