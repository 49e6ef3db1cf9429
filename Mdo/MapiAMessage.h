#pragma once
// One MAPI message as a driver-model message: its properties, sender, from and recipient lists,
// three bodies (HTML, plain text, rich text) whose streams open on demand, its attachments with
// their streams and embedded messages, and the two change values that synchronisation stores.

#include "MdoDriver.h"
#include "MdoOleStream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Mapi {
class IMessage;
class IAttach;
class IStream;
}  // namespace Mapi

// The kind letter of the store folder of that entry id; asked only when a message's flags and
// headers leave its direction open. Empty for a message that lies in no folder (an embedded one).
using TMapiAFolderKindOf = std::function<char(const TMdoEntryId& folderId)>;

// A new message of the caller's from an opened message handle, which it takes over: raises
// EMdoMapiMissingMessage when the message is gone from the store; other failures as mapped. A load
// for a search reads only the texts it searches: without attachments, and for the subject alone
// without addresses and bodies either.
std::unique_ptr<TMdoMessage> LoadMapiMessage(Mapi::IMessage* handle, const TMapiAFolderKindOf& folderKindOf);
std::unique_ptr<TMdoMessage> LoadMapiMessage(Mapi::IMessage* handle, const TMapiAFolderKindOf& folderKindOf,
                                             TMdoSearchTexts texts);

// The message type and report type of a message class ("REPORT.IPM.Note.NDR").
void MapiAMessageTypeOf(const std::string& messageClass, bool associated, TMdoMessageType& type, TMdoMdnType& mdnType);
// The direction of a loaded message from its flags, type and transport headers; Unknown when
// they do not tell it.
TMdoDirection MapiADirectionOf(bool unsent, bool sent, TMdoMessageType type, const std::string& headers);
// The Internet message id without its angle brackets; empty unless it is "<...>" of 3 or more.
std::string MapiAMessageIdOf(const std::string& internetId);

class TMapiAMessage : public TMdoMessage {
public:
    TMapiAMessage() = default;
    // Releases the stream and then the message handle.
    ~TMapiAMessage() override;

    Mapi::IMessage* MessageHandle = nullptr;
    Mapi::IStream* StreamHandle = nullptr;
    uint32_t BodyCrcCache = 0;
    uint32_t AttachCrcCache = 0;

    // The recipient table is still to be read (a load for a search reads it when asked).
    bool RecipientsPending = false;

    uint32_t BodyInfoCrc() override;
    uint32_t AttachInfoCrc() override;

protected:
    void LoadSearchAddresses() override;
};

class TMapiAAddress : public TMdoAddress {
public:
    TMdoAddressKind Kind = TMdoAddressKind::Other;
};

class TMapiAAddressCollection : public TMdoItemList<TMdoAddressCollection, TMapiAAddress> {
public:
    explicit TMapiAAddressCollection(TMdoAddressKind kind) : Kind(kind) {}
    TMdoAddressKind Kind;
    // Sets the address's kind to the list's.
    void Add(std::unique_ptr<TMapiAAddress> address);
};

class TMapiABody : public TMdoBody {
public:
    TMapiABody(Mapi::IMessage* message, const std::string& subtype, const std::string& charset);
    ~TMapiABody() override;

    // Not owned: bodies are read while their message lives.
    Mapi::IMessage* MessageHandle;
    // The bridge's stream, kept once opened.
    Mapi::IStream* StreamHandle = nullptr;
    std::unique_ptr<TMemoryStream> MemoryStream;

    Mapi::IStream* GetStream() override;
    TMemoryStream* GetMemoryStream() override;

private:
    bool FStreamTried = false;
    bool FCopyTried = false;
};

using TMapiABodyCollection = TMdoItemList<TMdoBodyCollection, TMapiABody>;

class TMapiAAttach : public TMdoAttach {
public:
    ~TMapiAAttach() override;

    std::unique_ptr<TOleStream> OleStream;
    int32_t AttachNumber = -1;
    // 1, 2, ... in the order the attachments were added.
    int32_t Id = 0;
    Mapi::IMessage* MessageHandle = nullptr;
    Mapi::IAttach* AttachHandle = nullptr;
    Mapi::IStream* StreamHandle = nullptr;

    Mapi::IStream* GetStream() override;
    TOleStream* GetOleStream() override;
    std::unique_ptr<TMdoMessage> GetEmbeddedMessage() override;

private:
    // Opens the attachment once.
    Mapi::IAttach* Open();
};

class TMapiAAttachCollection : public TMdoItemList<TMdoAttachCollection, TMapiAAttach> {
public:
    // An embedded message without a name is named by its subject; failures there are ignored.
    void Add(std::unique_ptr<TMapiAAttach> attach);
};
