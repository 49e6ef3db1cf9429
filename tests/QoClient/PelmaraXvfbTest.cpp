// The program as a user starts it: in a real X server (Xvfb), on the sample profile, with its
// start-up trace. Unattended (the catalog setup takes its defaults): waits for the main window to
// be mapped, for the first synchronisation of the new catalog to end (its summary is closed as a
// user would) and for the start-up to complete, checks that the sample mail reached the catalog,
// writes a screenshot of the window, checks that a second start is refused, then with the mouse
// opens a folder's menu and drags a message onto a folder, maximises and closes the window as the
// window manager would, and starts again. As a new user: goes through the catalog setup wizard on
// a fresh user folder with the keyboard, with screenshots of its pages.

#include "DbStartup.h"
#include "TxnSystem.h"

#include "RtlFiles.h"
#include "Screenshots.h"
#include "TestSupport.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Last: the X headers define macros that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto StartTimeout = std::chrono::seconds(60);

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A child process with a descriptor that becomes readable when it ends.
class TChild {
public:
    TChild(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
           posix_spawn_file_actions_t* actions = nullptr) {
        std::vector<std::string> environment;
        auto overridden = [&](const std::string& entry) {
            for (const std::string& extra : extraEnvironment)
                if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) return true;
            return false;
        };
        for (char** entry = environ; *entry; ++entry)
            if (!overridden(*entry)) environment.emplace_back(*entry);
        for (const std::string& entry : extraEnvironment) environment.push_back(entry);
        std::vector<char*> argv, envp;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&FPid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) FPid = -1;
        if (FPid > 0) FPidFd = static_cast<int>(::syscall(SYS_pidfd_open, FPid, 0));
    }
    ~TChild() {
        if (FPid > 0 && !FEnded) {
            ::kill(FPid, SIGKILL);
            Wait(std::chrono::seconds(10));
        }
        if (FPidFd >= 0) ::close(FPidFd);
    }
    bool Started() const { return FPid > 0 && FPidFd >= 0; }
    pid_t Pid() const { return FPid; }
    int PidFd() const { return FPidFd; }
    // The exit status, or -1 when the process did not end in time.
    int Wait(std::chrono::milliseconds timeout) {
        if (FEnded) return FStatus;
        pollfd fd{FPidFd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return -1;
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FEnded = true;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return FStatus;
    }

private:
    pid_t FPid = -1;
    int FPidFd = -1;
    bool FEnded = false;
    int FStatus = -1;
};

std::string WindowName(Display* display, Window window) {
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return name;
}

// The top-level windows of the display, bottom first.
std::vector<Window> TopLevelWindows(Display* display) {
    Window rootReturn, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count))
        windows.assign(children, children + count);
    if (children) XFree(children);
    return windows;
}

bool IsMapped(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Waits for a mapped top-level window that the test accepts; 0 when none came in time.
Window WaitForMappedWindow(Display* display, const std::function<bool(Window)>& wanted, Clock::time_point deadline,
                           int processFd) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    while (MillisecondsLeft(deadline) > 0) {
        // Windows already mapped before the selection took effect.
        for (Window window : TopLevelWindows(display)) {
            // A change of the window's title wakes the wait too.
            XSelectInput(display, window, PropertyChangeMask);
            if (IsMapped(display, window) && wanted(window)) return window;
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {processFd, POLLIN, 0}};
        if (::poll(fds, 2, MillisecondsLeft(deadline)) <= 0 || (fds[1].revents & POLLIN)) return 0;
    }
    return 0;
}

// Waits for a mapped top-level window whose name holds the text; 0 when none came in time.
Window WaitForWindow(Display* display, const std::string& text, Clock::time_point deadline, int processFd) {
    return WaitForMappedWindow(
        display, [&](Window window) { return WindowName(display, window).find(text) != std::string::npos; }, deadline,
        processFd);
}

// What the display showed when an awaited window did not come: the names of its mapped top-level
// windows (a message box in the way shows there), and the program's start-up trace so far.
std::string WhatWasShown(Display* display, const std::string& trace) {
    std::string shown = "windows shown:";
    for (Window window : TopLevelWindows(display))
        if (IsMapped(display, window)) shown += " \"" + WindowName(display, window) + "\"";
    return shown + "\nstart-up trace:\n" + (Rtl::FileExists(trace) ? Rtl::ReadFileText(trace) : "(none)");
}

