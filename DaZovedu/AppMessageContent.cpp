#include "AppMessageContent.h"

#include "AppAttach.h"
#include "AppMessage.h"
#include "AppWordQueue.h"
#include "BtrTableWordOrder.h"
#include "DbTables.h"
#include "MemoryStream.h"
#include "SeWordList.h"
#include "SrvAddressList.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// The names and addresses are kept as UTF-8.
constexpr const char* kAddressCharset = "utf-8";

// Stands the word order file on the word order of the index number; false where there is none.
bool FindWordOrder(TDbTable* Orders, TDbDataWordOrder& Record, uint32_t IndexId) {
    Record.IndexId = IndexId;
    Orders->Read(Record, KeyWordOrderIndex, BtrLockRetry10s, BtrGetEqual);
    return !Orders->EndOrCheck();
}

// The order the list recorded becomes the word order of the message's index number, whatever an
// earlier holder of the number left; a message whose order is not known keeps none, so that the
// store's text decides its phrases.
void WriteWordOrder(TDbTables& Tables, uint32_t IndexId, TSeWordList& WordList) {
    TDbTable* orders = Tables.Table(DbTableWordOrder);
    TDbDataWordOrder record;
    const bool stored = FindWordOrder(orders, record, IndexId);
    record.IndexId = IndexId;
    if (!WordList.EncodeOrder(record.Tags, record.Order, record.Places)) {
        if (!stored) return;
        orders->Delete();
    } else if (stored) {
        orders->Update(record, KeyWordOrderIndex);
    } else {
        orders->Insert(record, KeyWordOrderIndex);
    }
    orders->CheckStatus();
}

void DeleteWordOrder(TDbTables& Tables, uint32_t IndexId) {
    TDbTable* orders = Tables.Table(DbTableWordOrder);
    TDbDataWordOrder record;
    if (!FindWordOrder(orders, record, IndexId)) return;
    orders->Delete();
    orders->CheckStatus();
}

// The texts after the body. A phrase is looked for in the subject and in each name and address,
// as a message's own check looks for it, so each ends with a break in the word order; the
// modified subject and the keywords are not searched for phrases and stay out of the order.
void AddMessageTexts(const TDbDataSummary& Summary, const TDbDataDetail& Detail, const TSrvAddresses& Addresses,
                     TSeWordList& WordList, int Mark, bool RecordOrder) {
    WordList.AddText(Detail.Subject, Detail.SubjectCharset, Mark);
    WordList.BreakOrder();
    WordList.RecordOrder(false);
    WordList.AddText(Detail.ModifiedSubject, Detail.ModifiedSubjectCharset, Mark);
    WordList.AddText(Summary.Keywords, Summary.KeywordsCharset, Mark);
    WordList.RecordOrder(RecordOrder);
    for (const TSrvAddressList& list : Addresses.Lists) {
        // Entry by entry the list gives the words of its whole text (names and addresses with a
        // blank after each), and stops where that text would have: at the word that fills the list.
        for (const auto& entry : list.Entries) {
            if (WordList.AddText(entry->Name, kAddressCharset, Mark)) break;
            WordList.BreakOrder();
            if (WordList.AddText(entry->Address, kAddressCharset, Mark)) break;
            WordList.BreakOrder();
        }
    }
}

}  // namespace

void TAppMessageContent::IndexMessage(TDbTables& Tables, TDbDataSummary& Summary, TSeWordList& WordList,
                                      TAppIndexMode Mode, const std::string& Charset, const TMemoryStream* Body,
                                      const TSrvAddresses& Addresses, TDbDataDetail& Detail) {
    if (!IsMailKind(Summary.MessageKind)) return;
    Summary.WordsTruncated = 0;
    WordList.ClearOrder();
    WordList.RecordOrder(true);
    if (Body && Body->Size() > 0) {
        // AddText reads up to a zero byte: the text ends at the stream's end.
        std::string text(Body->View());
        text.push_back('\0');
        WordList.RecordPlaces(true);
        if (WordList.AddText(text, Charset, TSeWordList::MarkAdd) && WordList.Full()) Summary.WordsTruncated = 1;
        WordList.RecordPlaces(false);
    }
    WordList.BreakOrder();
    AddMessageTexts(Summary, Detail, Addresses, WordList, TSeWordList::MarkAdd, true);
    WordList.RecordOrder(false);
    if (WordList.Count() > 0 && Summary.IndexId > 0) {
        if (Mode == imNewMessage)
            TAppWordQueue::Enqueue(Tables, static_cast<int32_t>(Summary.IndexId), &WordList, Summary.MessageId);
        else if (WordList.NeedsIndexing())
            TAppWordQueue::Enqueue(Tables, static_cast<int32_t>(Summary.IndexId), &WordList, 0);
    }
    WordList.Normalise();
    Detail.IndexedWords = TSeWordList::WordTextOf(WordList.Text());
    if (Summary.IndexId > 0) WriteWordOrder(Tables, Summary.IndexId, WordList);
}

void TAppMessageContent::UnindexMessage(TDbTables& Tables, const TDbDataSummary& Summary, bool QueueRemoval,
                                        TSeWordList& WordList, TDbDataDetail& Detail) {
    TSrvAddresses addresses(Detail);
    WordList.AddWideText(Detail.IndexedWords, TSeWordList::MarkRemove);
    AddMessageTexts(Summary, Detail, addresses, WordList, TSeWordList::MarkRemove, false);
    if (!QueueRemoval) return;
    if (WordList.Count() > 0 && Summary.IndexId > 0)
        TAppWordQueue::Enqueue(Tables, static_cast<int32_t>(Summary.IndexId), &WordList, 0);
    Detail.IndexedWords.clear();
    if (Summary.IndexId > 0) DeleteWordOrder(Tables, Summary.IndexId);
}

bool TAppMessageContent::IndexedMisread(const TDbDataSummary& Summary, const TDbDataDetail& Detail) {
    auto misread = [](const std::string& Text, const std::string& Charset) {
        return Charset.empty() &&
               std::any_of(Text.begin(), Text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    return misread(Detail.Subject, Detail.SubjectCharset) ||
           misread(Detail.ModifiedSubject, Detail.ModifiedSubjectCharset) ||
           misread(Summary.Keywords, Summary.KeywordsCharset);
}

void TAppMessageContent::InsertAttachments(TDbTables& Tables, const TDbDataSummary& Summary,
                                           std::vector<TDbDataAttach>& Attachments) {
    for (size_t i = 0; i < Attachments.size(); ++i) {
        TDbDataAttach& attach = Attachments[i];
        attach.MessageId = Summary.MessageId;
        attach.AttachNumber = static_cast<int16_t>(i + 1);
        attach.AttachValue8 = 0;
        TAppAttach::InsertAttachment(Tables, attach);
    }
}
