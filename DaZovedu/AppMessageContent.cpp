#include "AppMessageContent.h"

#include "AppAttach.h"
#include "AppMessage.h"
#include "AppWordQueue.h"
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

void AddMessageTexts(const TDbDataSummary& Summary, const TDbDataDetail& Detail, const TSrvAddresses& Addresses,
                     TSeWordList& WordList, int Mark) {
    WordList.AddText(Detail.Subject, Detail.SubjectCharset, Mark);
    WordList.AddText(Detail.ModifiedSubject, Detail.ModifiedSubjectCharset, Mark);
    WordList.AddText(Summary.Keywords, Summary.KeywordsCharset, Mark);
    for (const TSrvAddressList& list : Addresses.Lists)
        WordList.AddText(list.NamesAndAddresses(), kAddressCharset, Mark);
}

}  // namespace

void TAppMessageContent::IndexMessage(TDbTables& Tables, TDbDataSummary& Summary, TSeWordList& WordList,
                                      TAppIndexMode Mode, const std::string& Charset, const TMemoryStream* Body,
                                      const TSrvAddresses& Addresses, TDbDataDetail& Detail) {
    if (!IsMailKind(Summary.MessageKind)) return;
    Summary.WordsTruncated = 0;
    if (Body && Body->Size() > 0) {
        // AddText reads up to a zero byte: the text ends at the stream's end.
        std::string text(Body->View());
        text.push_back('\0');
        if (WordList.AddText(text, Charset, TSeWordList::MarkAdd) && WordList.Full()) Summary.WordsTruncated = 1;
    }
    AddMessageTexts(Summary, Detail, Addresses, WordList, TSeWordList::MarkAdd);
    if (WordList.Count() > 0 && Summary.IndexId > 0) {
        if (Mode == imNewMessage)
            TAppWordQueue::Enqueue(Tables, static_cast<int32_t>(Summary.IndexId), &WordList, Summary.MessageId);
        else if (WordList.NeedsIndexing())
            TAppWordQueue::Enqueue(Tables, static_cast<int32_t>(Summary.IndexId), &WordList, 0);
    }
    WordList.Normalise();
    Detail.IndexedWords = TSeWordList::WordTextOf(WordList.Text());
}

void TAppMessageContent::UnindexMessage(TDbTables& Tables, const TDbDataSummary& Summary, bool QueueRemoval,
                                        TSeWordList& WordList, TDbDataDetail& Detail) {
    TSrvAddresses addresses(Detail);
    WordList.AddWideText(Detail.IndexedWords, TSeWordList::MarkRemove);
    AddMessageTexts(Summary, Detail, addresses, WordList, TSeWordList::MarkRemove);
    if (!QueueRemoval) return;
    if (WordList.Count() > 0 && Summary.IndexId > 0)
        TAppWordQueue::Enqueue(Tables, static_cast<int32_t>(Summary.IndexId), &WordList, 0);
    Detail.IndexedWords.clear();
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
