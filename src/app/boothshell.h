#pragma once

#include "base/backendprobe.h"

#include <future>
#include <memory>

class DataRootLock;
class DatabaseManager;
class ManagerWiring;
class QCoreApplication;
class QObject;
class QQmlApplicationEngine;

// The program between its application object and its event loop, in the order main() runs it:
// logging, the stall detector, process settings, the database, the configuration file, the
// managers, the QML engine with main.qml and, 500 ms after its root object exists, the deferred
// start; shutdown in reverse. Kept in one class so that the real-window tests start exactly
// what the booth starts.
class BoothShell
{
public:
    // Before the application object exists: environment for the keyboard, the scene graph and
    // media, and the program's names.
    static void prepareProcess();

    explicit BoothShell(QCoreApplication *app);
    ~BoothShell();
    BoothShell(const BoothShell &) = delete;
    BoothShell &operator=(const BoothShell &) = delete;

    // Everything up to loading main.qml; false (after its critical line) when the database
    // cannot be opened, or when another copy holds the data root (after saying so on screen);
    // startFailureCode() is then the program's exit code (-1, or
    // DataRootLock::kHeldByAnotherExitCode). A root object that cannot be created ends the event
    // loop with -1.
    bool start();
    int startFailureCode() const { return m_startFailureCode; }
    // The QML engine first (with root object and image providers), then the managers in reverse
    // order of creation, then the database. Runs once; the destructor calls it.
    void shutdown();

    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    ManagerWiring *wiring() const { return m_wiring.get(); }
    DatabaseManager *database() const { return m_db.get(); }
    QObject *rootObject() const;
    // After shutdown: a camera SDK call never returned, so the process must not wait for the
    // SDK layers' own teardown at exit.
    bool cameraCallHung() const { return m_cameraCallHung; }

private:
    void loadMainDocument();

    QCoreApplication *m_app = nullptr;
    // Held from the first step of start() to the last of shutdown().
    std::unique_ptr<DataRootLock> m_dataRootLock;
    int m_startFailureCode = -1;
    std::unique_ptr<DatabaseManager> m_db;
    std::unique_ptr<ManagerWiring> m_wiring;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::future<BackendProbe::Result> m_graphicsProbe;
    bool m_cameraCallHung = false;
};
