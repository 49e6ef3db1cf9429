#pragma once
// The small message forms of the folder commands: the choice between hiding a name and recycling
// it, and the two notes with a "Do not show this message again" box that switch their Confirm
// setting off.

#include "JubMessageDialog.h"

class QCheckBox;
class QRadioButton;

class TFormMsgHideRecycleName : public TMessageForm {
    Q_OBJECT
public:
    // Results of OK.
    static constexpr int mrHide = -1;
    static constexpr int mrMove = -2;
    explicit TFormMsgHideRecycleName(QWidget* parent = nullptr);
    QRadioButton* RadioHide = nullptr;
    QRadioButton* RadioMove = nullptr;

private:
    void Accept();
};

// A note with OK and Cancel whose check box, ticked on closing, switches the setting off.
class TFormMsgNote : public TMessageForm {
    Q_OBJECT
public:
    TFormMsgNote(const char* text, const char* checkText, TJubRegIniEntry* setting, QWidget* parent);
    QCheckBox* CheckDontShow = nullptr;
    void done(int result) override;

private:
    TJubRegIniEntry* FSetting;
};

class TFormMsgShortcutsAlsoDeleted : public TFormMsgNote {
    Q_OBJECT
public:
    explicit TFormMsgShortcutsAlsoDeleted(QWidget* parent = nullptr);
};

class TFormMsgUnrecycle : public TFormMsgNote {
    Q_OBJECT
public:
    explicit TFormMsgUnrecycle(QWidget* parent = nullptr);
};
