/*
 * Runs a compiled search program and leaves the index numbers of the matching messages in the
 * bitmap FHits. The program is in postfix order: words are pushed on a stack, and operators
 * combine the top entries by reading the words' bitmaps from the index. FHits is the single
 * working set, so a finished result that another operator is about to overwrite is first copied
 * into its stack entry. Bitmaps tell which messages hold a word but not where, so phrase, near and
 * subject searches then check the remaining candidates in batches. Cancellation is polled along
 * the way, and a cancelled run ends with no hits.
 */
#include "SeSearchEngine.h"

#include "AppWordIndex.h"
#include "BtrTableSummary.h"
#include "BtrTableWordOrder.h"
#include "DbTables.h"
#include "MdoDriver.h"
#include "SeWordList.h"

#include "RtlException.h"

#include <algorithm>

namespace {

// Index words are runs of word characters; the search keeps "*" (prefixes) and "-" in them.
bool IsTokenChar(char32_t ch, bool dashSplits) {
    // With dashSplits, "e-mail" gives the tokens "e" and "mail"; without it, the one token
    // "e-mail". Characters above U+00FF are accepted without asking IsWordChar.
    if (ch == U'*') return true;
    if (ch == U'-') return !dashSplits;
    return ch > 0xFF || TMdoSearch::IsWordChar(ch);
}

Rtl::TStringList Tokens(const std::string& text, bool dashSplits) {
    Rtl::TStringList tokens;
    std::u32string current;
    for (char32_t ch : Rtl::Utf8ToUtf32(Rtl::LowerCase(text))) {
        if (IsTokenChar(ch, dashSplits)) {
            current += ch;
        } else if (!current.empty()) {
            tokens.push_back(Rtl::Utf32ToUtf8(current));
            current.clear();
        }
    }
    // The last run has no separator after it, so it is added here.
    if (!current.empty()) tokens.push_back(Rtl::Utf32ToUtf8(current));
    return tokens;
}

// NextMember gives the first member at or after its argument and a negative value when there is
// none; bit 0 counts as a member here.
bool IsEmpty(const TSeBitmap& bitmap) { return bitmap.NextMember(0) < 0; }

// The words of a phrase as the index holds them, or none when some word cannot be an index word.
std::vector<std::u16string> IndexWordsOf(const std::string& phrase) {
    std::vector<std::u16string> words;
    for (const std::string& word : TMdoSearch::SplitWords(phrase)) {
        words.push_back(Rtl::Utf8ToUtf16(word));
        // One word longer than an index word can be gives up the whole phrase: the empty list
        // makes Verify leave the phrase to the message texts.
        if (words.back().size() > static_cast<size_t>(TSeWordList::MaxWordLength)) return {};
    }
    return words;
}

// A near term whose matches in a body the word order can place: one index word of ASCII letters
// and digits, which a stream of ASCII text matches byte for byte; else empty.
std::u16string PlainIndexWord(const std::string& term) {
    if (term.empty() || term.size() > static_cast<size_t>(TSeWordList::MaxWordLength)) return {};
    // This also turns away a term with a space in it, such as the joined text "a b" of an inner
    // near result, and one with "*" or "-".
    for (char c : term)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return {};
    return std::u16string(term.begin(), term.end());
}

// The first records of the kept ones, keyed by those index numbers, for one read of them all. The
// records stay from batch to batch: each read sets every field, and the texts keep their buffers.
template <class TRecord>
std::vector<TDbData*> KeyedByIndex(std::vector<TRecord>& kept, const std::vector<uint32_t>& indexes) {
    // The resize comes before any address is taken, since growing the vector moves its records. It
    // never shrinks, so after a smaller batch the records past indexes.size() are left over from
    // an earlier one.
    kept.resize(std::max(kept.size(), indexes.size()));
    std::vector<TDbData*> records;
    for (size_t k = 0; k < indexes.size(); ++k) {
        kept[k].IndexId = indexes[k];
        records.push_back(&kept[k]);
    }
    return records;
}

}  // namespace

