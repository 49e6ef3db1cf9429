/*
 * Holds the store-independent half of the mail driver model: folder change times, change detection
 * for synchronisation, address helpers, text search, visitors and the base driver. Concrete
 * drivers override the virtual methods, and the defaults here mostly return nothing or do nothing.
 * CheckChanged compares a summary with a stored reference first and loads the message, with its
 * CRC values, on a difference. Searches go from subject to body to addresses, so costly reads come
 * last. Lists are walked with First and Next, whose position lives in the list itself, so walks
 * over one list must not be nested.
 */
#include "MdoDriver.h"

#include "JubCrc32.h"
#include "ExpContainer.h"
#include "MdoMyAddress.h"
#include "MdoSearch.h"
#include "WinIniFile.h"

#include <charconv>
#include <cstring>
#include <mutex>

namespace {

// Section of the side file that holds one time per key, written by SetProcessed and read by
// IsChangedSince.
constexpr const char* kLastProcessedSection = "LastProcessed";
// A folder whose time lies this close before the recorded pass still counts as changed.
constexpr Rtl::TDateTime kChangeSlack = 2.0 / Rtl::kSecsPerDay;

// Guards ShowMessageProc, which may be set on one thread while another opens a message.
std::mutex ShowMessageLock;
TMdoShowMessageProc ShowMessageProc;

// Case-insensitive "text begins with prefix", over the prefix's length.
bool BeginsText(std::string_view text, std::string_view prefix) { return Rtl::StartsText(prefix, text); }

// Without the dot: "a.tar.gz" gives "gz", while "readme" and "readme." give an empty text.
std::string ExtensionOf(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

}  // namespace

bool SameSystemTime(const Rtl::SYSTEMTIME& a, const Rtl::SYSTEMTIME& b) {
    // SYSTEMTIME is eight 16-bit fields, so at 16 bytes it has no padding that memcmp could trip
    // over. The day of the week takes part in the comparison as well.
    static_assert(sizeof(Rtl::SYSTEMTIME) == 16);
    return std::memcmp(&a, &b, sizeof(Rtl::SYSTEMTIME)) == 0;
}

TMdoStoredTime StoredTimeOf(const Rtl::SYSTEMTIME& time) {
    TMdoStoredTime stored{};
    TJubTimestamp timestamp;
    // A month or day of 0 marks an unset time; the record is then saved from a default timestamp.
    if (time.wMonth != 0 && time.wDay != 0) timestamp.SetSystemTime(time);
    timestamp.SaveToRecord(stored);
    return stored;
}

// ---- Folders

TMdoFolderCollection::~TMdoFolderCollection() = default;

// SetProcessed later writes this time, which is when the folder object was made and not when the
// pass ended. Mail that arrives during the pass therefore still counts as changed next time.
TMdoFolder::TMdoFolder(TMdoDriver* driver) : ProcessedTime(Rtl::Now()), Driver(driver) {}

TMdoFolder::~TMdoFolder() = default;

// 0.0 means the time is unknown, and IsChangedSince then answers true.
Rtl::TDateTime TMdoFolder::FolderTime() { return 0.0; }

std::string TMdoFolder::FileName() { return {}; }

// Replaces the last four characters, so "mail.pst" becomes "mail.Jub"; this presumes an extension
// of three letters. A name of four characters or fewer gives just ".Jub".
std::string TMdoFolder::SideFileName() {
    std::string file = FileName();
    file.resize(file.size() > 4 ? file.size() - 4 : 0);
    return file + ".Jub";
}

bool TMdoFolder::IsChangedSince(const std::string& key) {
    Rtl::TDateTime folderTime = FolderTime();
    if (folderTime == 0.0) return true;
    Win::TWinIniFile side(SideFileName());
    std::string text = side.ReadString(kLastProcessedSection, key, "");
    Rtl::TDateTime processed = 0.0;
    // Missing or unreadable text leaves processed at 0.0, so a folder never recorded under this
    // key counts as changed.
    std::from_chars(text.data(), text.data() + text.size(), processed);
    // The slack is two seconds: a folder time one second before the recorded pass is still
    // reported as changed, one three seconds before is not.
    return folderTime >= processed - kChangeSlack;
}

void TMdoFolder::SetProcessed(const std::string& key) {
    // Without a file there is no side file to write to, so nothing is recorded.
    if (FileName().empty()) return;
    char buffer[64];
    // The shortest form that to_chars writes reads back through from_chars as exactly the same
    // value, independent of the locale.
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), ProcessedTime);
    Win::TWinIniFile side(SideFileName());
    side.WriteString(kLastProcessedSection, key, std::string(buffer, result.ptr));
}

