#include "app/startup.h"
#include "db/databasemanager.h"
#include "events/sessionvideorequests.h"
#include "tests/common/childsignal.h"
#include "tests/common/testwaits.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSettings>
#include <QSqlQuery>
#include <QTime>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <fcntl.h>

#include <optional>
#include <stdexcept>

// Start-up: environment and backend choice, process settings, stale recording folders, the
// terminate handler, and whole runs of the program (normal start and shutdown, unusable
// database).
class tst_Startup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void environment_data();
    void environment();
    void fontGuardOrSoftware_data();
    void fontGuardOrSoftware();
    void backendRule_data();
    void backendRule();
    void threadPoolSize_data();
    void threadPoolSize();
    void staleRecordingFolders();
    void terminateHandler_data();
    void terminateHandler();
    void programStartsAndShutsDownInOrder();
    void unusableDatabaseEndsWithMinusOne_data();
    void unusableDatabaseEndsWithMinusOne();
    void damageAfterAKillIsRefused();
    void damagedLogIsKeptAndSaid();
    void lockedDatabaseIsWaitedFor();
    void fullDiskIsSaidAndWaitedFor();
    void nearlyFullDiskIsSaid();
    void hungCameraCallDoesNotHoldTheExit();
    void stopSignalShutsDownInOrder_data();
    void stopSignalShutsDownInOrder();
    void secondCopyTouchesNothing();

private:
    QProcessEnvironment childEnvironment(const QString &root) const;
    bool startRunning(QProcess &app, const QString &root, const QString &line) const;
    QTemporaryDir m_tmp;
    int m_n = 0;
};

void tst_Startup::initTestCase()
{
    QVERIFY(m_tmp.isValid());
}

void tst_Startup::environment_data()
{
    QTest::addColumn<QByteArray>("preset");      // "<unset>" for no variable
    QTest::addColumn<bool>("deviceCreated");
    QTest::addColumn<int>("featureLevel");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("probeRuns");
    // "<unset>" expected: the hardware variable stays unset and QT_QUICK_BACKEND selects software.
    QTest::newRow("unset, level 11_0") << QByteArray("<unset>") << true << 0xB000 << QByteArray("opengl") << true;
    QTest::newRow("unset, level 10_1") << QByteArray("<unset>") << true << 0xA100 << QByteArray("<unset>") << true;
    QTest::newRow("unset, no device") << QByteArray("<unset>") << false << 0 << QByteArray("<unset>") << true;
    QTest::newRow("empty is overwritten") << QByteArray("") << true << 0xB100 << QByteArray("opengl") << true;
    QTest::newRow("opengl kept") << QByteArray("opengl") << false << 0 << QByteArray("opengl") << false;
    QTest::newRow("vulkan kept") << QByteArray("vulkan") << true << 0xB000 << QByteArray("vulkan") << false;
}

void tst_Startup::environment()
{
    QFETCH(QByteArray, preset);
    QFETCH(bool, deviceCreated);
    QFETCH(int, featureLevel);
    QFETCH(QByteArray, expected);
    QFETCH(bool, probeRuns);
    const QByteArray quickBackend = qgetenv("QT_QUICK_BACKEND");
    qunsetenv("QT_QUICK_BACKEND");
    if (preset == "<unset>")
        qunsetenv("QSG_RHI_BACKEND");
    else
        qputenv("QSG_RHI_BACKEND", preset);
    qputenv("QT_IM_MODULE", "ibus");
    qputenv("QSG_INFO", "0");
    qunsetenv("QT_MEDIA_BACKEND");
    qunsetenv("MESA_SHADER_CACHE_DISABLE");
    bool ran = false;
    Startup::prepareEnvironment([&] {
        ran = true;
        return BackendProbe::Result{deviceCreated, unsigned(featureLevel), QStringLiteral("opengl")};
    });
    const QByteArray chosenQuick = qgetenv("QT_QUICK_BACKEND");
    qputenv("QT_QUICK_BACKEND", quickBackend);
    QCOMPARE(ran, probeRuns);
    if (expected == "<unset>") {
        QVERIFY(!qEnvironmentVariableIsSet("QSG_RHI_BACKEND"));
        QCOMPARE(chosenQuick, QByteArray("software"));
    } else {
        QCOMPARE(qgetenv("QSG_RHI_BACKEND"), expected);
        QVERIFY(chosenQuick.isEmpty());
    }
    QCOMPARE(qgetenv("QT_IM_MODULE"), QByteArray("qtvirtualkeyboard"));
    // The keyboard looks for word dictionaries the booth does not ship: that warning stays out of the log.
    QVERIFY(!QLoggingCategory("qt.virtualkeyboard.hunspell").isWarningEnabled());
    QCOMPARE(qgetenv("QSG_INFO"), QByteArray("1"));
    QCOMPARE(qgetenv("QT_MEDIA_BACKEND"), QByteArray("ffmpeg"));
    // No shader cache on the disk the photos fill.
    QCOMPARE(qgetenv("MESA_SHADER_CACHE_DISABLE"), QByteArray("true"));
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_DisableShaderDiskCache));
}