TSeMdoCandidate::TSeMdoCandidate(std::unique_ptr<TMdoMessage> message) : FMessage(std::move(message)) {}
TSeMdoCandidate::~TSeMdoCandidate() = default;

// The message is owned by this object, and both checks are passed straight on to it.
bool TSeMdoCandidate::MatchTwoTerms(const Rtl::TStringList& terms, TMdoSearch& matcher, bool fuzzy) {
    return FMessage->MatchTwoTerms(terms, matcher, fuzzy);
}

bool TSeMdoCandidate::Contains(const std::string& text, TMdoSearch& matcher) {
    return FMessage->Contains(text, matcher);
}

TSeSearchEngine::TSeSearchEngine() = default;
TSeSearchEngine::~TSeSearchEngine() = default;

// Starts afresh on each call, so one engine can run several programs in turn. The program must
// have compiled. The tables and the restriction are kept as plain pointers and must stay alive
// during the run. The bitmaps cover the numbers up to maxIndex.
void TSeSearchEngine::Execute(const TSeCompileResult& program, uint32_t maxIndex, TDbTables& tables,
                              const TSeBitmap* restrict) {
    if (!program.Success) Rtl::RaiseAssertion("Assertion failure");
    FMaxIndex = maxIndex;
    FTables = &tables;
    FRestrict = restrict;
    FContext = &SeSearchContext();
    FHits = std::make_unique<TSeBitmap>(maxIndex);
    FOperand = std::make_unique<TSeBitmap>(maxIndex);
    FWordBits = std::make_unique<TSeBitmap>(maxIndex);
    FStack.clear();
    FWordCount = 0;
    FFoundWords.clear();
    FWordOrder.clear();
    FContext->Done = 0;
    Report();
    // At least 1, so that the progress total is not zero for a program without text checks.
    FTextChecks = std::max<int32_t>(program.TextCheckCount, 1);

    if (program.HasOperator) {
        RunProgram(program);
    } else {
        // Words without an operator between them (a forgiven syntax error): all of them.
        FHits->SetAll();
        TEntry whole{program.Phrase, TMark::None, nullptr};
        Evaluate(ModeAnd, {&whole});
    }
    // Needed even though Verify narrows too: plain word operators do not pass through Verify, and
    // Not inverts the whole range, which brings numbers outside the restriction back in.
    if (FRestrict) FHits->And(*FRestrict);
    // A cancelled run stops between steps and leaves FHits half combined, so no part of it is
    // given out.
    if (Cancelled()) {
        FHits->Clear();
        return;
    }
    // Word lookups do not advance Done and verification skips the numbers before its first
    // candidate, so the progress is brought to its end here.
    FContext->Done = FContext->Total.load();
    Report();
}

// For "a b AND c d AND OR" the first AND leaves its set in FHits. The second AND saves that set in
// its entry and builds its own in FHits. OR then adds the saved set to FHits. A word stays
// unevaluated on the stack until an operator takes it.
void TSeSearchEngine::RunProgram(const TSeCompileResult& program) {
    const uint8_t* code = program.Program.data();
    const size_t length = program.Program.size();
    for (size_t pc = 0; pc < length && code[pc] != SeOpEnd && !Cancelled();) {
        const uint8_t op = code[pc++];
        switch (op) {
            case SeOpWord: {
                // The word's text follows its opcode in the program and ends with a zero byte,
                // which the new pc skips. The length check ends a word that has no terminator.
                size_t end = pc;
                while (end < length && code[end] != 0) ++end;
                FStack.push_back(TEntry{Rtl::LowerCase(std::string(reinterpret_cast<const char*>(code + pc), end - pc)),
                                        TMark::None, nullptr});
                pc = end + 1;
                break;
            }
            case SeOpPhrase: {
                if (FStack.empty()) Rtl::RaiseAssertion("Assertion failure");
                // The phrase's own entry is still a bare word here, so this saves the result of an
                // entry further down, if there is one, before FHits is filled.
                Spill();
                FHits->SetAll();
                Evaluate(ModePhrase, {&FStack.back()});
                // The text is kept with the result because a near operator above needs it for its
                // check of the two terms.
                MarkResult(FStack.back(), FStack.back().Text);
                break;
            }
            case SeOpNear: Near(); break;
            case SeOpAnd: AndOr(true); break;
            case SeOpOr: AndOr(false); break;
            case SeOpNot: Not(); break;
            // Nothing to do: the postfix order already says what is combined first.
            case SeOpGroup: break;
            default: Rtl::RaiseAssertion("Assertion failure");
        }
    }
    if (Cancelled() || FStack.empty()) return;
    // The bottom entry is the answer. When it carries the result mark, FHits holds its set already
    // and neither branch runs.
    if (FStack.front().Mark == TMark::None) {
        // A single word.
        FHits->Clear();
        Evaluate(ModeOr, {&FStack.front()});
    } else if (FStack.front().Mark == TMark::Saved) {
        *FHits = *FStack.front().Saved;
    }
}

