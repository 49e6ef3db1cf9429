// Mail items of the stand-in object model, with their inspectors, attachments and recipients.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "MapiDefs.h"
#include "MapiMemory.h"
#include "MapiStream.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "OutlookObjects.h"
#include "RtlFiles.h"
#include "RtlText.h"

using namespace Mapi;
using Auto::TInvokeKind;
using Auto::TOleVariant;

namespace Outlook {

namespace {

// The values TInspector reports as EditorType.
constexpr int kEditorText = 1;
constexpr int kEditorHtml = 2;
constexpr int kEditorRtf = 3;

// Reads a string property through a buffer that MAPI allocates, so the text is copied before the
// buffer is freed. A missing property and an empty one both give "".
std::string TextProp(Mapi::IMAPIProp* object, Mapi::ULONG tag) {
    Mapi::LPSPropValue value = nullptr;
    if (Mapi::HrGetOneProp(object, tag, &value) != S_OK) return "";
    std::string text = value->Value.lpszA ? value->Value.lpszA : "";
    Mapi::MAPIFreeBuffer(value);
    return text;
}

int64_t LongProp(Mapi::IMAPIProp* object, Mapi::ULONG tag, int64_t fallback) {
    Mapi::LPSPropValue value = nullptr;
    if (Mapi::HrGetOneProp(object, tag, &value) != S_OK) return fallback;
    int64_t number = value->Value.l;
    Mapi::MAPIFreeBuffer(value);
    return number;
}

// Reads a property as a stream, which suits bodies and attachment data because MAPI may refuse to
// return large values directly.
std::string StreamProp(Mapi::IMAPIProp* object, Mapi::ULONG tag) {
    Mapi::LPUNKNOWN unknown = nullptr;
    if (FAILED(object->OpenProperty(tag, &Mapi::IID_IStream, 0, 0, &unknown))) return "";
    auto* stream = static_cast<Mapi::IStream*>(unknown);
    std::string content;
    // A read that fails midway may have delivered part of the content, which is dropped.
    if (FAILED(Mapi::ReadWholeStream(stream, content))) content.clear();
    stream->Release();
    return content;
}

// Declared ahead because it and AttachmentData call each other when messages are nested.
TItemView ViewOfMessage(Mapi::IMessage* message, bool withAttachmentData);

// One row of a message's attachment table. Number is the identifier OpenAttach expects and need
// not equal the row's position in the list.
struct TStoredAttachment {
    Mapi::ULONG Number = 0;
    std::string Name;
    bool Embedded = false;
};

// Lists attachments in table order, without opening them. TAttachment relies on this order, since
// it finds its attachment by position. If the table cannot be read, the list is empty.
std::vector<TStoredAttachment> AttachmentsOf(Mapi::IMessage* message) {
    std::vector<TStoredAttachment> list;
    Mapi::LPMAPITABLE table = nullptr;
    if (FAILED(message->GetAttachmentTable(0, &table))) return list;
    // The column order fixes v[0] to v[3] below: number, long name, short name, method.
    SizedSPropTagArray(4, columns) = {
        4, {Mapi::PR_ATTACH_NUM, Mapi::PR_ATTACH_LONG_FILENAME, Mapi::PR_ATTACH_FILENAME, Mapi::PR_ATTACH_METHOD}};
    Mapi::LPSRowSet rows = nullptr;
    if (SUCCEEDED(Mapi::HrQueryAllRows(table, reinterpret_cast<Mapi::LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                                       &rows))) {
        for (Mapi::ULONG i = 0; i < rows->cRows; ++i) {
            const Mapi::SPropValue* v = rows->aRow[i].lpProps;
            TStoredAttachment attachment;
            attachment.Number = static_cast<Mapi::ULONG>(v[0].Value.l);
            // A column the attachment lacks comes back with an error type, so the type is checked
            // before the string pointer is used. The long name wins over the short one, and with
            // neither the name stays empty.
            if (PROP_TYPE(v[1].ulPropTag) == Mapi::PT_STRING8) attachment.Name = v[1].Value.lpszA;
            else if (PROP_TYPE(v[2].ulPropTag) == Mapi::PT_STRING8) attachment.Name = v[2].Value.lpszA;
            attachment.Embedded =
                PROP_TYPE(v[3].ulPropTag) == Mapi::PT_LONG && v[3].Value.l == Mapi::ATTACH_EMBEDDED_MSG;
            list.push_back(std::move(attachment));
        }
        // The names were copied into the list, so nothing points into the rows any more.
        Mapi::FreeProws(rows);
    }
    table->Release();
    return list;
}

// The bytes an attachment saves as: its data, or an embedded message as a MIME message.
bool AttachmentData(Mapi::IMessage* message, const TStoredAttachment& stored, TItemAttachment& out) {
    // Returns false when the attachment, or the message embedded in it, cannot be opened.
    Mapi::IAttach* attach = nullptr;
    if (FAILED(message->OpenAttach(stored.Number, nullptr, 0, &attach))) return false;
    // Holds the attachment so that every return below lets it go.
    TMapiRef<Mapi::IAttach> owner(attach);
    out.Name = stored.Name;
    if (!stored.Embedded) {
        out.Data = StreamProp(attach, Mapi::PR_ATTACH_DATA_BIN);
        return true;
    }
    Mapi::LPUNKNOWN unknown = nullptr;
    if (FAILED(attach->OpenProperty(Mapi::PR_ATTACH_DATA_OBJ, &Mapi::IID_IMessage, 0, 0, &unknown))) return false;
    TMapiRef<Mapi::IMessage> embedded(static_cast<Mapi::IMessage*>(unknown));
    // Asking for attachment data makes this recursive: a message inside the embedded message is
    // converted to MIME in its turn, down to the innermost one.
    TItemView view = ViewOfMessage(embedded.Get(), true);
    // An embedded message often has no file name, so its subject stands in for one.
    if (out.Name.empty()) out.Name = view.Subject;
    out.Data = ItemToMime(view);
    return true;
}

// Copies a message into a plain view. Without attachment data only the names are filled in, which
// avoids opening each attachment just to list it.
TItemView ViewOfMessage(Mapi::IMessage* message, bool withAttachmentData) {
    TItemView view;
    view.MessageClass = TextProp(message, Mapi::PR_MESSAGE_CLASS);
    view.Subject = TextProp(message, Mapi::PR_SUBJECT);
    view.SenderName = TextProp(message, Mapi::PR_SENDER_NAME);
    view.SenderAddress = TextProp(message, Mapi::PR_SENDER_EMAIL_ADDRESS);
    view.To = TextProp(message, Mapi::PR_DISPLAY_TO);
    view.Cc = TextProp(message, Mapi::PR_DISPLAY_CC);
    view.Body = StreamProp(message, Mapi::PR_BODY);
    view.Html = StreamProp(message, Mapi::PR_BODY_HTML);
    for (const TStoredAttachment& stored : AttachmentsOf(message)) {
        TItemAttachment attachment;
        attachment.Name = stored.Name;
        // The result is ignored on purpose: an attachment that cannot be opened stays in the list
        // under its name, so positions still match AttachmentsOf.
        if (withAttachmentData) AttachmentData(message, stored, attachment);
        view.Attachments.push_back(std::move(attachment));
    }
    return view;
}

// Writes a file the caller named: never through a link, replacing what was there.
void SaveFile(const std::string& path, const std::string& data) {
    // The 0600 mode applies only when the file is created; an existing file is truncated and keeps
    // its mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        Auto::RaiseOleError("Cannot save the attachment. Cannot create file: " + Rtl::ExtractFileName(path) + ".");
    // A short write counts as a failure. The outcome is kept in a variable so that the descriptor
    // is closed before the error is raised.
    bool written = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ::close(fd);
    if (!written) Auto::RaiseOleError("Cannot save the attachment.");
}

// The helper classes below hold a TMailItem, while their DoInvoke bodies need its full definition
// and so come after it.
class TMailItem;

// Refers to its attachment by position in the item's view instead of holding a copy, and keeps the
// item alive through FItem.
class TAttachment : public TOutlookObject {
public:
    TAttachment(std::shared_ptr<TOutlookState> state, std::shared_ptr<TMailItem> item, size_t index)
        : TOutlookObject(std::move(state)), FItem(std::move(item)), FIndex(index) {}
    std::string TypeName() const override { return "Attachment"; }

protected:
    TOleVariant DoInvoke(std::string_view member, TInvokeKind kind, std::vector<TOleVariant>& args) override;

private:
    std::shared_ptr<TMailItem> FItem;
    size_t FIndex;  // 0-based
};

// Holds no list of its own: each call reads the item's view, so two collections taken from one
// item show the same attachments.
class TAttachments : public TOutlookObject {
public:
    TAttachments(std::shared_ptr<TOutlookState> state, std::shared_ptr<TMailItem> item)
        : TOutlookObject(std::move(state)), FItem(std::move(item)) {}
    std::string TypeName() const override { return "Attachments"; }

protected:
    TOleVariant DoInvoke(std::string_view member, TInvokeKind kind, std::vector<TOleVariant>& args) override;

private:
    std::shared_ptr<TMailItem> FItem;
};

// Works on the Recipients list of the item's view, the same list that Respond fills for a reply.
class TRecipients : public TOutlookObject {
public:
    TRecipients(std::shared_ptr<TOutlookState> state, std::shared_ptr<TMailItem> item)
        : TOutlookObject(std::move(state)), FItem(std::move(item)) {}
    std::string TypeName() const override { return "Recipients"; }

protected:
    TOleVariant DoInvoke(std::string_view member, TInvokeKind kind, std::vector<TOleVariant>& args) override;

private:
    std::shared_ptr<TMailItem> FItem;
};

// A window onto one item. It keeps no state besides the item, so several inspectors of one item
// are interchangeable.
class TInspector : public TOutlookObject {
public:
    TInspector(std::shared_ptr<TOutlookState> state, std::shared_ptr<TMailItem> item)
        : TOutlookObject(std::move(state)), FItem(std::move(item)) {}
    std::string TypeName() const override { return "Inspector"; }

protected:
    TOleVariant DoInvoke(std::string_view member, TInvokeKind kind, std::vector<TOleVariant>& args) override;

private:
    std::shared_ptr<TMailItem> FItem;
};

// A mail item in one of two forms. A stored item has FMessage, and its FView is a snapshot taken
// when it was opened; a new item has a null FMessage and exists only in FView. Property puts
// change the members first, and Save carries the read state and subject to the message.
class TMailItem : public TOutlookObject {
public:
    TMailItem(std::shared_ptr<TOutlookState> state, Mapi::IMessage* message, TItemView view)
        : TOutlookObject(std::move(state)), FMessage(message), FView(std::move(view)) {
        // Unread means that the read bit is absent: flags of 0 give true. Flags that cannot be
        // read count as 0, and a new item keeps the default of false.
        if (FMessage) FUnread = (LongProp(FMessage.Get(), Mapi::PR_MESSAGE_FLAGS, 0) & Mapi::MSGFLAG_READ) == 0;
    }
    std::string TypeName() const override { return "MailItem"; }

