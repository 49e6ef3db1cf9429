#pragma once
// The About dialog and the splash window: the program's name, its version from its version
// information and the copyright line.

#include <QDialog>
#include <QWidget>

#include <string>

class QLabel;

// The program's file version ("1.0.0.0"); empty when it carries no version information.
std::string ProgramFileVersion();
inline constexpr const char* ProgramCopyright = "Copyright (C) 2026 Brumel. All rights reserved.";

class TFormDlgAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormDlgAbout(QWidget* parent = nullptr);
    QLabel* VersionLabel() const { return FVersion; }

private:
    QLabel* FVersion;
};

// Shown while the main window starts; closed by it after the first show.
class TFormSplash : public QWidget {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* parent = nullptr);
    QLabel* VersionLabel() const { return FVersion; }

private:
    QLabel* FVersion;
};