// At most one entry may have the result mark, since that mark means "my set is FHits". Call this
// before FHits is refilled for another operand; without it the older result would be lost.
void TSeSearchEngine::Spill() {
    for (TEntry& entry : FStack) {
        if (entry.Mark != TMark::Result) continue;
        entry.Mark = TMark::Saved;
        entry.Saved = std::make_unique<TSeBitmap>(*FHits);
    }
}

// The text is taken by value, so a caller can pass the entry's own text. Any other entry's result
// must have been spilled before, or two entries would claim FHits.
void TSeSearchEngine::MarkResult(TEntry& entry, std::string text) {
    entry.Text = std::move(text);
    entry.Mark = TMark::Result;
    entry.Saved.reset();
}

bool TSeSearchEngine::HasResultMark() const {
    return std::any_of(FStack.begin(), FStack.end(), [](const TEntry& e) { return e.Mark == TMark::Result; });
}

void TSeSearchEngine::AndOr(bool isAnd) {
    if (FStack.size() < 2) Rtl::RaiseAssertion("Assertion failure");
    TEntry* a = &FStack[FStack.size() - 2];
    TEntry* b = &FStack.back();
    const TMode mode = isAnd ? ModeAnd : ModeOr;
    // AND and OR do not depend on the order of their operands, so the one whose set is in FHits is
    // moved to the lower place. The other is then folded into it, and the upper entry can be
    // popped.
    if (b->Mark == TMark::Result) std::swap(*a, *b);
    if (a->Mark == TMark::Result) {
        Evaluate(mode, {b});
    } else {
        Spill();
        // The start must be neutral for the operator: the full set for AND, the empty set for OR.
        if (isAnd) FHits->SetAll();
        else FHits->Clear();
        Evaluate(mode, {a, b});
    }
    MarkResult(*a, "");
    FStack.pop_back();
}

void TSeSearchEngine::Near() {
    if (FStack.size() < 2) Rtl::RaiseAssertion("Assertion failure");
    TEntry& a = FStack[FStack.size() - 2];
    TEntry& b = FStack.back();
    // A phrase operand is its result already: the other operand's words narrow it.
    if (a.Mark != TMark::Result && b.Mark != TMark::Result) {
        Spill();
        FHits->SetAll();
    }
    Evaluate(ModeNear, {&a, &b});
    // The joined text lets an enclosing near check this result as one of its two terms.
    std::string text = a.Text + " " + b.Text;
    MarkResult(a, text);
    FStack.pop_back();
}

// The operand is replaced by its complement. A set that exists already is inverted; a bare word
// starts from the full set and has its messages taken out.
void TSeSearchEngine::Not() {
    if (FStack.empty()) Rtl::RaiseAssertion("Assertion failure");
    TEntry& top = FStack.back();
    if (top.Mark == TMark::Result) {
        FHits->Invert();
        // Inverting sets bit 0, which is no message's number; verification, too, starts at 1.
        FHits->Exclude(0);
    } else if (top.Mark == TMark::Saved) {
        // An entry below may own FHits, so it is saved before the copy overwrites it.
        Spill();
        *FHits = *top.Saved;
        FHits->Invert();
        FHits->Exclude(0);
    } else {
        Spill();
        FHits->SetAll();
        Evaluate(ModeNot, {&top});
    }
    MarkResult(top, "");
}