void TMdoFolder::RequireNew() const {
    if (!IsNew) throw EMdoException(MdoResourceString::SExistingFolder);
}

// Hands back the trimmed name, which callers should use in place of their own.
std::string CheckedFolderName(const std::string& name) {
    std::string trimmed = Rtl::Trim(name);
    if (trimmed.empty()) throw EMdoException(MdoResourceString::SFolderNameBlank);
    return trimmed;
}

// Checks the parent before the folder, and null before the fields behind it. The first rule broken
// decides the message: a null folder under a root parent reports the root, not the folder. A
// parent without a parent of its own counts as the root.
void CheckAddFolder(TMdoFolder* folder, TMdoFolder* parent) {
    if (!parent) throw EMdoException(MdoResourceString::SParentFolderNil);
    if (!parent->Parent) throw EMdoException(MdoResourceString::SAddToRootFolder);
    if (!parent->AllowsChildren) throw EMdoException(MdoResourceString::SParentNoChildren);
    if (!folder) throw EMdoException(MdoResourceString::SFolderNil);
    if (!folder->IsNew) throw EMdoException(MdoResourceString::SOnlyNewFolder);
    if (folder->Name.empty()) throw EMdoException(MdoResourceString::SFolderNameBlank);
}

std::string TMdoFolder::GetStoreTypeText() const {
    switch (StoreType) {
        case TMdoStoreType::Pst: return MdoResourceString::SStorePst;
        case TMdoStoreType::ExchangeMailbox: return MdoResourceString::SStoreExchangeMailbox;
        case TMdoStoreType::ExchangeOst: return MdoResourceString::SStoreExchangeOst;
        default: return MdoResourceString::SUnknownStoreType;
    }
}

// ---- Summaries

TMdoSummaryCollection::TMdoSummaryCollection(TMdoDriver* driver, TMdoFolder* folder) : Driver(driver), Folder(folder) {}

TMdoSummaryCollection::~TMdoSummaryCollection() = default;

// Returns null when the message gives no hint of the user's address. Parser and finder are made on
// first use, the parser first because the finder is built on it, and are then shared by later
// calls. Unknown direction takes the same branch as sent mail.
const Rtl::TStringList* TMdoSummaryCollection::MyAddressesOf(TMdoMessage& message) {
    if (!FAddressFinder) {
        FHeaderParser = std::make_unique<TExpContainer>();
        FAddressFinder = std::make_unique<TMdoMyAddress>(*FHeaderParser);
    }
    if (message.Direction != TMdoDirection::Receive) {
        // Transport headers without a Received field only suggest the direction: such mail came
        // from outside (list mail as some stores keep it), and its sender is the user's address
        // only when it lies in Sent Items.
        if (!message.Headers.empty() && !(Folder && Folder->Kind == MdoKindSentItems)) return nullptr;
        return &FAddressFinder->FromSender(message);
    }
    if (message.Headers.empty()) return nullptr;
    TMemoryStream headers;
    headers.Write(message.Headers);
    // Writing leaves the position at the end, so it is set back for the parser to read from the
    // start.
    headers.SetPosition(0);
    return &FAddressFinder->FromHeaders(headers, headers.Size());
}

