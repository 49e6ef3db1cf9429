#include "JubHourglass.h"

#include <QApplication>
#include <QCursor>

// Without an application object there is no cursor to change (a command run by a test).
TJubHourglass::TJubHourglass() : FShown(qApp != nullptr) {
    if (FShown) QApplication::setOverrideCursor(Qt::WaitCursor);
}

TJubHourglass::~TJubHourglass() {
    if (FShown) QApplication::restoreOverrideCursor();
}
