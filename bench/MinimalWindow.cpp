// The reference of the start-up bench: the least a Qt Widgets program does to
// show a window (an empty one, of the login window's size), and when it was
// exposed, printed as ombrel prints it.
#include "ui/ExposureTimer.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ExposureTimer exposure("minimal:");
    QWidget window;
    window.resize(480, 360);
    window.show();
    return application.exec();
}
