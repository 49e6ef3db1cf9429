/*
 * Walks thirteen catalog tables and turns each record into one line of text, so that two catalogs
 * can be compared with a plain text diff. CatalogDump calls one dump function per table in a fixed
 * order, and all of them write to the same stream. Each function lets EachRecord step through the
 * table by a key and hands each record to a TDumpLine, which picks the text form of a field by its
 * C++ type. Fields named in kVaryingFields are dropped there, and entry ids wrapped in TEntryId
 * lose their store bytes.
 */
#include "CatalogDump.h"

#include "BtrTableAddress.h"
#include "BtrTableAttach.h"
#include "BtrTableCatalog.h"
#include "BtrTableContent.h"
#include "BtrTableDetail.h"
#include "BtrTableFolder.h"
#include "BtrTableIndexXref.h"
#include "BtrTableShortcut.h"
#include "BtrTableSource.h"
#include "BtrTableSummary.h"
#include "BtrTableWordIndex.h"
#include "BtrTableWordOrder.h"
#include "BtrTableWordQueue.h"
#include "AppWordIndex.h"
#include "DbTables.h"
#include "JubMD5.h"
#include "RtlText.h"
#include "SeBitmap.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <sstream>
#include <vector>

namespace {

// Bytes outside printable ASCII, and the separators of the line, as \xNN.
std::string Escaped(std::string_view text) {
    // The backslash is escaped too, so that the result stays unambiguous: a stored backslash
    // followed by x41 comes out as \x5cx41, not as something that looks like an escape. A line
    // feed becomes \x0a, which keeps a record on one line.
    std::string out;
    // The loop variable is unsigned because a negative char would be sign-extended by %02x, and
    // the five-byte buffer has room only for backslash, x, two digits and the terminator.
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f || c == '\\' || c == '|') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Two lowercase digits per byte with leading zeros, so bytes 0a ff give "0aff" and the length of
// the value stays visible.
std::string Hex(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

// A store's entry ids carry the store's own 16 bytes after their 4 flag bytes; a store made anew
// gets new ones, so they are left out and the rest (the object's kind and number) kept.
struct TEntryId {
    // Only a reference, made to select its own Text overload; the string it wraps must outlive the
    // statement that prints it.
    const std::string& Bytes;
};

// What differs between two syncs of the same mail: the times of the run's clock (when a record
// was made or changed, when a folder was reset, when the store took each message in) and the keys
// computed from whole entry ids.
constexpr std::string_view kVaryingFields[] = {
    "Content.CreatedTime", "Detail.CreatedTime", "Detail.UpdatedTime", "Folder.ResetTime",
    "Folder.EntryIdKey",   "Summary.EntryIdKey", "Summary.ModifyTime",
};

// One record: its table's name, then name=value per field, separated by " | ".
class TDumpLine {
public:
    // The constructor writes the table name and the destructor the newline, so the object's
    // lifetime is exactly one line of output. Copying is deleted because a copy would end the line
    // a second time.
    TDumpLine(std::ostream& out, const char* table) : FOut(out), FTable(table) { FOut << table; }
    ~TDumpLine() { FOut << '\n'; }
    TDumpLine(const TDumpLine&) = delete;
    TDumpLine& operator=(const TDumpLine&) = delete;

    // Returning the object lets the fields be chained as repeated calls. A varying field is
    // skipped with its name, so it leaves no trace in the line.
    template <typename T>
    TDumpLine& operator()(const char* name, const T& value) {
        if (!Varies(name)) FOut << " | " << name << '=' << Text(value);
        return *this;
    }

private:
    // The match is on table and field together, spelled as in the dump calls: "Content" and
    // "CreatedTime" give "Content.CreatedTime", which is listed. Renaming a field or table in a
    // dump call without changing kVaryingFields would bring the value back into the output.
    bool Varies(std::string_view name) const {
        const std::string field = FTable + "." + std::string(name);
        return std::find(std::begin(kVaryingFields), std::end(kVaryingFields), field) != std::end(kVaryingFields);
    }
    // The unary plus promotes small types to int, so a true flag prints as 1 and a byte as its
    // number.
    template <typename T>
    requires std::is_integral_v<T>
    static std::string Text(T value) { return std::to_string(+value); }
    // Seventeen significant digits tell any two different doubles apart, so a difference in the
    // last bit still shows; 0.1 prints as 0.10000000000000001.
    static std::string Text(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    }
    static std::string Text(const std::string& value) { return Escaped(value); }
    static std::string Text(const TEntryId& value) {
        const std::string& id = value.Bytes;
        // 4 flag bytes plus 16 store bytes make 20. A shorter id has no complete store part and is
        // printed whole, which also keeps substr(20) from throwing. An id of 24 bytes prints its
        // first 4, the marker and its last 4.
        if (id.size() < 20) return Escaped(id);
        return Escaped(id.substr(0, 4)) + "<store>" + Escaped(id.substr(20));
    }
    // Converted to UTF-8 first and escaped afterwards, so the output stays ASCII: U+00E9 appears
    // as \xc3\xa9.
    static std::string Text(const std::u16string& value) { return Escaped(Rtl::Utf16ToUtf8(value)); }
    template <size_t N>
    static std::string Text(const std::array<uint8_t, N>& value) {
        return Hex(value);
    }
    static std::string Text(const Rtl::TGUID& value) { return Hex(value.ToBytes()); }
    // Printed as the bytes a record would store, so the comparison does not depend on any date
    // formatting.
    static std::string Text(const TJubTimestamp& value) {
        std::array<uint8_t, kJubTimestampRecordSize> stored{};
        value.SaveToRecord(stored);
        return Hex(stored);
    }
    // The comma is put before each number except the first, so 3, 7 and 12 give "3,7,12" and an
    // empty list gives an empty value.
    static std::string Text(const std::vector<uint32_t>& value) {
        std::string out;
        for (uint32_t v : value) out += (out.empty() ? "" : ",") + std::to_string(v);
        return out;
    }

    // The stream is borrowed and must outlive the line, since the destructor still writes to it.
    std::ostream& FOut;
    std::string FTable;
};

// Every record of a table in the order of `keyId`.
template <typename D, typename F>
void EachRecord(TDbTable& table, TDbKeyId keyId, F visit) {
    // One record object is reused for the whole walk, so a visitor that wants to keep anything
    // must copy it.
    D record;
    // The first pass asks for the first record and later ones for the next, which is relative to
    // the table's current position. A visitor must therefore not leave the same table positioned
    // on another record. An empty table ends at the first read and adds no lines.
    for (TBtrGetKind get = BtrGetFirst;; get = BtrGetNext) {
        table.Read(record, keyId, BtrLockNone, get);
        if (table.EndOrCheck()) return;
        visit(record);
    }
}

void DumpAddresses(TDbTables& tables, std::ostream& out) {
    EachRecord<TDbDataAddress>(*tables.Table(DbTableAddress), KeyAddressId, [&](const TDbDataAddress& r) {
        // The unnamed TDumpLine lives until the semicolon, so the newline follows the last field
        // of the chain.
        TDumpLine(out, "Address")("AddressId", r.AddressId)("FolderId", r.FolderId)("MoveTargetId", r.MoveTargetId)(
            "AddressKey", r.AddressKey)("Value60", r.Value60)("Value64", r.Value64)("AddressClass", r.AddressClass)(
            "Tentative", r.Tentative)("Flag70", r.Flag70)("Flag71", r.Flag71)("Value86", r.Value86)(
            "AddrType", r.AddrType)("EmailAddress", r.EmailAddress)("DisplayName", r.DisplayName);
    });
}

void DumpAttachments(TDbTables& tables, std::ostream& out) {
    EachRecord<TDbDataAttach>(*tables.Table(DbTableAttach), KeyAttachMessage, [&](const TDbDataAttach& r) {
        TDumpLine(out, "Attach")("MessageId", r.MessageId)("AttachNumber", r.AttachNumber)(
            "AttachValue8", r.AttachValue8)("AttachFlag", r.AttachFlag)("AttachKind", r.AttachKind)(
            "AttachValue22", r.AttachValue22)("Size", r.Size)("EmbeddedMessageId", r.EmbeddedMessageId)(
            "MediaType", r.MediaType)("MediaSubtype", r.MediaSubtype)("ThirdName", r.ThirdName)("Name", r.Name)(
            "FileName", r.FileName)("Reference", r.Reference)("FurtherText", r.FurtherText);
    });
}

void DumpCatalog(TDbTables& tables, std::ostream& out) {
    // This table comes from the session's GetTable, where the other dump functions here use Table.
    EachRecord<TDbDataCatalog>(
        *tables.Session()->GetTable(DbTableCatalog), KeyCatalogNumber, [&](const TDbDataCatalog& r) {
            TDumpLine(out, "Catalog")("CatalogNumber", r.CatalogNumber)("CatalogGuid", r.CatalogGuid);
        });
}

// The stored content itself by its length and digest.
void DumpContents(TDbTables& tables, std::ostream& out) {
    // The visitor needs the table as well as the record, because the content is fetched by a
    // second read on the record just found.
    TDbTable& table = *tables.Table(DbTableContent);
    EachRecord<TDbDataContent>(table, KeyContentMessage, [&](const TDbDataContent& r) {
        std::vector<uint8_t> bytes(r.Length);
        uint32_t read = 0;
        // Empty content needs no read; the count stays 0 and the digest is taken over no bytes.
        if (r.Length > 0) {
            table.ReadVariable(bytes.data(), 0, read, r.Length);
            table.CheckStatus();
        }
        // Cut down to what was really read, so the digest does not cover zero padding. If 90 of
        // 100 bytes arrived, the line shows Length=100 and Read=90 with the digest of the 90.
        bytes.resize(read);
        TMD5Digest digest = MD5Buffer(bytes.data(), bytes.size());
        TDumpLine(out, "Content")("MessageId", r.MessageId)("Part", r.Part)("ContentId", r.ContentId)(
            "CreatedTime", r.CreatedTime)("Crc", r.Crc)("Length", r.Length)("Read", read)("Digest", digest);
    });
}

void DumpDetails(TDbTables& tables, std::ostream& out) {
    EachRecord<TDbDataDetail>(*tables.Table(DbTableDetail), KeyDetailMessage, [&](const TDbDataDetail& r) {
        // Named, unlike the temporaries elsewhere, because the fields are added over several
        // statements; the newline comes when the lambda returns.
        TDumpLine line(out, "Detail");
        line("MessageId", r.MessageId)("Version", r.Version)("ReportTagKey", r.ReportTagKey)("Category", r.Category)(
            "PurgePending", r.PurgePending)("MessageKind", r.MessageKind)("Archived", r.Archived)(
            "NoSortKey", r.NoSortKey)("Sent", r.Sent)("Received", r.Received)("CreatedTime", r.CreatedTime)(
            "UpdatedTime", r.UpdatedTime)("BodySize", r.BodySize)("AttachSize", r.AttachSize)("AttachCount",
                                                                                              r.AttachCount);
        // Numbered from 1, so AddressLists[0] prints as AddressList1. Empty lists are printed as
        // well.
        for (size_t i = 0; i < r.AddressLists.size(); ++i)
            line(("AddressList" + std::to_string(i + 1)).c_str(), r.AddressLists[i]);
        line("HeaderText5", r.HeaderText5)("Subject", r.Subject)("SubjectCharset", r.SubjectCharset)(
            "ModifiedSubject", r.ModifiedSubject)("ModifiedSubjectCharset", r.ModifiedSubjectCharset)(
            "ReportTag", r.ReportTag)("HeaderText13", r.HeaderText13)("ExtraText", r.ExtraText)(
            "RecycledShortcuts", r.RecycledShortcuts)("IndexedWords", r.IndexedWords);
    });
}

void DumpFolders(TDbTables& tables, std::ostream& out) {
    // EntryIdKey and ResetTime are passed like the rest but dropped by TDumpLine.
    EachRecord<TDbDataFolder>(*tables.Table(DbTableFolder), KeyFolderId, [&](const TDbDataFolder& r) {
        TDumpLine(out, "Folder")("FolderId", r.FolderId)("Version", r.Version)("ParentId", r.ParentId)(
            "NameKey", r.NameKey)("EntryIdKey", r.EntryIdKey)("FolderType", r.FolderType)("FolderKind", r.FolderKind)(
            "PreRecycleType", r.PreRecycleType)("Hot", r.Hot)("NameClass", r.NameClass)("NameState", r.NameState)(
            "SearchFilled", r.SearchFilled)("EntryIdKind", r.EntryIdKind)("FolderByte78", r.FolderByte78)(
            "DeleteWhenEmpty", r.DeleteWhenEmpty)("NameNumber", r.NameNumber)("ShortcutOrder", r.ShortcutOrder)(
            "SortDirection", r.SortDirection)("NewestDate", r.NewestDate)("UserChanged", r.UserChanged)(
            "ResetTime", r.ResetTime)("FolderValue108", r.FolderValue108)("MessageCount", r.MessageCount)(
            "UnreadCount", r.UnreadCount)("SortedCount", r.SortedCount)("SortedUnreadCount", r.SortedUnreadCount)(
            "OtherCount", r.OtherCount)("Name", r.Name)("First", r.First)("Middle", r.Middle)("Last", r.Last)(
            "Title", r.Title)("Suffix", r.Suffix)("Other", r.Other)("StoreId", TEntryId{r.StoreId})(
            "FolderEntryId", TEntryId{r.FolderEntryId})("SummaryNameFormat", r.SummaryNameFormat)("Text1", r.Text1)(
            "OrderText", r.OrderText)("Text3", r.Text3)("Text2", r.Text2);
    });
}

void DumpIndexXrefs(TDbTables& tables, std::ostream& out) {
    EachRecord<TDbDataIndexXref>(*tables.Table(DbTableIndexXref), KeyIndexXrefId, [&](const TDbDataIndexXref& r) {
        TDumpLine(out, "IndexXref")("IndexId", r.IndexId)("MessageId", r.MessageId)("SourceNumber", r.SourceNumber)(
            "FreedTime", r.FreedTime)("DateKey", r.DateKey);
    });
}

void DumpShortcuts(TDbTables& tables, std::ostream& out) {
    // Shortcuts are listed whatever their CatalogNumber, while the invariant check counts only
    // those with number 0.
    EachRecord<TDbDataShortcut>(*tables.Table(DbTableShortcut), KeyShortcutIdentity, [&](const TDbDataShortcut& r) {
        TDumpLine(out, "Shortcut")("CatalogNumber", r.CatalogNumber)("MessageId", r.MessageId)(
            "AttachNumber", r.AttachNumber)("FolderId", r.FolderId)("IndexId", r.IndexId)("DueTime", r.DueTime)(
            "SortKey", r.SortKey)("SortKind", r.SortKind)("Kind", r.Kind)("Unsorted", r.Unsorted)("Unread", r.Unread)(
            "Manual", r.Manual);
    });
}

void DumpSources(TDbTables& tables, std::ostream& out) {
    EachRecord<TDbDataSource>(*tables.Table(DbTableSource), KeySourceNumber, [&](const TDbDataSource& r) {
        TDumpLine(out, "Source")("SourceNumber", r.SourceNumber)("Version", r.Version)("StoreKey", r.StoreKey)(
            "DriverType", r.DriverType)("OpenFlag", r.OpenFlag)("SourceFlag1", r.SourceFlag1)(
            "SourceFlag2", r.SourceFlag2)("SourceFlag3", r.SourceFlag3)("RootFolderId", r.RootFolderId)(
            "InboxFolderId", r.InboxFolderId)("RecycleFolderId", r.RecycleFolderId)("Name", r.Name)(
            "StoreIdentity", r.StoreIdentity)("StoreEntryId", TEntryId{r.StoreEntryId});
    });
}

void DumpSummaries(TDbTables& tables, std::ostream& out) {
    EachRecord<TDbDataSummary>(*tables.Table(DbTableSummary), KeySummaryMessage, [&](const TDbDataSummary& r) {
        TDumpLine line(out, "Summary");
        // EntryIdKey is dropped because it is computed from the whole id, but EntryId itself is
        // printed below without its store bytes, so the comparable part is still compared.
        line("MessageId", r.MessageId)("IndexId", r.IndexId)("SourceNumber", r.SourceNumber)(
            "EntryIdKey", r.EntryIdKey)("BodyInfoCrc", r.BodyInfoCrc)("MessageIdKey", r.MessageIdKey)(
            "ParentKey", r.ParentKey)("Category", r.Category)("ReportKind", r.ReportKind)("MessageKind", r.MessageKind)(
            "Archived", r.Archived)("EntryIdKind", r.EntryIdKind)("SummaryByte33", r.SummaryByte33)(
            "Direction", r.Direction)("NoSortKey", r.NoSortKey)("Recycled", r.Recycled)("Modified", r.Modified)(
            "Unread", r.Unread)("Unsent", r.Unsent)("Submitted", r.Submitted)("Replied", r.Replied)(
            "Forwarded", r.Forwarded)("Priority", r.Priority)("Importance", r.Importance)("Sensitivity", r.Sensitivity)(
            "Tag", r.Tag)("SummaryByte47", r.SummaryByte47)("Keep", r.Keep)("HasAttachments", r.HasAttachments)(
            "Unsorted", r.Unsorted)("WordsTruncated", r.WordsTruncated)("HomeFolderId", r.HomeFolderId)(
            "ToDoFolderId", r.ToDoFolderId)("DueDate", r.DueDate)("ToDoMark", r.ToDoMark)(
            "SummaryByte78", r.SummaryByte78)("SentDate", r.SentDate)("Date", r.Date)("ModifyTime", r.ModifyTime)(
            "SummaryValue112", r.SummaryValue112)("SummaryValue116", r.SummaryValue116)("PassTime", r.PassTime)(
            "TotalSize", r.TotalSize)("SubjectPrefixLength", r.SubjectPrefixLength)("BodyCrc32", r.BodyCrc32)(
            "AttachInfoCrc", r.AttachInfoCrc);
        // Continues the same output line, as the object is still alive.
        line("AddressIds", r.AddressIds)("NameText", r.NameText)("RepresentingText", r.RepresentingText)(
            "Subject", r.Subject)("EntryId", TEntryId{r.EntryId})("FolderEntryId", TEntryId{r.FolderEntryId})(
            "TagText", r.TagText)("MessageClass", r.MessageClass)("ExtraText", r.ExtraText)("Keywords", r.Keywords)(
            "KeywordsCharset", r.KeywordsCharset)("ParentEntryId", TEntryId{r.ParentEntryId})(
            "FurtherText", r.FurtherText)("InternetMessageId", r.InternetMessageId)("FolderPath", r.FolderPath)(
            "BodyInfoText", r.BodyInfoText);
    });
}

// The postings of each word as the message numbers they hold.
void DumpWords(TDbTables& tables, std::ostream& out) {
    EachRecord<TDbDataWordIndex>(*tables.Table(DbTableWordIndex), KeyWordIndex, [&](const TDbDataWordIndex& r) {
        std::vector<uint32_t> members;
        // The bitmap is sized from the header's LastBit, with 1 as the smallest size for a header
        // whose LastBit is not positive.
        TSeBitmap bitmap(r.Header.LastBit > 0 ? uint32_t(r.Header.LastBit) : 1);
        // Postings are read only for WordKind 0. For other kinds, or when ReadBitmap returns
        // false, Members stays empty and the header fields are still printed. The search restarts
        // one past each hit until it gets a negative result: with members 3 and 9 it asks from 0,
        // 4 and 10.
        if (r.WordKind == 0 && TAppWordIndex::ReadBitmap(tables, r.Word, bitmap))
            for (int64_t i = bitmap.NextMember(0); i >= 0; i = bitmap.NextMember(uint32_t(i) + 1))
                members.push_back(uint32_t(i));
        TDumpLine(out, "Word")("Word", r.Word)("WordKind", r.WordKind)("WordFlags", r.WordFlags)(
            "TailLength", r.TailLength)("BitCount", r.Header.BitCount)("FirstBit", r.Header.FirstBit)(
            "LastBit", r.Header.LastBit)("StoredLength", r.Header.StoredLength)("Members", members);
    });
}

void DumpWordQueue(TDbTables& tables, std::ostream& out) {
    EachRecord<TDbDataWordQueue>(*tables.Table(DbTableWordQueue), KeyWordQueue, [&](const TDbDataWordQueue& r) {
        // The stream's position serves as the length, so the bytes before it are taken. Building
        // the string with a count keeps zero bytes, which then print as \x00.
        std::string words(reinterpret_cast<const char*>(r.Words.Memory()), size_t(r.Words.Position()));
        TDumpLine(out, "WordQueue")("QueueId", r.QueueId)("IndexId", r.IndexId)("SourceMessageId", r.SourceMessageId)(
            "Words", words);
    });
}

void DumpWordOrders(TDbTables& tables, std::ostream& out) {
    EachRecord<TDbDataWordOrder>(*tables.Table(DbTableWordOrder), KeyWordOrderIndex, [&](const TDbDataWordOrder& r) {
        TDumpLine(out, "WordOrder")("IndexId", r.IndexId)("Tags", r.Tags)("Order", r.Order)("Places", r.Places);
    });
}

}  // namespace

namespace CatalogTest {

std::string CatalogDump(TDbTables& Tables) {
    // The text is returned only after all tables are done, so an exception from a read leaves the
    // caller with no partial dump.
    std::ostringstream out;
    DumpAddresses(Tables, out);
    DumpAttachments(Tables, out);
    DumpCatalog(Tables, out);
    DumpContents(Tables, out);
    DumpDetails(Tables, out);
    DumpFolders(Tables, out);
    DumpIndexXrefs(Tables, out);
    DumpShortcuts(Tables, out);
    DumpSources(Tables, out);
    DumpSummaries(Tables, out);
    DumpWords(Tables, out);
    DumpWordQueue(Tables, out);
    DumpWordOrders(Tables, out);
    return out.str();
}

}  // namespace CatalogTest
