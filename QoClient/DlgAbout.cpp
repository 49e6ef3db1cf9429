/*
 * Builds the About dialog and the splash window around the same three centred labels, which
 * AddTexts puts into the layout it is given. Each window keeps the returned version label in
 * FVersion.
 */
#include "DlgAbout.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include "JubVersionInfo.h"
#include "RtlFiles.h"

namespace {

constexpr const char* kProgramName = "Tavrin Organizer";

// The name, version and copyright lines of both windows.
QLabel* AddTexts(QVBoxLayout* layout, const std::string& versionText) {
    auto* name = new QLabel(kProgramName);
    QFont font = name->font();
    // Relative to the label's own font: 10 points become 16.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    name->setFont(font);
    auto* version = new QLabel(QString::fromStdString(versionText));
    auto* copyright = new QLabel(ProgramCopyright);
    for (QLabel* label : {name, version, copyright}) {
        label->setAlignment(Qt::AlignCenter);
        // The labels are made without a parent; adding them to a window's layout makes that window
        // their owner, which deletes them with itself.
        layout->addWidget(label);
    }
    return version;
}

}  // namespace

std::string ProgramFileVersion() {
    TVersionInfo info(Rtl::ProgramFileName());
    // Without valid version information the text is empty: the About dialog then shows a blank
    // line, the splash window only "Version: ".
    return info.Valid() ? info.GetFileVersion() : "";
}

TFormDlgAbout::TFormDlgAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("FormDlgAbout");
    setWindowTitle("About Tavrin Organizer");
    auto* layout = new QVBoxLayout(this);
    FVersion = AddTexts(layout, ProgramFileVersion());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

TFormSplash::TFormSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("FormSplash");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 30);
    FVersion = AddTexts(layout, "Version: " + ProgramFileVersion());
}