// Waits for a window that pops up without the window manager's frame (a menu, a drag's picture)
// beside the ones the test knows; 0 when none came in time.
Window WaitForPopup(Display* display, const std::vector<Window>& known, Clock::time_point deadline, int processFd) {
    return WaitForMappedWindow(
        display,
        [&](Window window) {
            XWindowAttributes attributes;
            return std::find(known.begin(), known.end(), window) == known.end() &&
                   XGetWindowAttributes(display, window, &attributes) && attributes.override_redirect;
        },
        deadline, processFd);
}

// Waits until the test's condition holds, looked at again at each change in the folder; false
// when it did not in time.
bool WaitForFolderState(const std::string& folder, const std::function<bool()>& reached, Clock::time_point deadline,
                        int processFd) {
    int notify = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(notify, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    bool found = false;
    while (!(found = reached()) && MillisecondsLeft(deadline) > 0) {
        pollfd fds[2] = {{notify, POLLIN, 0}, {processFd, POLLIN, 0}};
        if (::poll(fds, 2, MillisecondsLeft(deadline)) <= 0 || (fds[1].revents & POLLIN)) break;
        char buffer[4096];
        [[maybe_unused]] ssize_t ignored = ::read(notify, buffer, sizeof buffer);
    }
    ::close(notify);
    return found || reached();
}

// Waits until the file holds the text, woken by the file's changes; false when it did not in time.
bool WaitForTextInFile(const std::string& fileName, const std::string& text, Clock::time_point deadline,
                       int processFd) {
    return WaitForFolderState(
        Rtl::ExtractFilePath(fileName),
        [&] { return Rtl::FileExists(fileName) && Rtl::ReadFileText(fileName).find(text) != std::string::npos; },
        deadline, processFd);
}

// Waits until a drag started: its source owns the drag's selection, as the drag and drop protocol
// of X has it. The server tells no one of that, so the test looks again and again until then.
bool WaitForDragStart(Display* display, Clock::time_point deadline, int processFd) {
    Atom selection = XInternAtom(display, "XdndSelection", False);
    while (XGetSelectionOwner(display, selection) == None) {
        pollfd fd{processFd, POLLIN, 0};
        if (MillisecondsLeft(deadline) == 0 || ::poll(&fd, 1, std::min(20, MillisecondsLeft(deadline))) != 0)
            return false;
    }
    return true;
}

// Where the window's top left corner lies on the screen.
QPoint ScreenOrigin(Display* display, Window window) {
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top, &child);
    return QPoint(left, top);
}

