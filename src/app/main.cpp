#include "base/hugepagememory.h"
#include "app/boothshell.h"

#include <QApplication>
#include <QDebug>

#include <memory>

int main(int argc, char *argv[])
{
    HugePageMemory::restartWithHugePages(argv);
    // Environment, before the application object exists.
    BoothShell::prepareProcess();

    // A widgets application: the printing settings open widget file dialogs.
    auto app = std::make_unique<QApplication>(argc, argv);

    int result = 0;
    {
        // Logging, stall detector, database, configuration, managers, QML engine and main.qml
        // (app/boothshell.cpp); shutdown in reverse when it goes.
        BoothShell shell(app.get());
        if (!shell.start())
            return -1; // the shell, then the application object, go on the way out
        qDebug() << "Startup: Entering app event loop...";
        result = app->exec();
    }
    qDebug() << "Shutdown: done, exit code" << result;
    app.reset();
    return result;
}
