#pragma once
// What the view tests share: the program-wide objects made once, a status panel that records what
// it is told, the shell actions recorded instead of run, and messages of the sample mail set put
// into the fixture driver.

#include "MdoFixtureDriver.h"
#include "MdoStatusPanel.h"

#include <string>
#include <vector>

class TMdoHtmlViewer;

namespace ViewsTest {

// Runs the event loop until the viewer signals a shown document; false when none came in time.
bool WaitForShown(TMdoHtmlViewer& viewer, int timeoutMs = 120000);

class TRecordingStatusPanel : public TMdoStatusPanel {
public:
    void SetText(const std::string& text) override { Texts.push_back(text); }
    std::string Last() const { return Texts.empty() ? std::string() : Texts.back(); }
    std::vector<std::string> Texts;
};

// The shell is not asked while one lives: every target it would open is recorded here.
class TRecordedShell {
public:
    TRecordedShell();
    ~TRecordedShell();
    TRecordedShell(const TRecordedShell&) = delete;
    TRecordedShell& operator=(const TRecordedShell&) = delete;

    // Answers of the open action.
    bool OpenSucceeds = true;
    std::vector<std::string> Opened;
    // program, argument
    std::vector<std::pair<std::string, std::string>> Run;
};

// The file names of the sample mail set, in folder and name order.
std::vector<std::string> SampleMailFiles();
// One sample message read from its MIME file into the driver's Inbox.
MdoFixture::TFixtureMessage& AddSampleMessage(MdoFixture::TFixtureDriver& driver, const std::string& file);

// The configuration's settings back at their defaults, the temporary-file list emptied.
void ResetSettings();

}  // namespace ViewsTest
