#include "CltProgram.h"

#include <QApplication>

int RunPelmara(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tavrin Organizer");
    QApplication::setApplicationDisplayName("Tavrin Organizer");
    return 0;
}
