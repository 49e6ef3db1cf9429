#pragma once
// The read-only text control of the text and rich-text views: shows plain text or rich text,
// marks the web and mail addresses in it as links, opens a clicked one with the shell (the caret
// stays where it was) and shows the address under the mouse in the status panel.

#include "MdoLinkBrowser.h"

#include <string>
#include <string_view>

class TMdoStatusPanel;

class TMdoRichEdit : public TMdoLinkBrowser {
    Q_OBJECT
public:
    TMdoRichEdit(TMdoStatusPanel* statusPanel, QWidget* parent);

    TMdoStatusPanel* StatusPanel;

    void LoadPlainText(std::u16string_view text);
    // false, with the reader's reason, for data that is not rich text or breaks its limits.
    bool LoadRichText(std::string_view rtf, std::string& error);

protected:
    void LinkClicked(const QString& link) override;
    void LinkHovered(const QString& link) override;

private:
    QTextDocument* NewDocument();
    void MarkLinks(QTextDocument& document);
};
