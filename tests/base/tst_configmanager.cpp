#include "base/configmanager.h"

#include <QtTest>

#include <sys/stat.h>

// key.json: the failure table, section readers and their defaults.
class tst_ConfigManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }
    void failures_data();
    void failures();
    void fullFileLoads();
    void byteOrderMarkIsIgnored();
    void oversizedOrOddFileIsRefused_data();
    void oversizedOrOddFileIsRefused();
    void machineSettings_data();
    void machineSettings();
    void baseUrl_data();
    void baseUrl();
    void fileIsNeverWritten();

private:
    QString writeConfig(const QByteArray &bytes);
    QTemporaryDir m_tmp;
    int m_files = 0;
};

static const QByteArray kS3 =
    R"("aws_s3_settings": {"bucket_name": "booth", "region": "ap-southeast-1",
        "access_key_id": "AKIAABCDEFGHIJKLMNOP", "secret_access_key": "s3cr3t"})";

QString tst_ConfigManager::writeConfig(const QByteArray &bytes)
{
    const QString path = m_tmp.filePath(QStringLiteral("key%1.json").arg(++m_files));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

void tst_ConfigManager::failures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("lastError");
    QTest::newRow("not json") << QByteArray("{ broken") << false << "JSON parse error: ";
    QTest::newRow("half written") << QByteArray("{" + kS3) << false << "JSON parse error: ";
    QTest::newRow("array") << QByteArray("[1, 2]") << false << "Missing aws_s3_settings in config";
    QTest::newRow("no s3 section") << QByteArray("{}") << false << "Missing aws_s3_settings in config";
    QTest::newRow("no secret") << QByteArray(R"({"aws_s3_settings": {"bucket_name": "b", "region": "r", "access_key_id": "a"}})")
                               << false << "Missing secret_access_key in aws_s3_settings";
    QTest::newRow("no region") << QByteArray(R"({"aws_s3_settings": {"bucket_name": "b"}})")
                               << false << "Missing region in aws_s3_settings";
    QTest::newRow("number region") << QByteArray(R"({"aws_s3_settings": {"bucket_name": "b", "region": 5, "access_key_id": "a", "secret_access_key": "s"}})")
                                   << false << "S3 settings contain empty values";
    QTest::newRow("s3 not object") << QByteArray(R"({"aws_s3_settings": "x"})")
                                   << false << "Missing bucket_name in aws_s3_settings";
    QTest::newRow("dynamo key missing") << QByteArray("{" + kS3 + R"(, "aws_dynamodb_settings": {"table_name": "t"}})")
                                        << true << "Missing region in aws_dynamodb_settings";
    QTest::newRow("dynamo empty values") << QByteArray("{" + kS3 + R"(, "aws_dynamodb_settings": {"table_name": "", "region": "", "access_key_id": "", "secret_access_key": ""}})")
                                         << true << "";
}

void tst_ConfigManager::failures()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, result);
    QFETCH(QString, lastError);
    ConfigManager config;
    const QString path = writeConfig(content);
    QCOMPARE(config.loadConfig(path), result);
    QCOMPARE(config.isLoaded(), result);
    if (lastError.endsWith(QLatin1String(": ")))
        QVERIFY2(config.lastError().startsWith(lastError), qPrintable(config.lastError()));
    else
        QCOMPARE(config.lastError(), lastError);
}

void tst_ConfigManager::fullFileLoads()
{
    ConfigManager config;
    QVERIFY(!config.loadConfig(m_tmp.filePath("missing.json")));
    QCOMPARE(config.lastError(), "Failed to open config file: " + m_tmp.filePath("missing.json"));

    const QString path = writeConfig("{" + kS3 + R"(,
        "aws_dynamodb_settings": {"table_name": "stats", "region": "us-east-1", "access_key_id": "d", "secret_access_key": "e"},
        "machine_settings": {"device_name": "Booth 7"},
        "cms_server": {"base_url": "https://cms.example.com/"},
        "unknown": 1})");
    QVERIFY(config.loadConfig(path));
    QVERIFY(config.isLoaded());
    QCOMPARE(config.s3BucketName(), "booth");
    QCOMPARE(config.s3Region(), "ap-southeast-1");
    QCOMPARE(config.s3AccessKeyId(), "AKIAABCDEFGHIJKLMNOP");
    QCOMPARE(config.s3SecretAccessKey(), "s3cr3t");
    QCOMPARE(config.dynamoDbTableName(), "stats");
    QCOMPARE(config.dynamoDbSecretAccessKey(), "e");
    QCOMPARE(config.deviceName(), "Booth 7");
    QCOMPARE(config.cloudBaseUrl(), "https://cms.example.com");
    QVERIFY(config.isCloudConfigured());
}

