#include "app/startup.h"

#include "app/startupnotice.h"

#include "base/apppaths.h"
#include "base/configmanager.h"
#include "base/hugepagememory.h"
#include "base/logger.h"
#include "base/spacereserve.h"
#include "db/databasemanager.h"
#include "events/sessionvideorequests.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLibraryInfo>
#include <QQuickStyle>
#include <QLoggingCategory>
#include <QSet>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

#include <sys/socket.h>
#include <unistd.h>

namespace Startup {

QString chooseSceneGraphBackend(const BackendProbe::Probe &probe)
{
    if (!probe)
        return QStringLiteral("software");
    return BackendProbe::decide(probe());
}

void prepareEnvironment(const BackendProbe::Probe &probe, const QString &fontFolder)
{
    prepareEnvironmentExceptBackend(fontFolder);
    chooseBackend(probe);
}

bool backendToChoose()
{
    return qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND") && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND");
}

void chooseBackend(const BackendProbe::Probe &probe)
{
    if (!backendToChoose())
        return;
    const QString backend = chooseSceneGraphBackend(probe);
    // Qt 6.4 takes the software renderer only from QT_QUICK_BACKEND; QSG_RHI_BACKEND names
    // hardware APIs and silently ignores "software".
    if (backend == QLatin1String("software"))
        qputenv("QT_QUICK_BACKEND", "software");
    else
        qputenv("QSG_RHI_BACKEND", backend.toUtf8());
}

