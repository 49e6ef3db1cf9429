#pragma once
// The client's confirmation questions, each asked only while its Confirm setting is on; a refusal
// raises the silent abort, which ends the calling command without a message.

#include <string>

class TCltCommon {
public:
    TCltCommon() = delete;
    static void ConfirmPermanentDelete(int count);
    // True for recycling the name, false for hiding it; Cancel aborts.
    static bool AskHideOrRecycleName();
    static void ConfirmCombineNames(const std::string& name, const std::string& otherName);
    static void ConfirmMoveAddress(const std::string& address, const std::string& name);
    static void ConfirmShortcutsAlsoDeleted();
    static void ConfirmUnrecycle();
};