void tst_Startup::fontGuardOrSoftware_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("guard written: hardware renderer") << true;
    QTest::newRow("guard not written: software renderer") << false;
}

void tst_Startup::fontGuardOrSoftware()
{
    // Without the font guard only the software renderer is safe from the colour-glyph overflow.
    QFETCH(bool, writable);
    const QByteArray quickBackend = qgetenv("QT_QUICK_BACKEND");
    const std::optional<QByteArray> fontConfig = qEnvironmentVariableIsSet("FONTCONFIG_FILE")
        ? std::optional<QByteArray>(qgetenv("FONTCONFIG_FILE")) : std::nullopt;
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QSG_RHI_BACKEND");
    qunsetenv("FONTCONFIG_FILE");
    const QString blocker = m_tmp.filePath(QStringLiteral("font-blocker"));
    QFile(blocker).open(QIODevice::WriteOnly);
    const QString folder = writable ? m_tmp.filePath(QStringLiteral("fonts")) : blocker + QStringLiteral("/fonts");
    Startup::prepareEnvironment([] { return BackendProbe::Result{true, 0xB000, QStringLiteral("opengl")}; }, folder);
    const QByteArray chosenQuick = qgetenv("QT_QUICK_BACKEND");
    const QByteArray chosenRhi = qgetenv("QSG_RHI_BACKEND");
    const QString chosenFonts = qEnvironmentVariable("FONTCONFIG_FILE");
    qputenv("QT_QUICK_BACKEND", quickBackend);
    if (fontConfig)
        qputenv("FONTCONFIG_FILE", *fontConfig);
    else
        qunsetenv("FONTCONFIG_FILE");
    if (writable) {
        QCOMPARE(QFileInfo(chosenFonts).absolutePath(), QDir(folder).absolutePath());
        QCOMPARE(chosenRhi, QByteArray("opengl"));
        QVERIFY(chosenQuick.isEmpty());
    } else {
        QVERIFY(chosenFonts.isEmpty());
        QCOMPARE(chosenQuick, QByteArray("software"));
        QVERIFY(chosenRhi.isEmpty());
    }
}

void tst_Startup::backendRule_data()
{
    QTest::addColumn<bool>("created");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("expected");
    QTest::newRow("11_0") << true << 0xB000 << "d3d11";
    QTest::newRow("12_1") << true << 0xC100 << "d3d11";
    QTest::newRow("just below 11_0") << true << 0xAFFF << "software";
    QTest::newRow("10_1") << true << 0xA100 << "software";
    QTest::newRow("failed call") << false << 0xB000 << "software";
}

void tst_Startup::backendRule()
{
    QFETCH(bool, created);
    QFETCH(int, level);
    QFETCH(QString, expected);
    const BackendProbe::Result result{created, unsigned(level), QStringLiteral("d3d11")};
    QCOMPARE(Startup::chooseSceneGraphBackend([&] { return result; }), expected);
    QCOMPARE(Startup::chooseSceneGraphBackend({}), QStringLiteral("software"));
}

void tst_Startup::threadPoolSize_data()
{
    QTest::addColumn<int>("ideal");
    QTest::addColumn<int>("expected");
    QTest::newRow("1") << 1 << 8;
    QTest::newRow("4") << 4 << 8;
    QTest::newRow("6") << 6 << 12;
    QTest::newRow("16") << 16 << 32;
}

void tst_Startup::threadPoolSize()
{
    QFETCH(int, ideal);
    QFETCH(int, expected);
    QCOMPARE(Startup::threadPoolSizeFor(ideal), expected);
}

void tst_Startup::staleRecordingFolders()
{
    const QString local = m_tmp.filePath("local");
    QDir().mkpath(local + "/session_recordings/session_x/frames");
    QDir().mkpath(local + "/session_timelapse/session_y");
    QDir().mkpath(local + "/session_timelapse/.hidden_session");
    QFile note(local + "/session_recordings/note.txt");
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();

    // The frames of a video a stop cut off stay: the next start makes it from them.
    QDir().mkpath(local + "/session_recordings/session_owed/slot_0");
    const SessionVideoRequests::Note owed{SessionVideoRequests::Kind::Video, 3, "session_owed", {"/p/1.jpg"}, 1920};
    const QString notePath = SessionVideoRequests::notePath(owed.kind, owed.sessionId);
    QVERIFY(QDir().mkpath(SessionVideoRequests::notesDir()));
    QFile noteFile(notePath);
    QVERIFY(noteFile.open(QIODevice::WriteOnly));
    noteFile.write(owed.toJson());
    noteFile.close();
    const auto forget = qScopeGuard([notePath] { QFile::remove(notePath); });

    QTest::ignoreMessage(QtDebugMsg, "[SYS] Da don 3 thu muc frame quay do cua phien truoc");
    QCOMPARE(Startup::removeStaleRecordingFolders(local), 3);
    QVERIFY(QDir(local + "/session_recordings/session_owed/slot_0").exists());
    QVERIFY(QFile::exists(notePath));
    QVERIFY(QFile::exists(local + "/session_recordings/note.txt"));
    QVERIFY(QDir(local + "/session_recordings").exists());
    QVERIFY(QDir(local + "/session_timelapse").exists());
    QVERIFY(QDir(local + "/session_timelapse").isEmpty());
    // Nothing left: nothing removed and nothing logged (an unexpected message would fail).
    QTest::failOnWarning(QRegularExpression("."));
    QCOMPARE(Startup::removeStaleRecordingFolders(local), 0);
    QCOMPARE(Startup::removeStaleRecordingFolders(m_tmp.filePath("nowhere")), 0);
}

