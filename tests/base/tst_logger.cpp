#include "base/logger.h"
#include "tests/common/testwaits.h"

#include <QtTest>

// Log line format, routing between app.log and qml.log, masking of secrets and rotation.
class tst_Logger : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lineFormat_data();
    void lineFormat();
    void routing_data();
    void routing();
    void masking_data();
    void masking();
    void hostileLinesStayCheap_data();
    void hostileLinesStayCheap();
    void qmlLogStartsEmptyEachRun();
    void rotationAtStart_data();
    void rotationAtStart();
    void rotationKeepsThreeBackups();
    void rotationWhileWriting();
    void failedRotationIsNotRetriedEveryLine();
    void fatalIsMaskedOnStderr();

private:
    QString freshDir();
    static QStringList lines(const QString &path);
    QTemporaryDir m_tmp;
    int m_dirs = 0;
};

QString tst_Logger::freshDir()
{
    return m_tmp.filePath(QStringLiteral("logs%1").arg(++m_dirs));
}

QStringList tst_Logger::lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

static void makeFileOfSize(const QString &path, qint64 size)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(size));
}

void tst_Logger::initTestCase()
{
    QVERIFY(m_tmp.isValid());
}

void tst_Logger::lineFormat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("word");
    QTest::newRow("debug") << int(QtDebugMsg) << "DEBUG";
    QTest::newRow("info") << int(QtInfoMsg) << "INFO ";
    QTest::newRow("warning") << int(QtWarningMsg) << "WARN ";
    QTest::newRow("critical") << int(QtCriticalMsg) << "ERROR";
    QTest::newRow("unknown") << 42 << "";
}

void tst_Logger::lineFormat()
{
    QFETCH(int, type);
    QFETCH(QString, word);
    Logger logger;
    logger.initAt(freshDir());
    logger.write(QtMsgType(type), QStringLiteral("[Test] x y"), true);
    const QStringList all = lines(logger.appLogPath());
    QCOMPARE(all.size(), 2);
    QVERIFY(QRegularExpression(R"(^=== App Backend Log - \d{4}-\d\d-\d\d \d\d:\d\d:\d\d ===$)")
                .match(all.first()).hasMatch());
    const QRegularExpression re(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d{3} \[%1\] \[Test\] x y$)")
                                    .arg(QRegularExpression::escape(word)));
    QVERIFY2(re.match(all.last()).hasMatch(), qPrintable(all.last()));
}

void tst_Logger::routing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("toQml");
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("c++ file") << QByteArray("src/db/databasemanager.cpp") << false;
    QTest::newRow("qrc qml") << QByteArray("qrc:/qml/pages/Home.qml") << true;
    QTest::newRow("ends .QML") << QByteArray("Main.QML") << true;
    QTest::newRow("qml folder") << QByteArray("/opt/app/qml/x.js") << true;
    QTest::newRow("windows QML folder") << QByteArray("C:\\app\\QML\\x.js") << true;
    QTest::newRow("qmlcache cpp") << QByteArray("src/qmlthing.cpp") << false;
}

void tst_Logger::routing()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, toQml);
    Logger logger;
    logger.initAt(freshDir());
    const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), 1, nullptr, "default");
    logger.route(QtWarningMsg, context, QStringLiteral("routed"));
    const bool inQml = lines(logger.qmlLogPath()).join('\n').contains("routed");
    const bool inApp = lines(logger.appLogPath()).join('\n').contains("routed");
    QCOMPARE(inQml, toQml);
    QCOMPARE(inApp, !toQml);
}

