/*
 * Builds the address grammar as trees of expression nodes and pulls the wanted texts out of them
 * after a match. The constructors only wire nodes together; parsing runs when Evaluate goes down
 * the tree, and each override first runs the inherited Evaluate and then works on the Text it
 * finds. Nodes share the result collection passed to their constructors, into which phrases,
 * address specifications, route addresses and mailboxes put named entries. The field can end in
 * the middle of a match that is good as far as it got, so those four also report when
 * EMimeEndOfMessage passes through, and then let it travel on.
 */
#include "ExpRfc822.h"

namespace {

// The cast keeps UTF-8 bytes from being trimmed: where char is signed, 0xC3 would be -61 and pass
// the test.
bool IsControlOrBlank(char ch) { return static_cast<unsigned char>(ch) <= 32; }

std::string TrimRightControls(std::string text) {
    while (!text.empty() && IsControlOrBlank(text.back())) text.pop_back();
    return text;
}

std::string TrimControls(const std::string& text) {
    // For a text of nothing but blanks, start ends at size(), and substr at that position still
    // gives an empty string rather than throwing.
    size_t start = 0;
    while (start < text.size() && IsControlOrBlank(text[start])) ++start;
    return TrimRightControls(text.substr(start));
}

}  // namespace

TExpAtom::TExpAtom(TExpResultCollection* results, int32_t max, int32_t min) : TExpRepetition(results, max, min) {
    AllowComment = true;
    AllowSpace = true;
    // With the default bounds of -1 and 1 this takes one or more atom characters and has no upper
    // limit.
    AddChild(Make<TExpAtomTerminal>());
}

TExpToken::TExpToken(TExpResultCollection* results, int32_t max, int32_t min) : TExpRepetition(results, max, min) {
    AddChild(Make<TExpTokenTerminal>());
}

TExpQuotedPair::TExpQuotedPair(TExpResultCollection* results) : TExpAnd(results), FQuoted(Make<TExpChar>()) {
    AllowComment = false;
    AllowSpace = false;
    AddChild(Make<TExpConstant>(results, cBackslash));
    AddChild(FQuoted);
}

bool TExpQuotedPair::Evaluate(TMimeStream& stream) {
    if (!TExpAnd::Evaluate(stream)) return false;
    // The text is rebuilt from the second character alone: a backslash before a quote yields just
    // the quote, while a backslash before n yields both characters.
    if (FQuoted->Text != cQuote) Text = cBackslash + FQuoted->Text;
    else Text = FQuoted->Text;
    return true;
}

// The repetition is kept as a member because Evaluate needs the content apart from the quotes. Its
// minimum of 0 lets an empty pair of quotes match.
TExpQuotedString::TExpQuotedString(TExpResultCollection* results)
    : TExpAnd(results), FInner(Make<TExpRepetition>(results, -1, 0)) {
    AllowComment = false;
    AllowSpace = false;
    // Plain quoted text refuses the backslash, so an escape falls to the quoted pair, and an
    // escaped quote does not end the string.
    auto* character = Make<TExpOr>(results);
    character->AddChild(Make<TExpQText>());
    character->AddChild(Make<TExpQuotedPair>(results));
    FInner->AddChild(character);
    AddChild(Make<TExpConstant>(results, cQuote));
    AddChild(FInner);
    AddChild(Make<TExpConstant>(results, cQuote));
}

bool TExpQuotedString::Evaluate(TMimeStream& stream) {
    if (!TExpAnd::Evaluate(stream)) return false;
    // The inherited text includes both quotes; the inner repetition has only what lies between
    // them.
    Text = FInner->Text;
    return true;
}

TExpWord::TExpWord(TExpResultCollection* results) : TExpOr(results) {
    // A double quote is not an atom character, so a quoted string fails as an atom and reaches the
    // second alternative.
    AddChild(Make<TExpAtom>(results));
    AddChild(Make<TExpQuotedString>(results));
}

TExpPhrase::TExpPhrase(TExpResultCollection* results) : TExpRepetition(results, -1, 1) {
    AllowComment = true;
    AllowSpace = true;
    AddChild(Make<TExpWord>(results));
}

bool TExpPhrase::Evaluate(TMimeStream& stream) {
    bool matched;
    try {
        matched = TExpRepetition::Evaluate(stream);
    } catch (const EMimeEndOfMessage&) {
        // A phrase that runs to the end of the field leaves by this path, so its words are
        // reported here before the exception goes on. A phrase that does not match adds nothing.
        Text = TrimRightControls(Text);
        AddResult(Text, cName);
        throw;
    }
    if (!matched) return false;
    Text = TrimRightControls(Text);
    AddResult(Text, cName);
    return true;
}

TExpLocalPart::TExpLocalPart(TExpResultCollection* results) : TExpAnd(results) {
    AllowComment = false;
    AllowSpace = false;
    // One pass of the repetition takes a period together with the word after it: in john.q.public
    // the first word is john, then .q and .public follow. A period with no word after it is
    // therefore not part of the match.
    auto* dotWord = Make<TExpAnd>(results);
    dotWord->AddChild(Make<TExpConstant>(results, cPeriod));
    dotWord->AddChild(Make<TExpWord>(results));
    auto* more = Make<TExpRepetition>(results, -1, 0);
    more->AddChild(dotWord);
    AddChild(Make<TExpWord>(results));
    AddChild(more);
}

TExpDomainLiteral::TExpDomainLiteral(TExpResultCollection* results) : TExpAnd(results) {
    auto* character = Make<TExpOr>(results);
    character->AddChild(Make<TExpDText>());
    character->AddChild(Make<TExpQuotedPair>(results));
    auto* inner = Make<TExpRepetition>(results, -1, 0);
    inner->AddChild(character);
    AddChild(Make<TExpConstant>(results, cOpenBracket));
    AddChild(inner);
    AddChild(Make<TExpConstant>(results, cCloseBracket));
}

