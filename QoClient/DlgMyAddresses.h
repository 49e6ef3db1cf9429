#pragma once
// "MyAddresses": runs the own-address scan and the contact import on demand, whatever their
// markers say, and lists the scan's verdicts.

#include <QDialog>

#include <memory>

class QListWidget;
class QPushButton;
class TCltSources;
class TCltSyncContext;
class TQoSession;

class TFormMyAddresses : public QDialog {
    Q_OBJECT
public:
    // The context reaches the store through the first source's driver; EQoError "No message source
    // is defined" without one.
    TFormMyAddresses(QWidget* parent, TQoSession* session, TCltSources& sources);
    ~TFormMyAddresses() override;

    QPushButton* ButtonDoIt = nullptr;
    QPushButton* ButtonImportContacts = nullptr;
    QPushButton* ButtonClose = nullptr;
    QListWidget* ListBoxResults = nullptr;

    TCltSyncContext& Context() const { return *FContext; }

    void ButtonDoItClick();
    void ButtonImportContactsClick();

private:
    std::unique_ptr<TCltSyncContext> FContext;
};
