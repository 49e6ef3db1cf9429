/*
 * Moves through a chain of pages with two buttons. The constructor hooks both clicks, StartAt
 * chooses the first page, and NextClick and BackClick then move FCurrent, asking OnBeforeLeave
 * first and announcing the arrival through OnEnterState. Clicks before StartAt do nothing. Going
 * forward stores the page just left in the new page's PrevId, and going back follows it.
 */
#include "JubWizard.h"

namespace {
constexpr const char* SBack = "< Back";
constexpr const char* SNext = "Next >";
constexpr const char* SFinish = "Finish";
}  // namespace

TWizControl::TWizControl(TWizButton& back, TWizButton& next) : FBack(back), FNext(next) {
    FBack.SetOnClick([this] { BackClick(); });
    FNext.SetOnClick([this] { NextClick(); });
    FBack.SetCaption(SBack);
    FNext.SetCaption(SNext);
    FBack.SetVisible(false);
}

TWizControl::~TWizControl() {
    // The buttons are only referenced, so they must not keep handlers that capture this object.
    FBack.SetOnClick(nullptr);
    FNext.SetOnClick(nullptr);
}

TWizState& TWizControl::AddState(int id, int nextId) {
    // Each state has its own allocation, so FCurrent and returned references stay valid when the
    // vector grows.
    FStates.push_back(std::make_unique<TWizState>(id, nextId));
    return *FStates.back();
}

TWizState* TWizControl::Lookup(int id) const {
    for (const auto& state : FStates)
        if (state->Id == id) return state.get();
    return nullptr;
}

TWizState& TWizControl::FindState(int id) {
    TWizState* state = Lookup(id);
    return state ? *state : AddState(id, 0);
}

void TWizControl::ShowNextCaption() { FNext.SetCaption(FCurrent->NextId != 0 ? SNext : SFinish); }

void TWizControl::StartAt(int id) {
    FCurrent = &FindState(id);
    FCurrent->PrevId = 0;
    FBack.SetVisible(false);
    if (OnEnterState) OnEnterState(*FCurrent, false);
    ShowNextCaption();
}

void TWizControl::NextClick() {
    if (!FCurrent) return;
    bool cancel = false;
    if (OnBeforeLeave) OnBeforeLeave(*FCurrent, false, cancel);
    // Tested after the hook, which therefore also hears the click on a last page and can still set
    // NextId.
    if (FCurrent->NextId == 0 || cancel) return;
    int left = FCurrent->Id;
    FCurrent = &FindState(FCurrent->NextId);
    FCurrent->PrevId = left;
    ShowNextCaption();
    if (OnEnterState) OnEnterState(*FCurrent, false);
    FBack.SetVisible(true);
}

void TWizControl::BackClick() {
    if (!FCurrent) return;
    bool cancel = false;
    if (OnBeforeLeave) OnBeforeLeave(*FCurrent, true, cancel);
    if (FCurrent->PrevId == 0 || cancel) return;
    FCurrent = &FindState(FCurrent->PrevId);
    if (OnEnterState) OnEnterState(*FCurrent, true);
    ShowNextCaption();
    FBack.SetVisible(FCurrent->PrevId != 0);
}
