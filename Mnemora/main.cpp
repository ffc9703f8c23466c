/*
 * Starts the Qt application, opens one window and runs the event loop until it ends.
 */
#include "app/MnemoraApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    MnemoraApp app(application);
    app.newWindow();
    return application.exec();
}
