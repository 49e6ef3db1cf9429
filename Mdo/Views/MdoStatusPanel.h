#pragma once
// The status-bar panel into which the views write link targets and status texts; the program's
// status bar implements it.

#include <string>

class TMdoStatusPanel {
public:
    virtual ~TMdoStatusPanel() = default;
    virtual void SetText(const std::string& text) = 0;
};

// The single character of code 2: an empty status text under the status bar's text protocol.
inline const std::string kMdoEmptyStatusText(1, '\x02');