    TItemView& View() { return FView; }
    Mapi::IMessage* Message() const { return FMessage.Get(); }
    // The view with the data of every attachment, for the presenter.
    TItemView FullView() const { return FMessage ? ViewOfMessage(FMessage.Get(), true) : FView; }
    // HTML wins over RTF, and RTF over plain text. Only a stored message can have RTF, so a new
    // item is either HTML or text.
    int EditorType() const {
        if (!FView.Html.empty()) return kEditorHtml;
        if (FMessage && !StreamProp(FMessage.Get(), Mapi::PR_RTF_COMPRESSED).empty()) return kEditorRtf;
        return kEditorText;
    }
    // Needs the item to be owned by a shared_ptr, which MakeStoreItem and MakeNewItem see to.
    std::shared_ptr<TMailItem> Self() { return std::static_pointer_cast<TMailItem>(shared_from_this()); }

protected:
    TOleVariant DoInvoke(std::string_view member, TInvokeKind kind, std::vector<TOleVariant>& args) override {
        bool put = kind == TInvokeKind::PropertyPut;
        if (Is(member, "Unread")) {
            if (!put) return FUnread;
            FUnread = Arg(args, 0).AsBool();
            // Remembers that the client set the state, so that Save leaves the message's read flag
            // alone otherwise.
            FReadChanged = true;
            return {};
        }
        if (Is(member, "Subject")) {
            if (!put) return FView.Subject;
            FView.Subject = Arg(args, 0).AsString();
            FSubjectChanged = true;
            return {};
        }
        if (Is(member, "HTMLBody")) {
            if (!put) return FView.Html;
            FView.Html = Arg(args, 0).AsString();
            return {};
        }
        if (Is(member, "Body")) return FView.Body;
        if (Is(member, "MessageClass")) return FView.MessageClass;
        if (Is(member, "SenderName")) return FView.SenderName;
        if (Is(member, "Save")) return Save();
        if (Is(member, "Display")) {
            // Showing and printing take the full view so that the presenter gets the attachment
            // data; closing below needs only the item's own view.
            FState->Presenter->ShowItem(FullView());
            return {};
        }
        if (Is(member, "Close")) {
            FState->Presenter->CloseItem(FView);
            return {};
        }
        if (Is(member, "PrintOut")) {
            FState->Presenter->PrintItem(FullView());
            return {};
        }
        if (Is(member, "Reply")) return Respond("RE: ", false, false);
        if (Is(member, "ReplyAll")) return Respond("RE: ", true, false);
        if (Is(member, "Forward")) return Respond("FW: ", false, true);
        if (Is(member, "Attachments")) {
            auto collection = std::make_shared<TAttachments>(FState, Self());
            // Attachments alone gives the collection, while Attachments(2) gives the second
            // attachment directly.
            if (args.empty() || args[0].IsOmitted()) return TOleVariant(collection);
            // Goes through the collection's own Item so that the bounds check stays in one place.
            // Invoke takes its arguments by non-const reference, hence the named vector.
            std::vector<TOleVariant> index{args[0]};
            return collection->Invoke("Item", TInvokeKind::Method, index);
        }
        if (Is(member, "Recipients")) return TOleVariant(std::make_shared<TRecipients>(FState, Self()));
        if (Is(member, "GetInspector")) return TOleVariant(std::make_shared<TInspector>(FState, Self()));
        Auto::RaiseUnknownName(member);
    }

private:
    TOleVariant Save() {
        if (!FMessage) Auto::RaiseOleError("The item cannot be saved: it belongs to no folder.");
        // A flag of 0 marks the message as read, and CLEAR_READ_FLAG marks it as unread.
        if (FReadChanged && FAILED(FMessage->SetReadFlag(FUnread ? Mapi::CLEAR_READ_FLAG : 0)))
            Auto::RaiseOleError("The item cannot be saved.");
        if (FSubjectChanged) {
            Mapi::SPropValue subject{};
            subject.ulPropTag = Mapi::PR_SUBJECT;
            // The property only borrows the text, so FView.Subject must not change until SetProps
            // returns. The cast is there because the MAPI field is not const.
            subject.Value.lpszA = const_cast<char*>(FView.Subject.c_str());
            if (FAILED(FMessage->SetProps(1, &subject, nullptr))) Auto::RaiseOleError("The item cannot be saved.");
        }
        // Keeps the message open for writing, so the client can change and save the item again.
        if (FAILED(FMessage->SaveChanges(Mapi::KEEP_OPEN_READWRITE))) Auto::RaiseOleError("The item cannot be saved.");
        // Cleared only once everything has succeeded, so a Save after a failed one tries the same
        // changes again.
        FReadChanged = FSubjectChanged = false;
        return {};
    }

