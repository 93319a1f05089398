#pragma once

#include "base/backendprobe.h"
#include "base/fontsetup.h"

#include <QString>

class DatabaseManager;

// The steps of main() that do not need the managers, kept apart so that they are tested one by
// one and main() reads as the start-up order itself.
class QCoreApplication;

namespace Startup {

// Organisation and application names, before the application object exists.
void setApplicationIdentity();
// Copies Qt's settings file from where it landed before the names were set ("Unknown
// Organization"), once: true when it did.
bool carryOverLegacySettings();

// The font guard (FontSetup, written into `fontFolder`), QT_IM_MODULE, QSG_RHI_BACKEND (only
// when unset or empty; then from the probe), QSG_INFO, and no shader cache on disk
// (MESA_SHADER_CACHE_DISABLE unless set, Qt::AA_DisableShaderDiskCache). Runs before the application object
// exists. Without the font guard the software renderer is chosen: it never takes the glyph path
// the guard keeps colour bitmap fonts away from.
void prepareEnvironment(const BackendProbe::Probe &probe,
                        const QString &fontFolder = FontSetup::defaultFolder());
QString chooseSceneGraphBackend(const BackendProbe::Probe &probe);
// The same in two steps, so that the probe can run while start-up goes on: everything but the
// scene-graph backend, then (before the first window exists) the backend, which is read only then.
void prepareEnvironmentExceptBackend(const QString &fontFolder = FontSetup::defaultFolder());
// True while neither QSG_RHI_BACKEND nor QT_QUICK_BACKEND is set: the probe decides.
bool backendToChoose();
void chooseBackend(const BackendProbe::Probe &probe);

// Logger::init (first use of AppPaths) and the message handler.
void installLogging();
// std::set_terminate(terminateHandler).
void installTerminateHandler();
// SIGTERM, SIGINT and SIGHUP end the event loop, so that the usual shutdown runs (engine, managers,
// database) instead of the process dying where it stands.
void quitOnStopSignals(QCoreApplication *app);
[[noreturn]] void terminateHandler();

// Twice the ideal thread count, at least 8.
int threadPoolSizeFor(int idealThreadCount);
// Image-decoding limit, banner, global pool size, system lines, controls style.
void applyProcessSettings();
// The scene-graph backend chosen, once it is.
void logSceneGraphBackend();

// Removes the frame folders that a previous run's recordings and time-lapses left behind in
// `appLocalDataDir`; returns how many folders went.
int removeStaleRecordingFolders(const QString &appLocalDataDir);
int removeStaleRecordingFolders();

// A second copy found the data root held by another (`why` names the holder): one line on
// standard error and at the end of the running copy's app.log (appended, nothing else in the
// root is touched), and a notice on screen until it is tapped or 8 s pass.
constexpr int kHeldNoticeMs = 8000;
void reportDataRootHeld(const QString &dataRoot, const QString &why);

// True once a stop signal came (also before the event loop runs).
bool stopRequested();

// Opens the database at AppPaths' path; false after the critical line. A file another program
// holds locked, or a disk too full to write on, is waited for: the reason is shown on the start
// notice, logged and written to standard error, and the open is tried again every kOpenRetryMs
// until it passes or the program is told to stop. A damaged write-ahead log kept aside (or one
// moved aside because it cannot be the file's) and a disk too full for the space reserve are
// shown on the same notice before the start goes on.
constexpr int kOpenRetryMs = 1000;
// A damaged write-ahead log kept aside is shown this long before the start goes on (a tap ends
// it sooner).
constexpr int kDamagedLogNoticeMs = 8000;
// So is a disk too full for the space reserve (SpaceReserve::inPlaceOrRoomFor).
constexpr int kNearlyFullDiskNoticeMs = 8000;
bool openDatabase(DatabaseManager &db);
// Why an open that failed may still pass later (the texts on screen and in the log); empty when
// the file was refused for good. Less than kFullDiskBytes free counts as a full disk.
constexpr qint64 kFullDiskBytes = 1024 * 1024;
struct OpenWait
{
    QString screen;
    QString log;
};
OpenWait reasonToWait(const DatabaseManager &db, const QString &path);
// Reads key.json; a failure is logged and start-up goes on.
bool loadConfiguration();

} // namespace Startup
