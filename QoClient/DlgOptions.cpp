/*
 * Moves settings between the program configuration and the controls by way of a plain
 * TOptionsValues. Load fills the controls from LoadOptionsValues; OK collects them again with
 * Values and hands them to SaveOptionsValues, which converts, stores and applies them. Name
 * formats travel as sample texts rather than codes, so NameFormatSample and NameFormatOfText must
 * stay inverse to each other. Load has to run before the dialog is shown, because the constructor
 * only builds controls and the session arrives with Load.
 */
#include "DlgOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QValidator>
#include <QVBoxLayout>

#include "AppFolderTypes.h"
#include "CltHourglass.h"
#include "CltSupportLog.h"
#include "DlgWrapper.h"
#include "JubColorComboBox.h"
#include "JubGlobal.h"
#include "JubMessageDialog.h"
#include "QoConfiguration.h"
#include "QoEventQueue.h"
#include "QoGlobal.h"
#include "QoRouter.h"
#include "QoUtils.h"
#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "TxnFolderBatch.h"

namespace {

// These two event types tell receivers which name format changed; SaveOptionsValues posts one only
// when its code really differs.
constexpr uint8_t kEventFolderNames = 18;
constexpr uint8_t kEventSummaryNames = 19;
constexpr const char* kDefaultNameFormat = "-2, 0 1 - 3 4";

// The cache-size box refuses what AcceptCacheSizeKey refuses, character by character.
class TCacheSizeValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Replays the whole text through AcceptCacheSizeKey, since a paste can change several
    // characters at once. Typing 16385 passes 1, 16, 163 and 1638 and is refused at the last 5.
    // Characters beyond ASCII are passed as a question mark, which is refused. An empty or small
    // number is acceptable here, because CacheSizeOfText applies the lower bound on saving.
    State validate(QString& input, int&) const override {
        std::string text;
        for (QChar c : input) {
            if (!AcceptCacheSizeKey(text, static_cast<char>(c.unicode() < 128 ? c.unicode() : '?'))) return Invalid;
            text += static_cast<char>(c.unicode());
        }
        return Acceptable;
    }
};

}  // namespace

// The result serves as the label in the box and as the key for finding the code again, so two
// codes in OptionNameFormats must not give the same sample.
std::string NameFormatSample(const std::string& code) {
    if (Rtl::SameText(code, "*N")) return "OriginalName";
    if (Rtl::SameText(code, "*NA")) return "OriginalName <Address>";
    return Rtl::Utf16ToUtf8(FormatName(code, u"FirstName", u"", u"LastName", u"", u"", u"Organization", 0));
}

// Recreates the sample of each offered code and returns the first that matches. The two fixed
// texts are tested before the loop and so are recognized whatever count is. A box with no current
// item gives an empty text, which ends at the default code.
std::string NameFormatOfText(const std::string& text, int count) {
    if (text == "OriginalName") return "*N";
    if (text == "OriginalName <Address>") return "*NA";
    for (int i = 0; i < count; ++i)
        if (text == NameFormatSample(OptionNameFormats[i])) return OptionNameFormats[i];
    return kDefaultNameFormat;
}

bool AcceptCacheSizeKey(const std::string& text, char key) {
    // The unsigned value keeps bytes above 0x7F from counting as negative, and so as control
    // characters, where char is signed.
    auto c = static_cast<unsigned char>(key);
    if (c < 0x20 || c == 0x7F) return true;
    if (key < '0' || key > '9') return false;
    std::string next = text + key;
    // The length test comes first, so that at most five digits reach the conversion: 1638 followed
    // by 4 gives 16384 and passes, followed by 5 it fails. Leading zeros count toward the five.
    return next.size() <= 5 && Rtl::StrToIntDef(next, 99999) <= 16384;
}

// Clamps in kilobytes before converting to bytes: 100 becomes 256 and returns 262144, while 20000
// becomes 16384 and returns 16777216. With that upper bound the product fits in 32 bits.
int32_t CacheSizeOfText(const std::string& text) {
    int64_t number = Rtl::StrToIntDef(Rtl::Trim(text), 256);
    if (number < 256) number = 256;
    if (number > 16384) number = 16384;
    return static_cast<int32_t>(number * 1024);
}

