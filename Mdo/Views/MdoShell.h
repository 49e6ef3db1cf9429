#pragma once
// The shell actions of the views: opening a document or link with its default program and running
// a chosen program on a file. Tests replace them to see what would be opened.

#include <string>

class QWidget;

// Default: OpenInTempFolder.
extern bool (*MdoShellOpen)(const std::string& target, QWidget* window);
// Default: the program started with the one argument in the folder, never through a shell.
extern bool (*MdoShellRun)(const std::string& program, const std::string& argument, const std::string& folder);