// What the user sees of the window, with the dialogs over it; a null picture when it cannot be read.
QImage WindowPicture(Display* display, Window window) {
    XSync(display, False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return QImage();
    // The window's own contents leave the parts that other windows cover undefined; the screen's
    // show them.
    Window root = DefaultRootWindow(display);
    QPoint origin = ScreenOrigin(display, window);
    int left = origin.x(), top = origin.y();
    XWindowAttributes screen;
    XGetWindowAttributes(display, root, &screen);
    attributes.width = std::min(attributes.width, screen.width - left);
    attributes.height = std::min(attributes.height, screen.height - top);
    if (left < 0 || top < 0 || attributes.width <= 0 || attributes.height <= 0) return QImage();
    XImage* image = XGetImage(display, root, left, top, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return QImage();
    QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xFF000000u);
    XDestroyImage(image);
    return picture;
}

bool SaveWindow(Display* display, Window window, const std::string& fileName) {
    QImage picture = WindowPicture(display, window);
    return !picture.isNull() && picture.save(QString::fromStdString(fileName));
}

// Pixels that differ between two pictures; every pixel when their sizes differ.
int PixelsChanged(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return std::max(a.width() * a.height(), b.width() * b.height());
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

// Waits until the window holds still, as a user looking at it would: a list filled and a preview
// drawn after their display delays, a dialog painted. With a picture given, it must show
// something else than that first. A blinking text cursor is no change. The picture shown, null
// when it did not settle in time.
QImage WaitForStillPicture(Display* display, Window window, Clock::time_point deadline, int processFd,
                           const QImage& before = QImage()) {
    constexpr int Blink = 64;
    constexpr int StillLooks = 4;
    QImage last = WindowPicture(display, window);
    int still = 0;
    while (MillisecondsLeft(deadline) > 0) {
        pollfd fd{processFd, POLLIN, 0};
        if (::poll(&fd, 1, std::min(250, MillisecondsLeft(deadline))) != 0) break;
        QImage now = WindowPicture(display, window);
        still = PixelsChanged(now, last) <= Blink ? still + 1 : 0;
        last = now;
        if (still >= StillLooks && (before.isNull() || PixelsChanged(now, before) > Blink)) return now;
    }
    return QImage();
}

void CloseWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// tests/data/ lies two folders below the source tree.
std::string SourceDir() {
    std::string data = Rtl::ExcludeTrailingPathDelimiter(TestSupport::DataPath(""));
    return Rtl::ExtractFilePath(Rtl::ExcludeTrailingPathDelimiter(Rtl::ExtractFilePath(data)));
}

// Makes the sample profile with its store in a new folder; the profiles file it wrote, empty when
// the script failed.
std::string MakeSampleProfile() {
    std::string bin = TestSupport::BinDir();
    std::string build = Rtl::ExtractFilePath(Rtl::ExcludeTrailingPathDelimiter(bin));
    std::string sample = TestSupport::MakeTempDir("sample");
    TChild script({"/bin/sh", SourceDir() + "scripts/sample-profile", build, sample},
                  {"PEL_MAPI_PROFILES=" + sample + "Profiles.ini"});
    if (!script.Started() || script.Wait(std::chrono::seconds(120)) != 0) return std::string();
    return sample + "Profiles.ini";
}

// An X server of its own; the display name is empty when it did not start.
class TXServer {
public:
    TXServer() {
        // Xvfb writes the display number it chose to the pipe once it is ready.
        int ready[2];
        if (::pipe(ready) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        FServer = std::make_unique<TChild>(
            std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                                     "1024x768x24", "-nolisten", "tcp", "-nolisten", "unix", "-listen", "unix"},
            std::vector<std::string>{}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        std::string number;
        char c;
        pollfd readyFd{ready[0], POLLIN, 0};
        while (FServer->Started() && ::poll(&readyFd, 1, 30000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (!number.empty()) Name = ":" + number;
    }
    ~TXServer() {
        if (FServer && FServer->Started()) {
            ::kill(FServer->Pid(), SIGTERM);
            FServer->Wait(std::chrono::seconds(10));
        }
    }
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;
    std::string Name;

private:
    std::unique_ptr<TChild> FServer;
};

// Waits until the window is gone (destroyed or unmapped); false when it stayed.
bool WaitForWindowGone(Display* display, Window window, Clock::time_point deadline, int processFd) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    while (MillisecondsLeft(deadline) > 0) {
        if (!IsMapped(display, window)) return true;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {processFd, POLLIN, 0}};
        if (::poll(fds, 2, MillisecondsLeft(deadline)) <= 0 || (fds[1].revents & POLLIN)) return false;
    }
    return false;
}

// Presses and releases a key in the window, as typed on the keyboard.
void PressKey(Display* display, Window window, KeySym key) {
    XKeyEvent event{};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.subwindow = None;
    event.time = CurrentTime;
    event.x = event.y = event.x_root = event.y_root = 1;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, key);
    event.type = KeyPress;
    XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&event));
    event.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
    XFlush(display);
}