TOptionsValues LoadOptionsValues(TQoConfiguration& configuration) {
    TOptionsValues values;
    values.WarnBeforeDelete = configuration.ConfirmMessageDelete->GetAsBoolean();
    values.WarnBeforeMerge = configuration.ConfirmNameFolderMerge->GetAsBoolean();
    // Only the value 1 ticks the box; any other stored number shows as unticked and is written
    // back as 0 on OK.
    values.StartWithOutlook = configuration.OptionsOnOutlookStartup->GetAsInteger() == 1;
    values.FolderNameText = NameFormatSample(configuration.FormatFolderNames->GetAsString());
    values.SummaryNameText = NameFormatSample(configuration.FormatSummaryNames->GetAsString());
    values.RelativeDates = configuration.FormatRelativeDates->GetAsBoolean();
    // The configuration counts the days from 1 and the box from 0, so a stored 1 selects Sunday
    // and 2 Monday. Saving adds the 1 again.
    values.WeekStartIndex = configuration.FormatStartOfWeek->GetAsInteger() - 1;
    values.SentColor = static_cast<TColor>(configuration.FormatSentColor->GetAsColor());
    values.ReceivedColor = static_cast<TColor>(configuration.FormatReceivedColor->GetAsColor());
    // Stored in bytes and shown in kilobytes: 1048576 appears as 1024. The division drops a
    // remainder, so a size that is no multiple of 1024 is rounded down.
    values.CacheSizeText = Rtl::IntToStr(configuration.EngineCacheSize->GetAsInteger() / 1024);
    values.PrintHeader = configuration.OptionsPrintHeader->GetAsString();
    return values;
}

// The order matters: values are stored first, then the configuration is saved, and only then do
// the error handler, the current view and the event receivers act on it. The session may be null;
// the settings are still stored, but no events are posted and no folders rebuilt.
void SaveOptionsValues(TQoConfiguration& configuration, const TOptionsValues& values, TQoSession* session) {
    configuration.ConfirmMessageDelete->SetAsBoolean(values.WarnBeforeDelete);
    configuration.ConfirmNameFolderMerge->SetAsBoolean(values.WarnBeforeMerge);
    configuration.OptionsOnOutlookStartup->SetAsInteger(values.StartWithOutlook ? 1 : 0);
    configuration.OptionsPrintHeader->SetAsString(values.PrintHeader);
    // Every OK switches the diagnostic settings off.
    configuration.SyncLogDetails->SetAsBoolean(false);
    // Must precede the handler update below, which copies its LogErrors from this entry.
    configuration.DebugLogErrors->SetAsBoolean(false);
    // Compares codes rather than texts and leaves an unchanged format alone, so pressing OK
    // without a change posts no event. The events are only queued here; DispatchEvents delivers
    // them after the configuration is saved.
    auto storeFormat = [&](TJubRegIniEntry* entry, const std::string& text, int count, uint8_t eventType) {
        std::string code = NameFormatOfText(text, count);
        if (code == entry->GetAsString()) return;
        entry->SetAsString(code);
        if (session && session->EventQueue) session->EventQueue->PostEvent(eventType);
    };
    storeFormat(configuration.FormatFolderNames, values.FolderNameText, FolderNameFormatCount, kEventFolderNames);
    storeFormat(configuration.FormatSummaryNames, values.SummaryNameText, SummaryNameFormatCount, kEventSummaryNames);
    configuration.FormatRelativeDates->SetAsBoolean(values.RelativeDates);
    // Remembered before the new value is stored, because the same comparison afterwards would find
    // no difference and the week folders would keep their old contents.
    bool weekStartChanged = values.WeekStartIndex + 1 != configuration.FormatStartOfWeek->GetAsInteger();
    if (weekStartChanged) configuration.FormatStartOfWeek->SetAsInteger(values.WeekStartIndex + 1);
    configuration.FormatReceivedColor->SetAsColor(static_cast<int32_t>(values.ReceivedColor));
    configuration.FormatSentColor->SetAsColor(static_cast<int32_t>(values.SentColor));
    configuration.EngineCacheSize->SetAsInteger(CacheSizeOfText(values.CacheSizeText));

    configuration.SaveModified();
    if (ExceptionHandler) {
        ExceptionHandler->LogErrors = configuration.DebugLogErrors->GetAsBoolean();
        ExceptionHandler->ErrorLogName = configuration.GetErrorLogName();
        ExceptionHandler->ErrorLogBackupName = configuration.GetErrorLogBackupName();
    }
    // An optional hook: when nobody has set it, there is no view to refresh.
    if (TDlgWrapper::RefreshCurrentView) TDlgWrapper::RefreshCurrentView();
    if (session && TQoRouter::Global()) TQoRouter::Global()->DispatchEvents(session);

    // The week folders are filled with the new week start.
    if (weekStartChanged) ApplyQoUtilsSettings(configuration);
    // The new setting is applied even without a session, but the rebuild runs transactions and
    // needs one. Both week folders are emptied before the single populate, so shortcuts chosen by
    // the old week start do not stay among the new ones.
    if (weekStartChanged && session) {
        TCltHourglass hourglass;
        Rtl::TGUID catalog = configuration.ActiveCatalog->GetAsGUID();
        for (int32_t folder : {int32_t(ftThisWeek), int32_t(ftLastWeek)}) {
            TTxnFolderDeleteShortcuts empty;
            MakeFolderEid(folder, catalog, empty.FolderEid);
            empty.Run(session);
        }
        TTxnWeekFoldersPopulate populate;
        populate.Run(session);
    }
}