// Null with flags 0 means unchanged, gone, or not loadable. Otherwise the caller gets the loaded
// message, with mcfMessageChanged set even if just the read state or folder differs. For example,
// a summary whose Unread alone changed yields that flag by itself when both CRC values still
// match.
std::unique_ptr<TMdoMessage> TMdoSummaryCollection::CheckChanged(TMdoSummary* summary, const TMdoReference& reference,
                                                                 bool inDeletedItems, bool, TMdoChangeFlags& flags) {
    flags = 0;
    if (!summary) return nullptr;
    // Without a folder the shortcut below cannot apply, so the message is loaded.
    const TMdoEntryId* folderId = Folder ? &Folder->EntryId : nullptr;
    if (SameSystemTime(summary->ModifyTime, reference.ModifyTime) && summary->Unread == reference.Unread && folderId &&
        *folderId == reference.FolderEntryId && inDeletedItems == reference.InDeletedItems)
        return nullptr;
    std::unique_ptr<TMdoMessage> message;
    try {
        message = GetMessage(summary);
    } catch (const EMdoMapiMissingMessage&) {
        // Gone from the store since the summary was read: nothing to compare.
        return nullptr;
    }
    if (!message) return nullptr;
    // An exception here frees the message on its way out.
    TMdoChangeFlags changed = mcfMessageChanged;
    if (message->BodyInfoCrc() != reference.BodyInfoCrc) changed |= mcfBodyChanged;
    if (message->AttachInfoCrc() != reference.AttachInfoCrc) changed |= mcfAttachChanged;
    // Set last, so that an exception while the CRC values are computed leaves flags at 0.
    flags = changed;
    return message;
}

// ---- Addresses

std::string GetAddressType(const TMdoAddress& address) {
    // The stored type is ignored when there is no address, so a bare display name reports "NONE".
    return address.Address.empty() ? std::string("NONE") : address.AddressType;
}

std::string GetAddressOrName(const TMdoAddress& address) {
    return address.Address.empty() ? address.DisplayName : address.Address;
}

std::string GetNameOrAddress(const TMdoAddress& address) {
    return address.DisplayName.empty() ? address.Address : address.DisplayName;
}

// Two null pointers are equal, one is not. The comparison is case-sensitive and ignores the
// display name.
bool SameAddress(const TMdoAddress* a, const TMdoAddress* b) {
    if (!a || !b) return a == b;
    return a->AddressType == b->AddressType && a->Address == b->Address;
}

// Order counts. Unlike SameAddress, two null lists are not the same.
bool SameAddressList(TMdoAddressCollection* a, TMdoAddressCollection* b) {
    if (!a || !b || a->Count != b->Count) return false;
    TMdoAddress* x = a->First();
    TMdoAddress* y = b->First();
    // Goes on while either list has an entry, so a list that ends early is caught as null against
    // an address.
    while (x || y) {
        if (!SameAddress(x, y)) return false;
        x = a->Next();
        y = b->Next();
    }
    return true;
}

std::u16string AddressListText(TMdoAddressCollection* list) {
    std::u16string text;
    if (!list) return text;
    const char16_t separator = GetQoUtilsSettings().NameSeparator;
    for (TMdoAddress* address = list->First(); address; address = list->Next()) {
        text += Rtl::Utf8ToUtf16(GetNameOrAddress(*address));
        text += separator;
        text += u' ';
    }
    // Takes off the last separator and space, two UTF-16 units: with ';' the loop builds "Ann;
    // Bob; " and this leaves "Ann; Bob". A non-empty text has at least these two.
    if (!text.empty()) text.resize(text.size() - 2);
    return text;
}

// ---- Change values

uint32_t MdoBodyInfoCrc(TMdoBodyCollection* bodies) {
    // Covers the first plain body and nothing else, so a change in the HTML alone does not show.
    // Without a readable plain body the start value is returned, and 0 is kept for a missing
    // collection. Results are compared with stored references, so a different calculation would
    // make unchanged mail look changed.
    if (!bodies) return 0;
    uint32_t crc = kJubCrc32Start;
    for (TMdoBody* body = bodies->First(); body; body = bodies->Next()) {
        if (!Rtl::SameText(body->MediaSubtype, "plain")) continue;
        if (TMemoryStream* copy = body->GetMemoryStream()) crc = Crc32Update(crc, copy->View());
        break;
    }
    return crc;
}

// Covers the References in list order, not names, sizes or contents. With MAPI attachments
// numbered 0 and 1 the CRC runs over "0" and then "1".
uint32_t MdoAttachInfoCrc(TMdoAttachCollection* attachments) {
    if (!attachments) return 0;
    uint32_t crc = kJubCrc32Start;
    for (TMdoAttach* attach = attachments->First(); attach; attach = attachments->Next())
        crc = Crc32Update(crc, attach->Reference);
    return crc;
}

