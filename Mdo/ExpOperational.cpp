/*
 * Reads header text with a tree of nodes, in which composite nodes drive their children over one
 * stream and join the children's texts into their own. EvaluateHeader matches the field name, then
 * calls the production's InheritedEvaluate to run the tree and ParseResult to turn stored results
 * into final values. Sequences, choices and lists reach their children through TryChild, while
 * options and repetitions call them directly. A failed sequence moves the stream back to where it
 * began; repetitions and lists do not.
 */
#include "ExpOperational.h"

#include "MimeStream.h"

namespace {

// Deeper nesting is not read as a comment: it bounds the recursion that hostile input can cause.
constexpr int kMaxCommentDepth = 64;
// Counts the comments open on this thread: 64 may be open at once, and a 65th level fails to
// match.
thread_local int CommentDepth = 0;

int32_t Unbounded(int32_t max) { return max < 0 ? INT32_MAX : max; }

void SkipBlanks(TMimeStream& stream) {
    while (SharedSpace().Evaluate(stream)) {}
}

}  // namespace

TExpSpace& SharedSpace() {
    thread_local TExpSpace space;
    return space;
}

TExpComment& SharedComment() {
    thread_local TExpComment comment(nullptr);
    return comment;
}

// ---- TExpOperational

TExpOperational::TExpOperational(TExpResultCollection* results) : Results(results) {}

TExpOperational::~TExpOperational() = default;

void TExpOperational::Clear() {
    if (Results) Results->Clear();
    TExpExpression::Clear();
}

bool TExpOperational::InheritedEvaluate(TMimeStream&) { return false; }

void TExpOperational::AddResult(const std::string& value, const std::string& name) {
    if (Results) Results->AddPair(name, value);
}

// The child is tried before anything is skipped, so it sees a blank or comment first. The end
// check comes before the skipping, which therefore never starts at the field's end. On failure the
// stream stays after whatever was skipped; going back is the caller's task.
bool TExpOperational::TryChild(TExpExpression& child, TMimeStream& stream) {
    for (;;) {
        if (child.Evaluate(stream)) return true;
        if (IsEndOfHeaderField(stream)) return false;
        if (AllowSpace && SharedSpace().Evaluate(stream)) continue;
        if (AllowComment && SharedComment().Evaluate(stream)) {
            SharedSpace().Evaluate(stream);
            continue;
        }
        return false;
    }
}

bool TExpOperational::EvaluateHeader(TMimeStream& stream, TExpOperational& production) {
    // This stands outside the try, so an end of the text raised while matching the name goes up to
    // the caller.
    if (!production.FieldName || !production.FieldName->Evaluate(stream)) return false;
    try {
        production.InheritedEvaluate(stream);
        production.ParseResult();
        SkipToEndOfLine(stream);
    } catch (const EMimeEndOfMessage&) {
        // If SkipToEndOfLine raised the exception, ParseResult has already run once, so an
        // override must give the same outcome when run twice.
        production.ParseResult();
    }
    return true;
}

// ---- Node kinds

bool TExpAnd::Evaluate(TMimeStream& stream) {
    const int64_t start = stream.Position();
    Text.clear();
    // Built apart from Text: a comment evaluates itself again inside its own body.
    std::string text;
    for (size_t i = 0; i < Children.Count(); ++i) {
        TExpExpression& child = Children[i];
        bool matched;
        try {
            matched = TryChild(child, stream);
        } catch (const EMimeEndOfMessage&) {
            // The position is not put back here: the text is over, and what was read is kept for
            // the caller.
            Text = text + child.Text;
            throw;
        }
        if (!matched) {
            Text.clear();
            stream.Seek(start, TSeekOrigin::soBeginning);
            return false;
        }
        text += child.Text;
    }
    Text = std::move(text);
    return true;
}

bool TExpOr::Evaluate(TMimeStream& stream) {
    int64_t start = stream.Position();
    for (size_t i = 0; i < Children.Count(); ++i) {
        TExpExpression& child = Children[i];
        // Blanks passed for one alternative stay passed for the next, so a failure returns to
        // where the last alternative tried began, not to the entry position.
        start = stream.Position();
        try {
            if (TryChild(child, stream)) {
                Text = child.Text;
                return true;
            }
        } catch (const EMimeEndOfMessage&) {
            Text = child.Text;
            throw;
        }
        if (IsEndOfHeaderField(stream)) break;
    }
    Text.clear();
    stream.Seek(start, TSeekOrigin::soBeginning);
    return false;
}

bool TExpOptional::Evaluate(TMimeStream& stream) {
    // Only the first child counts. A failed match still returns true, so the child itself must put
    // the position back, as a sequence does.
    TExpExpression& child = Children[0];
    try {
        bool matched = child.Evaluate(stream);
        Text = matched ? child.Text : std::string();
    } catch (const EMimeEndOfMessage&) {
        Text = child.Text;
        throw;
    }
    return true;
}

TExpRepetition::TExpRepetition(TExpResultCollection* results, int32_t max, int32_t min)
    : TExpOperational(results), MinCount(min), MaxCount(Unbounded(max)) {
    // For a repetition these flags govern only what is passed over after the run; leading blanks
    // are skipped regardless.
    AllowComment = false;
    AllowSpace = false;
}

