/*
 * Tests AppPaths: the event-folder-name sanitiser, the data root under ProgramData and its
 * fallback, the paths derived from it, the first free event folder name, the one-time copy of an
 * older installation's files, and the recursive copy that never overwrites. A TestSandbox serves
 * as home, and a run counter gives each test its own ProgramData and program folder. init() sets
 * the ProgramData variable before each test builds its AppPaths, so every AppPaths sees a fresh,
 * empty root.
 */
#include "base/apppaths.h"
#include "tests/common/testsandbox.h"

#include <QtTest>

// Data folders: the folder-name sanitiser, the data root and the copy of an older
// installation's files next to the executable.
class tst_AppPaths : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void sanitize_data();
    void sanitize();
    void dataRootFromProgramData();
    void dataRootFallsBackWhenNotCreatable();
    void derivedPaths();
    void eventFoldersTakeTheFirstFreeName();
    void legacyDataIsCopiedOnce();
    void legacyDatabaseIgnoredWhenDataRootHasOne();
    void copyDirectoryRecursiveNeverOverwrites();

private:
    // The fallback test expects the standard writable location to lie inside this sandbox's path.
    TestSandbox m_home;
    QString m_programData;
    QString m_appDir;
    // Never reset, so the folders made by one test (pd1, app1) are never reused by the next (pd2,
    // app2).
    int m_run = 0;
};

void tst_AppPaths::initTestCase()
{
    QVERIFY(m_home.isValid());
}

void tst_AppPaths::init()
{
    // Every test gets its own data root and program folder.
    ++m_run;
    m_programData = m_home.filePath(QStringLiteral("pd%1").arg(m_run));
    m_appDir = m_home.filePath(QStringLiteral("app%1").arg(m_run));
    QDir().mkpath(m_appDir);
    // Must be set before AppPaths is constructed: the data root is this value plus "/Marquelan".
    qputenv("ProgramData", m_programData.toUtf8());
}

