/*
 * Passes caption, visibility and click handling through to a Qt button it does not own, which must
 * still exist whenever these calls are made.
 */
#pragma once
// A Qt push button driven by the wizard's page sequencer.

#include "JubWizard.h"

#include <QAbstractButton>
#include <QMetaObject>

class TJubWizButton : public TWizButton {
public:
    explicit TJubWizButton(QAbstractButton& button) : FButton(button) {}
    ~TJubWizButton() override { QObject::disconnect(FConnection); }
    void SetCaption(const std::string& caption) override { FButton.setText(QString::fromStdString(caption)); }
    void SetVisible(bool visible) override { FButton.setVisible(visible); }
    void SetOnClick(std::function<void()> onClick) override {
        // Dropping the earlier connection first makes a second call replace the handler; an empty
        // handler just leaves clicks unconnected.
        QObject::disconnect(FConnection);
        if (onClick) FConnection = QObject::connect(&FButton, &QAbstractButton::clicked, std::move(onClick));
    }

private:
    QAbstractButton& FButton;
    QMetaObject::Connection FConnection;
};
