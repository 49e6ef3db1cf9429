#pragma once
// The program block: the process-wide set-up, the central exception handler for everything the
// message loop runs, the single running instance, the main window and the message loop.

// Answers the process's exit code.
int RunPelmara(int argc, char** argv);
