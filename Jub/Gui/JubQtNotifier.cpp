/*
 * Turns a message box request with Windows flags into the library's dialog and answers the result
 * of the button pressed. On the notifier's own thread the box is shown directly; another thread
 * queues it there and waits on a shared request. The waiting thread gives up with the default
 * answer once the GUI thread is marked as waiting.
 */
#include "JubQtNotifier.h"

#include "JubMessageDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// One question handed to the GUI thread.
struct TRequest {
    std::mutex Lock;
    std::condition_variable Done;
    // Answered, Abandoned and Answer are read and written under Lock.
    bool Answered = false;
    bool Abandoned = false;
    int Answer = 0;
};

TMsgDlgButtons ButtonsOf(uint32_t flags) {
    switch (flags & Win::MB_TYPEMASK) {
        case Win::MB_OKCANCEL: return mbOKCancel;
        case Win::MB_ABORTRETRYIGNORE: return mbAbortRetryIgnore;
        case Win::MB_YESNOCANCEL: return mbYesNoCancel;
        case Win::MB_YESNO: return mbYesNo;
        case Win::MB_RETRYCANCEL: return MsgDlgButton(mbRetry) | MsgDlgButton(mbCancel);
        default: return MsgDlgButton(mbOK);
    }
}

TMsgDlgType TypeOf(uint32_t flags) {
    switch (flags & Win::MB_ICONMASK) {
        case Win::MB_ICONERROR: return mtError;
        case Win::MB_ICONQUESTION: return mtConfirmation;
        case Win::MB_ICONWARNING: return mtWarning;
        case Win::MB_ICONINFORMATION: return mtInformation;
        default: return mtCustom;
    }
}

}  // namespace

// Keeps the notifier it replaces and puts it back when destroyed, so nested notifiers have to go
// in reverse order.
TJubQtNotifier::TJubQtNotifier() : FPrevious(Win::SetNotifier(this)) {}

TJubQtNotifier::~TJubQtNotifier() { Win::SetNotifier(FPrevious); }

void TJubQtNotifier::SetGuiWaiting(bool waiting) { FGuiWaiting = waiting; }

int TJubQtNotifier::Show(const std::string& text, const std::string& caption, uint32_t flags) {
    std::unique_ptr<TMessageForm> form = CreateJubMessageDialog(text, TypeOf(flags), ButtonsOf(flags));
    if (!caption.empty()) form->setWindowTitle(QString::fromStdString(caption));
    // The box's own default button, as the flags choose it.
    int wanted = Win::DefaultButtonOf(flags);
    // Replaces the default chosen when the form was built: the button whose result equals the
    // wanted one takes Enter.
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        bool isDefault = false;
        for (int b = mbYes; b <= mbHelp; ++b)
            if (button->objectName() == DialogButtonOf(static_cast<TMsgDlgBtn>(b)).Name)
                isDefault = DialogButtonOf(static_cast<TMsgDlgBtn>(b)).Result == wanted;
        button->setDefault(isDefault);
    }
    return ExecuteMessageForm(*form);
}

int TJubQtNotifier::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    if (QThread::currentThread() == thread()) return Show(text, caption, flags);
    if (FGuiWaiting) return Win::DefaultButtonOf(flags);
    // Shared, because a worker that gives up returns while the queued call still holds the
    // request.
    auto request = std::make_shared<TRequest>();
    QMetaObject::invokeMethod(
        this,
        [this, request, text, caption, flags] {
            {
                // The lock ends before Show, so the worker can keep looking at FGuiWaiting while
                // the box is open.
                std::lock_guard<std::mutex> lock(request->Lock);
                if (request->Abandoned) return;
            }
            int answer = Show(text, caption, flags);
            std::lock_guard<std::mutex> lock(request->Lock);
            request->Answer = answer;
            request->Answered = true;
            request->Done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(request->Lock);
    // The wait wakes now and then to see whether the GUI thread has begun to wait for us.
    while (!request->Answered) {
        if (FGuiWaiting) {
            // Tells a queued call that has not begun yet to show nothing.
            request->Abandoned = true;
            return Win::DefaultButtonOf(flags);
        }
        request->Done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return request->Answer;
}