// ---- Messages

TMdoMessage::~TMdoMessage() = default;

// Returns a stream that still belongs to its body, set to the start, or null. The HTML body
// replaces a missing or empty plain one; if there is no HTML stream either, an empty plain stream
// is still returned.
TMemoryStream* TMdoMessage::SearchBodyStream() {
    if (!Bodies) return nullptr;
    TMemoryStream* stream = nullptr;
    TMdoBodyVisitor plain;
    plain.WantedType = "text";
    plain.WantedSubtype = "plain";
    AcceptBodyVisitor(*Bodies, plain);
    if (plain.IsFound) stream = plain.Found->GetMemoryStream();
    // A store lists a plain body for HTML-only mail too; without text it counts as none.
    if (!stream || stream->Size() == 0) {
        TMdoBodyVisitor html;
        html.WantedType = "text";
        html.WantedSubtype = "html";
        AcceptBodyVisitor(*Bodies, html);
        if (TMemoryStream* htmlStream = html.IsFound ? html.Found->GetMemoryStream() : nullptr) stream = htmlStream;
    }
    if (stream) stream->SetPosition(0);
    return stream;
}

// Each check is true when any of its texts matches, so the addresses, which a driver may read
// only when asked, come last.
bool TMdoMessage::MatchTwoTerms(const Rtl::TStringList& terms, TMdoSearch& matcher, bool fuzzy) {
    // Subject and address checks apply to exactly two terms; the nearness check on the body takes
    // the list as it is.
    if (terms.size() == 2 && matcher.MatchTwoTermsInText(terms, Subject, fuzzy)) return true;
    TMemoryStream* body = SearchBodyStream();
    if (body && matcher.MatchNear(terms, *body, fuzzy)) return true;
    if (terms.size() != 2) return false;
    // Has to come before the list pointers are taken, as a driver may fill in the lists here.
    LoadSearchAddresses();
    for (TMdoAddressCollection* list : {Bcc.get(), Cc.get(), To.get(), From.get(), Send.get()}) {
        if (!list || list->Count == 0) continue;
        // Both terms must match in one display name: "ann" and "lee" fit "Ann Lee", but not one
        // recipient Ann and another Lee. The address itself is not searched here.
        for (TMdoAddress* address = list->First(); address; address = list->Next())
            if (matcher.MatchTerm(terms[0], address->DisplayName, fuzzy) &&
                matcher.MatchTerm(terms[1], address->DisplayName, fuzzy))
                return true;
    }
    return false;
}

// Tries subject, body and then addresses, and unlike MatchTwoTerms compares the address as well as
// the display name.
bool TMdoMessage::Contains(const std::string& text, TMdoSearch& matcher) {
    if (matcher.MatchWord(text, Subject)) return true;
    TMemoryStream* body = SearchBodyStream();
    if (body && matcher.MatchWordInStream(text, *body)) return true;
    LoadSearchAddresses();
    for (TMdoAddressCollection* list : {Bcc.get(), Cc.get(), To.get(), From.get(), Send.get()}) {
        if (!list) continue;
        for (TMdoAddress* address = list->First(); address; address = list->Next())
            if (matcher.MatchWord(text, address->Address) || matcher.MatchWord(text, address->DisplayName)) return true;
    }
    return false;
}

// Needs nothing but Subject, so a message loaded for the subject alone is enough.
bool TMdoMessage::SubjectMatches(const Rtl::TStringList& terms, TMdoSearch& matcher, bool fuzzy) {
    return matcher.MatchAllTerms(terms, Subject, fuzzy);
}

// ---- Address books

TMdoContact* TMdoAddressBook::First() { return nullptr; }

TMdoContact* TMdoAddressBook::Next() { return nullptr; }

// A null first entry ends a walk at once, so a driver without address books needs no override.
TMdoAddressBook* TMdoAddressBookCollection::First() { return nullptr; }

TMdoAddressBook* TMdoAddressBookCollection::Next() { return nullptr; }

// ---- Visitors

