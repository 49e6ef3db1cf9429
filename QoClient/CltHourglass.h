#pragma once
// The hourglass cursor for the life of a scope; the previous cursor comes back on every path.

#include <QApplication>
#include <QCursor>

class TCltHourglass {
public:
    TCltHourglass() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~TCltHourglass() { QApplication::restoreOverrideCursor(); }
    TCltHourglass(const TCltHourglass&) = delete;
    TCltHourglass& operator=(const TCltHourglass&) = delete;
};