void tst_Startup::terminateHandler_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("std exception") << "std" << "FATAL: ngoại lệ không ai bắt — std::runtime_error : bad thing";
    QTest::newRow("other exception") << "int" << "FATAL: ngoại lệ không ai bắt, không phải std::exception";
    QTest::newRow("no exception") << "none" << "FATAL: std::terminate được gọi mà không có ngoại lệ đang bay";
}

void tst_Startup::terminateHandler()
{
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MQ_TERMINATE_CHILD", mode);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(TestWaits::kLongMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString err = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(err.contains(expected), qPrintable(err));
}

QProcessEnvironment tst_Startup::childEnvironment(const QString &root) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ProgramData", root + "/ProgramData");
    env.insert("HOME", root + "/home");
    env.insert("XDG_DATA_HOME", root + "/home/.local/share");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    env.insert("XDG_CACHE_HOME", root + "/home/.cache");
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("QSG_RHI_BACKEND");
    env.insert("MARQUELAN_QUIT_AFTER_MS", "300");
    QDir().mkpath(root + "/run");
    QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

static QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

static int indexOf(const QStringList &lines, const QString &text, int from = 0)
{
    for (int i = from; i < lines.size(); ++i)
        if (lines.at(i).contains(text))
            return i;
    return -1;
}

// Starts the program with no end set and waits until its log shows `line`.
bool tst_Startup::startRunning(QProcess &app, const QString &root, const QString &line) const
{
    QProcessEnvironment env = childEnvironment(root);
    env.remove("MARQUELAN_QUIT_AFTER_MS");
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(MQ_APP_BINARY), {});
    if (!app.waitForStarted(TestWaits::kLongMs))
        return false;
    const QString logPath = root + "/ProgramData/Marquelan/logs/app.log";
    QElapsedTimer waited;
    waited.start();
    while (indexOf(logLines(logPath), line) < 0) {
        if (waited.elapsed() > TestWaits::kLongMs || app.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(50);
    }
    return true;
}

void tst_Startup::programStartsAndShutsDownInOrder()
{
    const QString root = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
    const QString stale = root + "/home/.local/share/marquelan/session_recordings/session_old";
    QDir().mkpath(stale);
    {
        QSettings legacy(root + "/home/.config/Unknown Organization/marquelan.conf", QSettings::IniFormat);
        legacy.setValue("carried_marker", 24);
    }

    QProcess app;
    QProcessEnvironment env = childEnvironment(root);
    // Started without the launcher's huge-page setting: it goes on without (no second start).
    env.remove("GLIBC_TUNABLES");
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(MQ_APP_BINARY), {});
    QVERIFY(app.waitForFinished(TestWaits::kLongMs));
    const QString err = QString::fromUtf8(app.readAllStandardError());
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY2(app.exitCode() == 0, qPrintable(err.right(3000)));

    const QString dataRoot = root + "/ProgramData/Marquelan";
    QVERIFY(!QDir(stale).exists());
    // Qt's settings file came over from where it landed without an organisation name.
    QSettings carried(root + "/home/.config/Marquelan/marquelan.conf", QSettings::IniFormat);
    QCOMPARE(carried.value("carried_marker").toInt(), 24);
    QVERIFY(QFile::exists(dataRoot + "/data/razaduviva.db"));
    QVERIFY(QFile::exists(dataRoot + "/logs/qml.log"));

    const QStringList log = logLines(dataRoot + "/logs/app.log");
    QCOMPARE(indexOf(log, "is nearly full"), -1); // room enough for the space reserve
    const QStringList order{
        "=== App Backend Log - ",
        "[DEBUG] Startup: gioi han giai ma anh = 1024 MB",
        "[DEBUG] Marquelan Starting...",
        "[DEBUG] [SYS] Global QThreadPool max threads:",
        "[DEBUG] [SYS] Da don 1 thu muc frame quay do cua phien truoc",
        "[DEBUG] Startup: Creating Managers...",
        "[DEBUG] Database initialized successfully at: \"" + dataRoot + "/data/razaduviva.db\"",
        "[ERROR] Failed to open config file: " + dataRoot + "/key.json",
        "[ERROR] Failed to load key.json. Some features may not work.",
        "[DEBUG] Startup: Setting up QML Engine...",
        "[DEBUG] [SYS] RHI backend env: \"\" | Quick backend env: \"software\"",
        "[DEBUG] Startup: Loading main.qml...",
        "[DEBUG] Startup: Entering app event loop...",
        "[DEBUG] Shutdown: releasing QML engine",
        "[DEBUG] Shutdown: releasing managers",
        "[DEBUG] Shutdown: closing database",
        "[DEBUG] Shutdown: done, exit code 0",
    };
    int at = 0;
    for (const QString &step : order) {
        const int found = indexOf(log, step, at);
        QVERIFY2(found >= 0, qPrintable("missing or out of order: " + step + "\n" + log.join('\n').right(4000)));
        at = found + 1;
    }
    QVERIFY(indexOf(log, "[SYS] Image buffers on ordinary pages: started without GLIBC_TUNABLES") >= 0);
    // Program-log lines are echoed to stderr.
    QVERIFY(err.contains("[DEBUG] Startup: Entering app event loop..."));

    // The database is at the current version, the step rows all there.
    {
        DatabaseManager db;
        QVERIFY(db.initialize(dataRoot + "/data/razaduviva.db"));
        QCOMPARE(db.getSchemaVersion(), DatabaseManager::latestSchemaVersion());
    }
}

