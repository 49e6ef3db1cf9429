#pragma once
// Store notifications. One thread of our MAPI delivers them: it reads the change journal of every
// store file that has advise sinks, so changes made by this process and by others (the mailstore
// tool) reach the sinks alike, in journal order. A commit of this process wakes the thread at once;
// other processes' changes are found by polling.

#include <memory>

#include "MapiInterfaces.h"
#include "MapiStoreFile.h"

namespace Mapi {

class TMapiNotifications {
public:
    // Registers a sink (AddRef'd) for the changes after the journal's current end. A non-zero
    // `objectFilter` limits it to that object and the objects whose parent it is.
    static HRESULT Advise(std::shared_ptr<TMapiStoreFile> file, int64_t objectFilter, ULONG eventMask,
                          LPMAPIADVISESINK sink, ULONG& connection);
    // After it returns, the sink gets no further call (unless called from a sink on the
    // notification thread itself) and has been released.
    static HRESULT Unadvise(const TMapiStoreFile& file, ULONG connection);
    // Reads every journal now and waits until each sink has had what was found; false when
    // `timeoutMs` passed first. Returns at once on the notification thread.
    static bool WaitForDelivery(uint32_t timeoutMs = 10000);
    // Drops every registration and ends the thread (MAPIUninitialize, tests).
    static void Shutdown();
};

}  // namespace Mapi