void tst_AppPaths::sanitize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("vietnamese") << QStringLiteral("Tiệc cưới 2024") << QStringLiteral("Tiệc_cưới_2024");
    // Spaces become underscores, even at the ends, while the tab and newline in the next row are
    // dropped.
    QTest::newRow("outer blanks") << " My Event " << "_My_Event_";
    QTest::newRow("tab and newline") << "\tParty\n" << "Party";
    QTest::newRow("forbidden 1") << "a<b>:c?*" << "abc";
    QTest::newRow("forbidden 2") << "x/y\\z|w" << "xyzw";
    QTest::newRow("quote") << "say \"hi\"" << "say_hi";
    QTest::newRow("dots") << "..hidden.." << "hidden";
    QTest::newRow("only dots") << "..." << "Unnamed_Event";
    QTest::newRow("empty") << "" << "Unnamed_Event";
    // Reserved device names get an "Event_" prefix whatever their case, even with an extension;
    // COM10 and CONSOLE are not reserved and pass unchanged.
    QTest::newRow("con") << "con" << "Event_con";
    QTest::newRow("com1 with ext") << "Com1.party" << "Event_Com1.party";
    QTest::newRow("lpt9") << "LPT9" << "Event_LPT9";
    QTest::newRow("com10") << "COM10" << "COM10";
    QTest::newRow("console") << "CONSOLE" << "CONSOLE";
    // Traced: removing the slashes leaves "....etc", and stripping leading dots leaves "etc".
    QTest::newRow("path traversal") << "../../etc" << "etc";
    const QString longName = QString(99, QLatin1Char('a')) + QStringLiteral(".bcdef") + QString(45, QLatin1Char('x'));
    // 99 + 6 + 45 = 150 characters; ASCII is one byte each, so the 100-character cap applies here,
    // not the byte cap.
    QTest::newRow("150 chars") << longName << longName.left(100);

    // Cut to 250 bytes of UTF-8 (a file name holds 255, "_9999" must still fit) between characters.
    const QString e = QStringLiteral("ệ"), han = QStringLiteral("婚"), grin = QStringLiteral("😀");
    // "ệ" takes 3 bytes in UTF-8: 83 × 3 = 249 fits in 250, while 84 × 3 = 252 does not.
    QTest::newRow("100 x ệ, 300 bytes") << e.repeated(100) << e.repeated(83);
    // 255 bytes still exceeds the 250-byte cap, so this is cut to 83 too.
    QTest::newRow("85 x ệ, 255 bytes") << e.repeated(85) << e.repeated(83);
    QTest::newRow("83 x ệ, 249 bytes") << e.repeated(83) << e.repeated(83);
    QTest::newRow("100 CJK") << han.repeated(100) << han.repeated(83);
    // 2 + 82 × 3 = 248 bytes; one more letter would make 251, so the cut leaves 82.
    QTest::newRow("a byte short of a whole letter") << QStringLiteral("ab") + e.repeated(90) << QStringLiteral("ab") + e.repeated(82);
    // Each emoji is 4 bytes but 2 UTF-16 units. "a" plus 49 emoji is 99 units, and a 50th would
    // make 101, so the 100-unit cap decides, not the byte cap.
    QTest::newRow("emoji pairs never split") << QStringLiteral("a") + grin.repeated(60) << QStringLiteral("a") + grin.repeated(49);
    // "ệ" written as e + dot below + circumflex: a letter with its marks is not cut apart.
    const QString decomposed = QStringLiteral("e\u0323\u0302");
    // Each decomposed letter is 3 units: "xy" plus 32 letters is 98 units, and a 33rd would make
    // 101.
    QTest::newRow("marks stay with their letter") << QStringLiteral("xy") + decomposed.repeated(40)
                                                  << QStringLiteral("xy") + decomposed.repeated(32);
    // A single letter whose marks run past the cap is cut inside it: "e" plus 99 marks is exactly
    // 100 units.
    QTest::newRow("marks longer than a folder name") << QStringLiteral("e") + QString(300, QChar(0x0301))
                                                     << QStringLiteral("e") + QString(99, QChar(0x0301));
    // A half of a surrogate pair on its own has no UTF-8 form: the folder would be named otherwise.
    QTest::newRow("lone halves dropped") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00)
                                         << QStringLiteral("ab");
}

void tst_AppPaths::sanitize()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString folder = AppPaths::sanitizeEventFolderName(name);
    QCOMPARE(folder, expected);
    // What the file system gets is the same text, with room for the longest "_<n>".
    QCOMPARE(QFile::decodeName(QFile::encodeName(folder)), folder);
    QVERIFY(QFile::encodeName(folder + QStringLiteral("_9999")).size() <= 255);
}

void tst_AppPaths::dataRootFromProgramData()
{
    AppPaths paths(m_appDir);
    const QString root = m_programData + QStringLiteral("/Marquelan");
    QCOMPARE(paths.dataRoot(), root);
    // The database, key and folders all hang off the one root, so moving the root moves all of
    // them.
    QCOMPARE(paths.databasePath(), root + QStringLiteral("/data/razaduviva.db"));
    QCOMPARE(paths.configPath(), root + QStringLiteral("/key.json"));
    QCOMPARE(paths.logsDir(), root + QStringLiteral("/logs"));
    QCOMPARE(paths.pendingUploadsDir(), root + QStringLiteral("/pending_uploads"));
    QVERIFY(QDir(root + QStringLiteral("/data")).exists());
    QVERIFY(QDir(paths.logsDir()).exists());
    QVERIFY(QDir(paths.pendingUploadsDir()).exists());
    QVERIFY(QDir(paths.eventsBaseDir()).exists());
    QVERIFY(paths.eventsBaseDir().endsWith(QStringLiteral("/Dizodivivi/Events")));
    QVERIFY(!QFile::exists(paths.databasePath())); // folders only, no database yet
    // Readable by the program's user only: the database holds the admin PIN and the revenue.
    const QFile::Permissions ownerDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                        | QFile::WriteUser | QFile::ExeUser;
    // Exact equality, so any group or other permission bit makes this fail.
    for (const QString &dir : {root, root + QStringLiteral("/data"), paths.logsDir()})
        QCOMPARE(QFileInfo(dir).permissions(), ownerDir);
}