// Folds the terms into FHits, which the caller has prepared: full, empty, or the result of one of
// the terms. For AND with the text "tax report", a full set is cut down to the messages with
// "tax", then to those with "report". On cancellation it returns early with FHits unfinished.
void TSeSearchEngine::Evaluate(TMode mode, const std::vector<const TEntry*>& terms) {
    // Computed in 64 bits and capped: 3,000,000 numbers with 1,000 text checks would not fit the
    // 32-bit total.
    FContext->Total = static_cast<int32_t>(std::min<int64_t>(int64_t(FMaxIndex) * FTextChecks, INT32_MAX));
    Report();
    Rtl::TStringList texts;
    Rtl::TStringList words;
    const bool dashSplits = !SubjectOnly;
    for (const TEntry* term : terms) {
        texts.push_back(term->Text);
        if (term->Mark == TMark::Saved) {
            Combine(mode, *term->Saved, IsEmpty(*term->Saved));
        }
        if (term->Mark != TMark::None) {
            // The result mark's set is Hits itself; a saved mark was combined above.
            for (auto& w : Tokens(term->Text, dashSplits)) words.push_back(w);
            continue;
        }
        for (const std::string& token : Tokens(term->Text, false)) {
            if (Cancelled()) return;
            if (SubjectOnly && mode == ModeNot) {
                // The subject check decides.
                FHits->SetAll();
                break;
            }
            LookUp(token);
            Combine(mode, *FOperand, IsEmpty(*FOperand));
        }
        for (auto& w : Tokens(term->Text, dashSplits)) words.push_back(w);
    }
    // For the other modes the bitmaps are the whole answer, unless the search is limited to
    // subjects, because the index does not tell whether a word stood in the subject.
    if (mode == ModePhrase || mode == ModeNear || SubjectOnly) Verify(mode, texts, words);
    FHits->Exclude(0);
}

// Fills FOperand with the messages that hold any index word matching the token. A word without a
// bitmap adds nothing and is not listed among the found words.
void TSeSearchEngine::LookUp(const std::string& token) {
    FOperand->Clear();
    const std::u16string wide = Rtl::Utf8ToUtf16(token);
    auto add = [&](const std::u16string& word) {
        if (TAppWordIndex::ReadBitmap(*FTables, word, *FWordBits)) {
            FOperand->Or(*FWordBits);
            AddWord(word);
        }
    };
    if (TMdoSearch::HasWildcard(token)) {
        const std::string prefix = TMdoSearch::StripWildcard(token);
        // A bare "*" has no prefix to look up and stands for every message.
        if (prefix.empty()) {
            FOperand->SetAll();
            return;
        }
        std::vector<std::u16string> list;
        TAppWordIndex::ListWords(*FTables, Rtl::Utf8ToUtf16(prefix), list);
        for (const std::u16string& word : list) {
            if (Cancelled()) return;
            add(word);
        }
    } else if (Fuzzy) {
        const std::u32string wanted = Rtl::Utf8ToUtf32(token);
        std::vector<std::u16string> list;
        // The candidates are the words listed for the token's first character, which spares a
        // comparison with the whole index.
        TAppWordIndex::ListWords(*FTables, wide.substr(0, 1), list);
        for (const std::u16string& word : list) {
            if (Cancelled()) return;
            // The comparison is strict: a similarity of exactly 80 is not enough.
            if (TMdoSearch::Similarity(wanted, Rtl::Utf8ToUtf32(Rtl::Utf16ToUtf8(word))) > 80) add(word);
        }
    } else {
        add(wide);
    }
}

void TSeSearchEngine::Combine(TMode mode, const TSeBitmap& operand, bool empty) {
    switch (mode) {
        case ModeOr: FHits->Or(operand); break;
        case ModeNot: {
            // The operand is constant and may be an entry's saved set, so a copy is inverted.
            TSeBitmap outside(operand);
            outside.Invert();
            FHits->And(outside);
            break;
        }
        default:
            if (empty) FHits->Clear();
            else FHits->And(operand);
    }
}