TExpSubDomain::TExpSubDomain(TExpResultCollection* results) : TExpOr(results) {
    AddChild(Make<TExpDomainRef>(results));
    AddChild(Make<TExpDomainLiteral>(results));
}

TExpDomain::TExpDomain(TExpResultCollection* results) : TExpAnd(results) {
    AllowComment = false;
    AllowSpace = false;
    // Same shape as the local part: mail.example.org is mail followed by two passes, .example and
    // .org.
    auto* dotSub = Make<TExpAnd>(results);
    dotSub->AddChild(Make<TExpConstant>(results, cPeriod));
    dotSub->AddChild(Make<TExpSubDomain>(results));
    auto* more = Make<TExpRepetition>(results, -1, 0);
    more->AddChild(dotSub);
    AddChild(Make<TExpSubDomain>(results));
    AddChild(more);
}

TExpAddrSpec::TExpAddrSpec(TExpResultCollection* results) : TExpAnd(results) {
    AllowComment = false;
    AllowSpace = false;
    AddChild(Make<TExpLocalPart>(results));
    AddChild(Make<TExpConstant>(results, cAt));
    AddChild(Make<TExpDomain>(results));
}

bool TExpAddrSpec::Evaluate(TMimeStream& stream) {
    // The blank an atom takes after the domain is not part of the address.
    try {
        if (!TExpAnd::Evaluate(stream)) return false;
    } catch (const EMimeEndOfMessage&) {
        // Only the reported copy is trimmed. Text keeps its trailing blank, which is why
        // TExpRouteAddr trims again when it reads this node.
        AddResult(TrimRightControls(Text), cAddress);
        throw;
    }
    AddResult(TrimRightControls(Text), cAddress);
    return true;
}

TExpRoute::TExpRoute(TExpResultCollection* results) : TExpAnd(results) {
    auto* atDomain = Make<TExpAnd>(results);
    atDomain->AddChild(Make<TExpConstant>(results, cAt));
    atDomain->AddChild(Make<TExpDomain>(results));
    auto* domains = Make<TExpLists>(results, -1, 1);
    domains->AddChild(atDomain);
    AddChild(domains);
    AddChild(Make<TExpConstant>(results, cColon));
}

TExpRouteAddr::TExpRouteAddr(TExpResultCollection* results) : TExpAnd(results), FAddrSpec(Make<TExpAddrSpec>(results)) {
    auto optional = [&](TExpExpression* node) {
        auto* option = Make<TExpOptional>(results);
        option->AddChild(node);
        return option;
    };
    AddChild(optional(Make<TExpConstant>(results, cLessThan)));
    AddChild(optional(Make<TExpRoute>(results)));
    AddChild(FAddrSpec);
    AddChild(optional(Make<TExpConstant>(results, cGreaterThan)));
}

bool TExpRouteAddr::Evaluate(TMimeStream& stream) {
    // The result is added whether or not the match succeeds, and the sequence can fail before it
    // reaches the address, so an address left from an earlier evaluation would be reported again.
    FAddrSpec->Text.clear();
    bool matched;
    try {
        matched = TExpAnd::Evaluate(stream);
    } catch (const EMimeEndOfMessage&) {
        AddResult(TrimControls(FAddrSpec->Text), cRouteAddress);
        throw;
    }
    AddResult(TrimControls(FAddrSpec->Text), cRouteAddress);
    return matched;
}

TExpMailbox::TExpMailbox(TExpResultCollection* results)
    : TExpOr(results), FRest(Make<TExpTerminatedChar>(results, '\0', std::string())) {
    auto* named = Make<TExpAnd>(results);
    auto* phrase = Make<TExpOptional>(results);
    phrase->AddChild(Make<TExpPhrase>(results));
    named->AddChild(phrase);
    named->AddChild(Make<TExpRouteAddr>(results));
    AddChild(Make<TExpAddrSpec>(results));
    AddChild(named);
    AddChild(FRest);
}

void TExpMailbox::AddRest() {
    // The text is taken out and the node cleared, so the same rest cannot be reported twice.
    std::string rest = std::move(FRest->Text);
    FRest->Text.clear();
    if (rest.empty()) return;
    if (rest.front() == '<') rest.erase(0, 1);
    // The first step may have emptied the text, and back() must not be called on an empty string.
    // A rest of <john smith> becomes john smith; a lone < still adds an empty address.
    if (!rest.empty() && rest.back() == '>') rest.pop_back();
    AddResult(rest, cAddress);
}

bool TExpMailbox::Evaluate(TMimeStream& stream) {
    // When an earlier alternative matches, FRest is not evaluated and would still hold the text of
    // a previous field, which AddRest would then report.
    FRest->Text.clear();
    bool matched;
    try {
        matched = TExpOr::Evaluate(stream);
    } catch (const EMimeEndOfMessage&) {
        AddRest();
        throw;
    }
    AddRest();
    return matched;
}

TExpAddress::TExpAddress(TExpResultCollection* results) : TExpOr(results) { AddChild(Make<TExpMailbox>(results)); }

TExpMsgId::TExpMsgId(TExpResultCollection* results) : TExpAnd(results) {
    auto optional = [&](const char* literal) {
        auto* option = Make<TExpOptional>(results);
        option->AddChild(Make<TExpConstant>(results, literal));
        return option;
    };
    AddChild(optional(cLessThan));
    // The address specification does the reporting, so a message id comes out under cAddress and
    // without its brackets.
    AddChild(Make<TExpAddrSpec>(results));
    AddChild(optional(cGreaterThan));
}
