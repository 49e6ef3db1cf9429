#pragma once
// Shortcut actions that fall due: the catalog server's timer signals the named event
// "Event_QoShortcutAction"; a thread of the client waits for it and has the shortcut-action
// transaction run on the main thread, on the session it was started with.

class TQoSession;

inline constexpr const char* ShortcutActionEventName = "Event_QoShortcutAction";

// Starts the thread (at a lower priority); it runs the due actions once at once, then after every
// signal. Called by the main window after its views exist.
void StartShortcutEventThread(TQoSession* session);
// Ends the thread and waits for it; a round handed to the main thread and not yet run is dropped.
void StopShortcutEventThread();
// Main thread: runs the shortcut-action transaction on the session; nothing without one.
void RunDueShortcutActions();

// Called on the main thread after each round the thread hands over (tests watch the rounds).
using TShortcutRoundObserver = void (*)();
void SetShortcutRoundObserver(TShortcutRoundObserver observer);
