#pragma once
// Message boxes for code without a window: the GUI installs a notifier that shows them on its
// thread; until then (and in tests) the headless notifier records them.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Win {

// Buttons, icons and options of a message box; the results it answers.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_TYPEMASK = 0xF;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_ICONMASK = 0xF0;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_DEFMASK = 0xF00;
constexpr uint32_t MB_TASKMODAL = 0x2000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class TWinNotifier {
public:
    virtual ~TWinNotifier() = default;
    // Shows the box and answers the button chosen.
    virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) = 0;
};

// The default button of a box of these flags.
int DefaultButtonOf(uint32_t flags);

struct TRecordedMessage {
    std::string Text;
    std::string Caption;
    uint32_t Flags = 0;
};

// Records every box and answers with queued answers, then with the default button.
class THeadlessNotifier : public TWinNotifier {
public:
    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
    void QueueAnswer(int answer);
    std::vector<TRecordedMessage> Messages() const;
    void Clear();

private:
    mutable std::mutex FLock;
    std::vector<TRecordedMessage> FMessages;
    std::deque<int> FAnswers;
};

// The process's notifier; a headless one until SetNotifier installs another (not owned).
TWinNotifier& Notifier();
// nullptr restores the headless notifier. Returns the one installed before.
TWinNotifier* SetNotifier(TWinNotifier* notifier);
THeadlessNotifier& HeadlessNotifier();

int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);

}  // namespace Win
