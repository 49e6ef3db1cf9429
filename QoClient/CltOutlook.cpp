/*
 * Carries out message commands by calling Outlook's automation objects by name and keeping a few
 * references between calls. Commands on items first go through GetExplorer, which connects if
 * needed and holds an explorer of the program's own; showing the Outlook window goes through
 * CheckExplorer, which prefers an explorer the user already has open. Since Outlook can quit at
 * any time, kept explorers are probed before use and replaced when they fail. CloseAll shuts the
 * program's own windows and Clear then drops the references.
 */
#include "CltOutlook.h"

#include <fcntl.h>
#include <unistd.h>

#include "CltHourglass.h"
#include "JubExceptionHandler.h"
#include "JubRegAssoc.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "QoTempFiles.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlText.h"

using Auto::TOleVariant;
using Auto::TOmitted;

namespace {

constexpr int kFolderInbox = 6;
constexpr int kMailItem = 0;
constexpr int kCloseDiscard = 1;
constexpr int kEditorHtml = 2;
constexpr int kControlChooseForm = 1910;
// SendReceive tries these in order and executes the first one that the explorer's command bars
// contain.
constexpr int kControlsSendReceive[] = {5488, 32843, 1677};

// Guarded by running on the main thread only.
struct TOutlookReferences {
    // Application and Namespace belong together: Connect replaces both when Outlook has to be
    // started again.
    TOleVariant Application;
    TOleVariant Namespace;
    // Opened on the Inbox by GetExplorer and used for its command bars; the code here does not
    // display it.
    TOleVariant OwnExplorer;
    // Either adopted from the user's open windows or made by CheckExplorer when there was none to
    // adopt.
    TOleVariant UserExplorer;
    bool UserExplorerCreated = false;
    // The HTML item and its inspector that PrintItem keeps between print jobs.
    TOleVariant HiddenItem;
    TOleVariant HiddenInspector;
};

// Never destroyed at exit: the automation objects must not outlive the MAPI stand-in's own state.
TOutlookReferences& Refs() {
    static auto* refs = new TOutlookReferences;
    return *refs;
}

// True when the reference still answers a call (Outlook may have gone away under it).
bool Answers(const TOleVariant& object, const char* member) {
    if (object.IsEmpty()) return false;
    try {
        object.Get(member);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Passes the value through after asserting that it is there, so an empty result is caught where it
// arises and not in a later call on it.
TOleVariant Required(TOleVariant value) {
    RTL_ASSERT(!value.IsEmpty());
    return value;
}

// Needs the Namespace, so Connect must have run. TOmitted leaves out GetExplorer's optional
// display mode.
TOleVariant NewInboxExplorer() {
    return Required(Refs().Namespace.Call("GetDefaultFolder", {kFolderInbox}).Call("GetExplorer", {TOmitted{}}));
}

// The control of a command-bar id on the own explorer, or empty.
TOleVariant FindControl(int id) { return Refs().OwnExplorer.Get("CommandBars").Call("FindControl", {TOmitted{}, id}); }

// A new file of the private temporary folder for a name, made with exclusive create.
std::string CreateTempFile(const std::string& name) {
    // O_EXCL makes the open fail if the name is already taken, so each attempt asks for another
    // name. Any other failure to open uses up an attempt too, and after 100 the routine gives up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = MakeTempFileName(name, false);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // The file now exists, empty and readable by its owner only; keeping it in place
            // reserves the name until the caller fills it.
            return path;
        }
    }
    throw EQoError("The temporary file for the attached message cannot be made.");
}

}  // namespace

std::string BytesToHex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // The unsigned type matters: with a signed char a byte such as 0xA5 would be negative and
    // index outside the digits. Here it gives 10 and 5, hence "A5".
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Reuses the running Outlook if it still answers, otherwise starts it and fetches a new Namespace.
// Explorer references from an earlier Outlook are not cleared here; GetExplorer and CheckExplorer
// replace those.
void TCltOutlook::Connect() {
    TOutlookReferences& refs = Refs();
    if (!refs.Application.IsEmpty()) {
        try {
            // The result is ignored: the call is a probe that throws when the application object
            // is dead.
            refs.Application.Call("ActiveExplorer");
            AdoptActiveExplorer();
            return;
        } catch (const std::exception&) {
            // Outlook went away: start it again.
        }
    }
    refs.Application = Required(Auto::CreateOleObject("Outlook.Application"));
    refs.Namespace = refs.Application.Call("GetNameSpace", {"MAPI"});
    AdoptActiveExplorer();
}