void TMdoVisitor::VisitAttach(TMdoAttach&) {}
// The empty defaults let a visitor override just the kind of item it looks for.
void TMdoVisitor::VisitAttachCollection(TMdoAttachCollection&) {}
void TMdoVisitor::VisitBody(TMdoBody&) {}
void TMdoVisitor::VisitBodyCollection(TMdoBodyCollection&) {}

// Overwrites IsFound for each body, which works because AcceptBodyVisitor stops at the first hit.
// Found is not cleared on a miss, so callers must check IsFound before using it.
void TMdoBodyVisitor::VisitBody(TMdoBody& body) {
    IsFound = Rtl::SameText(body.MediaType, WantedType) && Rtl::SameText(body.MediaSubtype, WantedSubtype);
    if (IsFound) Found = &body;
}

void TMdoBodyCollectionVisitor::VisitBodyCollection(TMdoBodyCollection&) {}

void TMdoAttachVisitor::VisitAttach(TMdoAttach& attach) {
    IsFound = false;
    if (!WantedName.empty()) {
        // An HTML image reference names its attachment with a scheme prefix ("cid:").
        // An empty remainder would name every attachment.
        std::string_view bare = std::string_view(WantedName).substr(std::min<size_t>(4, WantedName.size()));
        // These are prefix tests that ignore case. For "cid:img1" the bare part is "img1", which
        // fits the content ids "img1@host" and "<img1>". The first four characters are cut
        // whatever they are, but the full name is tried too.
        IsFound = BeginsText(attach.ContentId, WantedName) ||
                  (!bare.empty() && (BeginsText(attach.ContentId, bare) ||
                                     BeginsText(attach.ContentId, "<" + std::string(bare) + ">"))) ||
                  BeginsText(attach.ContentLocation, WantedName) || BeginsText(attach.Filename, WantedName);
    }
    if (!IsFound && ByExtension) {
        std::string extension = ExtensionOf(attach.Filename);
        // The extension has to begin the wanted type, not the reverse: "htm" fits "html", while
        // "jpg" does not fit "jpeg". An empty extension would fit any type and is ruled out first.
        IsFound = !extension.empty() && BeginsText(WantedType, extension);
    }
    if (IsFound) Found = &attach;
}

void TMdoAttachCollectionVisitor::VisitAttachCollection(TMdoAttachCollection&) {}

// Clears IsFound so that a visitor can be used again, and leaves the loop at the first match. The
// collection itself is visited last, whether or not something was found.
void AcceptBodyVisitor(TMdoBodyCollection& bodies, TMdoVisitor& visitor) {
    visitor.IsFound = false;
    for (TMdoBody* body = bodies.First(); body && !visitor.IsFound; body = bodies.Next()) visitor.VisitBody(*body);
    visitor.VisitBodyCollection(bodies);
}

void AcceptAttachVisitor(TMdoAttachCollection& attachments, TMdoVisitor& visitor) {
    visitor.IsFound = false;
    for (TMdoAttach* attach = attachments.First(); attach && !visitor.IsFound; attach = attachments.Next())
        visitor.VisitAttach(*attach);
    visitor.VisitAttachCollection(attachments);
}

// ---- The driver

void SetMdoShowMessageProc(TMdoShowMessageProc proc) {
    std::lock_guard lock(ShowMessageLock);
    ShowMessageProc = std::move(proc);
}

TMdoDriver::TMdoDriver(uint8_t, const std::string& name) : SourceName(name) {}

TMdoDriver::~TMdoDriver() = default;

void TMdoDriver::Logon(const std::string&, bool, bool) {}

bool TMdoDriver::CompareEntryIds(const TMdoEntryId&, const TMdoEntryId&, const TMdoEntryId&) { return false; }

std::unique_ptr<TMdoAddressBookCollection> TMdoDriver::CreateAddressBooks() { return nullptr; }

// The message lives until the procedure returns, so the procedure must not keep a reference to it.
// With no message or no procedure set, nothing happens.
void TMdoDriver::OpenMessage(const TMdoEntryId& storeId, const TMdoEntryId& messageId, uint8_t mode) {
    std::unique_ptr<TMdoMessage> message = GetMessage(storeId, messageId);
    if (!message) return;
    TMdoShowMessageProc show;
    {
        std::lock_guard lock(ShowMessageLock);
        // Copied so that the procedure runs without the lock; std::mutex is not recursive, and a
        // procedure that calls SetMdoShowMessageProc would otherwise block itself.
        show = ShowMessageProc;
    }
    if (show) show(*this, *message, mode);
}

