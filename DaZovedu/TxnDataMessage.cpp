/*
 * Fills the client copy of one message from its summary and detail records. Plain values are
 * copied as they stand, single-byte texts are widened by their charset, and the address lists are
 * decoded, resolved through the catalog's tables and turned into name texts. The tables are used
 * only for resolving the addresses; the rest comes from the two records, which the caller must
 * have read for the same message.
 */
#include "TxnDataMessage.h"

#include "AppShortcut.h"
#include "JubUtils.h"
#include "TxnData.h"

#include "RtlText.h"

namespace {

constexpr uint8_t kEmbeddedKind = 2;

// Text in its charset; text without one is in the system code page.
std::u16string WideOf(const std::string& text, const std::string& charset) {
    if (charset.empty()) return AnsiToWide(text);
    // A charset name without a code page must not cost the client the whole message, so this one
    // exception falls back to the system code page; others pass through.
    try {
        return CodePageToWide(text, CharsetToCodePage(charset));
    } catch (const EJubCodePageError&) {
        return AnsiToWide(text);
    }
}

}  // namespace

void TTxnDataMessage::SetFrom(TDbTables& Tables, const TDbDataSummary& Summary, const TrQoNameFormat& NameFormat,
                              const Rtl::TGUID& CatalogGuid, const TDbDataDetail& Detail) {
    MakeEid(eidSummary, Detail.Version, CatalogGuid, SummaryEid, {0, static_cast<int32_t>(Summary.MessageId), 0});
    MessageKind = Summary.MessageKind;
    Archived = Summary.Archived;
    Direction = Summary.Direction;
    NoSortKey = Summary.NoSortKey;
    Recycled = Summary.Recycled;
    Modified = Summary.Modified;
    Unread = Summary.Unread;
    Priority = Summary.Priority;
    Importance = Summary.Importance;
    Sensitivity = Summary.Sensitivity;
    Keep = Summary.Keep;
    HasAttachments = Summary.HasAttachments;
    TotalSize = Summary.TotalSize;
    SubjectPrefixLength = Summary.SubjectPrefixLength;
    Subject = Summary.Subject;
    MessageClass = Summary.MessageClass;
    Keywords = WideOf(Summary.Keywords, Summary.KeywordsCharset);
    InternetMessageId = Summary.InternetMessageId;
    EntryId = Summary.EntryId;
    BodyCrc32 = Summary.BodyCrc32;
    FolderEntryId = Summary.FolderEntryId;
    FolderPath = Summary.FolderPath;

    // The override works on a copy, so the caller's format stays as it was. For kind 2, "+2, 0 1 -
    // 3 4" becomes "*N", while "*NA" is kept.
    TrQoNameFormat format = NameFormat;
    if (Summary.MessageKind == kEmbeddedKind && !Rtl::SameText(format.Format, "*N") &&
        !Rtl::SameText(format.Format, "*NA"))
        format.Format = "*N";
    // The order matters: old entries go first, and names are formatted only after resolving. With
    // six lists and five texts, index 5 is decoded and resolved but gets no text.
    for (size_t i = 0; i < Addresses.size(); ++i) {
        Addresses[i].ClearEntries();
        TSrvAddressList::Decode(Addresses[i], Detail.AddressLists[i]);
        Addresses[i].ResolveEntries(Tables, CatalogGuid, format);
        if (i < AddressTexts.size()) AddressTexts[i] = Addresses[i].FormatNames(format, TxnAddressFormatter());
    }

    Sent = Detail.Sent;
    Received = Detail.Received;
    CreatedTime = Detail.CreatedTime;
    UpdatedTime = Detail.UpdatedTime;
    BodySize = Detail.BodySize;
    AttachCount = Detail.AttachCount;
    AttachSize = Detail.AttachSize;
    DetailSubject = WideOf(Detail.Subject, Detail.SubjectCharset);
    ModifiedSubject = WideOf(Detail.ModifiedSubject, Detail.ModifiedSubjectCharset);
    ReportTag = Detail.ReportTag;
}