void tst_Startup::unusableDatabaseEndsWithMinusOne_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only") << "readonly";
    QTest::newRow("corrupt") << "corrupt";
}

void tst_Startup::unusableDatabaseEndsWithMinusOne()
{
    QFETCH(QString, kind);
    const QString root = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
    const QString dbPath = root + "/ProgramData/Marquelan/data/razaduviva.db";
    QDir().mkpath(QFileInfo(dbPath).absolutePath());
    if (kind == "readonly") {
        {
            DatabaseManager builder;
            builder.setMigrationCeiling(20);
            QVERIFY(builder.initialize(dbPath));
        }
        QVERIFY(QFile::setPermissions(dbPath, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    } else {
        QFile f(dbPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("SQLite format 3");
        f.write(QByteArray(5000, '\x01'));
    }
    QFile before(dbPath);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();

    QProcess app;
    app.setProcessEnvironment(childEnvironment(root));
    app.start(QStringLiteral(MQ_APP_BINARY), {});
    QVERIFY(app.waitForFinished(TestWaits::kLongMs));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 255);

    QFile after(dbPath);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    QVERIFY(!QFile::exists(dbPath + "-wal"));

    const QStringList log = logLines(root + "/ProgramData/Marquelan/logs/app.log");
    QVERIFY(!log.isEmpty());
    QVERIFY2(log.last().contains("[ERROR] Failed to initialize database at: \"" + dbPath + "\""),
             qPrintable(log.join('\n')));
    QCOMPARE(log.filter("[ERROR]").size(), 1);
    QCOMPARE(indexOf(log, "Setting up QML Engine"), -1);
    QCOMPARE(indexOf(log, "Applying migration"), -1);
}

// Reads the child's standard error until `text` shows; false when the child ends first.
static bool waitForError(QProcess &app, QString &err, const QString &text)
{
    QElapsedTimer waited;
    waited.start();
    while (!err.contains(text)) {
        if (waited.elapsed() > TestWaits::kLongMs || app.state() == QProcess::NotRunning)
            return false;
        app.waitForReadyRead(100);
        err += QString::fromUtf8(app.readAllStandardError());
    }
    return true;
}

// Another program holds the database's write lock at start, for longer than a busy time-out: the
// booth says so and waits, and starts once the lock passes.
void tst_Startup::lockedDatabaseIsWaitedFor()
{
    const QString root = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
    const QString dbPath = root + "/ProgramData/Marquelan/data/razaduviva.db";
    QDir().mkpath(QFileInfo(dbPath).absolutePath());
    {
        DatabaseManager builder;
        QVERIFY(builder.initialize(dbPath));
    }
    QProcess app;
    QString err;
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(dbPath);
        QVERIFY(holder.open());
        QSqlQuery lock(holder);
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

        app.setProcessEnvironment(childEnvironment(root));
        app.start(QStringLiteral(MQ_APP_BINARY), {});
        QVERIFY(app.waitForStarted(TestWaits::kLongMs));
        QVERIFY2(waitForError(app, err, "is locked by another program: waiting for the lock to pass"),
                 qPrintable(err.right(3000)));
        // Longer than the 5 s a busy time-out would have waited before giving up.
        QTest::qWait(6000); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    QVERIFY(app.waitForFinished(TestWaits::kLongMs));
    err += QString::fromUtf8(app.readAllStandardError());
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY2(app.exitCode() == 0, qPrintable(err.right(3000)));
    const QStringList log = logLines(root + "/ProgramData/Marquelan/logs/app.log");
    const int waiting = indexOf(log, "is locked by another program: waiting for the lock to pass");
    QVERIFY(waiting >= 0);
    QVERIFY(indexOf(log, "Startup: the database opened after waiting", waiting) > waiting);
    QVERIFY(indexOf(log, "Startup: Entering app event loop...", waiting) > waiting);
}

// The disk holding the data root is full at start: the booth says why on standard error (the log
// cannot be written) and waits, and starts once space is freed. A small tmpfs in a mount
// namespace of the child's own plays the disk (this needs root, as CI runs).
void tst_Startup::fullDiskIsSaidAndWaitedFor()
{
    const QString root = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
    const QString disk = root + "/ProgramData";
    const QString go = root + "/space-freed";
    QDir().mkpath(disk);
    // In a mount namespace of its own: the tmpfs, filled to the last byte, then the program; the
    // filler goes when the test says so.
    const QString script = QStringLiteral(
        "set -e\n"
        "mount -t tmpfs -o size=4m,mode=0700 tmpfs \"$1\"\n"
        "mkdir -p \"$1/Marquelan/data\" \"$1/Marquelan/logs\"\n"
        "cat /dev/zero > \"$1/filler\" 2>/dev/null || true\n"
        "\"$2\" &\n"
        "pid=$!\n"
        "while [ ! -e \"$3\" ]; do sleep 0.1; done\n"
        "rm -f \"$1/filler\"\n"
        "wait $pid\n");
    QProcess app;
    app.setProcessEnvironment(childEnvironment(root));
    app.start(QStringLiteral("unshare"), {"-m", "--propagation", "private", "sh", "-c", script, "sh", disk,
                                          QStringLiteral(MQ_APP_BINARY), go});
    QVERIFY(app.waitForStarted(TestWaits::kLongMs));
    QString err;
    QVERIFY2(waitForError(app, err, "is full"), qPrintable(err.right(3000) + app.readAllStandardOutput()));
    QVERIFY(err.contains("waiting for space to open the database"));
    QCOMPARE(app.state(), QProcess::Running);
    QFile(go).open(QIODevice::WriteOnly);
    QVERIFY(app.waitForFinished(TestWaits::kLongMs));
    err += QString::fromUtf8(app.readAllStandardError());
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY2(app.exitCode() == 0, qPrintable(err.right(3000)));
    QVERIFY(err.contains("Startup: the database opened after waiting"));
    QVERIFY(err.contains("Startup: Entering app event loop..."));
}

// A booth started with too little room for even the smallest space reserve (under 640 KiB free)
// says that the disk is nearly full, on the start notice and in the log, and goes on.
void tst_Startup::nearlyFullDiskIsSaid()
{
    const QString root = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
    const QString disk = root + "/ProgramData";
    const QString made = root + "/razaduviva.db";
    QDir().mkpath(disk);
    {
        DatabaseManager builder;
        QVERIFY(builder.initialize(made));
    }
    // Filled to the last byte, then 400 KiB given back: the database opens, no reserve fits.
    const QString script = QStringLiteral(
        "set -e\n"
        "mount -t tmpfs -o size=4m,mode=0700 tmpfs \"$1\"\n"
        "mkdir -p \"$1/Marquelan/data\" \"$1/Marquelan/logs\"\n"
        "cp \"$3\" \"$1/Marquelan/data/razaduviva.db\"\n"
        "cat /dev/zero > \"$1/filler\" 2>/dev/null || true\n"
        "truncate -s -400K \"$1/filler\"\n"
        "\"$2\"\n"
        "echo \"space reserve: $(ls \"$1/Marquelan\" | grep -c '^space_reserve$')\"\n");
    QProcess app;
    app.setProcessEnvironment(childEnvironment(root));
    app.start(QStringLiteral("unshare"), {"-m", "--propagation", "private", "sh", "-c", script, "sh", disk,
                                          QStringLiteral(MQ_APP_BINARY), made});
    QVERIFY(app.waitForStarted(TestWaits::kLongMs));
    QVERIFY(app.waitForFinished(TestWaits::kLongMs));
    const QString err = QString::fromUtf8(app.readAllStandardError());
    const QString out = QString::fromUtf8(app.readAllStandardOutput());
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY2(app.exitCode() == 0, qPrintable(err.right(3000)));
    QVERIFY2(out.contains("space reserve: 0"), qPrintable(out));
    const QStringList lines = err.split('\n');
    const int said = indexOf(lines, "is nearly full");
    QVERIFY2(said >= 0, qPrintable(err.right(3000)));
    QVERIFY(lines.at(said).contains("no space reserve can be kept"));
    QVERIFY(indexOf(lines, "Startup: the nearly full disk is shown on the start notice", said) > said);
    QVERIFY(indexOf(lines, "Startup: Entering app event loop...", said) > said);
}

// After a kill (no clean close), the next start reads the whole file before writing: damage
// that left the file's size and time as they were (a failing disk) is still found, and neither
// the file nor the write-ahead log the killed run left is written.
void tst_Startup::damageAfterAKillIsRefused()
{
    const QString root = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
    const QString dbPath = root + "/ProgramData/Marquelan/data/razaduviva.db";
    const QString logPath = root + "/ProgramData/Marquelan/logs/app.log";
    QDir().mkpath(QFileInfo(dbPath).absolutePath());
    {
        DatabaseManager builder;
        QVERIFY(builder.initialize(dbPath));
        QSqlQuery q(builder.database());
        for (int i = 0; i < 300; ++i)
            QVERIFY(q.exec("INSERT INTO events (name, created_at, updated_at) "
                           "VALUES ('an event with a name long enough to fill pages', 't', 't')"));
    }
    QVERIFY(QFile::exists(dbPath + "-clean"));

    QProcess app;
    QVERIFY(startRunning(app, root, "Setting saved:"));
    QVERIFY(indexOf(logLines(logPath), "[DB] Closed cleanly by the last run: whole-file check skipped") >= 0);
    // Opened for writing: no note that could outlive this run.
    QVERIFY(!QFile::exists(dbPath + "-clean"));
    QVERIFY(signalChild(app, SIGKILL));
    QVERIFY(app.waitForFinished(TestWaits::kLongMs));
    QVERIFY(!QFile::exists(dbPath + "-clean"));
    QVERIFY(QFileInfo(dbPath + "-wal").size() > 0);

    // Pages behind the header scribbled over; size and modification time put back.
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(dbPath).constData(), &st), 0);
    {
        QFile f(dbPath);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 3 * 4096);
        f.seek(2 * 4096);
        f.write(QByteArray(f.size() - 2 * 4096, '\x5a'));
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(dbPath).constData(), times, 0), 0);
    const auto bytes = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray file = bytes(dbPath);
    const QByteArray wal = bytes(dbPath + "-wal");

    QFile::remove(logPath);
    QProcess again;
    again.setProcessEnvironment(childEnvironment(root));
    again.start(QStringLiteral(MQ_APP_BINARY), {});
    QVERIFY(again.waitForFinished(TestWaits::kLongMs));
    QCOMPARE(again.exitStatus(), QProcess::NormalExit);
    QCOMPARE(again.exitCode(), 255);
    QCOMPARE(bytes(dbPath), file);
    QCOMPARE(bytes(dbPath + "-wal"), wal);
    const QStringList log = logLines(logPath);
    QVERIFY2(indexOf(log, "[DB] Not closed cleanly by the last run") >= 0, qPrintable(log.join('\n')));
    QVERIFY(indexOf(log, "[DB] Database file refused, left untouched:") >= 0);
    QCOMPARE(indexOf(log, "Setting up QML Engine"), -1);
}

