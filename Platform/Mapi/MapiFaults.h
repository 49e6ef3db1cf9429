#pragma once
// Fault injection and the call log of our MAPI, for the tests of the layers above. Every method and
// function that returns a result code reports itself here under "<interface>::<method>" (functions
// under their own name) before it does anything; a matching fault makes it return the chosen result
// at once.

#include <string>
#include <string_view>
#include <vector>

#include "MapiDefs.h"

namespace Mapi {

struct TMapiCall {
    std::string Method;  // "IMAPIFolder::CopyFolder", "MAPILogonEx"
    const void* Object = nullptr;
    ULONG Flags = 0;          // the call's flags argument, where it has one
    std::string Detail;       // a text argument worth seeing (a profile name, a folder name)
    HRESULT Injected = S_OK;  // the injected result, S_OK when the call ran
};

class TMapiFaults {
public:
    // `object` null matches every object; `method` is "<interface>::<method>" or a function name.
    static void FailNext(std::string_view method, HRESULT result, const void* object = nullptr);
    static void FailEvery(std::string_view method, HRESULT result, const void* object = nullptr);
    // Also fails calls after the first `skip` matching ones.
    static void FailAfter(std::string_view method, ULONG skip, HRESULT result, const void* object = nullptr);
    static void ClearFaults();

    static void StartLog();
    static void StopLog();
    static std::vector<TMapiCall> CallLog();
    // The logged calls of one method, in order.
    static std::vector<TMapiCall> CallsOf(std::string_view method);
    static void ClearLog();

    // Clears faults and log and stops logging.
    static void Reset();

    // Called by our MAPI on entry: S_OK to go on, or the injected result.
    static HRESULT Enter(const void* object, const char* method, ULONG flags = 0, std::string_view detail = {});
};

}  // namespace Mapi

// First statement of a method or function that can be made to fail.
#define MAPI_ENTER(object, method, flags)                                                    \
    do {                                                                                     \
        if (::Mapi::HRESULT hrInjected_ = ::Mapi::TMapiFaults::Enter(object, method, flags); \
            hrInjected_ != ::Mapi::S_OK)                                                     \
            return hrInjected_;                                                              \
    } while (0)