void TCltOutlook::AdoptActiveExplorer() {
    TOutlookReferences& refs = Refs();
    // An explorer already held is kept even if it is dead, so CheckExplorer must empty the
    // reference before it calls Connect.
    if (!refs.UserExplorer.IsEmpty()) return;
    try {
        TOleVariant active = refs.Application.Call("ActiveExplorer");
        // The active explorer may be the program's own one, which must not pass for the user's.
        if (!active.IsEmpty() && !Auto::SameObject(active, refs.OwnExplorer)) {
            refs.UserExplorer = active;
            refs.UserExplorerCreated = false;
        }
    } catch (const std::exception&) {
        // No explorer of the user's to adopt.
    }
}

// To be called before anything that uses the Namespace or FindControl. An own explorer that still
// answers is taken as proof that the connection stands, and nothing else is done.
void TCltOutlook::GetExplorer() {
    TOutlookReferences& refs = Refs();
    if (Answers(refs.OwnExplorer, "Parent")) return;
    Connect();
    RTL_ASSERT(!refs.Namespace.IsEmpty());
    refs.OwnExplorer = refs.Namespace.Call("GetDefaultFolder", {kFolderInbox}).Call("GetExplorer", {TOmitted{}});
}

// Leaves UserExplorer usable by trying three sources in turn: the one held, one adopted during
// Connect, and finally a new one on the Inbox.
void TCltOutlook::CheckExplorer() {
    TOutlookReferences& refs = Refs();
    if (Answers(refs.UserExplorer, "Parent")) return;
    try {
        if (!refs.UserExplorer.IsEmpty()) refs.UserExplorer.Call("Close");
    } catch (const std::exception&) {
        // Clean-up of an explorer that no longer answers.
    }
    refs.UserExplorer = {};
    refs.UserExplorerCreated = false;
    Connect();
    if (Answers(refs.UserExplorer, "Parent")) return;
    refs.UserExplorer = NewInboxExplorer();
    refs.UserExplorerCreated = true;
}

void TCltOutlook::ShowExplorer() {
    TCltHourglass hourglass;
    CheckExplorer();
    Refs().UserExplorer.Call("Display");
}

// Outlook takes the item's id before the store's, the reverse of the parameters here, and both as
// hexadecimal text.
TOleVariant TCltOutlook::GetItemFromId(const std::string& storeId, const std::string& itemId) {
    RTL_ASSERT(!Refs().Namespace.IsEmpty());
    return Refs().Namespace.Call("GetItemFromId", {BytesToHex(itemId), BytesToHex(storeId)});
}

// Marks the item read, then displays it or opens a reply or forward made from it. Report items are
// displayed whatever the action.
void TCltOutlook::OpenItem(const std::string& storeId, const std::string& itemId, int action) {
    TCltHourglass hourglass;
    GetExplorer();
    TOleVariant item = Required(GetItemFromId(storeId, itemId));
    bool unread = item.Get("Unread").AsBool();
    if (unread) {
        // Marked read in Outlook; the catalog follows by store notification.
        item.Set("Unread", false);
        item.Call("Save");
    }
    std::string messageClass = item.Get("MessageClass").AsString();
    // The class is cut at its first dot: "REPORT.IPM.Note.NDR" gives "REPORT". Without a dot npos
    // keeps the whole string. The comparison ignores case.
    std::string firstPart = messageClass.substr(0, messageClass.find('.'));
    bool report = Rtl::SameText(firstPart.substr(0, 6), "REPORT");
    if (action == oiDisplay || report) {
        item.Call("Display");
        // Displaying an item that was unread ends in an EAbort with no text, after the item's
        // reference is released. Callers must expect this although the item has been opened.
        if (unread) {
            item = {};
            throw Rtl::EAbort("");
        }
        return;
    }
    const char* verb = nullptr;
    const char* what = nullptr;
    switch (action) {
        case oiReply: verb = "Reply", what = "reply to"; break;
        case oiReplyAll: verb = "ReplyAll", what = "reply to"; break;
        case oiForward: verb = "Forward", what = "forward"; break;
        default: Rtl::RaiseAssertion("Software error.");
    }
    TOleVariant response;
    // Only the verb itself is covered, so its failure reads "Outlook cannot reply to the message:
    // " plus the cause; an error from Display below passes on unchanged.
    try {
        response = item.Call(verb);
    } catch (const std::exception& e) {
        RaiseOutlookError(Rtl::Format("Outlook cannot %s the message: ", {what}), e);
    }
    response.Call("Display");
}

// Closes without saving, so changes made in an open window of the item are dropped.
void TCltOutlook::CloseItem(const std::string& storeId, const std::string& itemId) {
    GetExplorer();
    Required(GetItemFromId(storeId, itemId)).Call("Close", {kCloseDiscard});
}