// A killed run's write-ahead log whose header was damaged afterwards (a failing disk): the next
// start keeps a copy of it as it was before anything opens the file, says so in app.log and on
// the start notice, and goes on.
void tst_Startup::damagedLogIsKeptAndSaid()
{
    const QString root = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
    const QString dbPath = root + "/ProgramData/Marquelan/data/razaduviva.db";
    const QString logPath = root + "/ProgramData/Marquelan/logs/app.log";
    QProcess app;
    QVERIFY(startRunning(app, root, "Setting saved:"));
    QVERIFY(signalChild(app, SIGKILL));
    QVERIFY(app.waitForFinished(TestWaits::kLongMs));
    QFile wal(dbPath + "-wal");
    QVERIFY(wal.open(QIODevice::ReadWrite));
    QByteArray log = wal.readAll();
    QVERIFY(log.size() > 32);
    log[17] = char(log[17] ^ 0x5a);
    QVERIFY(wal.seek(0));
    QCOMPARE(wal.write(log), log.size());
    wal.close();

    QFile::remove(logPath);
    QProcess again;
    again.setProcessEnvironment(childEnvironment(root));
    again.start(QStringLiteral(MQ_APP_BINARY), {});
    QVERIFY(again.waitForFinished(TestWaits::kLongMs));
    const QString err = QString::fromUtf8(again.readAllStandardError());
    QCOMPARE(again.exitStatus(), QProcess::NormalExit);
    QVERIFY2(again.exitCode() == 0, qPrintable(err.right(3000)));
    const QStringList lines = logLines(logPath);
    const int said = indexOf(lines, "[DB] The write-ahead log left by the last run is damaged");
    QVERIFY2(said >= 0, qPrintable(lines.join('\n')));
    QVERIFY(indexOf(lines, "Startup: the damaged write-ahead log is shown on the start notice", said) > said);
    QVERIFY(indexOf(lines, "Startup: Entering app event loop...", said) > said);
    QVERIFY(lines.at(said).contains("the copy is for inspection only: put back as razaduviva.db-wal it would roll "
                                    "the database back"));
    const QStringList copies = QDir(QFileInfo(dbPath).absolutePath()).entryList({"razaduviva.db-wal.damaged-*"}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QFile copy(QFileInfo(dbPath).absolutePath() + "/" + copies.first());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), log);

    // Put back by hand after that run closed cleanly, the copy is moved aside, not replayed.
    QVERIFY(QFile::exists(dbPath + "-clean"));
    QVERIFY(QFile::copy(copy.fileName(), dbPath + "-wal"));
    QFile::remove(logPath);
    QProcess third;
    third.setProcessEnvironment(childEnvironment(root));
    third.start(QStringLiteral(MQ_APP_BINARY), {});
    QVERIFY(third.waitForFinished(TestWaits::kLongMs));
    QCOMPARE(third.exitStatus(), QProcess::NormalExit);
    QVERIFY2(third.exitCode() == 0, qPrintable(QString::fromUtf8(third.readAllStandardError()).right(3000)));
    const QStringList after = logLines(logPath);
    const int aside = indexOf(after, "[DB] The write-ahead log beside the database cannot belong to it");
    QVERIFY2(aside >= 0, qPrintable(after.join('\n')));
    QVERIFY(after.at(aside).contains("for inspection only: do not put it back as razaduviva.db-wal"));
    QVERIFY(indexOf(after, "Startup: the damaged write-ahead log is shown on the start notice", aside) > aside);
    const QStringList setAside = QDir(QFileInfo(dbPath).absolutePath()).entryList({"razaduviva.db-wal.set-aside-*"}, QDir::Files);
    QCOMPARE(setAside.size(), 1);
}

