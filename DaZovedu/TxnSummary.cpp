/*
 * Loads the display copies for a page of entry ids. Each record is read on its own and adds its
 * address numbers to one shared stream; when the page is read, the name cache formats all of them
 * in one call and the text is dealt out again. This works only because the stream and the list of
 * copies are walked in the same order.
 */
#include "TxnSummary.h"

#include "AppAttach.h"
#include "BtrTableAttach.h"
#include "BtrTableSummary.h"
#include "BtrWrapper.h"
#include "DbTables.h"
#include "MemoryStream.h"
#include "QoConfiguration.h"
#include "QoExceptions.h"
#include "QoGlobal.h"
#include "SrvNameCache.h"
#include "SrvServer.h"

#include <cstring>

namespace {

constexpr const char* kDefaultSummaryNameFormat = "-2, 0 1 - 3 4";

// The attachment's kind, size and name stand for the message in an attachment folder.
void TakeAttachment(TDbTables& tables, TTxnDataSummary& summary, const TrQoEid& key) {
    TDbDataAttach attach;
    attach.MessageId = static_cast<uint32_t>(key.Key2);
    attach.AttachNumber = static_cast<int16_t>(key.Key3);
    TAppAttach::ReadAttachment(tables, attach, MissingRaises, BtrLockNone, BtrGetEqual, KeyAttachMessage);
    summary.AttachKind = attach.AttachKind;
    summary.TotalSize = attach.Size;
    summary.SetWideText(dtSubject, Rtl::Utf8ToUtf16(attach.Name.empty() ? attach.FileName : attach.Name));
}

// Hands each copy its part of the names that the name cache made for all their address numbers.
void GiveNames(TDbTables& tables, std::vector<std::unique_ptr<TTxnDataSummary>>& summaries, std::string& ids,
               const std::string& nameFormat) {
    TSrvNameCache* cache = tables.NameCache();
    if (ids.empty() || !cache) return;
    const char16_t separator = GetQoUtilsSettings().NameSeparator;
    const std::u16string names = cache->FormatAddressList(nameFormat, separator, ids, ids.size() / 4);
    size_t at = 0, number = 0;
    for (auto& summary : summaries) {
        if (!summary || summary->AddressCount <= 0) continue;
        size_t length = 0;
        for (int32_t i = 0; i < summary->AddressCount && (number + 1) * 4 <= ids.size(); ++i, ++number) {
            int32_t part = 0;
            std::memcpy(&part, ids.data() + number * 4, 4);
            length += static_cast<size_t>(part);
        }
        // The start is capped because substr throws when it lies past the end; a copy beyond the
        // text gets an empty name.
        std::u16string text = names.substr(std::min(at, names.size()), length);
        at += length;
        // The last name is not followed by a separator.
        if (text.size() >= 2) text.resize(text.size() - 2);
        summary->SetWideText(dtNameText, text);
    }
}

}  // namespace

std::string ConfiguredSummaryNameFormat() {
    return ::Configuration ? ::Configuration->FormatSummaryNames->GetAsString() : kDefaultSummaryNameFormat;
}

void TTxnSummaryRead::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    Summaries.clear();
    try {
        TDbTables tables = session.Tables();
        auto* table = tables.Table<TBtrTableSummary>(DbTableSummary);
        const std::string nameFormat = ConfiguredSummaryNameFormat();
        TMemoryStream ids;
        // Sort keys are matched by position, so a list of another length is ignored as a whole.
        const bool withSortKeys = SortKeys.size() == Keys.size();
        for (size_t i = 0; i < Keys.size(); ++i) {
            const TrQoEid& key = Keys[i];
            // Added before the checks that may skip the key, so that entry i still belongs to key
            // i; a skipped key leaves a null.
            Summaries.emplace_back();
            if (key.Catalog != catalog) continue;
            CheckEid(key, catalog, kMessageEidKinds);
            auto summary = std::make_unique<TTxnDataSummary>();
            summary->SummaryEid = key;
            table->ReadForDisplay(*summary, &ids, TextMode, nameFormat);
            if (table->EndOrCheck()) continue;
            // A third key other than 0 on a shortcut is an attachment number.
            if (key.Kind == eidShortcut && key.Key3 != 0) TakeAttachment(tables, *summary, key);
            if (withSortKeys) summary->SortKey = SortKeys[i];
            Summaries.back() = std::move(summary);
        }
        // Left until all records are read, so that the whole page costs one call to the name
        // cache.
        std::string addressIds = ids.ToString();
        GiveNames(tables, Summaries, addressIds, nameFormat);
    } catch (...) {
        // A failure part way leaves no entries, not a page whose copies still lack their names.
        Summaries.clear();
        throw;
    }
}