// The keyboard of the X server (its test extension): what it types goes where a user's typing
// goes, to the focused control of the window with the input focus.
void TypeKey(Display* display, KeySym key, KeySym modifier = NoSymbol) {
    KeyCode modifierCode = modifier == NoSymbol ? 0 : XKeysymToKeycode(display, modifier);
    KeyCode code = XKeysymToKeycode(display, key);
    if (modifierCode) XTestFakeKeyEvent(display, modifierCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (modifierCode) XTestFakeKeyEvent(display, modifierCode, False, CurrentTime);
    XSync(display, False);
}

// Lower-case letters, digits and blanks: their key symbols are their character codes.
void TypeText(Display* display, const std::string& text) {
    for (char c : text) TypeKey(display, static_cast<KeySym>(static_cast<unsigned char>(c)));
}

// The mouse of the X server (its test extension): the pointer moves to a point of the screen, a
// button (1 left, 3 right) goes down or up where the pointer is.
void MovePointer(Display* display, QPoint at) {
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XSync(display, False);
}

void PressButton(Display* display, unsigned int button, bool down) {
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    XSync(display, False);
}

void Click(Display* display, QPoint at, unsigned int button) {
    MovePointer(display, at);
    PressButton(display, button, true);
    PressButton(display, button, false);
}

// Without a window manager the keyboard goes where the test puts the input focus, as a click on
// the window would.
void FocusWindow(Display* display, Window window) {
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

// A connection to the X server on which a window that went away between two looks (a dialog
// closed) is no error: the default handler would end the test.
Display* OpenDisplay(const std::string& name) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(name.c_str());
}

// A tab chosen with its key, Alt and the tab's letter. The picture once the window holds still,
// null when it did not change.
QImage ChooseTab(Display* display, Window window, KeySym letter, Clock::time_point deadline, int processFd) {
    QImage before = WindowPicture(display, window);
    FocusWindow(display, window);
    TypeKey(display, letter, XK_Alt_L);
    return WaitForStillPicture(display, window, deadline, processFd, before);
}

// The window moved to the screen's corner and made larger, as a user would drag it and its corner
// (without a window manager the server gives it place and size at once), and a tab chosen.
QImage EnlargeAndChooseTab(Display* display, Window window, KeySym letter, Clock::time_point deadline, int processFd) {
    XMoveResizeWindow(display, window, 0, 0, 1000, 700);
    XSync(display, False);
    return ChooseTab(display, window, letter, deadline, processFd);
}

// The rows of a part of the picture that show the selection colour of the program's style across
// at least a short name's width (a selected folder or message); empty when none does.
QRect HighlightIn(const QImage& picture, const QRect& area) {
    constexpr QRgb Highlight = 0x308CC6;
    constexpr int ShortName = 30;
    QRect found;
    QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        int run = 0, longest = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            run = (picture.pixel(x, y) & 0xFFFFFFu) == Highlight ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= ShortName) found |= QRect(inside.left(), y, inside.width(), 1);
    }
    return found;
}

std::vector<Atom> WindowStates(Display* display, Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<Atom> states;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        states.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
        XFree(data);
    }
    return states;
}

// Whether the window asks the window manager to show it maximised.
bool AsksToBeMaximised(Display* display, Window window) {
    std::vector<Atom> states = WindowStates(display, window);
    auto has = [&](const char* name) {
        return std::find(states.begin(), states.end(), XInternAtom(display, name, False)) != states.end();
    };
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Maximises the window as a window manager does when the user asks it to: the window's state says
// so first, then the window takes the whole screen.
void MaximiseWindow(Display* display, Window window) {
    Atom maximised[2] = {XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                         XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(maximised), 2);
    XWindowAttributes screen;
    XGetWindowAttributes(display, DefaultRootWindow(display), &screen);
    XMoveResizeWindow(display, window, 0, 0, screen.width, screen.height);
    XSync(display, False);
}

// The window's bounds on the screen.
QRect ScreenBounds(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return QRect();
    return QRect(ScreenOrigin(display, window), QSize(attributes.width, attributes.height));
}

// The subjects of the messages in a folder of a store, as mailstore lists them.
std::vector<std::string> StoreSubjects(const std::string& store, const std::string& folder) {
    std::string listing = TestSupport::MakeTempDir("listing") + "list.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    TChild list({TestSupport::BinDir() + "mailstore", "list", store, folder}, {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    std::vector<std::string> subjects;
    if (!list.Started() || list.Wait(std::chrono::seconds(30)) != 0) return subjects;
    std::string text = Rtl::ReadFileText(listing);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        subjects.push_back(line.substr(line.rfind('\t') + 1));
    }
    return subjects;
}