void tst_Logger::masking_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    const QString secret40 = QString(40, QLatin1Char('s'));
    const QString secret39 = QString(39, QLatin1Char('s'));
    QTest::newRow("access key id") << "id AKIAABCDEFGHIJKLMNOP end" << "id AKIA[REDACTED] end";
    QTest::newRow("lower-case prefix untouched") << "akiaABCDEFGHIJKLMNOP" << "akiaABCDEFGHIJKLMNOP";
    QTest::newRow("secret 40") << QStringLiteral("{\"secret_access_key\" :  \"%1\"}").arg(secret40)
                               << "{\"secret_access_key\": \"[REDACTED]\"}";
    // Secrets are masked whatever their length.
    QTest::newRow("secret 39") << QStringLiteral("{\"secret_access_key\": \"%1\"}").arg(secret39)
                               << "{\"secret_access_key\": \"[REDACTED]\"}";
    QTest::newRow("password json") << "{\"password\": \"hunter2\", \"user\": \"bob\"}"
                                   << "{\"password\": [REDACTED], \"user\": \"bob\"}";
    QTest::newRow("two passwords") << "Password: a1 and new_password: b2"
                                   << "Password: [REDACTED] and new_password: [REDACTED]";
    QTest::newRow("setting pin") << "Setting saved: \"admin_pin\" = \"7351\""
                                 << "Setting saved: \"admin_pin\" = \"[REDACTED]\"";
    QTest::newRow("sepay key") << "\"payment_sepay_key\": \"abc123\""
                               << "\"payment_sepay_key\": \"[REDACTED]\"";
    QTest::newRow("bank account") << "payment_account_no=0123456789" << "payment_account_no=[REDACTED]";
    QTest::newRow("token") << "token: eyJhbGciOi" << "token: [REDACTED]";
    QTest::newRow("camel secret") << "secretKey=abc" << "secretKey=[REDACTED]";
    QTest::newRow("plain text untouched") << "S3 Bucket: \"booth\" region=ap-1 key: layout"
                                          << "S3 Bucket: \"booth\" region=ap-1 key: layout";
    QTest::newRow("authorization header") << "Authorization: AWS4-HMAC-SHA256 Credential=X/20130524/us-east-1/s3/aws4_request"
                                          << "Authorization: [REDACTED]";
    QTest::newRow("authorization json") << "{\"Authorization\": \"Bearer abc\"}" << "{\"Authorization\": [REDACTED]";
    QTest::newRow("signature in url") << "PUT https://h/b/k?X-Amz-Signature=ab12cd&x=1 failed"
                                      << "PUT https://h/b/k?X-Amz-Signature=[REDACTED]&x=1 failed";
    QTest::newRow("signature part") << "SignedHeaders=host, Signature=dd2f28 end" << "SignedHeaders=host, Signature=[REDACTED] end";
    QTest::newRow("time untouched") << "at 12:30:45 ok" << "at 12:30:45 ok";
    QTest::newRow("authorization header") << "Authorization: Bearer abc.def-ghi" << "Authorization: [REDACTED]";
    QTest::newRow("authorization among headers") << "head: Proxy-Authorization: Basic dXNlcjpw\nHost: 127.0.0.1"
                                                 << "head: Proxy-Authorization: [REDACTED]\nHost: 127.0.0.1";
    QTest::newRow("QVariantMap dump") << R"(QMap(("admin_pin", QVariant(QString, "7351"))("mode", QVariant(int, 2))))"
                                      << R"(QMap(("admin_pin", QVariant([REDACTED]))("mode", QVariant(int, 2))))";
    QTest::newRow("QHash dump") << R"(QHash(("staff_lock_pin", "1234"))("x", "y")))"
                                << R"(QHash(("staff_lock_pin", "[REDACTED]"))("x", "y")))";
    QTest::newRow("pair dump") << R"(std::pair("pin",1234))" << R"(std::pair("pin",[REDACTED]))";
    QTest::newRow("unterminated secret") << "token: \"abc def" << "token: \"[REDACTED]\"";
}

void tst_Logger::masking()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(Logger::redactSecrets(input), expected);
}

// Long outside values (a camera setting sent over HTTP) are masked in one pass and capped; before,
// a 256,000-character word kept the masking busy for minutes.
void tst_Logger::hostileLinesStayCheap_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("start");
    QTest::newRow("long unquoted word") << "iso = " + QString(256000, QLatin1Char('a')) << "iso = aaaa";
    QTest::newRow("long secret") << "admin_pin=" + QString(256000, QLatin1Char('7')) << "admin_pin=[REDACTED]";
    QTest::newRow("many names") << QStringLiteral("a:b=").repeated(60000) << "a:b=a:b=";
    QTest::newRow("many quotes") << QStringLiteral("x:\"\\").repeated(60000) << "x:\"\\x";
    QTest::newRow("many passwords") << QStringLiteral("password").repeated(30000) + ": v" << "password";
    QTest::newRow("many key ids") << QStringLiteral("AKIAAKIA").repeated(30000) << "AKIA[REDACTED]AKIA[REDACTED]";
}

void tst_Logger::hostileLinesStayCheap()
{
    QFETCH(QString, input);
    QFETCH(QString, start);
    const QString out = Logger::redactSecrets(input);
    QVERIFY2(out.startsWith(start), qPrintable(out.left(40)));
    QVERIFY(out.size() <= 8192 + 40);
    // Cut when the masked line is still long; a masked secret is short already.
    QCOMPARE(out.endsWith(QLatin1String("more characters]")), !start.contains(QLatin1String("REDACTED")) || out.size() > 8192);
    QVERIFY(!out.contains(QLatin1String("7777")));
}

void tst_Logger::qmlLogStartsEmptyEachRun()
{
    const QString dir = freshDir();
    {
        Logger logger;
        logger.initAt(dir);
        const QMessageLogContext qml("qrc:/main.qml", 3, nullptr, "qml");
        logger.route(QtDebugMsg, qml, QStringLiteral("first run"));
        logger.write(QtDebugMsg, QStringLiteral("app first run"), true);
    }
    Logger logger;
    logger.initAt(dir);
    const QStringList qml = lines(logger.qmlLogPath());
    QCOMPARE(qml.size(), 1);
    QVERIFY(qml.first().startsWith("=== QML Log - "));
    // app.log accumulates across runs.
    const QStringList app = lines(logger.appLogPath());
    QCOMPARE(app.size(), 3);
    QVERIFY(app.at(1).endsWith("app first run"));
}