    // Reply, ReplyAll and Forward: a new item; only mail and posts can be answered.
    TOleVariant Respond(const std::string& prefix, bool all, bool forward) {
        // The start of the class is tested so that derived classes such as "IPM.Note.SMIME" can be
        // answered too.
        if (!Rtl::StartsText("IPM.Note", FView.MessageClass) && !Rtl::StartsText("IPM.Post", FView.MessageClass))
            Auto::RaiseOleError("This operation is not supported for this item.");
        TItemView view;
        view.MessageClass = "IPM.Note";
        view.IsNew = true;
        view.Subject = prefix + FView.Subject;
        view.Body = "\r\n\r\n-----Original Message-----\r\nFrom: " + FView.SenderName +
                    "\r\nSubject: " + FView.Subject + "\r\n\r\n" + FView.Body;
        if (forward) {
            // The data is copied now because the new item has no message from which to read it
            // later. A forward starts without recipients.
            view.Attachments = FullView().Attachments;
        } else {
            // A reply goes to the sender. Replying to all then adds the entries of the To and Cc
            // display lists: "Sales; ; Support" adds "Sales" and "Support", the blank piece being
            // dropped after trimming.
            if (!FView.SenderAddress.empty()) view.Recipients.push_back(FView.SenderAddress);
            if (all)
                for (const std::string& list : {FView.To, FView.Cc})
                    for (const std::string& piece : Rtl::SplitText(list, ";"))
                        if (std::string name = Rtl::Trim(piece); !name.empty()) view.Recipients.push_back(name);
        }
        return MakeNewItem(FState, std::move(view));
    }