// The environment of a user of his own: settings, state, catalogs and cache in fresh folders
// under `user`, so that what other tests of the process left in theirs does not change the start.
std::vector<std::string> OwnUserEnvironment(const std::string& user) {
    Rtl::ForceDirectories(user + "config", 0700);
    std::vector<std::string> environment{"PEL_REGISTRY_DIR=" + user + "config"};
    // On a real X server Qt leaves one thread's data behind at the exit in about half the runs (152
    // bytes that QThread's constructor allocates, no frame of the program's), which the sanitizer
    // build's leak check reports as the program's. The program's own leaks are checked where the
    // window runs in the tests' process.
    if (const char* sanitizer = std::getenv("ASAN_OPTIONS"))
        environment.push_back(std::string("ASAN_OPTIONS=") + sanitizer + ":detect_leaks=0");
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        Rtl::ForceDirectories(user + folder, 0700);
        environment.push_back(std::string(folder) + "=" + user + folder);
    }
    return environment;
}

}  // namespace

TEST(PelmaraXvfbTest, RunsOnTheSampleProfileAndRefusesASecondStart) {
    if (!Rtl::FileExists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
    std::string bin = TestSupport::BinDir();
    std::string profiles = MakeSampleProfile();
    ASSERT_FALSE(profiles.empty()) << "the sample profile was not made";
    setenv("PEL_MAPI_PROFILES", profiles.c_str(), 1);
    TXServer server;
    ASSERT_FALSE(server.Name.empty()) << "Xvfb did not start";
    std::string displayName = server.Name;
    Display* display = OpenDisplay(displayName);
    ASSERT_NE(display, nullptr);

    std::string user = TestSupport::MakeTempDir("user");
    std::vector<std::string> environment = OwnUserEnvironment(user);
    environment.insert(environment.end(),
                       {"DISPLAY=" + displayName, "QT_QPA_PLATFORM=xcb", "PEL_CATALOG_SETUP=defaults"});
    std::string trace = user + "XDG_STATE_HOME/Tavrin Organizer/Startup.log";
    auto deadline = Clock::now() + StartTimeout;
    TChild program({bin + "pelmara", "-tstartup"}, environment);
    ASSERT_TRUE(program.Started());
    Window window = WaitForWindow(display, "Tavrin Organizer", deadline, program.PidFd());
    ASSERT_NE(window, 0u) << "no main window; the program ended with " << program.Wait(std::chrono::seconds(0)) << "\n"
                          << WhatWasShown(display, trace);
    // The new catalog's first full synchronisation runs; unattended, its summary closes itself.
    ASSERT_TRUE(WaitForTextInFile(trace, "Startup completed", deadline, program.PidFd())) << Rtl::ReadFileText(trace);

    // The user makes the window larger and picks the Date view with its tab's key: its first
    // folder, New Since, is selected.
    QImage shown = EnlargeAndChooseTab(display, window, XK_d, deadline, program.PidFd());
    ASSERT_FALSE(shown.isNull()) << "the window did not change to the Date view";
    EXPECT_TRUE(shown.save(QString::fromStdString(ScreenshotFolder() + "PelmaraMainWindow.png")));
    std::string catalogs = user + "XDG_DATA_HOME/Tavrin Organizer/";
    std::string syncLog;
    for (const char* name : {"Default Catalog", "Sample"})
        if (Rtl::FileExists(catalogs + name + "/Synchronize.log"))
            syncLog = Rtl::ReadFileText(catalogs + name + "/Synchronize.log");
    EXPECT_NE(syncLog.find(", Successful"), std::string::npos) << syncLog;
    EXPECT_EQ(syncLog.find(" 0 messages added to catalog"), std::string::npos) << "the sample mail reached the catalog";

    // A second start while the first runs ends at once and leaves the first running.
    TChild second({bin + "pelmara"}, environment);
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.Wait(std::chrono::seconds(30)), 0) << WhatWasShown(display, trace);
    EXPECT_EQ(program.Wait(std::chrono::milliseconds(0)), -1) << "the first instance ended";

    // Back on the Hot view, the My Folders pane below its folders shows the store with its folders
    // in name order: Deleted Items, Drafts, Inbox, Outbox, Projects. A click on the row below the
    // selected one focuses that tree, Home selects its first row, the store.
    deadline = Clock::now() + StartTimeout;
    QImage hot = ChooseTab(display, window, XK_h, deadline, program.PidFd());
    ASSERT_FALSE(hot.isNull()) << "the window did not change to the Hot view";
    QPoint origin = ScreenOrigin(display, window);
    QRect myFolders(0, hot.height() / 2, hot.width() / 5, hot.height() / 2);
    QRect selected = HighlightIn(hot, myFolders);
    ASSERT_FALSE(selected.isEmpty()) << "no folder selected in the My Folders pane";
    int row = selected.height();
    Click(display, origin + QPoint(80, selected.center().y() + row), Button1);
    QImage below = WaitForStillPicture(display, window, deadline, program.PidFd(), hot);
    ASSERT_FALSE(below.isNull()) << "the click chose no folder";
    TypeKey(display, XK_Home);
    QImage first = WaitForStillPicture(display, window, deadline, program.PidFd(), below);
    ASSERT_FALSE(first.isNull()) << "Home chose no folder";
    QRect storeRow = HighlightIn(first, myFolders);
    QPoint inboxRow = origin + QPoint(80, storeRow.center().y() + 3 * row);
    QPoint projectsRow = inboxRow + QPoint(0, 2 * row);

    // A right click on Projects selects it and shows the folder menu; Escape closes the menu.
    // A click that comes while the window is busy can be lost: it is made again until the menu shows.
    Window menu = 0;
    while (menu == 0 && Clock::now() < deadline) {
        Click(display, projectsRow, Button3);
        menu = WaitForPopup(display, {window}, std::min(deadline, Clock::now() + std::chrono::seconds(3)),
                            program.PidFd());
    }
    ASSERT_NE(menu, 0u) << "no folder menu";
    QImage withMenu = WaitForStillPicture(display, window, deadline, program.PidFd(), first);
    ASSERT_FALSE(withMenu.isNull());
    EXPECT_TRUE(withMenu.save(QString::fromStdString(ScreenshotFolder() + "PelmaraFolderMenu.png")));
    // The menu takes the keyboard only once it is up; an Escape typed before that goes to the window,
    // so it is typed again, as a user would, until the menu goes.
    bool menuGone = false;
    while (!menuGone && Clock::now() < deadline) {
        TypeKey(display, XK_Escape);
        menuGone = WaitForWindowGone(display, menu, std::min(deadline, Clock::now() + std::chrono::seconds(2)),
                                     program.PidFd());
    }
    ASSERT_TRUE(menuGone) << "the folder menu stayed";
    QImage projectsChosen = WaitForStillPicture(display, window, deadline, program.PidFd(), withMenu);
    EXPECT_EQ(HighlightIn(projectsChosen, myFolders).center().y(), projectsRow.y() - origin.y())
        << "the folder clicked is not the one selected";

    // The Inbox chosen again, a message of its list is dragged with the left button onto Projects:
    // the message moves there in the store.
    std::string store = Rtl::ExtractFilePath(profiles) + "Sample.pst";
    std::vector<std::string> inboxBefore = StoreSubjects(store, "Inbox");
    std::vector<std::string> projectsBefore = StoreSubjects(store, "Projects");
    Click(display, inboxRow, Button1);
    QImage inboxListed = WaitForStillPicture(display, window, deadline, program.PidFd(), projectsChosen);
    ASSERT_FALSE(inboxListed.isNull()) << "the Inbox was not listed again";
    QRect list(hot.width() / 3, 0, hot.width() * 2 / 3, hot.height() / 2);
    Click(display, origin + QPoint(list.center().x(), hot.height() / 4), Button1);
    QImage messageChosen = WaitForStillPicture(display, window, deadline, program.PidFd(), inboxListed);
    ASSERT_FALSE(messageChosen.isNull()) << "the click chose no message";
    QRect message = HighlightIn(messageChosen, list);
    ASSERT_FALSE(message.isEmpty()) << "no message selected in the list";
    QPoint from = origin + QPoint(list.center().x(), message.center().y());
    MovePointer(display, from);
    PressButton(display, Button1, true);
    MovePointer(display, from + QPoint(-20, 10));
    ASSERT_TRUE(WaitForDragStart(display, deadline, program.PidFd())) << "no drag started";
    MovePointer(display, projectsRow + QPoint(0, 1));
    MovePointer(display, projectsRow);
    PressButton(display, Button1, false);
    auto moved = [&] { return StoreSubjects(store, "Projects").size() == projectsBefore.size() + 1; };
    ASSERT_TRUE(WaitForFolderState(Rtl::ExtractFilePath(store), moved, deadline, program.PidFd()))
        << "the message did not reach Projects";
    std::vector<std::string> inboxAfter = StoreSubjects(store, "Inbox");
    EXPECT_EQ(inboxAfter.size() + 1, inboxBefore.size());
    for (const std::string& subject : StoreSubjects(store, "Projects")) {
        if (std::find(projectsBefore.begin(), projectsBefore.end(), subject) == projectsBefore.end()) {
            EXPECT_EQ(std::count(inboxAfter.begin(), inboxAfter.end(), subject) + 1,
                      std::count(inboxBefore.begin(), inboxBefore.end(), subject))
                << subject << " came from elsewhere";
        }
    }
    // The list drops the message once the catalog heard of the move.
    QImage dropped = WaitForStillPicture(display, window, deadline, program.PidFd(), messageChosen);
    ASSERT_FALSE(dropped.isNull());
    EXPECT_TRUE(dropped.save(QString::fromStdString(ScreenshotFolder() + "PelmaraDropped.png")));

    // The user maximises the window and closes it; the next start comes back maximised, with
    // bounds on the screen to return to.
    QRect normal = ScreenBounds(display, window);
    MaximiseWindow(display, window);
    ASSERT_FALSE(WaitForStillPicture(display, window, deadline, program.PidFd(), dropped).isNull());
    CloseWindow(display, window);
    EXPECT_EQ(program.Wait(std::chrono::seconds(60)), 0);
    Rtl::DeleteFile(trace);
    deadline = Clock::now() + StartTimeout;
    TChild again({bin + "pelmara", "-tstartup"}, environment);
    ASSERT_TRUE(again.Started());
    window = WaitForWindow(display, "Tavrin Organizer", deadline, again.PidFd());
    ASSERT_NE(window, 0u) << "no main window at the restart\n" << WhatWasShown(display, trace);
    ASSERT_TRUE(WaitForTextInFile(trace, "Startup completed", deadline, again.PidFd())) << Rtl::ReadFileText(trace);
    EXPECT_TRUE(AsksToBeMaximised(display, window));
    XWindowAttributes screen;
    XGetWindowAttributes(display, DefaultRootWindow(display), &screen);
    QRect bounds = ScreenBounds(display, window);
    EXPECT_TRUE(QRect(0, 0, screen.width, screen.height).contains(bounds)) << "off the screen";
    EXPECT_EQ(bounds, normal) << "not the bounds it had before it was maximised: " << bounds.x() << "," << bounds.y()
                              << " " << bounds.width() << "x" << bounds.height();
    // Without a window manager the test gives it the screen as one would.
    MaximiseWindow(display, window);
    QImage restarted = WaitForStillPicture(display, window, deadline, again.PidFd());
    ASSERT_FALSE(restarted.isNull());
    EXPECT_TRUE(restarted.save(QString::fromStdString(ScreenshotFolder() + "PelmaraRestartedMaximised.png")));
    CloseWindow(display, window);
    EXPECT_EQ(again.Wait(std::chrono::seconds(60)), 0);
    XCloseDisplay(display);
    unsetenv("PEL_MAPI_PROFILES");
}