void prepareEnvironmentExceptBackend(const QString &fontFolder)
{
    if (!FontSetup::install(fontFolder)) {
        // Logging is not up yet: standard error only.
        qWarning("Startup: font configuration could not be written to %s; using the software renderer",
                 qPrintable(fontFolder));
        qputenv("QT_QUICK_BACKEND", "software");
        qunsetenv("QSG_RHI_BACKEND");
    }
    qputenv("QT_IM_MODULE", "qtvirtualkeyboard");
    // The keyboard's word suggestions would need a Hunspell dictionary the booth does not ship;
    // without one it types letter by letter, and the warning it logs at every first use says
    // nothing an operator could act on.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.virtualkeyboard.hunspell.warning=false"));
    qputenv("QSG_INFO", "1");
    // Mesa keeps compiled shaders in a file it maps into memory under the user's cache folder; on
    // a full disk (the kiosk's one disk, filled with photos) a store into that map ends the
    // process with SIGBUS on the render thread. The booth's few shaders compile in milliseconds:
    // neither Mesa nor Qt keeps them on disk, unless the operator asked for Mesa's cache.
    if (!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE"))
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    // Qt 6.4's GStreamer player corrupts the heap when a playing video is torn down (the idle
    // screen's background goes away with every session); its FFmpeg backend does not.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

void setApplicationIdentity()
{
    // Qt's own settings file and caches go under the program's names, not "Unknown Organization".
    QCoreApplication::setOrganizationName(QStringLiteral("Marquelan"));
    QCoreApplication::setApplicationName(QStringLiteral("marquelan"));
}

bool carryOverLegacySettings()
{
    const QString current = QSettings().fileName();
    const QString legacy = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                               .filePath(QStringLiteral("Unknown Organization/%1.conf")
                                             .arg(QCoreApplication::applicationName()));
    if (QFileInfo::exists(current) || !QFileInfo::exists(legacy))
        return false;
    QDir().mkpath(QFileInfo(current).absolutePath());
    const bool copied = QFile::copy(legacy, current);
    qDebug() << "Startup: settings carried over from" << legacy << (copied ? "ok" : "FAILED");
    return copied;
}

void installLogging()
{
    Logger::instance()->init();
    qInstallMessageHandler(Logger::messageHandler);
}

void installTerminateHandler()
{
    std::set_terminate(terminateHandler);
}

namespace {
int stopSignalPipe[2] = {-1, -1};
bool s_stopRequested = false;

void onStopSignal(int signal)
{
    // Only async-signal-safe work here: the event loop reads the byte.
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(stopSignalPipe[0], &byte, 1);
    errno = saved;
}
} // namespace

bool stopRequested()
{
    return s_stopRequested;
}

void quitOnStopSignals(QCoreApplication *app)
{
    if (stopSignalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stopSignalPipe) != 0) {
        qWarning() << "[SYS] stop signals keep their default action: no socket pair";
        return;
    }
    auto *notifier = new QSocketNotifier(stopSignalPipe[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app] {
        char byte = 0;
        if (::read(stopSignalPipe[1], &byte, 1) == 1)
            qInfo() << "Shutdown: stop signal" << int(byte) << "received";
        s_stopRequested = true;
        app->quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void terminateHandler()
{
    std::exception_ptr current = std::current_exception();
    if (!current) {
        qCritical() << "FATAL: std::terminate được gọi mà không có ngoại lệ đang bay"
                    << "(nhiều khả năng do thread bị huỷ khi đang chạy)";
    } else {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            const char *raw = typeid(e).name();
            if (*raw == '*')
                ++raw;
            int status = 0;
            char *demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
            const QString typeName = QString::fromUtf8(status == 0 && demangled ? demangled : raw);
            std::free(demangled);
            qCritical().noquote() << "FATAL: ngoại lệ không ai bắt —" << typeName << ":"
                                  << QString::fromUtf8(e.what());
        } catch (...) {
            qCritical() << "FATAL: ngoại lệ không ai bắt, không phải std::exception";
        }
    }
    std::abort();
}

int threadPoolSizeFor(int idealThreadCount)
{
    return qMax(idealThreadCount * 2, 8);
}

void applyProcessSettings()
{
    QImageReader::setAllocationLimit(1024);
    qDebug() << "Startup: gioi han giai ma anh =" << QImageReader::allocationLimit() << "MB";

    const QString rule(40, QLatin1Char('='));
    qDebug().noquote() << rule;
    qDebug().noquote() << "Marquelan Starting...";
    qDebug().noquote() << rule;

    QThreadPool::globalInstance()->setMaxThreadCount(
        threadPoolSizeFor(QThread::idealThreadCount()));
    qDebug() << "[SYS] Global QThreadPool max threads:"
             << QThreadPool::globalInstance()->maxThreadCount();
    qDebug() << "[SYS] OS:" << QSysInfo::prettyProductName();
    qDebug() << "[SYS] Kernel:" << QSysInfo::kernelVersion();
    qDebug() << "[SYS] CPU arch:" << QSysInfo::currentCpuArchitecture();
    qDebug() << "[SYS] Qt version:" << qVersion();
    if (!HugePageMemory::tunableInEffect())
        qDebug() << "[SYS] Image buffers on ordinary pages: started without GLIBC_TUNABLES=glibc.malloc.hugetlb=1"
                 << "(scripts/run sets it)";

    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

int removeStaleRecordingFolders(const QString &appLocalDataDir)
{
    // The frames of a video or time-lapse a stop cut off are kept: it is made again from them.
    QSet<QString> owed;
    for (const SessionVideoRequests::Note &note : SessionVideoRequests::readNotes())
        owed.insert(AppPaths::sanitizeEventFolderName(note.sessionId));
    int removed = 0;
    for (const QString &name : {QStringLiteral("session_timelapse"),
                               QStringLiteral("session_recordings")}) {
        QDir dir(QDir(appLocalDataDir).filePath(name));
        if (!dir.exists())
            continue;
        const QStringList subFolders =
            dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
        for (const QString &sub : subFolders) {
            if (!owed.contains(sub) && QDir(dir.filePath(sub)).removeRecursively())
                ++removed;
        }
    }
    if (removed > 0)
        qDebug() << "[SYS] Da don" << removed << "thu muc frame quay do cua phien truoc";
    return removed;
}

int removeStaleRecordingFolders()
{
    return removeStaleRecordingFolders(AppPaths::appLocalDataDir());
}

void reportDataRootHeld(const QString &dataRoot, const QString &why)
{
    const QString line = QStringLiteral("Startup: another copy of Marquelan runs on the data root %1 (%2); "
                                        "this one ends without touching it")
                             .arg(dataRoot, why);
    // Logging is not installed: this goes to standard error only.
    qCritical().noquote() << line;
    // The running copy's log is appended to, never opened as ours (no rotation, no new qml.log).
    QFile log(QDir(dataRoot).filePath(QStringLiteral("logs/app.log")));
    if (log.exists() && log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" [ERROR] ")
                   + line + QLatin1Char('\n'))
                      .toUtf8());

    // A plain notice needs no graphics driver.
    if (backendToChoose())
        qputenv("QT_QUICK_BACKEND", "software");
    StartupNotice notice;
    notice.setClosesOnTap(true);
    notice.show(QStringLiteral("Một cửa sổ Marquelan khác đang dùng dữ liệu của máy này. Bản vừa mở sẽ tự đóng để "
                               "không động vào ảnh, bản in và tiền của bản đang chạy."),
                QStringLiteral("Marquelan đang chạy"));
    notice.wait(kHeldNoticeMs);
}

OpenWait reasonToWait(const DatabaseManager &db, const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() < kFullDiskBytes) {
        return {QStringLiteral("Ổ đĩa đã đầy: không ghi được dữ liệu vào %1.\n"
                               "Hãy giải phóng dung lượng, máy sẽ tự thử lại.").arg(folder),
                QStringLiteral("Startup: the disk holding %1 is full (%2 bytes free): waiting for space to open the database")
                    .arg(folder)
                    .arg(storage.bytesAvailable())};
    }
    if (db.openLocked()) {
        return {QStringLiteral("Cơ sở dữ liệu đang bị một chương trình khác giữ.\nĐang chờ và thử lại…"),
                QStringLiteral("Startup: the database %1 is locked by another program: waiting for the lock to pass").arg(path)};
    }
    return {};
}

bool openDatabase(DatabaseManager &db)
{
    const QString path = AppPaths::instance()->databasePath();
    qDebug() << "Startup: Opening the database...";
    std::unique_ptr<StartupNotice> notice;
    QString said;
    while (!db.initialize(path)) {
        const OpenWait wait = reasonToWait(db, path);
        if (wait.log.isEmpty() || stopRequested()) {
            qCritical() << "Failed to initialize database at:" << path;
            return false;
        }
        if (wait.log != said) {
            // Logged (when the log can be written) and echoed to standard error by the handler.
            qCritical().noquote() << wait.log;
            said = wait.log;
            if (!notice)
                notice = std::make_unique<StartupNotice>();
            notice->show(wait.screen);
        }
        if (!notice->wait(kOpenRetryMs)) {
            qCritical() << "Startup: stopped while waiting to open the database";
            return false;
        }
    }
    if (notice)
        qInfo() << "Startup: the database opened after waiting";
    qDebug() << "Database initialized successfully at:" << path;
    if (!db.damagedLogProblem().isEmpty()) {
        // The operator is told before the booth's window covers everything; a tap goes on at once.
        // Put back in the log's place, a kept copy would roll the database back without a word.
        const QString walName = QFileInfo(path).fileName() + QStringLiteral("-wal");
        const QString inspectOnly = QStringLiteral("%1 chỉ để kiểm tra: đừng chép nó trở lại thành %2 — làm vậy sẽ "
                                                   "đưa cơ sở dữ liệu về trạng thái cũ, mất các sự kiện và lượt chụp "
                                                   "sau đó.")
                                        .arg(db.logSetAside() ? QStringLiteral("Tệp đó") : QStringLiteral("Bản sao"), walName);
        if (!notice)
            notice = std::make_unique<StartupNotice>();
        notice->setClosesOnTap(true);
        if (db.logSetAside()) {
            notice->show(QStringLiteral("Nhật ký ghi %1 đặt cạnh cơ sở dữ liệu không thuộc về nó (cũ hơn nó, có thể là "
                                        "một bản sao được chép trở lại), nên không được dùng: nó sẽ ghi dữ liệu cũ đè lên "
                                        "dữ liệu mới. Nhật ký đã được cất sang %2.\n%3\nMáy vẫn tiếp tục chạy.")
                             .arg(walName, db.damagedLogCopy(), inspectOnly),
                         QStringLiteral("Cơ sở dữ liệu: nhật ký ghi không khớp"));
        } else {
            const QString kept = db.damagedLogCopy().isEmpty()
                                     ? QStringLiteral("Không giữ được bản sao của nhật ký.")
                                     : QStringLiteral("Bản sao của nhật ký được giữ ở %1.\n%2").arg(db.damagedLogCopy(), inspectOnly);
            notice->show(QStringLiteral("Nhật ký ghi của lần chạy trước bị hỏng: những thay đổi cuối cùng có thể "
                                        "đã mất. %1\nMáy vẫn tiếp tục chạy.").arg(kept),
                         QStringLiteral("Cơ sở dữ liệu: nhật ký ghi bị hỏng"));
        }
        qInfo().noquote() << "Startup: the damaged write-ahead log is shown on the start notice";
        if (!notice->wait(kDamagedLogNoticeMs) && stopRequested()) {
            qCritical() << "Startup: stopped while the start notice was shown";
            return false;
        }
    }
    // Too little room for even the smallest space reserve: the next full disk would leave a
    // guest's save no room for its note. Said as the wait for a full disk says it.
    if (!SpaceReserve::instance().inPlaceOrRoomFor()) {
        const QString root = AppPaths::instance()->dataRoot();
        const QStorageInfo storage(root);
        const qint64 free = storage.isValid() ? storage.bytesAvailable() : 0;
        qWarning().noquote() << QStringLiteral("Startup: the disk holding %1 is nearly full (%2 bytes free): no space "
                                               "reserve can be kept for the guests' photos")
                                    .arg(root)
                                    .arg(free);
        if (!notice)
            notice = std::make_unique<StartupNotice>();
        notice->setClosesOnTap(true);
        notice->show(QStringLiteral("Ổ đĩa gần đầy: chỉ còn %1 KB trống ở %2 — không đủ để giữ phần dự trữ cho ảnh "
                                    "của khách khi ổ đĩa đầy.\nHãy giải phóng dung lượng. Máy vẫn tiếp tục chạy.")
                         .arg(free / 1024)
                         .arg(root));
        qInfo().noquote() << "Startup: the nearly full disk is shown on the start notice";
        if (!notice->wait(kNearlyFullDiskNoticeMs) && stopRequested()) {
            qCritical() << "Startup: stopped while the start notice was shown";
            return false;
        }
    }
    return true;
}

void logSceneGraphBackend()
{
    qDebug() << "[SYS] RHI backend env:" << qgetenv("QSG_RHI_BACKEND") << "| Quick backend env:" << qgetenv("QT_QUICK_BACKEND");
}

bool loadConfiguration()
{
    const QString path = AppPaths::instance()->configPath();
    if (!ConfigManager::instance()->loadConfig(path)) {
        qCritical() << "Failed to load key.json. Some features may not work.";
        return false;
    }
    return true;
}

} // namespace Startup
