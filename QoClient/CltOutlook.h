#pragma once
// What the user does with a message itself (open, answer, forward, print, new message, send and
// receive, the Outlook window) goes to Outlook through its automation object model, late bound.
// The routines hold a few program-wide automation references; main thread only.

#include <string>
#include <vector>

#include "OleAuto.h"
#include "RtlException.h"

RTL_DECLARE_EXCEPTION(EQoClientOutlookControlNotFound, Rtl::Exception);

// Every byte as two upper-case hexadecimal digits.
std::string BytesToHex(const std::string& bytes);

class TCltOutlook {
public:
    // Actions of OpenItem.
    static constexpr int oiDisplay = 0;
    static constexpr int oiReply = 1;
    static constexpr int oiReplyAll = 2;
    static constexpr int oiForward = 3;

    static void Connect();
    static void AdoptActiveExplorer();
    static void GetExplorer();
    static void CheckExplorer();
    static void ShowExplorer();
    // Entry ids are binary strings.
    static Auto::TOleVariant GetItemFromId(const std::string& storeId, const std::string& itemId);
    static void OpenItem(const std::string& storeId, const std::string& itemId, int action);
    static void CloseItem(const std::string& storeId, const std::string& itemId);
    static void OpenAttachment(const std::string& storeId, const std::string& messageId, int number);
    static void NewMessage();
    static void NewMessageWithAttachments(const std::string& recipient, const std::string& subject,
                                          const std::vector<std::string>& files);
    static void PrintItem(const std::string& storeId, const std::string& itemId);
    static void ChooseForm();
    static void SendReceive();
    [[noreturn]] static void RaiseOutlookError(const std::string& prefix, const std::exception& e);
    static void CloseAll();
    // Empties every reference (module finalisation, tests).
    static void Clear();
};