// A camera call that never returns (here the simulated body stops answering while the start-up
// connect registers its event handlers): closing the program still ends it, in bounded time and
// with its normal shutdown written to the log.
void tst_Startup::hungCameraCallDoesNotHoldTheExit()
{
    const QString root = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
    QProcessEnvironment env = childEnvironment(root);
    env.insert("MARQUELAN_CAMERA_SIMULATOR", "1");
    env.insert("MARQUELAN_CAMERA_SIMULATOR_HANG", "SetEventHandler");
    env.insert("MARQUELAN_QUIT_AFTER_MS", "3000");
    QProcess app;
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(root); // the Canon layer's own log goes there
    app.start(QStringLiteral(MQ_APP_BINARY), {});
    const bool ended = app.waitForFinished(TestWaits::kLongMs);
    if (!ended) {
        app.kill();
        app.waitForFinished(TestWaits::kLongMs);
    }
    QVERIFY2(ended, "the program was still running two minutes after its start");
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    const QStringList log = logLines(root + "/ProgramData/Marquelan/logs/app.log");
    const QStringList order{
        "the simulated camera never answers \"SetEventHandler\"",
        "Startup: Entering app event loop...",
        "Shutdown: releasing QML engine",
        "Shutdown: a camera call is still running after 5 s",
        "Shutdown: closing database",
        "Shutdown: done, exit code 0",
        "Shutdown: ending the process without waiting for the hung camera call",
    };
    int at = 0;
    for (const QString &step : order) {
        const int found = indexOf(log, step, at);
        QVERIFY2(found >= 0, qPrintable("missing or out of order: " + step + "\n" + log.join('\n').right(4000)));
        at = found + 1;
    }
    // The hung call costs the shutdown at most its 5 s bound, read from the log's own clock (how
    // long the start took is the machine's, not the program's); the margin is a loaded machine's.
    const auto stampOf = [&](const QString &step) {
        return QTime::fromString(log.at(indexOf(log, step)).left(12), QStringLiteral("HH:mm:ss.zzz"));
    };
    const QTime shutdownFrom = stampOf("Shutdown: releasing QML engine");
    const QTime shutdownTo = stampOf("Shutdown: ending the process without waiting for the hung camera call");
    QVERIFY(shutdownFrom.isValid() && shutdownTo.isValid());
    const int shutdownMs = (shutdownFrom.msecsTo(shutdownTo) + 86400000) % 86400000;
    QVERIFY2(shutdownMs < 15000, qPrintable(QString::number(shutdownMs)));
}

