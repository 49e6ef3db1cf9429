// The program as a user starts it: in a real X server (Xvfb), on the sample profile, with its
// start-up trace. Unattended (the catalog setup takes its defaults): waits for the main window to
// be mapped, for the first synchronisation of the new catalog to end (its summary is closed as a
// user would) and for the start-up to complete, checks that the sample mail reached the catalog,
// writes a screenshot of the window, checks that a second start is refused, and closes the window
// as the window manager would. As a new user: goes through the catalog setup wizard on a fresh
// user folder with the keyboard, with screenshots of its pages.

#include "DbStartup.h"
#include "TxnSystem.h"

#include "RtlFiles.h"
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

int MillisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A child process with a descriptor that becomes readable when it ends.
class TChild {
public:
    TChild(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
           posix_spawn_file_actions_t* actions = nullptr)
    {
        std::vector<std::string> environment;
        auto overridden = [&](const std::string& entry) {
            for (const std::string& extra : extraEnvironment)
                if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0)
                    return true;
            return false;
        };
        for (char** entry = environ; *entry; ++entry)
            if (!overridden(*entry))
                environment.emplace_back(*entry);
        for (const std::string& entry : extraEnvironment)
            environment.push_back(entry);
        std::vector<char*> argv, envp;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&FPid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
            FPid = -1;
        if (FPid > 0)
            FPidFd = static_cast<int>(::syscall(SYS_pidfd_open, FPid, 0));
    }
    ~TChild()
    {
        if (FPid > 0 && !FEnded) {
            ::kill(FPid, SIGKILL);
            Wait(std::chrono::seconds(10));
        }
        if (FPidFd >= 0)
            ::close(FPidFd);
    }
    bool Started() const { return FPid > 0 && FPidFd >= 0; }
    pid_t Pid() const { return FPid; }
    int PidFd() const { return FPidFd; }
    // The exit status, or -1 when the process did not end in time.
    int Wait(std::chrono::milliseconds timeout)
    {
        if (FEnded)
            return FStatus;
        pollfd fd{FPidFd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
            return -1;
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

std::string WindowName(Display* display, Window window)
{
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

// Waits for a mapped top-level window whose name holds the text; 0 when none came in time.
Window WaitForWindow(Display* display, const std::string& text, Clock::time_point deadline, int processFd)
{
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    while (MillisecondsLeft(deadline) > 0) {
        // Windows already mapped before the selection took effect.
        Window rootReturn, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes attributes;
                // A change of the window's title wakes the wait too.
                XSelectInput(display, children[i], PropertyChangeMask);
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                    WindowName(display, children[i]).find(text) != std::string::npos) {
                    Window found = children[i];
                    XFree(children);
                    return found;
                }
            }
            if (children)
                XFree(children);
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {processFd, POLLIN, 0}};
        if (::poll(fds, 2, MillisecondsLeft(deadline)) <= 0 || (fds[1].revents & POLLIN))
            return 0;
    }
    return 0;
}

// Waits until the file holds the text, woken by the file's changes; false when it did not in time.
bool WaitForTextInFile(const std::string& fileName, const std::string& text, Clock::time_point deadline,
                       int processFd)
{
    int notify = inotify_init1(IN_CLOEXEC);
    std::string folder = Rtl::ExtractFilePath(fileName);
    inotify_add_watch(notify, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE);
    bool found = false;
    while (!found && MillisecondsLeft(deadline) > 0) {
        if (Rtl::FileExists(fileName) && Rtl::ReadFileText(fileName).find(text) != std::string::npos) {
            found = true;
            break;
        }
        pollfd fds[2] = {{notify, POLLIN, 0}, {processFd, POLLIN, 0}};
        if (::poll(fds, 2, MillisecondsLeft(deadline)) <= 0 || (fds[1].revents & POLLIN))
            break;
        char buffer[4096];
        [[maybe_unused]] ssize_t ignored = ::read(notify, buffer, sizeof buffer);
    }
    ::close(notify);
    return found || (Rtl::FileExists(fileName) && Rtl::ReadFileText(fileName).find(text) != std::string::npos);
}