// Goes through the candidates in FHits in ascending order and takes out those whose text does not
// bear out the match. Depending on the search, the answer comes from the subject, from the stored
// word order or from the opened message.
void TSeSearchEngine::Verify(TMode mode, const Rtl::TStringList& texts, const Rtl::TStringList& words) {
    if (IsEmpty(*FHits)) return;
    if (mode == ModeNear && texts.size() != 2) Rtl::RaiseAssertion("Assertion failure");
    // Done before the loop, so that no text is read for a message outside the restriction.
    if (FRestrict) FHits->And(*FRestrict);
    FPhraseText = Rtl::LowerCase(texts.front());
    FOrderTags.clear();
    std::vector<std::u16string> orderWords;
    if (mode == ModePhrase && !SubjectOnly) {
        // Phrases use the word order in a fuzzy search too, since the text check for a phrase
        // takes no fuzzy flag either; the near check does, and so is kept from it.
        orderWords = IndexWordsOf(FPhraseText);
    } else if (mode == ModeNear && !SubjectOnly && !Fuzzy) {
        orderWords = {PlainIndexWord(texts[0]), PlainIndexWord(texts[1])};
        if (orderWords[0].empty() || orderWords[1].empty()) orderWords.clear();
    }
    FNearByOrder = mode == ModeNear && !orderWords.empty();
    if (!orderWords.empty()) FOrderHolders = std::make_unique<TSeBitmap>(FMaxIndex);
    for (const std::u16string& word : orderWords) {
        FOrderTags.push_back(TSeWordList::WordTag(word));
        // A word missing from the index counts as an empty set. No number then holds all the
        // words, and the whole batch is left to the stores.
        if (!TAppWordIndex::ReadBitmap(*FTables, word, *FWordBits)) FWordBits->Clear();
        if (FOrderTags.size() == 1) *FOrderHolders = *FWordBits;
        else FOrderHolders->And(*FWordBits);
    }
    const bool byOrder = !FOrderTags.empty();
    const size_t batchSize = byOrder ? kOrderBatch : kCandidateBatch;
    const int64_t size = int64_t(FMaxIndex) + 1;
    // Bits are only cleared at or below the candidate being verified, so the batch read ahead
    // stays the candidates to come.
    std::vector<uint32_t> batch;
    std::vector<std::unique_ptr<TDbMdoMessage>> messages;
    // A subject search reads the subject of each candidate's summary, as the list shows it; no
    // store is opened.
    std::vector<bool> summaries;
    std::vector<int8_t> decided;
    size_t at = 0;
    for (int64_t i = FHits->NextMember(1); i > 0;) {
        if (Cancelled()) return;
        if (at == batch.size()) {
            batch.clear();
            // The batch starts at the current candidate. The test against FMaxIndex keeps
            // NextMember from being asked for a number past the end.
            for (int64_t j = i; j > 0 && batch.size() < batchSize;
                 j = j < FMaxIndex ? FHits->NextMember(static_cast<uint32_t>(j + 1)) : -1)
                batch.push_back(static_cast<uint32_t>(j));
            if (SubjectOnly) {
                summaries = ReadSummaries(batch);
            } else if (byOrder) {
                decided = MatchWordOrders(batch);
                messages = OpenUndecided(batch, decided);
            } else {
                messages = OpenCandidates(batch);
            }
            at = 0;
        }
        // Found before the current number can be excluded, and taken from the batch as long as it
        // has a further entry.
        const int64_t next = at + 1 < batch.size() ? int64_t(batch[at + 1])
                             : i < FMaxIndex       ? FHits->NextMember(static_cast<uint32_t>(i + 1))
                                                   : -1;
        bool match = false;
        if (SubjectOnly) {
            if (summaries[at]) match = SubjectMatches(mode, Rtl::Utf16ToUtf8(FSummaries[at].Subject), words);
        } else if (byOrder && decided[at] >= 0) {
            match = decided[at] == 1;
        } else {
            // Moved out of the batch, so the message is freed after its own check instead of
            // staying open until the batch ends.
            std::unique_ptr<TDbMdoMessage> message = std::move(messages[at]);
            match = MatchCandidate(mode, message.get(), texts);
        }
        ++at;
        // For NOT a match is what removes the candidate. One whose text could not be read counts
        // as no match, so it stays for NOT and is dropped in the other modes.
        if (mode == ModeNot ? match : !match) FHits->Exclude(static_cast<uint32_t>(i));
        // Progress counts index numbers, not candidates. With FMaxIndex 100 and candidates 10 and
        // 40, the first adds 30 and the last adds 101 - 40 = 61.
        const int64_t done = int64_t(FContext->Done) + ((next < 0 ? size : next) - i);
        FContext->Done = static_cast<int32_t>(std::min<int64_t>(done, FContext->Total));
        Report();
        i = next;
    }
}

