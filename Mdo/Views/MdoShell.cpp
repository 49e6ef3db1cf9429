/*
 * Points the two replaceable function pointers at the real opener and program starter.
 */
#include "MdoShell.h"

#include "JubRegAssoc.h"

bool (*MdoShellOpen)(const std::string& target, QWidget* window) = OpenInTempFolder;
bool (*MdoShellRun)(const std::string& program, const std::string& argument,
                    const std::string& folder) = RunProgramInFolder;