void tst_Logger::rotationAtStart_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("rotates");
    QTest::newRow("at 10 MiB") << Logger::kRotateAtBytes << true;
    QTest::newRow("one byte below") << Logger::kRotateAtBytes - 1 << false;
}

void tst_Logger::rotationAtStart()
{
    QFETCH(qint64, size);
    QFETCH(bool, rotates);
    const QString dir = freshDir();
    QDir().mkpath(dir);
    makeFileOfSize(dir + "/app.log", size);
    Logger logger;
    logger.initAt(dir);
    QCOMPARE(QFile::exists(dir + "/app.log.1"), rotates);
    if (rotates) {
        QCOMPARE(QFileInfo(dir + "/app.log.1").size(), size);
        const QStringList app = lines(dir + "/app.log");
        QCOMPARE(app.size(), 1);
        QVERIFY(app.first().startsWith("=== App Backend Log - "));
    } else {
        QVERIFY(QFileInfo(dir + "/app.log").size() > size);
    }
}

void tst_Logger::rotationKeepsThreeBackups()
{
    const QString dir = freshDir();
    QDir().mkpath(dir);
    for (int run = 1; run <= 4; ++run) {
        makeFileOfSize(dir + "/app.log", Logger::kRotateAtBytes + run);
        Logger logger;
        logger.initAt(dir);
    }
    // Newest backup first; the first run's file fell off the end.
    QCOMPARE(QFileInfo(dir + "/app.log.1").size(), Logger::kRotateAtBytes + 4);
    QCOMPARE(QFileInfo(dir + "/app.log.2").size(), Logger::kRotateAtBytes + 3);
    QCOMPARE(QFileInfo(dir + "/app.log.3").size(), Logger::kRotateAtBytes + 2);
    QVERIFY(!QFile::exists(dir + "/app.log.4"));
}

void tst_Logger::rotationWhileWriting()
{
    const QString dir = freshDir();
    Logger logger;
    logger.initAt(dir);
    QFile app(dir + "/app.log");
    const qint64 headerSize = app.size();
    // Grow the open file to just below the limit, then cross it with one line.
    QVERIFY(app.open(QIODevice::ReadWrite));
    QVERIFY(app.resize(Logger::kRotateAtBytes - 10));
    app.close();
    QVERIFY(headerSize > 0);
    logger.write(QtDebugMsg, QStringLiteral("crossing line"), true);
    logger.write(QtDebugMsg, QStringLiteral("next line"), true);
    QFile rotated(dir + "/app.log.1");
    QVERIFY(rotated.open(QIODevice::ReadOnly));
    rotated.seek(rotated.size() - 200);
    QVERIFY(rotated.readAll().contains("crossing line"));
    const QStringList fresh = lines(dir + "/app.log");
    QCOMPARE(fresh.size(), 2);
    QVERIFY(fresh.first().startsWith("=== App Backend Log (rotated) - "));
    QVERIFY(fresh.last().endsWith("next line"));
}

void tst_Logger::failedRotationIsNotRetriedEveryLine()
{
    const QString dir = freshDir();
    // Non-empty folders in place of the backups make every delete and rename fail.
    for (int n = 1; n <= 3; ++n)
        QDir().mkpath(dir + QStringLiteral("/app.log.%1/blocker").arg(n));
    Logger logger;
    logger.initAt(dir);
    {
        QFile app(dir + "/app.log");
        QVERIFY(app.open(QIODevice::ReadWrite));
        QVERIFY(app.resize(Logger::kRotateAtBytes));
    }
    for (int i = 0; i < 5; ++i)
        logger.write(QtDebugMsg, QStringLiteral("line %1").arg(i), true);
    QFile app(dir + "/app.log");
    QVERIFY(app.open(QIODevice::ReadOnly));
    app.seek(Logger::kRotateAtBytes - 1);
    const QByteArray tail = app.readAll();
    QCOMPARE(tail.count("(rotated)"), 1);
    QCOMPARE(tail.count("line "), 5);
}

void tst_Logger::fatalIsMaskedOnStderr()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MQ_LOGGER_FATAL_CHILD", freshDir());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(TestWaits::kLongMs));
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    const QString err = QString::fromUtf8(child.readAllStandardError());
    QVERIFY2(err.contains("FATAL: boom password: [REDACTED]"), qPrintable(err));
    QVERIFY(err.contains("[FATAL] boom password: [REDACTED]"));
    QVERIFY(!err.contains("hunter2"));
}

int main(int argc, char **argv)
{
    const QByteArray childDir = qgetenv("MQ_LOGGER_FATAL_CHILD");
    if (!childDir.isEmpty()) {
        QCoreApplication app(argc, argv);
        Logger::instance()->initAt(QString::fromUtf8(childDir));
        qInstallMessageHandler(Logger::messageHandler);
        qFatal("boom password: hunter2");
    }
    QCoreApplication app(argc, argv);
    tst_Logger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logger.moc"