void TCltOutlook::OpenAttachment(const std::string& storeId, const std::string& messageId, int number) {
    TCltHourglass hourglass;
    GetExplorer();
    TOleVariant message = Required(GetItemFromId(storeId, messageId));
    TOleVariant attachment = Required(message.Call("Attachments", {number}));
    std::string path = CreateTempFile("Attachmsg.msg");
    // Registered before the save, so the file is already known to the configuration if saving or
    // opening fails.
    if (Configuration) Configuration->RegisterTempFile(path);
    attachment.Call("SaveAsFile", {Auto::TStringRef{&path}});
    OpenInTempFolder(path);
}

void TCltOutlook::NewMessage() {
    GetExplorer();
    Required(Refs().Application.Call("CreateItem", {kMailItem})).Call("Display");
}

void TCltOutlook::NewMessageWithAttachments(const std::string& recipient, const std::string& subject,
                                            const std::vector<std::string>& files) {
    TCltHourglass hourglass;
    GetExplorer();
    TOleVariant item = Required(Refs().Application.Call("CreateItem", {kMailItem}));
    item.Get("Recipients").Call("Add", {recipient});
    item.Set("Subject", subject);
    // A file that does not exist is left out without a message; the new mail still opens with the
    // rest.
    for (const std::string& file : files)
        if (Rtl::FileExists(file)) item.Get("Attachments").Call("Add", {file});
    item.Call("Display");
}

void TCltOutlook::PrintItem(const std::string& storeId, const std::string& itemId) {
    TOutlookReferences& refs = Refs();
    GetExplorer();
    // Done at the first print and kept for later ones. If creating the item fails, the reference
    // stays empty and the next print tries again.
    if (refs.HiddenItem.IsEmpty()) {
        // An HTML item's inspector kept open keeps Outlook's HTML editor loaded.
        try {
            refs.HiddenItem = refs.Application.Call("CreateItem", {kMailItem});
            refs.HiddenItem.Set("HTMLBody", "<H1>HTML</H1>");
            refs.HiddenInspector = refs.HiddenItem.Get("GetInspector");
        } catch (const std::exception&) {
            // Only a speed-up: printing goes on without it.
        }
    }
    TOleVariant item = Required(GetItemFromId(storeId, itemId));
    TOleVariant inspector = Required(item.Get("GetInspector"));
    // Any value other than kEditorHtml selects the plain path, which is also taken when the type
    // cannot be read.
    int64_t editor = 1;
    try {
        editor = inspector.Get("EditorType").AsInt();
    } catch (const std::exception&) {
        // An inspector without an editor type prints as plain text.
    }
    // The two branches differ in order: an HTML item's inspector is closed before printing, any
    // other after it.
    if (editor == kEditorHtml) {
        inspector.Call("Close", {kCloseDiscard});
        item.Call("PrintOut");
    } else {
        item.Call("PrintOut");
        inspector.Call("Close", {kCloseDiscard});
    }
}

// Shows a temporary Inbox explorer while the command runs and closes it on success and on failure
// alike. The control itself is looked up on the own explorer, hence GetExplorer first.
void TCltOutlook::ChooseForm() {
    TCltHourglass hourglass;
    GetExplorer();
    TOleVariant explorer = NewInboxExplorer();
    try {
        explorer.Call("Display");
        TOleVariant control = FindControl(kControlChooseForm);
        if (control.IsEmpty()) throw EQoClientOutlookControlNotFound("Outlook command not found: ChooseForm");
        control.Call("Execute");
    } catch (...) {
        explorer.Call("Close");
        throw;
    }
    explorer.Call("Close");
}

void TCltOutlook::SendReceive() {
    TCltHourglass hourglass;
    GetExplorer();
    for (int id : kControlsSendReceive) {
        TOleVariant control = FindControl(id);
        if (!control.IsEmpty()) {
            control.Call("Execute");
            return;
        }
    }
    throw EQoClientOutlookControlNotFound("Outlook command not found: Send/Receive.");
}

void TCltOutlook::RaiseOutlookError(const std::string& prefix, const std::exception& e) {
    throw EQoError(prefix + FormatExceptionMessage(e, 1024, false));
}

// The user's explorer is left open on purpose of the list below: it holds only the hidden print
// objects and the own explorer.
void TCltOutlook::CloseAll() {
    TOutlookReferences& refs = Refs();
    auto close = [](TOleVariant& object, std::vector<TOleVariant> args) {
        if (object.IsEmpty()) return;
        try {
            // The reference is emptied only once Close has succeeded; after a failure it stays
            // until Clear.
            object.Call("Close", std::move(args));
            object = {};
        } catch (const std::exception&) {
            // Clean-up at the end: an object already gone needs no closing.
        }
    };
    close(refs.HiddenInspector, {kCloseDiscard});
    close(refs.HiddenItem, {kCloseDiscard});
    close(refs.OwnExplorer, {});
}

// Releases the references without closing any window, so CloseAll belongs before it. A later
// Connect finds no application and starts afresh.
void TCltOutlook::Clear() { Refs() = TOutlookReferences{}; }
