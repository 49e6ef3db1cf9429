#pragma once
// The process's command line, recorded by main.

#include <string>
#include <vector>

namespace Rtl {

void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(std::vector<std::string> arguments);  // arguments[0] is the program
// Number of arguments after the program name.
int ParamCount();
// Argument index (0 = the program); empty outside the range.
std::string ParamStr(int index);

}  // namespace Rtl
