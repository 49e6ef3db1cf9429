/*
 * Routes each message box to the installed notifier, or to the process-wide headless one while
 * none is installed. The pointer is swapped atomically, so a notifier can be exchanged while other
 * threads ask for boxes. The headless one guards its records and queued answers with one mutex;
 * answers go out in queue order, and once they run out the box's default button is answered.
 */
#include "WinNotifier.h"

#include <atomic>

namespace Win {

namespace {

std::atomic<TWinNotifier*> gNotifier{nullptr};

}  // namespace

int DefaultButtonOf(uint32_t flags) {
    // A box with fewer than three buttons repeats its last one: flags 0x204 give type 4 and
    // default 2, so IDNO.
    static constexpr int kButtons[][3] = {
        {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
    };
    uint32_t type = flags & MB_TYPEMASK;
    if (type > MB_RETRYCANCEL) type = MB_OK;
    uint32_t def = (flags & MB_DEFMASK) >> 8;
    if (def > 2) def = 0;
    return kButtons[type][def];
}

int THeadlessNotifier::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    std::lock_guard<std::mutex> guard(FLock);
    FMessages.push_back({text, caption, flags});
    if (!FAnswers.empty()) {
        int answer = FAnswers.front();
        FAnswers.pop_front();
        return answer;
    }
    return DefaultButtonOf(flags);
}

void THeadlessNotifier::QueueAnswer(int answer) {
    std::lock_guard<std::mutex> guard(FLock);
    FAnswers.push_back(answer);
}

std::vector<TRecordedMessage> THeadlessNotifier::Messages() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FMessages;
}

void THeadlessNotifier::Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FMessages.clear();
    FAnswers.clear();
}

THeadlessNotifier& HeadlessNotifier() {
    static THeadlessNotifier headless;
    return headless;
}

TWinNotifier& Notifier() {
    TWinNotifier* n = gNotifier.load();
    return n ? *n : HeadlessNotifier();
}

TWinNotifier* SetNotifier(TWinNotifier* notifier) { return gNotifier.exchange(notifier); }

int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    return Notifier().MessageBox(text, caption, flags);
}

}  // namespace Win