// A service manager's stop (SIGTERM) or Ctrl+C in a terminal runs the same orderly shutdown as
// closing the window: the engine, the managers, then the database.
void tst_Startup::stopSignalShutsDownInOrder_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_Startup::stopSignalShutsDownInOrder()
{
    QFETCH(int, signal);
    const QString root = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
    const QString logPath = root + "/ProgramData/Marquelan/logs/app.log";
    QProcess app;
    QVERIFY(startRunning(app, root, "Startup: root object created"));
    QVERIFY(signalChild(app, signal));
    const bool ended = app.waitForFinished(TestWaits::kLongMs);
    if (!ended) {
        app.kill();
        app.waitForFinished(TestWaits::kLongMs);
    }
    QVERIFY2(ended, "the program was still running two minutes after the stop signal");
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    // Closed cleanly: the next start need not read the whole database for damage.
    QVERIFY(QFile::exists(root + "/ProgramData/Marquelan/data/razaduviva.db-clean"));

    const QStringList log = logLines(logPath);
    const QStringList order{
        "Startup: Entering app event loop...",
        QStringLiteral("Shutdown: stop signal %1 received").arg(signal),
        "Shutdown: releasing QML engine",
        "Shutdown: releasing managers",
        "Shutdown: closing database",
        "Shutdown: done, exit code 0",
    };
    int at = 0;
    for (const QString &step : order) {
        const int found = indexOf(log, step, at);
        QVERIFY2(found >= 0, qPrintable("missing or out of order: " + step + "\n" + log.join('\n').right(4000)));
        at = found + 1;
    }
}

