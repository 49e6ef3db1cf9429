#pragma once
// The page sequencer behind a wizard's Back and Next buttons. The way back is recorded as the user
// goes, so a page reached from another returns to it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A button the sequencer drives; the widget side forwards its clicks.
class TWizButton {
public:
    virtual ~TWizButton() = default;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetOnClick(std::function<void()> onClick) = 0;
};

class TWizState {
public:
    TWizState(int id, int nextId) : Id(id), NextId(nextId) {}
    int Id;
    int NextId;
    int PrevId = 0;  // 0: none
};

class TWizControl {
public:
    std::function<void(TWizState& state, bool back, bool& cancel)> OnBeforeLeave;
    std::function<void(TWizState& state, bool back)> OnEnterState;

    // Takes over both buttons' clicks; Back starts hidden.
    TWizControl(TWizButton& back, TWizButton& next);
    ~TWizControl();
    TWizControl(const TWizControl&) = delete;
    TWizControl& operator=(const TWizControl&) = delete;

    TWizState& AddState(int id, int nextId);
    // A missing state is added without a next state.
    TWizState& FindState(int id);
    void StartAt(int id);
    TWizState* Current() const { return FCurrent; }

    void NextClick();
    void BackClick();

private:
    TWizState* Lookup(int id) const;
    void ShowNextCaption();

    TWizButton& FBack;
    TWizButton& FNext;
    std::vector<std::unique_ptr<TWizState>> FStates;
    TWizState* FCurrent = nullptr;
};