    TMapiRef<Mapi::IMessage> FMessage;
    TItemView FView;
    bool FUnread = false;
    // This flag and the next are set by property puts and tell Save what to write.
    bool FReadChanged = false;
    bool FSubjectChanged = false;
};

TOleVariant TAttachment::DoInvoke(std::string_view member, TInvokeKind, std::vector<TOleVariant>& args) {
    TItemView& view = FItem->View();
    // Checked on every call because the position was fixed when this object was made, while the
    // list belongs to the item.
    if (FIndex >= view.Attachments.size()) Auto::RaiseOleError("The attachment no longer exists.");
    if (Is(member, "FileName") || Is(member, "DisplayName")) return view.Attachments[FIndex].Name;
    // Clients count from 1, so FIndex 0 is reported as 1.
    if (Is(member, "Index")) return static_cast<int64_t>(FIndex + 1);
    if (Is(member, "SaveAsFile")) {
        std::string path = Arg(args, 0).AsString();
        if (path.empty()) Auto::RaiseOleError("Cannot save the attachment. The path is empty.");
        // For a new item this copy already has the data. For a stored item only the name is known,
        // so the block below fetches the content from the message.
        TItemAttachment attachment = view.Attachments[FIndex];
        if (Mapi::IMessage* message = FItem->Message()) {
            std::vector<TStoredAttachment> stored = AttachmentsOf(message);
            // The table is read again at this point, so the position is checked against it as well
            // as against the view.
            if (FIndex >= stored.size() || !AttachmentData(message, stored[FIndex], attachment))
                Auto::RaiseOleError("Cannot save the attachment.");
        }
        // Writing comes last, so an attachment that could not be opened leaves an existing file at
        // the path untouched.
        SaveFile(path, attachment.Data);
        return {};
    }
    Auto::RaiseUnknownName(member);
}

TOleVariant TAttachments::DoInvoke(std::string_view member, TInvokeKind, std::vector<TOleVariant>& args) {
    TItemView& view = FItem->View();
    if (Is(member, "Count")) return static_cast<int64_t>(view.Attachments.size());
    if (Is(member, "Item")) {
        int64_t index = Arg(args, 0).AsInt();
        // With two attachments, 1 and 2 are valid while 0 and 3 raise. The check comes before the
        // subtraction, so a negative value never reaches the cast to size_t.
        if (index < 1 || index > static_cast<int64_t>(view.Attachments.size()))
            Auto::RaiseOleError("Array index out of bounds.");
        return TOleVariant(std::make_shared<TAttachment>(FState, FItem, static_cast<size_t>(index - 1)));
    }
    if (Is(member, "Add")) {
        // Only new items take additions. A stored item's view has to stay in step with its
        // message's attachment table, by which SaveAsFile finds the content.
        if (FItem->Message()) Auto::RaiseOleError("This operation is not supported for this item.");
        std::string path = Arg(args, 0).AsString();
        if (!Rtl::FileExists(path))
            Auto::RaiseOleError("Cannot find this file. Verify the path and file name are correct.");
        // The file is read immediately, so changing or deleting it afterwards does not affect the
        // item.
        view.Attachments.push_back({Rtl::ExtractFileName(path), Rtl::ReadFileText(path)});
        return TOleVariant(std::make_shared<TAttachment>(FState, FItem, view.Attachments.size() - 1));
    }
    Auto::RaiseUnknownName(member);
}

TOleVariant TRecipients::DoInvoke(std::string_view member, TInvokeKind, std::vector<TOleVariant>& args) {
    TItemView& view = FItem->View();
    if (Is(member, "Count")) return static_cast<int64_t>(view.Recipients.size());
    if (Is(member, "Add")) {
        // The text is kept as given, without splitting or looking it up, and duplicates are kept
        // as well.
        view.Recipients.push_back(Arg(args, 0).AsString());
        return {};
    }
    Auto::RaiseUnknownName(member);
}

TOleVariant TInspector::DoInvoke(std::string_view member, TInvokeKind, std::vector<TOleVariant>&) {
    if (Is(member, "EditorType")) return FItem->EditorType();
    // Hands back the same object the inspector was made from, so SameObject is true for the two
    // and changes made through either are shared.
    if (Is(member, "CurrentItem")) return TOleVariant(std::static_pointer_cast<Auto::TAutoObject>(FItem));
    if (Is(member, "Close")) {
        FState->Presenter->CloseItem(FItem->View());
        return {};
    }
    if (Is(member, "Display")) {
        FState->Presenter->ShowItem(FItem->FullView());
        return {};
    }
    Auto::RaiseUnknownName(member);
}

}  // namespace

// The message must not be null, since it is read before the item exists. The item then holds the
// reference, and attachment data is left unread until something needs it.
TOleVariant MakeStoreItem(std::shared_ptr<TOutlookState> state, Mapi::IMessage* message) {
    TItemView view = ViewOfMessage(message, false);
    return TOleVariant(std::make_shared<TMailItem>(std::move(state), message, std::move(view)));
}

// The null message is what marks the item as new: Save refuses it, and attachments can be added to
// it.
TOleVariant MakeNewItem(std::shared_ptr<TOutlookState> state, TItemView view) {
    return TOleVariant(std::make_shared<TMailItem>(std::move(state), nullptr, std::move(view)));
}

}  // namespace Outlook