// Reads nothing from the configuration; the date buttons, log names and values stay blank until
// Load. Widgets made without a parent are adopted by the layouts and tabs they are added to.
TFormDlgOptions::TFormDlgOptions(QWidget* parent) : QDialog(parent) {
    setObjectName("FormDlgOptions");
    setWindowTitle("Options");
    FPages = new QTabWidget(this);

    FGeneral = new QWidget;
    auto* general = new QVBoxLayout(FGeneral);
    FWarnDelete = new QCheckBox("Warn before permanently deleting messages");
    FWarnMerge = new QCheckBox("Warn before merging names or addresses");
    FStartWithOutlook = new QCheckBox("Start Tavrin Organizer when Outlook starts");
    for (QWidget* w : {static_cast<QWidget*>(FWarnDelete), static_cast<QWidget*>(FWarnMerge),
                       static_cast<QWidget*>(FStartWithOutlook)})
        general->addWidget(w);
    general->addStretch();

    FFormat = new QWidget;
    auto* format = new QFormLayout(FFormat);
    FFolderNames = new QComboBox;
    // Items follow the order of OptionNameFormats. The summary box below stops one entry earlier
    // and so does not offer "*N".
    for (int i = 0; i < FolderNameFormatCount; ++i)
        FFolderNames->addItem(QString::fromStdString(NameFormatSample(OptionNameFormats[i])));
    FSummaryNames = new QComboBox;
    for (int i = 0; i < SummaryNameFormatCount; ++i)
        FSummaryNames->addItem(QString::fromStdString(NameFormatSample(OptionNameFormats[i])));
    format->addRow("Name format, Folders:", FFolderNames);
    format->addRow("Name format, Summaries:", FSummaryNames);
    FRelativeDates = new QRadioButton;
    FAbsoluteDates = new QRadioButton;
    format->addRow(FRelativeDates);
    format->addRow(FAbsoluteDates);
    FWeekStart = new QComboBox;
    FWeekStart->addItems({"Sunday", "Monday"});
    format->addRow("Week begins on: ", FWeekStart);
    FSentColor = new TJubColorComboBox;
    FReceivedColor = new TJubColorComboBox;
    format->addRow("Sent messages:", FSentColor);
    format->addRow("Received messages:", FReceivedColor);

    FAdvanced = new QWidget;
    auto* advanced = new QFormLayout(FAdvanced);
    FSyncLogName = new QLabel;
    FSupportLogName = new QLabel;
    // Builds one line with a log's name and its button. The handler comes as a member pointer, so
    // both logs share the same layout code.
    auto logRow = [&](QLabel* name, void (TFormDlgOptions::*show)()) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(name, 1);
        auto* button = new QPushButton("Show Log");
        connect(button, &QPushButton::clicked, this, show);
        layout->addWidget(button);
        return row;
    };
    advanced->addRow("Synchronize log:", logRow(FSyncLogName, &TFormDlgOptions::ShowSyncLogClick));
    advanced->addRow("Support log:", logRow(FSupportLogName, &TFormDlgOptions::ShowSupportLogClick));
    auto* email = new QPushButton("Email Support Logs");
    connect(email, &QPushButton::clicked, this, &TFormDlgOptions::EmailSupportLogsClick);
    advanced->addRow(email);

    // The performance page has no tab of its own; its value is still loaded and saved.
    FPerformance = new QWidget;
    auto* performance = new QFormLayout(FPerformance);
    FCacheSize = new QComboBox;
    // Editable, so sizes between the offered ones can be typed. The box owns the validator and
    // frees it.
    FCacheSize->setEditable(true);
    FCacheSize->addItems({"512", "1024", "2048", "4096", "8192"});
    FCacheSize->setValidator(new TCacheSizeValidator(FCacheSize));
    performance->addRow("Database cache size:", FCacheSize);
    // Hidden, but it carries the print header from Load to Values, so OK writes the stored text
    // back instead of an empty one.
    FPrintHeader = new QLineEdit(this);
    FPrintHeader->hide();

    FPages->addTab(FGeneral, "General");
    FPages->addTab(FFormat, "Format");
    FPages->addTab(FAdvanced, "Advanced");
    FPages->addTab(FPerformance, "Performance");
    // Index 3 follows from the order of the addTab calls. Load uses the same number to show the
    // tab again, so a page inserted before it means changing both places.
    FPages->setTabVisible(3, false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFormDlgOptions::OkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The help number is worked out at the click, so it belongs to the page then in front.
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { TMessageForm::OpenHelp("", HelpContext()); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FPages);
    layout->addWidget(buttons);
}

