#include "base/hugepagememory.h"
#include "app/boothshell.h"

#include <QGuiApplication>
#include <QDebug>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char *argv[])
{
    HugePageMemory::setUp();
    // Environment, before the application object exists.
    BoothShell::prepareProcess();

    // No QtWidgets: it would cost start-up time, and every screen is Qt Quick.
    auto app = std::make_unique<QGuiApplication>(argc, argv);

    int result = 0;
    bool cameraCallHung = false;
    {
        // Logging, stall detector, database, configuration, managers, QML engine and main.qml
        // (app/boothshell.cpp); shutdown in reverse when it goes.
        BoothShell shell(app.get());
        if (!shell.start())
            return shell.startFailureCode(); // the shell, then the application object, go on the way out
        qDebug() << "Startup: Entering app event loop...";
        result = app->exec();
        // The QML engine first, then the managers in reverse order of creation, then the database.
        shell.shutdown();
        cameraCallHung = shell.cameraCallHung();
    }
    qDebug() << "Shutdown: done, exit code" << result;
    if (cameraCallHung) {
        // A camera SDK call never returned and cannot be cancelled: the SDK layers' own teardown
        // at exit would wait on it (or touch what it holds). Everything of ours is closed by now.
        qWarning() << "Shutdown: ending the process without waiting for the hung camera call";
        std::fflush(nullptr); // the log flushes every line; this is for stdio
        std::_Exit(result);
    }
    app.reset();
    return result;
}
