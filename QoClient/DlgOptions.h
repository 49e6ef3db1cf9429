#pragma once
// The "Options" dialog: the user's settings of the program configuration and access to the logs.
// The rules of loading and saving are toolkit-free routines; the dialog only shows them.

#include <QDialog>

#include <cstdint>
#include <string>

#include "JubColorTable.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class TJubColorComboBox;
class TQoConfiguration;
class TQoSession;

// The name-format codes of the two format boxes, in order (folders offer 7, summaries 6).
inline constexpr const char* OptionNameFormats[] = {
    "-2, 0 1 - 3 4", "-0 1 2 - 3 4", "+2, 0 1 - 3 4", "+0 1 2 - 3 4", "+3 - 2, 0 1 4", "+3 - 0 1 2 4", "*N"};
inline constexpr int FolderNameFormatCount = 7;
inline constexpr int SummaryNameFormatCount = 6;

// How a code is shown in the box: "*N" as "OriginalName", "*NA" as "OriginalName <Address>", any
// other code as the sample name formatted with it.
std::string NameFormatSample(const std::string& code);
// The code of a box's text among its first count codes; "-2, 0 1 - 3 4" when none matches.
std::string NameFormatOfText(const std::string& text, int count);
// Whether the cache-size box takes this character after its text: digits while the number stays at
// most 16384, control characters always, other printable characters never.
bool AcceptCacheSizeKey(const std::string& text, char key);
// The cache size in bytes for the box's text: at least 256 KB; text that is not a number gives 256.
int32_t CacheSizeOfText(const std::string& text);

// What the dialog's controls hold.
struct TOptionsValues {
    bool WarnBeforeDelete = false;
    bool WarnBeforeMerge = false;
    bool StartWithOutlook = false;
    std::string FolderNameText;
    std::string SummaryNameText;
    bool RelativeDates = false;
    int WeekStartIndex = 1;  // 0 Sunday, 1 Monday
    TColor SentColor = 0;
    TColor ReceivedColor = 0;
    std::string CacheSizeText;
    std::string PrintHeader;
};

TOptionsValues LoadOptionsValues(TQoConfiguration& configuration);
// The dialog's OK: stores the values (and switches the diagnostic settings off), saves the
// configuration, hands the handler its new error-log settings, posts the name-format events on
// the session and delivers them, and rebuilds the week folders when the week start changed.
void SaveOptionsValues(TQoConfiguration& configuration, const TOptionsValues& values, TQoSession* session);

class TFormDlgOptions : public QDialog {
    Q_OBJECT
public:
    explicit TFormDlgOptions(QWidget* parent = nullptr);

    // Pages: 0 and 1 General, 2 Format, 4 Performance, 5 Advanced; others leave the first page.
    void Load(TQoSession* session, int page);
    TOptionsValues Values() const;
    QTabWidget* Pages() const { return FPages; }
    int HelpContext() const;

private:
    void OkClick();
    void ShowSyncLogClick();
    void ShowSupportLogClick();
    void EmailSupportLogsClick();

    TQoSession* FSession = nullptr;
    QTabWidget* FPages;
    QWidget* FGeneral;
    QWidget* FFormat;
    QWidget* FAdvanced;
    QWidget* FPerformance;
    QCheckBox* FWarnDelete;
    QCheckBox* FWarnMerge;
    QCheckBox* FStartWithOutlook;
    QComboBox* FFolderNames;
    QComboBox* FSummaryNames;
    QRadioButton* FRelativeDates;
    QRadioButton* FAbsoluteDates;
    QComboBox* FWeekStart;
    TJubColorComboBox* FSentColor;
    TJubColorComboBox* FReceivedColor;
    QLabel* FSyncLogName;
    QLabel* FSupportLogName;
    QComboBox* FCacheSize;
    QLineEdit* FPrintHeader;
};