void tst_AppPaths::dataRootFallsBackWhenNotCreatable()
{
    // A regular file where the base folder should be: nothing can be created under it.
    QFile blocker(m_programData);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // QtTest fails the test if an expected message never arrives, so both warnings are required,
    // not just tolerated.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to create directory"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Không tạo được thư mục dữ liệu"));
    AppPaths paths(m_appDir);
    // The fallback is the per-user application data location, not the program folder.
    QCOMPARE(paths.dataRoot(), QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    QVERIFY(paths.dataRoot().startsWith(m_home.path()));
    QVERIFY(QDir(paths.logsDir()).exists());
}

void tst_AppPaths::derivedPaths()
{
    AppPaths paths(m_appDir);
    const QString event = paths.eventsBaseDir() + QStringLiteral("/Tiệc_cưới");
    QCOMPARE(paths.eventDirectory(QStringLiteral("Tiệc cưới")), event);
    QCOMPARE(paths.originalsDir(QStringLiteral("Tiệc cưới")), event + QStringLiteral("/Originals"));
    QCOMPARE(paths.finalDir(QStringLiteral("Tiệc cưới")), event + QStringLiteral("/Final"));
    QCOMPARE(paths.layoutsDir(QStringLiteral("Tiệc cưới")), event + QStringLiteral("/Layouts"));
    QCOMPARE(paths.backgroundsDir(QStringLiteral("Tiệc cưới")), event + QStringLiteral("/Backgrounds"));
    QCOMPARE(paths.printoutDir(QStringLiteral("Tiệc cưới")), event + QStringLiteral("/printout"));
    QVERIFY(!QDir(event).exists()); // computed, never created
    const QString local = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Session folders live under the per-user location, not the data root; "session_1/.." loses
    // its slash and dots, leaving "session_1".
    QCOMPARE(paths.sessionRecordingsDir(QStringLiteral("session_1/..")),
             local + QStringLiteral("/session_recordings/session_1"));
    QCOMPARE(paths.sessionTimelapseDir(QStringLiteral("s 1")),
             local + QStringLiteral("/session_timelapse/s_1"));
}

// Among two thousand folders (and a file) of one event name, a new event takes the first free
// name: a gap, then the next after the last.
void tst_AppPaths::eventFoldersTakeTheFirstFreeName()
{
    AppPaths paths(m_appDir);
    QDir base(paths.eventsBaseDir());
    QVERIFY(base.mkpath(QStringLiteral(".")));
    QVERIFY(base.mkdir(QStringLiteral("Gala")));
    // Gala and Gala_2 to Gala_2000 exist, except Gala_7 and Gala_1500; Gala_1500 is made a file
    // below.
    for (int n = 2; n <= 2000; ++n) {
        if (n != 7 && n != 1500)
            QVERIFY(base.mkdir(QStringLiteral("Gala_%1").arg(n)));
    }
    QFile file(base.filePath(QStringLiteral("Gala_1500")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QString error;
    // The first call finds Gala_2 to Gala_6 taken and returns Gala_7. The second finds Gala_7
    // taken, counts the file Gala_1500 as taken, and goes on to Gala_2001.
    QCOMPARE(paths.createEventDirectory(QStringLiteral("Gala"), &error), base.filePath(QStringLiteral("Gala_7")));
    QCOMPARE(paths.createEventDirectory(QStringLiteral("Gala"), &error), base.filePath(QStringLiteral("Gala_2001")));
    QVERIFY(error.isEmpty());
    // The file that blocked a name is left as it was.
    QVERIFY(QFileInfo(base.filePath(QStringLiteral("Gala_1500"))).isFile());
}

static void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

static QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as empty, so a comparison with expected content fails instead of
    // erroring.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void tst_AppPaths::legacyDataIsCopiedOnce()
{
    // An older layout in the program folder: the database with its write-ahead log, the key and
    // pending uploads nested one level deep.
    writeFile(m_appDir + "/data/razaduviva.db", "db-bytes");
    writeFile(m_appDir + "/data/razaduviva.db-wal", "wal-bytes");
    writeFile(m_appDir + "/key.json", "{}");
    writeFile(m_appDir + "/pending_uploads/s1/a.jpg", "a");
    writeFile(m_appDir + "/pending_uploads/b.jpg", "b");

    {
        AppPaths paths(m_appDir);
        QCOMPARE(readFile(paths.databasePath()), QByteArray("db-bytes"));
        QCOMPARE(readFile(paths.databasePath() + "-wal"), QByteArray("wal-bytes"));
        // Only files present in the source are copied; nothing creates a shared-memory file.
        QVERIFY(!QFile::exists(paths.databasePath() + "-shm"));
        QCOMPARE(readFile(paths.configPath()), QByteArray("{}"));
        QCOMPARE(readFile(paths.pendingUploadsDir() + "/s1/a.jpg"), QByteArray("a"));
        QCOMPARE(readFile(paths.pendingUploadsDir() + "/b.jpg"), QByteArray("b"));
    }
    // Copies, never moves.
    QVERIFY(QFile::exists(m_appDir + "/data/razaduviva.db"));
    QVERIFY(QFile::exists(m_appDir + "/pending_uploads/b.jpg"));

    // Second start: the data root has everything; the database there is the one that counts,
    // and the old pending folder is not copied again, so an upload sent meanwhile stays gone.
    writeFile(m_appDir + "/data/razaduviva.db", "newer-legacy");
    QVERIFY(QFile::remove(m_programData + "/Marquelan/pending_uploads/b.jpg"));
    AppPaths again(m_appDir);
    QCOMPARE(readFile(again.databasePath()), QByteArray("db-bytes"));
    QVERIFY(!QFile::exists(again.pendingUploadsDir() + "/b.jpg"));
    QCOMPARE(readFile(again.pendingUploadsDir() + "/s1/a.jpg"), QByteArray("a"));
}

void tst_AppPaths::legacyDatabaseIgnoredWhenDataRootHasOne()
{
    // The data root already holds a database, so the legacy one is not copied.
    writeFile(m_programData + "/Marquelan/data/razaduviva.db", "current");
    writeFile(m_appDir + "/data/razaduviva.db", "legacy");
    writeFile(m_appDir + "/data/razaduviva.db-wal", "legacy-wal");
    AppPaths paths(m_appDir);
    QCOMPARE(readFile(paths.databasePath()), QByteArray("current"));
    // Its write-ahead log is skipped too, so a legacy log is never paired with the current
    // database.
    QVERIFY(!QFile::exists(paths.databasePath() + "-wal"));
}

void tst_AppPaths::copyDirectoryRecursiveNeverOverwrites()
{
    const QString src = m_home.filePath("copy-src");
    const QString dst = m_home.filePath("copy-dst");
    writeFile(src + "/x.txt", "new");
    writeFile(src + "/sub/y.txt", "y");
    writeFile(dst + "/x.txt", "old");
    // Only sub/y.txt is copied, since x.txt already exists in the destination; the result counts
    // the files copied.
    QCOMPARE(AppPaths::copyDirectoryRecursive(src, dst), 1);
    QCOMPARE(readFile(dst + "/x.txt"), QByteArray("old"));
    QCOMPARE(readFile(dst + "/sub/y.txt"), QByteArray("y"));
    // Everything is now present, so nothing is copied, and a missing source likewise gives 0.
    QCOMPARE(AppPaths::copyDirectoryRecursive(src, dst), 0);
    QCOMPARE(AppPaths::copyDirectoryRecursive(m_home.filePath("missing"), dst), 0);
}

QTEST_GUILESS_MAIN(tst_AppPaths)
#include "tst_apppaths.moc"