// The result and the first records of FSummaries stand in the order of the given numbers. The
// records hold until the next call, which reuses them.
std::vector<bool> TSeSearchEngine::ReadSummaries(const std::vector<uint32_t>& indexes) {
    TDbTable* summaries = FTables->Table(DbTableSummary);
    const std::vector<TDbData*> records = KeyedByIndex(FSummaries, indexes);
    std::vector<bool> found;
    try {
        summaries->ReadEqualMany(records, KeySummaryIndex, found);
    } catch (const std::exception&) {
        // One at a time, so that a summary that cannot be read costs only its own message.
        found.assign(indexes.size(), false);
        for (size_t k = 0; k < indexes.size(); ++k) {
            try {
                summaries->ReadNoLock(FSummaries[k], KeySummaryIndex, BtrGetEqual);
                found[k] = !summaries->EndOrCheck();
            } catch (const std::exception&) {}
        }
    }
    return found;
}

// Gives one slot for each number, in the same order; a slot stays null when its message could not
// be found or opened.
std::vector<std::unique_ptr<TDbMdoMessage>> TSeSearchEngine::OpenCandidates(const std::vector<uint32_t>& indexes) {
    std::vector<std::unique_ptr<TDbMdoMessage>> messages(indexes.size());
    TDbMdoWrapper* drivers = FTables->DriverList();
    if (!drivers) return messages;
    // The summary that holds an index number names the message's source and entry id; a freed
    // number has none.
    const std::vector<bool> found = ReadSummaries(indexes);
    // Grouped so that each source is asked once for its messages. With sources 1, 2, 1 the batch
    // positions 0 and 2 go to source 1 and position 1 to source 2.
    std::map<int, std::pair<std::vector<size_t>, std::vector<std::string>>> bySource;
    for (size_t k = 0; k < indexes.size(); ++k) {
        if (!found[k]) continue;
        auto& [positions, entryIds] = bySource[int(FSummaries[k].SourceNumber)];
        positions.push_back(k);
        entryIds.push_back(FSummaries[k].EntryId);
    }
    for (auto& [source, wanted] : bySource) {
        std::vector<std::unique_ptr<TDbMdoMessage>> opened;
        try {
            opened = drivers->OpenMessages(*FTables, source, wanted.second, TMdoSearchTexts::All);
        } catch (const std::exception&) {
            // A store that cannot be opened gives none of its messages.
            continue;
        }
        // The opened messages are matched to the entry ids by position; the second test covers a
        // list that comes back shorter.
        for (size_t n = 0; n < wanted.first.size() && n < opened.size(); ++n)
            messages[wanted.first[n]] = std::move(opened[n]);
    }
    return messages;
}

