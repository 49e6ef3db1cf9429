#pragma once
// The composite nodes of the header grammar: sequence, choice, repetition, comma list, option,
// literal, comment and skip-to-character, with the blank and comment skipping between tokens and
// the evaluation of one whole header field.
//
// Between tries of a child, sequence, choice and list nodes pass over one blank or one comment per
// retry, so any mixture of blanks, tabs, folds and comments separates tokens. A node that meets the
// end of the text raises EMimeEndOfMessage with its text holding what it had read so far.

#include "ExpTerminal.h"
#include "MimeGlobal.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

class TExpConstant;

// The ordered children of a composite node; not owned.
class TExpCollection {
public:
    void Add(TExpExpression* node) { FList.push_back(node); }
    size_t Count() const { return FList.size(); }
    TExpExpression& operator[](size_t index) const { return *FList[index]; }

private:
    std::vector<TExpExpression*> FList;
};

class TExpOperational : public TExpExpression {
public:
    explicit TExpOperational(TExpResultCollection* results);
    ~TExpOperational() override;

    TExpCollection Children;
    // Skip one comment, or one blank, between tries of a child.
    bool AllowComment = true;
    bool AllowSpace = true;
    // Header-field productions: the field name with its colon.
    std::unique_ptr<TExpConstant> FieldName;
    // Where results go; not owned, may be null.
    TExpResultCollection* Results;

    // Clears the results, then the text.
    void Clear() override;
    // Header-field productions: turn the sub-results into final results.
    virtual void ParseResult() {}
    // Header-field productions: evaluate the field body.
    virtual bool InheritedEvaluate(TMimeStream& stream);

    void AddChild(TExpExpression* node) { Children.Add(node); }
    void AddResult(const std::string& value, const std::string& name);

    // At the start of a line: false when the production's field name is not there. Otherwise the
    // body is evaluated, the field read to the end of its line whatever became of the body, and the
    // result is true; the end of the text ends the field quietly.
    static bool EvaluateHeader(TMimeStream& stream, TExpOperational& production);

protected:
    // A node owned by this production.
    template <typename T, typename... Args>
    T* Make(Args&&... args) {
        auto node = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = node.get();
        FOwned.push_back(std::move(node));
        return raw;
    }
    // Tries the child, skipping a blank or comment before each retry; fails at the field's end.
    bool TryChild(TExpExpression& child, TMimeStream& stream);

private:
    std::vector<std::unique_ptr<TExpExpression>> FOwned;
};

class TExpAnd : public TExpOperational {
public:
    using TExpOperational::TExpOperational;
    bool Evaluate(TMimeStream& stream) override;
};

class TExpOr : public TExpOperational {
public:
    using TExpOperational::TExpOperational;
    bool Evaluate(TMimeStream& stream) override;
};

// Always succeeds; the text is the child's when it matched.
class TExpOptional : public TExpOperational {
public:
    using TExpOperational::TExpOperational;
    bool Evaluate(TMimeStream& stream) override;
};

class TExpRepetition : public TExpOperational {
public:
    // max -1: unbounded.
    TExpRepetition(TExpResultCollection* results, int32_t max, int32_t min);
    bool Evaluate(TMimeStream& stream) override;

    int32_t MinCount;
    int32_t MaxCount;
};

// The RFC 822 "#" rule: items separated by commas; empty items are passed over.
class TExpLists : public TExpOperational {
public:
    TExpLists(TExpResultCollection* results, int32_t max, int32_t min);
    ~TExpLists() override;
    bool Evaluate(TMimeStream& stream) override;

    int32_t MinCount;
    int32_t MaxCount;

private:
    std::unique_ptr<TExpConstant> FComma;
};

// A literal, matched ignoring ASCII case; its text is the literal as the grammar writes it.
class TExpConstant : public TExpOperational {
public:
    TExpConstant(TExpResultCollection* results, std::string literal);
    bool Evaluate(TMimeStream& stream) override;

    std::string Literal;
};

// An RFC 822 comment; comments nest.
class TExpComment : public TExpAnd {
public:
    explicit TExpComment(TExpResultCollection* results);
    bool Evaluate(TMimeStream& stream) override;
};

// Every character up to the terminator (leading blanks skipped); adds its text under the result
// name when it has one. At the end of the text it adds what it read and fails.
class TExpTerminatedChar : public TExpRepetition {
public:
    TExpTerminatedChar(TExpResultCollection* results, char terminator, std::string resultName);
    bool Evaluate(TMimeStream& stream) override;

    char Terminator;
    std::string ResultName;

private:
    TExpChar* FAnyBut;
};

// The blank and comment skippers; one per thread, so parses on different threads never share one.
TExpSpace& SharedSpace();
TExpComment& SharedComment();