void TMdoDriver::NewMessage(const TMdoEntryId&) {}

void TMdoDriver::GetLongTermEntryId(const TMdoEntryId&, TMdoEntryId&) {}

std::unique_ptr<TMdoFolder> TMdoDriver::GetFolder(const TMdoEntryId&, const TMdoEntryId&) { return nullptr; }

std::unique_ptr<TMdoFolder> TMdoDriver::GetParentFolder(const TMdoEntryId&, TMdoFolder*) { return nullptr; }

// The result has one entry per id in the same order, null for a message that is gone, so callers
// can match them by index. Other exceptions end the whole batch. This default loads through
// GetMessage whatever texts are asked for; a driver can override it to read less.
std::vector<std::unique_ptr<TMdoMessage>> TMdoDriver::GetSearchMessages(const TMdoEntryId& storeId,
                                                                        const std::vector<TMdoEntryId>& messageIds,
                                                                        TMdoSearchTexts) {
    std::vector<std::unique_ptr<TMdoMessage>> messages;
    messages.reserve(messageIds.size());
    for (const TMdoEntryId& id : messageIds) {
        try {
            messages.push_back(GetMessage(storeId, id));
        } catch (const EMdoMapiMissingMessage&) {
            messages.push_back(nullptr);
        }
    }
    return messages;
}

// From here to RenameFolder the defaults take no action and raise no error, so a driver that lacks
// an override ignores the request silently.
void TMdoDriver::SendReceive() {}

void TMdoDriver::CopyMessage(const TMdoEntryId&, const TMdoEntryId&, TMdoEntryList*, const TMdoEntryId&) {}

void TMdoDriver::DeleteMessage(const TMdoEntryId&, const TMdoEntryId&, TMdoEntryList*) {}

void TMdoDriver::MoveMessage(const TMdoEntryId&, const TMdoEntryId&, TMdoEntryList*, const TMdoEntryId&) {}

void TMdoDriver::RecycleMessage(const TMdoEntryId&, const TMdoEntryId&, TMdoEntryList*) {}

void TMdoDriver::SetUnread(const TMdoEntryId&, const TMdoEntryId&, bool, TMdoEntryList*) {}

void TMdoDriver::SetTag(const TMdoEntryId&, const TMdoEntryId&, const std::string&, TMdoTag, TMdoEntryList*) {}

void TMdoDriver::CopyFolder(const TMdoEntryId&, const TMdoEntryId&, const TMdoEntryId&) {}

void TMdoDriver::DeleteFolder(const TMdoEntryId&, const TMdoEntryId&) {}

void TMdoDriver::EmptyFolder(const TMdoEntryId&, const TMdoEntryId&) {}

void TMdoDriver::MoveFolder(const TMdoEntryId&, const TMdoEntryId&, const TMdoEntryId&) {}

std::unique_ptr<TMdoFolder> TMdoDriver::NewFolder(const TMdoEntryId&, const TMdoEntryId&, const std::string&) {
    return nullptr;
}

void TMdoDriver::RecycleFolder(const TMdoEntryId&, const TMdoEntryId&) {}

void TMdoDriver::RenameFolder(const TMdoEntryId&, const TMdoEntryId&, const std::string&) {}

std::string TMdoDriver::GetOutlookVersionText() const {
    switch (OutlookVersion) {
        case 1: return MdoResourceString::SOutlook97;
        case 2: return MdoResourceString::SOutlook98;
        case 3: return MdoResourceString::SOutlook2000;
        default: return MdoResourceString::SUnknownVersion;
    }
}

std::string TMdoDriver::GetPersonalityText() const {
    switch (Personality) {
        case 1: return MdoResourceString::SCorporateWorkgroup;
        case 2: return MdoResourceString::SInternetMailOnly;
        default: return MdoResourceString::SUnknownPersonality;
    }
}