// Every file and folder under `folder`, with a hash of each file's bytes.
static QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (it.fileInfo().isDir())
            all.insert(path, "folder");
        else if (f.open(QIODevice::ReadOnly))
            all.insert(path, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
        else
            all.insert(path, "unreadable");
    }
    return all;
}

// One booth per data root: a second copy started beside a running one (an autostart and a manual
// start) says so and ends with its own exit code, leaving the first copy's database, recordings
// and files as they were (its one log line is appended to the first's log). A copy started after
// the first was killed takes the root over.
void tst_Startup::secondCopyTouchesNothing()
{
    const QString root = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
    const QString dataRoot = root + "/ProgramData/Marquelan";
    const QString local = root + "/home/.local/share/marquelan";
    QProcess first;
    QVERIFY(startRunning(first, root, "Startup: Entering app event loop..."));
    // The first copy's recording in progress.
    QDir().mkpath(local + "/session_recordings/session_live");
    {
        QFile frame(local + "/session_recordings/session_live/frame_0001.jpg");
        QVERIFY(frame.open(QIODevice::WriteOnly));
        frame.write(QByteArray(4096, 'f'));
    }
    // The first copy stands still meanwhile, so that whatever changes is the second's doing.
    QVERIFY(signalChild(first, SIGSTOP));
    const QString appLog = dataRoot + "/logs/app.log";
    const QMap<QString, QByteArray> dataBefore = snapshot(dataRoot);
    const QMap<QString, QByteArray> localBefore = snapshot(local);
    QFile logFile(appLog);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray logBefore = logFile.readAll();
    logFile.close();

    QProcess second;
    QProcessEnvironment env = childEnvironment(root);
    env.remove("MARQUELAN_QUIT_AFTER_MS");
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(MQ_APP_BINARY), {});
    const bool ended = second.waitForFinished(TestWaits::kLongMs);
    if (!ended) {
        second.kill();
        second.waitForFinished(TestWaits::kLongMs);
    }
    const QString err = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(ended, qPrintable(err.right(3000)));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 3, qPrintable(QString::number(second.exitCode()) + "\n" + err.right(3000)));
    QVERIFY2(err.contains("another copy of Marquelan runs on the data root"), qPrintable(err.right(3000)));
    QVERIFY(err.contains(QStringLiteral("held by process %1").arg(first.processId())));

    QMap<QString, QByteArray> dataAfter = snapshot(dataRoot);
    QCOMPARE(snapshot(local), localBefore);
    QVERIFY(QFile::exists(local + "/session_recordings/session_live/frame_0001.jpg"));
    // The log only grew by the second copy's line.
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray logAfter = logFile.readAll();
    QVERIFY(logAfter.startsWith(logBefore));
    const QByteArray added = logAfter.mid(logBefore.size());
    QVERIFY2(added.count('\n') == 1 && added.contains("[ERROR] Startup: another copy of Marquelan runs on the data root"),
             added.constData());
    dataAfter.remove(appLog);
    QMap<QString, QByteArray> expected = dataBefore;
    expected.remove(appLog);
    QCOMPARE(dataAfter, expected);

    // The first copy goes on (its stall watch reports the pause) and ends as usual.
    QVERIFY(signalChild(first, SIGCONT));
    QVERIFY(signalChild(first, SIGTERM));
    QVERIFY(first.waitForFinished(TestWaits::kLongMs));
    QCOMPARE(first.exitCode(), 0);

    // After a kill the lock file stays behind; the next start takes it over.
    const auto started = [&] { return logLines(appLog).filter("Startup: Entering app event loop...").size(); };
    const int startsSoFar = started();
    QProcess killed;
    killed.setProcessEnvironment(env);
    killed.start(QStringLiteral(MQ_APP_BINARY), {});
    QTRY_VERIFY_WITH_TIMEOUT(started() > startsSoFar || killed.state() == QProcess::NotRunning, TestWaits::kLongMs);
    QVERIFY(signalChild(killed, SIGKILL));
    QVERIFY(killed.waitForFinished(TestWaits::kLongMs));
    QVERIFY(QFile::exists(dataRoot + "/marquelan.lock"));
    QProcess next;
    next.setProcessEnvironment(childEnvironment(root));
    next.start(QStringLiteral(MQ_APP_BINARY), {});
    QVERIFY(next.waitForFinished(TestWaits::kLongMs));
    QVERIFY2(next.exitCode() == 0, qPrintable(QString::fromUtf8(next.readAllStandardError()).right(3000)));
}

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv("MQ_TERMINATE_CHILD");
    if (!mode.isEmpty()) {
        Startup::installTerminateHandler();
        if (mode == "std")
            throw std::runtime_error("bad thing");
        if (mode == "int")
            throw 7;
        std::terminate();
    }
    QCoreApplication app(argc, argv);
    tst_Startup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"

