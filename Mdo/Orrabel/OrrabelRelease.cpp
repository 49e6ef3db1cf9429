/*
 * Gives back what callers hold: interfaces lose one reference, while row sets and property arrays
 * return to the MAPI allocator.
 */
#include "OrrabelRelease.h"

#include "MapiInterfaces.h"
#include "MapiMemory.h"
#include "OrrabelError.h"

using namespace Mapi;

namespace {

void ReleaseInterface(IUnknown* object) {
    if (object) object->Release();
}

// MAPIFreeBuffer accepts null, so no check is needed here.
void FreePropArray(SPropValue* props) { MAPIFreeBuffer(props); }

}  // namespace

ORRABEL_EXPORT void OrrabelReleaseTable(IMAPITable* table) { ReleaseInterface(table); }
ORRABEL_EXPORT void OrrabelReleaseFolder(IMAPIFolder* folder) { ReleaseInterface(folder); }
ORRABEL_EXPORT void OrrabelReleaseAttach(IAttach* attach) { ReleaseInterface(attach); }
ORRABEL_EXPORT void OrrabelReleaseStream(IStream* stream) { ReleaseInterface(stream); }
ORRABEL_EXPORT void OrrabelReleaseMsg(IMessage* message) { ReleaseInterface(message); }

ORRABEL_EXPORT int32_t OrrabelMsgStoreRelease(IMsgStore* store) {
    if (!store) return Orrabel::Failed(-1, "Msg Store not defined");
    // 0 means that the last reference is gone and the pointer must not be used again.
    return static_cast<int32_t>(store->Release());
}

ORRABEL_EXPORT void OrrabelReleaseResult(SRowSet* rows) {
    // Strings and ids read from the rows point into this memory and end with it.
    if (rows) FreeProws(rows);
}

ORRABEL_EXPORT void OrrabelFolderPropsRelease(IMAPIFolder*, SPropValue* props) { FreePropArray(props); }
ORRABEL_EXPORT void OrrabelMsgPropsRelease(IMessage*, SPropValue* props) { FreePropArray(props); }
