#pragma once
// The platform's help service: a help file is a folder of HTML pages, one page per help context
// named "<context>.html" beside the contents page "index.html". One help window shows them; it
// follows only links between the pages of its folder and reads nothing from anywhere else.

#include <string>

class QTextBrowser;
class QWidget;

namespace Win {

// The program's help: "Help/" in the read-only program data folder.
std::string ProgramHelpFolder();
// The page of a context: its own page, else the contents page; empty when the folder has neither.
std::string HelpPageFile(const std::string& helpFolder, int context);
// Shows the context's page in the help window, made on first use and raised after; false when
// the help folder has no page to show.
bool WinHelp(const std::string& helpFolder, int context);
// The help context of a control: its "HelpContext" property, else its nearest parent's; 0 when
// none carries one.
int HelpContextOf(const QWidget* control);
// The help window's page view; null while no help window is open.
QTextBrowser* HelpBrowser();

}  // namespace Win