void tst_ConfigManager::byteOrderMarkIsIgnored()
{
    ConfigManager config;
    QVERIFY(config.loadConfig(writeConfig("\xEF\xBB\xBF{" + kS3 + "}")));
    QCOMPARE(config.s3BucketName(), "booth");
}

// A key.json is never read past the cap: not a valid file padded out, not a huge sparse one, not
// a pipe (whose open would wait for a writer).
void tst_ConfigManager::oversizedOrOddFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("lastError");
    QTest::newRow("valid, padded past the cap") << "padded" << "Config file refused, 2097152 bytes is more than the 1048576";
    QTest::newRow("1 GiB sparse") << "sparse" << "Config file refused, 1073741824 bytes is more than the 1048576";
    QTest::newRow("named pipe") << "pipe" << "Config file refused, not a regular file";
    QTest::newRow("at the cap") << "cap" << "";
}

void tst_ConfigManager::oversizedOrOddFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, lastError);
    const QByteArray json = "{" + kS3 + "}";
    QString path = m_tmp.filePath(QStringLiteral("odd-%1.json").arg(kind));
    if (kind == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        const qint64 size = kind == QLatin1String("padded") ? 2 * ConfigManager::kMaxFileBytes
                            : kind == QLatin1String("sparse") ? 1024LL * 1024 * 1024
                                                              : ConfigManager::kMaxFileBytes;
        // Blanks after the object are valid JSON: only the size can refuse the padded file.
        f.write(QByteArray(kind == QLatin1String("sparse") ? 0 : int(size - json.size()), ' '));
        QVERIFY(f.resize(size));
    }
    ConfigManager config;
    if (!lastError.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(lastError)));
    QCOMPARE(config.loadConfig(path), lastError.isEmpty());
    if (lastError.isEmpty()) {
        QCOMPARE(config.s3BucketName(), "booth");
    } else {
        QVERIFY2(config.lastError().startsWith(lastError), qPrintable(config.lastError()));
        QVERIFY(config.lastError().endsWith(path));
    }
}

void tst_ConfigManager::machineSettings_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<bool>("autoRetry");
    QTest::addColumn<int>("maxRetries");
    QTest::newRow("absent keys") << QByteArray("{}") << true << 3;
    QTest::newRow("retries 7") << QByteArray(R"({"max_retries": 7})") << true << 7;
    QTest::newRow("retries 0") << QByteArray(R"({"max_retries": 0})") << true << 3;
    QTest::newRow("retries -2") << QByteArray(R"({"max_retries": -2})") << true << 3;
    QTest::newRow("retries 2.5") << QByteArray(R"({"max_retries": 2.5})") << true << 3;
    QTest::newRow("retries string") << QByteArray(R"({"max_retries": "5"})") << true << 3;
    QTest::newRow("auto_retry false") << QByteArray(R"({"auto_retry": false})") << false << 3;
    QTest::newRow("auto_retry \"true\"") << QByteArray(R"({"auto_retry": "true"})") << false << 3;
    QTest::newRow("auto_retry \"false\"") << QByteArray(R"({"auto_retry": "false"})") << false << 3;
}

void tst_ConfigManager::machineSettings()
{
    QFETCH(QByteArray, section);
    QFETCH(bool, autoRetry);
    QFETCH(int, maxRetries);
    ConfigManager config;
    QVERIFY(config.loadConfig(writeConfig("{" + kS3 + R"(, "machine_settings": )" + section + "}")));
    QCOMPARE(config.autoRetry(), autoRetry);
    QCOMPARE(config.maxRetries(), maxRetries);
}

void tst_ConfigManager::baseUrl_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("url");
    QTest::newRow("three slashes") << QByteArray(R"({"base_url": "https://a.b/api///"})") << "https://a.b/api";
    QTest::newRow("only slash") << QByteArray(R"({"base_url": "/"})") << "";
    QTest::newRow("absent") << QByteArray("{}") << "";
}

void tst_ConfigManager::baseUrl()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, url);
    ConfigManager config;
    if (url.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("base_url.*key\\.json"));
    QVERIFY(config.loadConfig(writeConfig("{" + kS3 + R"(, "cms_server": )" + section + "}")));
    QCOMPARE(config.cloudBaseUrl(), url);
    QCOMPARE(config.isCloudConfigured(), !url.isEmpty());
}

void tst_ConfigManager::fileIsNeverWritten()
{
    const QByteArray content = "{" + kS3 + "}";
    const QString path = writeConfig(content);
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    ConfigManager config;
    QVERIFY(config.loadConfig(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
}

QTEST_GUILESS_MAIN(tst_ConfigManager)
#include "tst_configmanager.moc"
