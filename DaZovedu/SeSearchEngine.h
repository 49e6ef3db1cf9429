#pragma once
// Runs a compiled search program over the word index: words are looked up as posting bitmaps and
// combined on a stack; phrases and near words are then verified against the word order kept for
// each remaining candidate, what the word order cannot decide against the text of the candidate,
// opened through its store's driver, and subject-only searches against the subject of its summary.
//
// Stack protocol:
// 1. An entry is a text (a word, or a quoted phrase before its phrase opcode), the result mark
//    (its set is the accumulator Hits; at most one entry carries it) or a saved mark (its set is
//    the copy attached to it).
// 2. Every operator leaves its result in Hits and marks its entry with the result mark. Before Hits
//    is reused for a new term list while the result mark stands below the operands, it is spilled:
//    that entry becomes a saved mark with a copy of Hits.
// 3. A mark keeps the phrase text it stands for, so that a later near term can verify it.
#include "DbDataRecords.h"
#include "DbMdoWrapper.h"
#include "SeBitmap.h"
#include "SeCompiler.h"
#include "SeSearchProgress.h"

#include "MdoSearch.h"
#include "RtlText.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TDbTables;
class TMdoMessage;

// A candidate message as the engine verifies it.
class TSeCandidate {
public:
    virtual ~TSeCandidate() = default;
    // Two terms in one display name, both in the subject, or near each other in the body.
    virtual bool MatchTwoTerms(const Rtl::TStringList& terms, TMdoSearch& matcher, bool fuzzy) = 0;
    // The whole text in an address, the subject or the body.
    virtual bool Contains(const std::string& text, TMdoSearch& matcher) = 0;
};

// What a driver site hands the catalog for a store message: the message's own checks.
class TSeMdoCandidate : public TDbMdoMessage, public TSeCandidate {
public:
    explicit TSeMdoCandidate(std::unique_ptr<TMdoMessage> message);
    ~TSeMdoCandidate() override;
    bool MatchTwoTerms(const Rtl::TStringList& terms, TMdoSearch& matcher, bool fuzzy) override;
    bool Contains(const std::string& text, TMdoSearch& matcher) override;

private:
    std::unique_ptr<TMdoMessage> FMessage;
};

class TSeSearchEngine {
public:
    enum TMode : uint8_t { ModeAnd = 1, ModePhrase = 2, ModeNear = 3, ModeOr = 4, ModeNot = 5 };

    TSeSearchEngine();
    ~TSeSearchEngine();

    bool Fuzzy = false;
    bool SubjectOnly = false;

    // Hits (MaxIndex + 1 bits: index numbers 1 .. MaxIndex) are left in Hits(); none when the
    // search was cancelled. Restrict, when given, holds the index numbers that may be hits.
    void Execute(const TSeCompileResult& program, uint32_t maxIndex, TDbTables& tables, const TSeBitmap* restrict);
    const TSeBitmap& Hits() const { return *FHits; }
    int32_t WordCount() const { return FWordCount; }
    // The index words that matched, in order.
    void GetWords(Rtl::TStringList& list) const;

private:
    enum class TMark : uint8_t { None, Result, Saved };
    // Candidates read from their stores at a time: few enough that a cancel stops the search soon.
    static constexpr size_t kCandidateBatch = 32;
    // Candidates whose word orders are read at a time.
    static constexpr size_t kOrderBatch = 256;
    struct TEntry {
        std::string Text;
        TMark Mark = TMark::None;
        std::unique_ptr<TSeBitmap> Saved;
    };

    void RunProgram(const TSeCompileResult& program);
    void Spill();
    void MarkResult(TEntry& entry, std::string text);
    bool HasResultMark() const;
    void AndOr(bool isAnd);
    void Near();
    void Not();
    // Combines the terms' postings into Hits in the mode, then verifies where texts must be read.
    void Evaluate(TMode mode, const std::vector<const TEntry*>& terms);
    void LookUp(const std::string& token);
    void Combine(TMode mode, const TSeBitmap& operand, bool empty);
    void Verify(TMode mode, const Rtl::TStringList& texts, const Rtl::TStringList& words);
    // The summaries of those index numbers into FSummaries, read together; false where there is none.
    std::vector<bool> ReadSummaries(const std::vector<uint32_t>& indexes);
    // The messages of those index numbers, read from their stores together; null where there is none.
    std::vector<std::unique_ptr<TDbMdoMessage>> OpenCandidates(const std::vector<uint32_t>& indexes);
    // Per index number, whether its message's word order holds the phrase's words side by side (or
    // the near words near each other): 1 or 0, or -1 where the word order cannot tell and the
    // store must.
    std::vector<int8_t> MatchWordOrders(const std::vector<uint32_t>& indexes);
    // The messages of the index numbers that the word orders left open, the others null.
    std::vector<std::unique_ptr<TDbMdoMessage>> OpenUndecided(const std::vector<uint32_t>& indexes,
                                                              const std::vector<int8_t>& decided);
    bool MatchCandidate(TMode mode, TDbMdoMessage* message, const Rtl::TStringList& texts);
    // Every word in the subject (mode or: some word).
    bool SubjectMatches(TMode mode, const std::string& subject, const Rtl::TStringList& words);
    TMdoSearch& Matcher();
    void AddWord(const std::u16string& word);
    bool Cancelled() const;
    void Report();

    uint32_t FMaxIndex = 0;
    TDbTables* FTables = nullptr;
    const TSeBitmap* FRestrict = nullptr;
    TSeSearchContext* FContext = nullptr;
    std::unique_ptr<TSeBitmap> FHits;
    std::unique_ptr<TSeBitmap> FOperand;
    std::unique_ptr<TSeBitmap> FWordBits;
    std::vector<TEntry> FStack;
    std::map<std::string, int> FFoundWords;
    Rtl::TStringList FWordOrder;
    int32_t FWordCount = 0;
    int32_t FTextChecks = 1;
    std::unique_ptr<TMdoSearch> FMatcher;
    // The phrase that the candidates of a phrase are checked for, lowered once for all of them.
    std::string FPhraseText;
    // The tags of the phrase's words (or of the two near terms) as the index holds them, when word
    // orders can verify it; else empty. Only messages that the index gives every one of those
    // words are verified by their word orders: a tag met once in such a message is that word.
    std::vector<uint32_t> FOrderTags;
    std::unique_ptr<TSeBitmap> FOrderHolders;
    // The word orders verify near terms rather than a phrase.
    bool FNearByOrder = false;
    // The summaries of a batch of candidates, read together.
    std::vector<TDbDataSummary> FSummaries;
    // The word orders of a batch of candidates, read together.
    std::vector<TDbDataWordOrder> FOrders;
};
