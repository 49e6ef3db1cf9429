/*
 * Shows a folder of HTML help pages in a single window with Contents and Back buttons. WinHelp
 * lets HelpPageFile choose the page, reuses or replaces the window in gWindow and sets the page as
 * the browser's source. Pages, links and pictures alike then pass through THelpBrowser::InFolder,
 * which compares folders as plain text. The folder given to the browser must therefore be cleaned
 * and end in "/", the form HelpPageFile builds. As these are widgets, the window functions belong
 * on the GUI thread.
 */
#include "WinHelp.h"

#include "WinFolders.h"

#include "RtlFiles.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace Win {

namespace {

constexpr char ContentsPage[] = "index.html";

// Shows the pages of one folder: links and pictures resolve only to files directly inside it.
class THelpBrowser : public QTextBrowser {
public:
    THelpBrowser(const std::string& folder, QWidget* parent) : QTextBrowser(parent), FFolder(folder) {
        setObjectName("HelpBrowser");
        // Links are followed here, never handed to the desktop's URL opener.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { setSource(url); });
    }
    const std::string& Folder() const { return FFolder; }

protected:
    // Pictures and style sheets of a page come through here; a refused one gets an invalid
    // QVariant and stays unloaded.
    QVariant loadResource(int type, const QUrl& name) override {
        const QUrl file = InFolder(name);
        return file.isEmpty() ? QVariant() : QTextBrowser::loadResource(type, file);
    }
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override {
        const QUrl page = InFolder(name);
        // A refused link leaves the current page on view.
        if (!page.isEmpty()) QTextBrowser::doSetSource(page, type);
    }

private:
    // The link as a file URL inside the folder; empty for other schemes, hosts and paths.
    QUrl InFolder(const QUrl& link) const {
        // A relative link, including a bare "#part", is resolved against the page on view. Before
        // the first page there is none, so it stays relative and fails the local file test below.
        const QUrl url = link.isRelative() && source().isValid() ? source().resolved(link) : link;
        if (!url.isLocalFile() || !url.host().isEmpty()) return {};
        // Cleaning comes before the folder comparison, so that ".." steps are resolved and the
        // path is compared as the place it leads to.
        const QString path = QDir::cleanPath(url.toLocalFile());
        const std::string file = path.toStdString();
        const std::string name = Rtl::ExtractFileName(file);
        if (!Rtl::IsSafeFileName(name) || Rtl::ExtractFilePath(file) != FFolder || !Rtl::FileExists(file)) return {};
        QUrl checked = QUrl::fromLocalFile(path);
        // fromLocalFile carries no fragment, so it is put back for the jump to an anchor within
        // the page.
        checked.setFragment(url.fragment());
        return checked;
    }

    std::string FFolder;
};

class THelpWindow : public QWidget {
public:
    THelpWindow(const std::string& folder, QWidget* owner) : QWidget(owner, Qt::Window) {
        setObjectName("HelpWindow");
        // Closing the window deletes it, and the next WinHelp call builds a new one.
        setAttribute(Qt::WA_DeleteOnClose);
        resize(640, 560);
        Browser = new THelpBrowser(folder, this);
        auto* contents = new QPushButton("&Contents", this);
        contents->setObjectName("ButtonContents");
        auto* back = new QPushButton("&Back", this);
        back->setObjectName("ButtonBack");
        back->setEnabled(false);
        connect(contents, &QPushButton::clicked, this, [this] {
            Browser->setSource(QUrl::fromLocalFile(QString::fromStdString(Browser->Folder() + ContentsPage)));
        });
        connect(back, &QPushButton::clicked, Browser, &QTextBrowser::backward);
        // Back starts disabled and follows the browser's history from here on.
        connect(Browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
        connect(Browser, &QTextBrowser::sourceChanged, this, [this] {
            const QString title = Browser->documentTitle();
            setWindowTitle(title.isEmpty() ? QString("Help") : title);
        });
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(contents);
        buttons->addWidget(back);
        buttons->addStretch(1);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(buttons);
        layout->addWidget(Browser, 1);
    }

    THelpBrowser* Browser = nullptr;
};

// A QPointer becomes null when the window is deleted, whether by closing or along with its owner,
// so no dangling pointer is left to test.
QPointer<THelpWindow> gWindow;

}  // namespace

std::string ProgramHelpFolder() { return ProgramDataFolder() + "Help/"; }

std::string HelpPageFile(const std::string& helpFolder, int context) {
    // cleanPath drops a trailing "/" and exactly one is added back: "Help" and "Help//" both
    // become "Help/".
    const std::string folder = QDir::cleanPath(QString::fromStdString(helpFolder)).toStdString() + "/";
    const std::string page = folder + std::to_string(context) + ".html";
    // Context 12 looks for "12.html"; zero and negative contexts go straight to the contents page.
    if (context > 0 && Rtl::FileExists(page)) return page;
    return Rtl::FileExists(folder + ContentsPage) ? folder + ContentsPage : std::string();
}

bool WinHelp(const std::string& helpFolder, int context) {
    const std::string page = HelpPageFile(helpFolder, context);
    if (page.empty()) return false;
    const std::string folder = Rtl::ExtractFilePath(page);
    // A window opened from a modal dialog belongs to it, or the dialog would block it.
    QWidget* owner = QApplication::activeModalWidget();
    // The browser's folder is fixed when it is built, so another folder needs a new window, as
    // does another owner. The delete clears gWindow, which makes the next line build one.
    if (gWindow && (gWindow->parentWidget() != owner || gWindow->Browser->Folder() != folder)) delete gWindow;
    if (!gWindow) gWindow = new THelpWindow(folder, owner);
    gWindow->Browser->setSource(QUrl::fromLocalFile(QString::fromStdString(page)));
    gWindow->show();
    gWindow->raise();
    gWindow->activateWindow();
    return true;
}

int HelpContextOf(const QWidget* control) {
    for (; control; control = control->parentWidget())
        if (int context = control->property("HelpContext").toInt(); context > 0) return context;
    return 0;
}

QTextBrowser* HelpBrowser() { return gWindow ? gWindow->Browser : nullptr; }

}  // namespace Win