// Gives for each number 1 for a match, 0 for none and -1 when the word order cannot tell and the
// message itself must be read.
std::vector<int8_t> TSeSearchEngine::MatchWordOrders(const std::vector<uint32_t>& indexes) {
    std::vector<int8_t> decided(indexes.size(), -1);
    // A number that lacks some word of the phrase (or of the near terms) in the index is left to
    // the store.
    std::vector<uint32_t> holders;
    std::vector<size_t> positions;
    for (size_t k = 0; k < indexes.size(); ++k) {
        if (!FOrderHolders->Contains(indexes[k])) continue;
        holders.push_back(indexes[k]);
        positions.push_back(k);
    }
    // Record r belongs to holders[r], and positions[r] leads back to its place in the batch.
    const std::vector<TDbData*> records = KeyedByIndex(FOrders, holders);
    std::vector<bool> read;
    try {
        FTables->Table(DbTableWordOrder)->ReadEqualMany(records, KeyWordOrderIndex, read);
    } catch (const std::exception&) {
        // The store decides for the whole batch.
        return decided;
    }
    // A number without a word order (freed, or its message indexed before orders were kept) is
    // left to the store.
    for (size_t r = 0; r < records.size(); ++r) {
        const TDbDataWordOrder& order = FOrders[r];
        if (!read[r]) continue;
        decided[positions[r]] =
            int8_t(FNearByOrder ? TSeWordList::NearHolds(order.Tags, order.Order, order.Places, FOrderTags[0],
                                                         FOrderTags[1])
                                : TSeWordList::OrderHolds(order.Tags, order.Order, FOrderTags));
    }
    return decided;
}

// For the decisions 1, -1, 0, -1 the second and fourth messages are opened and put in those
// places; the decided ones stay null.
std::vector<std::unique_ptr<TDbMdoMessage>> TSeSearchEngine::OpenUndecided(const std::vector<uint32_t>& indexes,
                                                                           const std::vector<int8_t>& decided) {
    std::vector<uint32_t> open;
    for (size_t k = 0; k < indexes.size(); ++k)
        if (decided[k] < 0) open.push_back(indexes[k]);
    std::vector<std::unique_ptr<TDbMdoMessage>> messages(indexes.size());
    if (open.empty()) return messages;
    std::vector<std::unique_ptr<TDbMdoMessage>> opened = OpenCandidates(open);
    // The opened messages follow the order of the undecided numbers, so n moves on only at those.
    for (size_t k = 0, n = 0; k < indexes.size(); ++k)
        if (decided[k] < 0) messages[k] = std::move(opened[n++]);
    return messages;
}

bool TSeSearchEngine::MatchCandidate(TMode mode, TDbMdoMessage* message, const Rtl::TStringList& texts) {
    // The cast gives null both for a message that was not opened and for one that is no search
    // candidate; neither matches.
    auto* candidate = dynamic_cast<TSeCandidate*>(message);
    if (!candidate) return false;
    try {
        if (mode == ModeNear) return candidate->MatchTwoTerms(texts, Matcher(), Fuzzy);
        return candidate->Contains(FPhraseText, Matcher());
    } catch (const std::exception&) {
        // A text the store cannot give late counts as one it could not give at the open.
        return false;
    }
}

// For OR one word in the subject is enough; in the other modes the subject must hold them all, and
// for NOT the caller then drops the match.
bool TSeSearchEngine::SubjectMatches(TMode mode, const std::string& subject, const Rtl::TStringList& words) {
    if (mode != ModeOr) return Matcher().MatchAllTerms(words, subject, Fuzzy);
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& word) { return Matcher().MatchAllTerms({word}, subject, Fuzzy); });
}

TMdoSearch& TSeSearchEngine::Matcher() {
    // Created at the first text check and kept for later runs; a search answered by bitmaps alone
    // does not need it.
    if (!FMatcher) FMatcher = std::make_unique<TMdoSearch>();
    return *FMatcher;
}

void TSeSearchEngine::AddWord(const std::u16string& word) {
    ++FWordCount;
    const std::string text = Rtl::Utf16ToUtf8(word);
    // A new key starts at zero, so a word enters the ordered list at its first find, while
    // FWordCount also counts the repeats.
    if (FFoundWords[text]++ == 0) FWordOrder.push_back(text);
}

bool TSeSearchEngine::Cancelled() const { return FContext->Cancel.load(); }

void TSeSearchEngine::Report() { FContext->ReportSearchProgress(0); }

void TSeSearchEngine::GetWords(Rtl::TStringList& list) const {
    // Appends the distinct words in the order they were found, keeping what the list already
    // holds.
    list.insert(list.end(), FWordOrder.begin(), FWordOrder.end());
}
