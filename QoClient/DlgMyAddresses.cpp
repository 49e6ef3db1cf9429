/*
 * Fills one sync context in the constructor and lends it to both buttons, so the address scan and
 * the contact import share the same driver, source and session. The two handlers run on the GUI
 * thread and return when the work is done, with an hourglass meanwhile. Only the scan leaves
 * something to show; the import returns no list.
 */
#include "DlgMyAddresses.h"

#include "CltHourglass.h"
#include "CltImportContacts.h"
#include "CltMyAddresses.h"
#include "CltSources.h"
#include "CltSyncMessageStore.h"
#include "CltSyncThread.h"

#include "QoExceptions.h"

#include <QBoxLayout>
#include <QListWidget>
#include <QPushButton>

TFormMyAddresses::TFormMyAddresses(QWidget* parent, TQoSession* session, TCltSources& sources)
    : QDialog(parent), FContext(std::make_unique<TCltSyncContext>()) {
    setWindowTitle("MyAddresses");
    setObjectName("FormMyAddresses");
    ListBoxResults = new QListWidget(this);
    ButtonDoIt = new QPushButton("Do It", this);
    ButtonImportContacts = new QPushButton("Import Contacts", this);
    ButtonClose = new QPushButton("&Close", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonDoIt);
    buttons->addWidget(ButtonImportContacts);
    buttons->addStretch();
    buttons->addWidget(ButtonClose);
    auto* column = new QVBoxLayout(this);
    column->addWidget(ListBoxResults);
    column->addLayout(buttons);
    resize(520, 360);
    connect(ButtonDoIt, &QPushButton::clicked, this, &TFormMyAddresses::ButtonDoItClick);
    connect(ButtonImportContacts, &QPushButton::clicked, this, &TFormMyAddresses::ButtonImportContactsClick);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::close);

    // Either lookup may come back null, so the source is tested before its Eid is used and the
    // driver before it enters the context.
    TCltSourceItem* first = sources.Items(0);
    TMdoDriver* driver = first ? sources.GetDriver(first->Source->SourceEid) : nullptr;
    if (!driver) throw EQoError("No message source is defined");
    FContext->Driver = driver;
    FContext->SourceEid = first->Source->SourceEid;
    FContext->Session = session;
    // The total is summed once, when the dialog is built: folders holding 120 and 30 messages give
    // 150. Mail arriving later is not counted.
    int32_t total = 0;
    ForEachMailFolder(*driver, [&total](TMdoFolder& folder, const std::string&) { total += folder.ContentCount; });
    FContext->MessagesTotal = total;
}

// Defined here because the header only forward-declares TCltSyncContext, and unique_ptr needs the
// full type to delete it.
TFormMyAddresses::~TFormMyAddresses() = default;

void TFormMyAddresses::ButtonDoItClick() {
    TCltHourglass hourglass;
    TCltMyAddresses scan(*FContext);
    scan.Run(/*force=*/true);
    // Cleared after the scan, so a scan that throws leaves the earlier verdicts on the list.
    ListBoxResults->clear();
    for (const std::string& verdict : scan.Verdicts()) ListBoxResults->addItem(QString::fromStdString(verdict));
}

void TFormMyAddresses::ButtonImportContactsClick() {
    TCltHourglass hourglass;
    TCltImportContacts(*FContext).Run(/*force=*/true);
}
