#include "base/apppaths.h"
#include "cloud/s3uploader.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

class TestS3Uploader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    void parseCredentials_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("valid");
        QTest::newRow("section with endpoint")
            << QByteArray(R"({"aws_s3_settings":{"access_key_id":"AK","secret_access_key":"SK","endpoint":"s3.example.vn"}})")
            << "AK" << "SK" << "s3.example.vn" << true;
        QTest::newRow("root keys") << QByteArray(R"({"accessKey":"A2","secretKey":"S2","endpoint":"ignored"})")
                                   << "A2" << "S2" << "" << true;
        QTest::newRow("section wins over root")
            << QByteArray(R"({"accessKey":"A2","secretKey":"S2","aws_s3_settings":{"access_key_id":"AK"}})")
            << "AK" << "" << "" << true;
        QTest::newRow("non-string member") << QByteArray(R"({"aws_s3_settings":{"access_key_id":7}})")
                                           << "" << "" << "" << true;
        QTest::newRow("not JSON") << QByteArray("{oops") << "" << "" << "" << false;
    }
    void parseCredentials()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        QFETCH(QString, secret);
        QFETCH(QString, endpoint);
        QFETCH(bool, valid);
        bool ok = false;
        const S3Credentials c = S3Uploader::parseCredentials(json, &ok);
        QCOMPARE(ok, valid);
        QCOMPARE(c.accessKeyId, key);
        QCOMPARE(c.secretAccessKey, secret);
        QCOMPARE(c.endpoint, endpoint);
    }

    void threadAndTarget()
    {
        S3Uploader uploader;
        QCOMPARE(uploader.bucket(), QStringLiteral("zavaruvizedave"));
        QCOMPARE(uploader.region(), QStringLiteral("ap-southeast-1"));
        uploader.setConfig("bucket-2", "eu-west-1");
        QCOMPARE(uploader.bucket(), QStringLiteral("bucket-2"));
        QVERIFY(uploader.findChild<QThread *>(QStringLiteral("S3UploadThread")));
    }

    void credentialsFollowKeyJson()
    {
        S3Uploader uploader;
        const QString path = AppPaths::instance()->configPath();
        writeFile(path, R"({"aws_s3_settings":{"access_key_id":"AK1","secret_access_key":"SK1"}})");
        QCOMPARE(uploader.getAccessKey(), QStringLiteral("AK1"));
        // Rewritten with a different size: read again.
        writeFile(path, R"({"aws_s3_settings":{"access_key_id":"AK22","secret_access_key":"SK22"}})");
        QCOMPARE(uploader.getSecretKey(), QStringLiteral("SK22"));
        QFile::remove(path);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Failed to open config file"));
        QCOMPARE(uploader.getAccessKey(), QString());
        // Incomplete credentials are not read again within 30 s.
        writeFile(path, R"({"aws_s3_settings":{"access_key_id":"AK3","secret_access_key":"SK3"}})");
        QCOMPARE(uploader.loadCredentials().accessKeyId, QStringLiteral("AK3"));
        // Valid JSON padded past the cap is refused unread, with a line saying why.
        QByteArray padded = R"({"aws_s3_settings":{"access_key_id":"AK4","secret_access_key":"SK4"}})";
        padded.append(QByteArray(2 * 1024 * 1024, ' '));
        writeFile(path, padded);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Config file refused, 2097221 bytes is more than"));
        QCOMPARE(uploader.loadCredentials().accessKeyId, QString());
        QFile::remove(path);
    }

    void reachability()
    {
        S3Uploader uploader;
        QSignalSpy offline(&uploader, &S3Uploader::networkOffline);
        QSignalSpy online(&uploader, &S3Uploader::networkOnline);
        uploader.setNetworkReachable(false);
        uploader.setNetworkReachable(false);
        QCOMPARE(offline.count(), 1);
        QVERIFY(!uploader.isOnline());
        uploader.setNetworkReachable(true);
        uploader.setNetworkReachable(true);
        QCOMPARE(online.count(), 1);
        uploader.setSimulateOffline(true);
        QVERIFY(!uploader.isOnline());
        QVERIFY(uploader.isSimulatingOffline());
        QCOMPARE(offline.count(), 2);
    }

    // Simulated offline holds back the start-up retry and a network that comes back; switching it
    // off sends again.
    void simulatedOfflineSendsNothing()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        int requests = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++requests;
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            }
        });
        const QJsonObject s3{{"access_key_id", "AK"}, {"secret_access_key", "SK"},
                             {"endpoint", QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())}};
        writeFile(AppPaths::instance()->configPath(), QJsonDocument(QJsonObject{{"aws_s3_settings", s3}}).toJson());
        const QString session = AppPaths::instance()->pendingUploadsDir() + "/M9/3/s9";
        QJsonObject files;
        for (int i = 1; i <= 20; ++i) {
            const QString name = QStringLiteral("photo_%1.jpg").arg(i);
            writeFile(session + "/" + name, "jpeg");
            files.insert(name, QStringLiteral("M9/3/s9/photos/%1").arg(name));
        }
        writeFile(session + "/meta.json", QJsonDocument(QJsonObject{{"files", files}, {"hwid", "M9"}, {"eventId", 3},
                                                                   {"sessionId", "s9"}}).toJson());
        S3Uploader uploader;
        uploader.setSimulateOffline(true);
        QSignalSpy started(&uploader, &S3Uploader::uploadStarted);
        uploader.retryPendingSessions(); // what the start-up check runs
        uploader.setNetworkReachable(false);
        uploader.setNetworkReachable(true); // the real network comes back
        QTest::qWait(500); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(requests, 0);
        QCOMPARE(started.count(), 0);
        QVERIFY(!uploader.isOnline());

        uploader.setSimulateOffline(false);
        QTRY_VERIFY_WITH_TIMEOUT(requests > 0, TestWaits::kLongMs);
        QVERIFY(uploader.isOnline());
        QDir(AppPaths::instance()->pendingUploadsDir() + "/M9").removeRecursively();
        QFile::remove(AppPaths::instance()->configPath());
    }

    void pendingCountForEvent()
    {
        S3Uploader uploader;
        QCOMPARE(uploader.pendingCountForEvent(QString(), 5), 0);
        QCOMPARE(uploader.pendingCountForEvent("M1", 0), 0);
        const QString store = AppPaths::instance()->pendingUploadsDir();
        const QString raw = m_dir.filePath("raw");
        writeFile(store + "/M1/5/s1/meta.json", QStringLiteral(R"({"rawPath":"%1"})").arg(raw).toUtf8());
        // photo_2 is staged and its record not settled yet (a stop between the two, or the
        // moment in between): one photo waits. A copy cut short (.part) is no photo.
        const QString key2 = QStringLiteral("M1/5/s2/photos/002_photo_2.jpg");
        writeFile(store + "/M1/5/s2/meta.json",
                  QJsonDocument(QJsonObject{{"rawPath", raw}, {"files", QJsonObject{{"photo_2.jpg", key2}}}}).toJson());
        writeFile(store + "/M1/5/s2/photo_2.jpg", "x");
        writeFile(store + "/M1/5/s2/.photo_3.jpg.part", "x");
        UploadJournal journal(AppPaths::instance()->dataRoot() + "/upload_journal");
        UploadJournal::Entry recorded{m_dir.filePath("photo_2.jpg"), key2, "M1", 5, "s2", QString(), {}};
        QVERIFY(!journal.add(recorded).isEmpty());
        writeFile(raw + "/pending/s1/photo_1.jpg", "x");
        writeFile(raw + "/pending/s1/meta.json", "{}");
        writeFile(store + "/M1/6/s3/photo.jpg", "x");
        QCOMPARE(uploader.pendingCountForEvent("M1", 5), 2); // one direct, one under the raw path (counted once)
        QCOMPARE(uploader.pendingCountForEvent("M1", 6), 1);
        QCOMPARE(uploader.pendingCountForEvent("M2", 5), 0);

        // Once the upload thread has counted, the answer is its count: an event's details, read
        // between a guest's screens, no longer walk the store (here moved away behind its back).
        QSignalSpy counted(&uploader, &S3Uploader::pendingCountChanged);
        // The first count after start.
        QTRY_VERIFY_WITH_TIMEOUT(counted.count() > 0, S3Uploader::kStartupCheckMs + TestWaits::kLongMs);
        QCOMPARE(uploader.pendingCountForEvent("M1", 5), 2);
        journal.settle(key2, recorded.token, QString());
        QVERIFY(QDir().rename(store + "/M1", store + "/M1-away"));
        QCOMPARE(uploader.pendingCountForEvent("M1", 5), 2);
        QCOMPARE(uploader.pendingCountForEvent("M1", 6), 1);
        // Staging another guest's photo (no credentials here) counts again and sees the change.
        const QString photo = m_dir.filePath("guest.jpg");
        writeFile(photo, "jpeg");
        uploader.uploadSessionPhoto(photo, "M9", 9, "session_x", 1);
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M1", 5), 0, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M9", 9), 1, TestWaits::kLongMs);
        QVERIFY(QDir(store + "/M1-away").removeRecursively());
    }

private:
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    TestSandbox m_dir;
};

QTEST_GUILESS_MAIN(TestS3Uploader)
#include "tst_s3uploader.moc"
