/*
 * Sets up the program-wide objects for a test run, diverts the shell's two function pointers into
 * a record, and turns MIME files into fixture messages. The recorders are plain functions and
 * reach the living TRecordedShell through CurrentShell, so only one may live at a time. A sample
 * file passes through Mapi::MimeToMessageDesc and then Convert, which calls itself for embedded
 * messages.
 */
#include "ViewsTestSupport.h"

#include "MdoPBearMessageView.h"
#include "MdoShell.h"
#include "TestSupport.h"

#include "JubGlobal.h"
#include "MapiMimeImport.h"
#include "QoGlobal.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ViewsTest {

namespace {

// The Qo objects are made after the Jub ones and taken down before them.
class GlobalsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        JubGlobalInitialize();
        QoGlobalInitialize();
    }
    void TearDown() override {
        QoGlobalFinalize();
        JubGlobalFinalize();
    }
};
// Registered while statics are initialised, so it is in place before the tests run. GoogleTest
// owns the object and deletes it.
[[maybe_unused]] testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new GlobalsEnvironment);

TRecordedShell* CurrentShell = nullptr;

// The answer comes from the recorder, so a test can play a shell that fails to open a target.
bool RecordOpen(const std::string& target, QWidget*) {
    CurrentShell->Opened.push_back(target);
    return CurrentShell->OpenSucceeds;
}

bool RecordRun(const std::string& program, const std::string& argument, const std::string&) {
    CurrentShell->Run.push_back({program, argument});
    return true;
}

bool (*PreviousOpen)(const std::string&, QWidget*) = nullptr;
bool (*PreviousRun)(const std::string&, const std::string&, const std::string&) = nullptr;

// Empty bodies and an empty sender are left unset, so the fixture message has only what the
// description holds.
MdoFixture::TFixtureMessage& Convert(MdoFixture::TFixtureMessage& message, const Mapi::TMapiMessageDesc& desc) {
    message.MessageClass = desc.MessageClass;
    message.Subject = desc.Subject;
    if (!desc.SenderAddress.empty() || !desc.SenderName.empty())
        message.SetSender(desc.SenderName, desc.SenderAddress, desc.SenderAddrType);
    for (const Mapi::TMapiRecipientDesc& r : desc.Recipients) {
        // A recipient that is neither Cc nor Bcc counts as To.
        if (r.Type == Mapi::MAPI_CC) message.AddCc(r.Name, r.Address, r.AddrType);
        else if (r.Type == Mapi::MAPI_BCC) message.AddBcc(r.Name, r.Address, r.AddrType);
        else message.AddTo(r.Name, r.Address, r.AddrType);
    }
    message.Charset = "utf-8";
    if (!desc.Body.empty()) message.PlainBody = desc.Body;
    if (!desc.Html.empty()) message.HtmlBody = desc.Html;
    if (!desc.Rtf.empty()) message.RtfBody = desc.Rtf;
    for (const Mapi::TMapiAttachmentDesc& a : desc.Attachments) {
        if (a.Embedded) {
            Convert(message.AddEmbedded(a.FileName), *a.Embedded);
            continue;
        }
        MdoFixture::TFixtureAttach& attach = message.AddAttachment(a.FileName, a.MimeTag, a.Data);
        attach.ContentId = a.ContentId;
        attach.ContentLocation = a.ContentLocation;
    }
    return message;
}

}  // namespace

TRecordedShell::TRecordedShell() {
    PreviousOpen = MdoShellOpen;
    PreviousRun = MdoShellRun;
    // Set before the pointers are swapped, so a recorder finds its shell from the first call; the
    // destructor goes the other way round.
    CurrentShell = this;
    MdoShellOpen = RecordOpen;
    MdoShellRun = RecordRun;
}

TRecordedShell::~TRecordedShell() {
    MdoShellOpen = PreviousOpen;
    MdoShellRun = PreviousRun;
    CurrentShell = nullptr;
}

std::vector<std::string> SampleMailFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestSupport::DataPath("mail/sample")))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    // The directory iterator promises no order, so sorting makes it the same on every machine.
    std::sort(files.begin(), files.end());
    return files;
}

MdoFixture::TFixtureMessage& AddSampleMessage(MdoFixture::TFixtureDriver& driver, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Mapi::TMapiMessageDesc desc;
    std::string error;
    // A failed parse is recorded but does not stop here: the message is still added and the
    // returned reference is valid.
    EXPECT_TRUE(Mapi::MimeToMessageDesc(text.str(), Mapi::TMailImportOptions(), desc, error)) << file << error;
    return Convert(driver.AddMessage("Inbox"), desc);
}

bool WaitForShown(TMdoHtmlViewer& viewer, int timeoutMs) {
    QEventLoop loop;
    bool shown = false;
    // Only signals sent after this line are seen, so call this before the document can be shown.
    // With the loop as context the connection ends with it, and a late signal cannot touch the
    // locals.
    QObject::connect(&viewer, &TMdoHtmlViewer::Shown, &loop, [&] {
        shown = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
    loop.exec();
    return shown;
}

void ResetSettings() {
    // FirstTempFile also takes the name it returns off the list, which is what ends this loop.
    while (!Configuration->FirstTempFile().empty()) {}
    Configuration->UIStateFixedFont->SetAsBoolean(false);
    Configuration->UIStateFixedFont->Save();
}

}  // namespace ViewsTest