void TFormDlgOptions::Load(TQoSession* session, int page) {
    FSession = session;
    TOptionsValues values = LoadOptionsValues(*Configuration);
    FWarnDelete->setChecked(values.WarnBeforeDelete);
    FWarnMerge->setChecked(values.WarnBeforeMerge);
    FStartWithOutlook->setChecked(values.StartWithOutlook);
    // findText gives -1 for a sample the box does not offer, which leaves the box without a
    // current item. Values then returns an empty text and saving stores the default code.
    FFolderNames->setCurrentIndex(FFolderNames->findText(QString::fromStdString(values.FolderNameText)));
    FSummaryNames->setCurrentIndex(FSummaryNames->findText(QString::fromStdString(values.SummaryNameText)));
    // Taken once, so both examples show the same moment.
    Rtl::TDateTime now = Rtl::Now();
    FRelativeDates->setText(QString::fromStdString("Relative dates (e.g., " + FormatRelativeDate(true, now) + ")"));
    FAbsoluteDates->setText(
        QString::fromStdString("Absolute dates (e.g., " + Rtl::FormatDateTime("ddddd t", now) + ")"));
    (values.RelativeDates ? FRelativeDates : FAbsoluteDates)->setChecked(true);
    FWeekStart->setCurrentIndex(values.WeekStartIndex);
    FSentColor->SetSelectedColor(values.SentColor);
    FReceivedColor->SetSelectedColor(values.ReceivedColor);
    // Takes the getter rather than its result, so that the call happens inside the try. A log name
    // that cannot be determined leaves its label blank and the dialog still opens.
    auto fileName = [](auto name) {
        try {
            return QString::fromStdString(Rtl::ExtractFileName(name()));
        } catch (const std::exception&) {
            return QString();
        }
    };
    FSyncLogName->setText(fileName([] { return Configuration->GetSyncLogName(); }));
    FSupportLogName->setText(fileName([] { return Configuration->GetSupportLogName(); }));
    FCacheSize->setEditText(QString::fromStdString(values.CacheSizeText));
    FPrintHeader->setText(QString::fromStdString(values.PrintHeader));
    // The page numbers are the callers' own and not tab indexes: Performance is page 4 but tab 3,
    // and page 3 has no case.
    switch (page) {
        case 0:
        case 1: FPages->setCurrentWidget(FGeneral); break;
        case 2: FPages->setCurrentWidget(FFormat); break;
        case 4:
            FPages->setTabVisible(3, true);
            FPages->setCurrentWidget(FPerformance);
            break;
        case 5: FPages->setCurrentWidget(FAdvanced); break;
        default: break;
    }
}

// The counterpart of Load: a new setting needs a line in both, or OK would store the default of
// TOptionsValues for it. Nothing is converted or checked here; SaveOptionsValues does that.
TOptionsValues TFormDlgOptions::Values() const {
    TOptionsValues values;
    values.WarnBeforeDelete = FWarnDelete->isChecked();
    values.WarnBeforeMerge = FWarnMerge->isChecked();
    values.StartWithOutlook = FStartWithOutlook->isChecked();
    values.FolderNameText = FFolderNames->currentText().toStdString();
    values.SummaryNameText = FSummaryNames->currentText().toStdString();
    values.RelativeDates = FRelativeDates->isChecked();
    values.WeekStartIndex = FWeekStart->currentIndex();
    values.SentColor = FSentColor->SelectedColor();
    values.ReceivedColor = FReceivedColor->SelectedColor();
    values.CacheSizeText = FCacheSize->currentText().toStdString();
    values.PrintHeader = FPrintHeader->text().toStdString();
    return values;
}

// Compares page widgets, not indexes, so reordering the tabs does not disturb the numbers. The
// Performance page falls through to 1.
int TFormDlgOptions::HelpContext() const {
    QWidget* page = FPages->currentWidget();
    if (page == FGeneral) return 3;
    if (page == FFormat) return 5;
    if (page == FAdvanced) return 10;
    return 1;
}

void TFormDlgOptions::OkClick() {
    // Saved before accept, so an exception on the way leaves the dialog unaccepted.
    SaveOptionsValues(*Configuration, Values(), FSession);
    accept();
}

void TFormDlgOptions::ShowSyncLogClick() { TDlgWrapper::ShowSyncLog(this); }

// The log is written anew before it is shown. The inner block ends the hourglass first, so the
// busy cursor does not stay over the log window.
void TFormDlgOptions::ShowSupportLogClick() {
    {
        TCltHourglass hourglass;
        WriteSupportLog(TDlgWrapper::SourceDrivers());
    }
    TDlgWrapper::ShowSupportLog(this);
}

void TFormDlgOptions::EmailSupportLogsClick() { SendProblemReport(TDlgWrapper::SourceDrivers()); }