bool TExpRepetition::Evaluate(TMimeStream& stream) {
    TExpExpression& child = Children[0];
    child.Text.clear();
    std::string text;
    int32_t count = 0;
    try {
        SkipBlanks(stream);
        bool failed = false;
        while (count < MaxCount) {
            const int64_t before = stream.Position();
            if (!child.Evaluate(stream)) {
                failed = true;
                break;
            }
            text += child.Text;
            ++count;
            // A match of nothing would repeat forever.
            if (stream.Position() == before) break;
        }
        if (failed) {
            // Otherwise an end of the text met in the skipping below would add the failed child's
            // text to the result.
            child.Text.clear();
            bool blank = false;
            if (AllowSpace && !IsEndOfHeaderField(stream) && SharedSpace().Evaluate(stream)) {
                text += ' ';
                blank = true;
            }
            if (AllowComment) {
                if (!blank) SharedComment().Evaluate(stream);
                SharedSpace().Evaluate(stream);
            }
        }
    } catch (const EMimeEndOfMessage&) {
        Text = text + child.Text;
        throw;
    }
    Text = std::move(text);
    return count >= MinCount;
}

TExpLists::TExpLists(TExpResultCollection* results, int32_t max, int32_t min)
    : TExpOperational(results),
      MinCount(min),
      MaxCount(Unbounded(max)),
      FComma(std::make_unique<TExpConstant>(nullptr, cComma)) {}

TExpLists::~TExpLists() = default;

// For "a,,b" the second round finds no item but does find the comma, so two items are counted and
// the text is "a, , b". An item with no comma after it ends the list.
bool TExpLists::Evaluate(TMimeStream& stream) {
    TExpExpression& child = Children[0];
    std::string text;
    int32_t count = 0;
    bool more = true;
    try {
        while (count < MaxCount && more && !IsEndOfHeaderField(stream)) {
            child.Text.clear();
            if (TryChild(child, stream)) {
                ++count;
                text += child.Text;
            }
            // The item is already in text; left here, it would be appended again by the catch if
            // the text ended at the comma.
            child.Text.clear();
            if (IsEndOfHeaderField(stream)) break;
            more = FComma->Evaluate(stream);
            if (more) {
                SharedSpace().Evaluate(stream);
                text += ", ";
            } else {
                SkipBlanks(stream);
            }
        }
    } catch (const EMimeEndOfMessage&) {
        Text = text + child.Text;
        throw;
    }
    Text = std::move(text);
    return count >= MinCount;
}

TExpConstant::TExpConstant(TExpResultCollection* results, std::string literal)
    : TExpOperational(results), Literal(std::move(literal)) {}

bool TExpConstant::Evaluate(TMimeStream& stream) {
    Text.clear();
    if (!MatchKeyword(stream, Literal)) return false;
    Text = Literal;
    return true;
}

TExpComment::TExpComment(TExpResultCollection* results) : TExpAnd(results) {
    // With comments allowed, TryChild would answer a failed child by evaluating the shared comment
    // node again at the same position, level upon level.
    AllowComment = false;
    auto* inner = Make<TExpOr>(results);
    // A nested comment is read by the second alternative alone: skipping comments here as well
    // would try every unclosed nested comment twice per level.
    inner->AllowComment = false;
    inner->AllowSpace = false;
    inner->AddChild(Make<TExpCText>());
    // The node becomes its own descendant, which works because Children does not own its nodes.
    // "(a(b))" enters Evaluate a second time at the inner parenthesis.
    inner->AddChild(this);
    auto* body = Make<TExpRepetition>(results, -1, 0);
    body->AddChild(inner);
    AddChild(Make<TExpConstant>(results, cOpenParen));
    AddChild(body);
    AddChild(Make<TExpConstant>(results, cCloseParen));
}

bool TExpComment::Evaluate(TMimeStream& stream) {
    if (CommentDepth >= kMaxCommentDepth) {
        Text.clear();
        return false;
    }
    // The destructor also counts down when the end of the text is thrown through an unclosed
    // comment; otherwise the thread would lose levels for good.
    struct TDepth {
        TDepth() { ++CommentDepth; }
        ~TDepth() { --CommentDepth; }
    } depth;
    return TExpAnd::Evaluate(stream);
}

TExpTerminatedChar::TExpTerminatedChar(TExpResultCollection* results, char terminator, std::string resultName)
    : TExpRepetition(results, -1, 0),
      Terminator(terminator),
      ResultName(std::move(resultName)),
      FAnyBut(Make<TExpChar>()) {
    AddChild(FAnyBut);
}

bool TExpTerminatedChar::Evaluate(TMimeStream& stream) {
    // Set on each call because Terminator is public and may have changed since construction.
    FAnyBut->Excluded = Terminator;
    Text.clear();
    bool matched;
    try {
        matched = TExpRepetition::Evaluate(stream);
    } catch (const EMimeEndOfMessage&) {
        // TExpRepetition stored the partial text in Text before rethrowing.
        if (!ResultName.empty()) AddResult(Text, ResultName);
        return false;
    }
    if (!ResultName.empty()) AddResult(Text, ResultName);
    return matched;
}
