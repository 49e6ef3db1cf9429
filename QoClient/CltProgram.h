#pragma once
// The program block: the process-wide set-up, the central exception handler for everything the
// message loop runs, the program's help, the single running instance, the main window and the
// message loop.

#include <string>

// The hooks by which lower layers reach the program's own routines (RunPelmara installs them).
void InstallProgramHooks();
// Answers the process's exit code.
int RunPelmara(int argc, char** argv);
// Shows the help file at a context: the program's help when the file is empty. EQoError when
// the help is missing.
void ShowProgramHelp(const std::string& helpFile, int helpContext);
