/*
 * Builds the grammar trees of the address fields and of Received in the constructors, then runs
 * them through EvaluateHeader. That method matches FieldName, calls back InheritedEvaluate for the
 * body and then ParseResult. The nodes and their parser share one result collection, from which
 * GetAddresses and ParseResult take the final values. The Evaluate methods here do not call Clear,
 * so a caller wanting a fresh start does.
 */
#include "ExpMime.h"

TExpAddressField::TExpAddressField(const char* fieldName)
    : TExpLists(nullptr, -1, 0), FResults(std::make_unique<TExpResultCollection>()) {
    // The base was given null because FResults did not exist yet when it was constructed.
    Results = FResults.get();
    FieldName = std::make_unique<TExpConstant>(nullptr, std::string(fieldName) + cColon);
    AddChild(Make<TExpAddress>(Results));
}

TExpAddressField::~TExpAddressField() = default;

bool TExpAddressField::Evaluate(TMimeStream& stream) { return EvaluateHeader(stream, *this); }

// Names the base class explicitly: the virtual Evaluate would look for the field name again.
bool TExpAddressField::InheritedEvaluate(TMimeStream& stream) { return TExpLists::Evaluate(stream); }

void TExpAddressField::Clear() {
    FAddresses.Clear();
    TExpLists::Clear();
}

TMimeAddressCollection& TExpAddressField::GetAddresses() {
    // Built afresh, so that asking twice does not list every address twice.
    FAddresses.Clear();
    ResultsToAddresses(*FResults, FAddresses);
    return FAddresses;
}

TExpReceived::TExpReceived() : TExpAnd(nullptr), FResults(std::make_unique<TExpResultCollection>()) {
    TExpResultCollection* results = FResults.get();
    Results = results;
    FieldName = std::make_unique<TExpConstant>(nullptr, std::string(cReceived) + cColon);
    auto clause = [&](const char* keyword, TExpExpression* value) {
        auto* sequence = Make<TExpAnd>(results);
        sequence->AddChild(Make<TExpConstant>(results, keyword));
        sequence->AddChild(value);
        return sequence;
    };
    // A missing clause costs nothing. On " by host" the from clause passes the blank, fails and
    // moves back to it; the option still succeeds, and the by clause starts at the same blank.
    auto optional = [&](TExpExpression* node) {
        auto* option = Make<TExpOptional>(results);
        option->AddChild(node);
        return option;
    };
    auto* with = Make<TExpRepetition>(results, -1, 0);
    with->AddChild(clause(cWith, Make<TExpAtom>(results)));
    auto* id = Make<TExpOr>(results);
    id->AddChild(Make<TExpToken>(results));
    id->AddChild(Make<TExpMsgId>(results));
    AddChild(optional(clause(cFrom, Make<TExpDomain>(results))));
    AddChild(optional(clause(cBy, Make<TExpDomain>(results))));
    AddChild(optional(clause(cVia, Make<TExpAtom>(results))));
    AddChild(with);
    AddChild(optional(clause(cId, id)));
    AddChild(optional(clause(cFor, Make<TExpRouteAddr>(results))));
    // The empty result name means that the skipped text is not stored.
    AddChild(Make<TExpTerminatedChar>(results, ';', std::string()));
    AddChild(Make<TExpConstant>(results, cSemicolon));
}

TExpReceived::~TExpReceived() = default;

bool TExpReceived::Evaluate(TMimeStream& stream) { return EvaluateHeader(stream, *this); }

bool TExpReceived::InheritedEvaluate(TMimeStream& stream) { return TExpAnd::Evaluate(stream); }

void TExpReceived::ParseResult() {
    ForAddress.clear();
    std::string name, value;
    for (bool more = FResults->FirstPair(name, value); more; more = FResults->NextPair(name, value))
        if (name == cRouteAddress) ForAddress = value;
}

void TExpReceived::Clear() {
    TExpAnd::Clear();
    ForAddress.clear();
}
