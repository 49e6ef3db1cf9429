/*
 * Builds small modal choices in code and reports the user's answer as the dialog result. Each
 * constructor lays out its labels and controls, lets a shared helper add OK and Cancel, and then
 * connects OK itself, since its meaning differs per form. The note forms also intercept the
 * closing step to store the "do not show" choice before the dialog ends.
 */
#include "CltMessageForms.h"

#include "JubExceptions.h"
#include "QoGlobal.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Cancel is wired here, but OK is handed back through the reference unconnected, so the caller
// must connect it or it does nothing.
void AddButtons(QDialog* form, QVBoxLayout* layout, QPushButton*& ok) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    ok = new QPushButton("&OK", form);
    ok->setObjectName("ButtonOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("&Cancel", form);
    cancel->setObjectName("ButtonCancel");
    QObject::connect(cancel, &QPushButton::clicked, form, [form] { form->done(mrCancel); });
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
}

}  // namespace

TFormMsgHideRecycleName::TFormMsgHideRecycleName(QWidget* parent) : TMessageForm(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("With name folders you have an additional choice. Do you want to: ", this));
    RadioHide = new QRadioButton("&Hide the name", this);
    RadioHide->setObjectName("RadioHide");
    RadioHide->setChecked(true);
    RadioMove = new QRadioButton("Move the name and its messages to Deleted Messages", this);
    RadioMove->setObjectName("RadioMove");
    layout->addWidget(RadioHide);
    layout->addWidget(RadioMove);
    QPushButton* ok = nullptr;
    AddButtons(this, layout, ok);
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
}

// Turns the ticked radio button into the result; the constructor ticks RadioHide, so OK without a
// choice gives mrHide.
void TFormMsgHideRecycleName::Accept() {
    if (RadioHide->isChecked()) done(mrHide);
    else if (RadioMove->isChecked()) done(mrMove);
    else throw EJubException("Software error.");
}

TFormMsgNote::TFormMsgNote(const char* text, const char* checkText, TJubRegIniEntry* setting, QWidget* parent)
    : TMessageForm(parent), FSetting(setting) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Note:", this));
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    layout->addWidget(label);
    CheckDontShow = new QCheckBox(checkText, this);
    CheckDontShow->setObjectName("CheckDontShow");
    layout->addWidget(CheckDontShow);
    QPushButton* ok = nullptr;
    AddButtons(this, layout, ok);
    connect(ok, &QPushButton::clicked, this, [this] { done(mrOk); });
}

// Both buttons end here, so a ticked box switches the setting off on Cancel as well as on OK.
void TFormMsgNote::done(int result) {
    // FSetting is null when the form was made without a Configuration; the tick then has no
    // effect.
    if (CheckDontShow->isChecked() && FSetting) {
        FSetting->SetAsBoolean(false);
        if (Configuration) Configuration->SaveModified();
    }
    TMessageForm::done(result);
}

// The setting is looked up once, at construction, and a missing Configuration gives a note that
// still works but remembers nothing.
TFormMsgShortcutsAlsoDeleted::TFormMsgShortcutsAlsoDeleted(QWidget* parent)
    : TFormMsgNote("All shortcuts that you have created to these messages will also be deleted.",
                   "Do not show this message again.", Configuration ? Configuration->ConfirmShortcutsAlso : nullptr,
                   parent) {}

TFormMsgUnrecycle::TFormMsgUnrecycle(QWidget* parent)
    : TFormMsgNote(
          "Messages and shortcuts from the Deleted Items folder will be restored to their original "
          "locations only.",
          "Do not show this message again", Configuration ? Configuration->ConfirmUnrecycle : nullptr, parent) {}