// A new user's first start: a fresh user folder without settings or catalog, the wizard's pages
// gone through with the keyboard (Enter presses Next), the first synchronisation's summary closed,
// and the program running on the new catalog.
TEST(PelmaraXvfbTest, ANewUserGoesThroughTheCatalogSetupWizard) {
    if (!Rtl::FileExists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
    std::string profiles = MakeSampleProfile();
    ASSERT_FALSE(profiles.empty()) << "the sample profile was not made";
    TXServer server;
    ASSERT_FALSE(server.Name.empty()) << "Xvfb did not start";
    Display* display = OpenDisplay(server.Name);
    ASSERT_NE(display, nullptr);

    std::string user = TestSupport::MakeTempDir("user");
    std::vector<std::string> environment = OwnUserEnvironment(user);
    environment.insert(environment.end(), {"DISPLAY=" + server.Name, "QT_QPA_PLATFORM=xcb",
                                           "PEL_CATALOG_SETUP=", "PEL_MAPI_PROFILES=" + profiles});
    std::string trace = user + "XDG_STATE_HOME/Tavrin Organizer/Startup.log";
    std::string shots = ScreenshotFolder();
    auto deadline = Clock::now() + StartTimeout;
    TChild program({TestSupport::BinDir() + "pelmara", "-tstartup"}, environment);
    ASSERT_TRUE(program.Started());

    Window wizard = WaitForWindow(display, "Catalog Setup", deadline, program.PidFd());
    ASSERT_NE(wizard, 0u) << "no wizard; the program ended with " << program.Wait(std::chrono::seconds(0)) << "\n"
                          << WhatWasShown(display, trace);
    ASSERT_TRUE(WaitForTextInFile(trace, "--> LaunchCatalogWizard", deadline, program.PidFd()));
    XSync(display, False);
    EXPECT_TRUE(SaveWindow(display, wizard, shots + "WizardWelcome.png"));
    // Enter presses Next: Welcome to Intro, then Intro makes the catalog and runs the first
    // synchronisation, whose summary waits for the user.
    PressKey(display, wizard, XK_Return);
    PressKey(display, wizard, XK_Return);
    Window summary = WaitForWindow(display, "Synchronize Status", deadline, program.PidFd());
    ASSERT_NE(summary, 0u) << "no synchronisation summary";
    QImage synchronized = WaitForStillPicture(display, wizard, deadline, program.PidFd());
    ASSERT_FALSE(synchronized.isNull()) << "the summary over the wizard did not settle";
    EXPECT_TRUE(synchronized.save(QString::fromStdString(shots + "WizardSynchronized.png")));
    CloseWindow(display, summary);
    // Once the summary is gone the wizard shows its last page; Enter there is Finish.
    ASSERT_TRUE(WaitForWindowGone(display, summary, deadline, program.PidFd()));
    QImage last = WaitForStillPicture(display, wizard, deadline, program.PidFd(), synchronized);
    ASSERT_FALSE(last.isNull()) << "the wizard did not show its last page";
    EXPECT_TRUE(last.save(QString::fromStdString(shots + "WizardFinish.png")));
    PressKey(display, wizard, XK_Return);
    ASSERT_TRUE(WaitForTextInFile(trace, "Startup completed", deadline, program.PidFd())) << Rtl::ReadFileText(trace);

    // The catalog lies in the user's data folder under the store's catalog name.
    std::string catalogs = user + "XDG_DATA_HOME/Tavrin Organizer/";
    std::string catalog;
    for (const char* name : {"Default Catalog", "Sample"})
        if (Rtl::FileExists(catalogs + name + "/Catalog.CFG")) catalog = catalogs + name + "/";
    ASSERT_FALSE(catalog.empty()) << "no catalog in " << catalogs;
    uint8_t state = 0;
    Rtl::TGUID guid{};
    ReadCatalogState(catalog, state, guid, nullptr);
    EXPECT_EQ(state, DbCatalogComplete) << catalog;
    EXPECT_NE(Rtl::ReadFileText(catalog + "Synchronize.log").find(", Successful"), std::string::npos);
    Window window = WaitForWindow(display, "Tavrin Organizer", deadline, program.PidFd());
    ASSERT_NE(window, 0u);
    XSync(display, False);
    EXPECT_TRUE(SaveWindow(display, window, shots + "WizardMainWindow.png"));

    // The Search tab's key shows the search page with the phrase box focused; the phrase typed and
    // Enter run the search behind its status dialog; the hits are listed and the first previewed.
    QImage page = EnlargeAndChooseTab(display, window, XK_s, deadline, program.PidFd());
    ASSERT_FALSE(page.isNull()) << "no search page";
    EXPECT_TRUE(page.save(QString::fromStdString(shots + "SearchPage.png")));
    TypeText(display, "lunch");
    TypeKey(display, XK_Return);
    Window status = WaitForWindow(display, "Search Status", deadline, program.PidFd());
    ASSERT_NE(status, 0u) << "no search status dialog";
    ASSERT_TRUE(WaitForWindowGone(display, status, deadline, program.PidFd()));
    QImage results = WaitForStillPicture(display, window, deadline, program.PidFd(), page);
    ASSERT_FALSE(results.isNull()) << "no search results";
    EXPECT_TRUE(results.save(QString::fromStdString(shots + "SearchResults.png")));

    CloseWindow(display, window);
    EXPECT_EQ(program.Wait(std::chrono::seconds(60)), 0);
    XCloseDisplay(display);
}