// What the user sees of the window, with the dialogs over it; a null picture when it cannot be read.
QImage WindowPicture(Display* display, Window window)
{
    XSync(display, False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return QImage();
    // The window's own contents leave the parts that other windows cover undefined; the screen's
    // show them.
    Window root = DefaultRootWindow(display);
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(display, window, root, 0, 0, &left, &top, &child);
    XWindowAttributes screen;
    XGetWindowAttributes(display, root, &screen);
    attributes.width = std::min(attributes.width, screen.width - left);
    attributes.height = std::min(attributes.height, screen.height - top);
    if (left < 0 || top < 0 || attributes.width <= 0 || attributes.height <= 0)
        return QImage();
    XImage* image = XGetImage(display, root, left, top, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return QImage();
    QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xFF000000u);
    XDestroyImage(image);
    return picture;
}

bool SaveWindow(Display* display, Window window, const std::string& fileName)
{
    QImage picture = WindowPicture(display, window);
    return !picture.isNull() && picture.save(QString::fromStdString(fileName));
}

// Pixels that differ between two pictures; every pixel when their sizes differ.
int PixelsChanged(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

// Waits until the window holds still, as a user looking at it would: a list filled and a preview
// drawn after their display delays, a dialog painted. With a picture given, it must show
// something else than that first. A blinking text cursor is no change. The picture shown, null
// when it did not settle in time.
QImage WaitForStillPicture(Display* display, Window window, Clock::time_point deadline, int processFd,
                           const QImage& before = QImage())
{
    constexpr int Blink = 64;
    constexpr int StillLooks = 4;
    QImage last = WindowPicture(display, window);
    int still = 0;
    while (MillisecondsLeft(deadline) > 0) {
        pollfd fd{processFd, POLLIN, 0};
        if (::poll(&fd, 1, std::min(250, MillisecondsLeft(deadline))) != 0)
            break;
        QImage now = WindowPicture(display, window);
        still = PixelsChanged(now, last) <= Blink ? still + 1 : 0;
        last = now;
        if (still >= StillLooks && (before.isNull() || PixelsChanged(now, before) > Blink))
            return now;
    }
    return QImage();
}

void CloseWindow(Display* display, Window window)
{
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
std::string SourceDir()
{
    std::string data = Rtl::ExcludeTrailingPathDelimiter(TestSupport::DataPath(""));
    return Rtl::ExtractFilePath(Rtl::ExcludeTrailingPathDelimiter(Rtl::ExtractFilePath(data)));
}

// Makes the sample profile with its store in a new folder; the profiles file it wrote, empty when
// the script failed.
std::string MakeSampleProfile()
{
    std::string bin = TestSupport::BinDir();
    std::string build = Rtl::ExtractFilePath(Rtl::ExcludeTrailingPathDelimiter(bin));
    std::string sample = TestSupport::MakeTempDir("sample");
    TChild script({"/bin/sh", SourceDir() + "scripts/sample-profile", build, sample},
                  {"PEL_MAPI_PROFILES=" + sample + "Profiles.ini"});
    if (!script.Started() || script.Wait(std::chrono::seconds(120)) != 0)
        return std::string();
    return sample + "Profiles.ini";
}

// An X server of its own; the display name is empty when it did not start.
class TXServer {
public:
    TXServer()
    {
        // Xvfb writes the display number it chose to the pipe once it is ready.
        int ready[2];
        if (::pipe(ready) != 0)
            return;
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
        if (!number.empty())
            Name = ":" + number;
    }
    ~TXServer()
    {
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
bool WaitForWindowGone(Display* display, Window window, Clock::time_point deadline, int processFd)
{
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    while (MillisecondsLeft(deadline) > 0) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
            return true;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {processFd, POLLIN, 0}};
        if (::poll(fds, 2, MillisecondsLeft(deadline)) <= 0 || (fds[1].revents & POLLIN))
            return false;
    }
    return false;
}

// Presses and releases a key in the window, as typed on the keyboard.
void PressKey(Display* display, Window window, KeySym key)
{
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
void TypeKey(Display* display, KeySym key, KeySym modifier = NoSymbol)
{
    KeyCode modifierCode = modifier == NoSymbol ? 0 : XKeysymToKeycode(display, modifier);
    KeyCode code = XKeysymToKeycode(display, key);
    if (modifierCode)
        XTestFakeKeyEvent(display, modifierCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (modifierCode)
        XTestFakeKeyEvent(display, modifierCode, False, CurrentTime);
    XSync(display, False);
}

// Lower-case letters, digits and blanks: their key symbols are their character codes.
void TypeText(Display* display, const std::string& text)
{
    for (char c : text)
        TypeKey(display, static_cast<KeySym>(static_cast<unsigned char>(c)));
}

// Without a window manager the keyboard goes where the test puts the input focus, as a click on
// the window would.
void FocusWindow(Display* display, Window window)
{
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

// A connection to the X server on which a window that went away between two looks (a dialog
// closed) is no error: the default handler would end the test.
Display* OpenDisplay(const std::string& name)
{
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(name.c_str());
}

// The window made larger, as a user would drag its corner (without a window manager the server
// gives it the size at once), and a tab chosen with its key, Alt and the tab's letter. The picture
// once the window holds still, null when it did not change.
QImage EnlargeAndChooseTab(Display* display, Window window, KeySym letter, Clock::time_point deadline,
                           int processFd)
{
    XResizeWindow(display, window, 1000, 700);
    XSync(display, False);
    QImage before = WindowPicture(display, window);
    FocusWindow(display, window);
    TypeKey(display, letter, XK_Alt_L);
    return WaitForStillPicture(display, window, deadline, processFd, before);
}

std::string ScreenshotFolder()
{
    const char* shots = std::getenv("PEL_SCREENSHOT_DIR");
    std::string folder = shots && *shots ? Rtl::IncludeTrailingPathDelimiter(shots) : TestSupport::TestRoot() + "/";
    Rtl::ForceDirectories(folder);
    return folder;
}

}  // namespace

TEST(PelmaraXvfbTest, RunsOnTheSampleProfileAndRefusesASecondStart)
{
    if (!Rtl::FileExists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "no Xvfb";
    std::string bin = TestSupport::BinDir();
    std::string profiles = MakeSampleProfile();
    ASSERT_FALSE(profiles.empty()) << "the sample profile was not made";
    setenv("PEL_MAPI_PROFILES", profiles.c_str(), 1);
    TXServer server;
    ASSERT_FALSE(server.Name.empty()) << "Xvfb did not start";
    std::string displayName = server.Name;
    Display* display = OpenDisplay(displayName);
    ASSERT_NE(display, nullptr);

    std::vector<std::string> environment = {"DISPLAY=" + displayName, "QT_QPA_PLATFORM=xcb",
                                            "PEL_CATALOG_SETUP=defaults"};
    std::string trace = Rtl::IncludeTrailingPathDelimiter(std::getenv("XDG_STATE_HOME")) +
                        "Tavrin Organizer/Startup.log";
    auto deadline = Clock::now() + StartTimeout;
    TChild program({bin + "pelmara", "-tstartup"}, environment);
    ASSERT_TRUE(program.Started());
    Window window = WaitForWindow(display, "Tavrin Organizer", deadline, program.PidFd());
    ASSERT_NE(window, 0u) << "no main window; the program ended with " << program.Wait(std::chrono::seconds(0));
    // The new catalog's first full synchronisation ends with its summary, which waits for the user.
    Window summary = WaitForWindow(display, "Synchronize Status", deadline, program.PidFd());
    ASSERT_NE(summary, 0u) << "no synchronisation summary";
    CloseWindow(display, summary);
    ASSERT_TRUE(WaitForTextInFile(trace, "Startup completed", deadline, program.PidFd())) << Rtl::ReadFileText(trace);

    // The user makes the window larger and picks the Date view with its tab's key: its first
    // folder, the month of the sample mail, is selected, the list shows its messages and the
    // preview the focused one.
    QImage shown = EnlargeAndChooseTab(display, window, XK_d, deadline, program.PidFd());
    ASSERT_FALSE(shown.isNull()) << "the window did not change to the Date view";
    EXPECT_TRUE(shown.save(QString::fromStdString(ScreenshotFolder() + "PelmaraMainWindow.png")));
    std::string catalogs = Rtl::IncludeTrailingPathDelimiter(std::getenv("XDG_DATA_HOME")) + "Tavrin Organizer/";
    std::string syncLog;
    for (const char* name : {"Default Catalog", "Sample"})
        if (Rtl::FileExists(catalogs + name + "/Synchronize.log"))
            syncLog = Rtl::ReadFileText(catalogs + name + "/Synchronize.log");
    EXPECT_NE(syncLog.find(", Successful"), std::string::npos) << syncLog;
    EXPECT_EQ(syncLog.find(" 0 messages added to catalog"), std::string::npos) << "the sample mail reached the catalog";

    // A second start while the first runs ends at once and leaves the first running.
    TChild second({bin + "pelmara"}, environment);
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.Wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(program.Wait(std::chrono::milliseconds(0)), -1) << "the first instance ended";

    CloseWindow(display, window);
    EXPECT_EQ(program.Wait(std::chrono::seconds(60)), 0);
    XCloseDisplay(display);
    unsetenv("PEL_MAPI_PROFILES");
}

// A new user's first start: a fresh user folder without settings or catalog, the wizard's pages
// gone through with the keyboard (Enter presses Next), the first synchronisation's summary closed,
// and the program running on the new catalog.
TEST(PelmaraXvfbTest, ANewUserGoesThroughTheCatalogSetupWizard)
{
    if (!Rtl::FileExists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "no Xvfb";
    std::string profiles = MakeSampleProfile();
    ASSERT_FALSE(profiles.empty()) << "the sample profile was not made";
    TXServer server;
    ASSERT_FALSE(server.Name.empty()) << "Xvfb did not start";
    Display* display = OpenDisplay(server.Name);
    ASSERT_NE(display, nullptr);

    std::string user = TestSupport::MakeTempDir("user");
    std::vector<std::string> environment = {"DISPLAY=" + server.Name, "QT_QPA_PLATFORM=xcb", "PEL_CATALOG_SETUP=",
                                            "PEL_MAPI_PROFILES=" + profiles, "PEL_REGISTRY_DIR=" + user + "config"};
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        Rtl::ForceDirectories(user + folder, 0700);
        environment.push_back(std::string(folder) + "=" + user + folder);
    }
    Rtl::ForceDirectories(user + "config", 0700);
    std::string trace = user + "XDG_STATE_HOME/Tavrin Organizer/Startup.log";
    std::string shots = ScreenshotFolder();
    auto deadline = Clock::now() + StartTimeout;
    TChild program({TestSupport::BinDir() + "pelmara", "-tstartup"}, environment);
    ASSERT_TRUE(program.Started());

    Window wizard = WaitForWindow(display, "Catalog Setup", deadline, program.PidFd());
    ASSERT_NE(wizard, 0u) << "no wizard; the program ended with " << program.Wait(std::chrono::seconds(0));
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
        if (Rtl::FileExists(catalogs + name + "/Catalog.CFG"))
            catalog = catalogs + name + "/";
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
