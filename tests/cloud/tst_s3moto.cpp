// Uploads against a real S3-compatible server (moto) that checks every request's signature.
#include "base/apppaths.h"
#include "cloud/s3uploader.h"
#include "tests/cloud/motoserver.h"
#include "tests/common/testsandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
constexpr const char *kBucket = "booth-test";

QString writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    return path;
}

QByteArray sha(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

} // namespace

class TestS3Moto : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_moto.start(freePort()));
        m_store = AppPaths::instance()->pendingUploadsDir();
    }
    void init()
    {
        QDir(m_store).removeRecursively();
        QDir().mkpath(m_store);
        QDir(AppPaths::instance()->dataRoot() + "/upload_journal").removeRecursively();
        writeConfig(m_moto.endpoint(), m_moto.key(), m_moto.secret());
    }

    void photoArrivesWithItsContent()
    {
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy done(&uploader, &S3Uploader::uploadFinished);
        const QByteArray content = "jpeg bytes of one guest photo";
        uploader.uploadSessionPhoto(writeFile(m_dir.filePath("shots/IMG_1.jpg"), content), "M1", 12, "s1", 3);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        // The endpoint's scheme and port are the ones used.
        QCOMPARE(done.at(0).at(0).toString(), m_moto.endpoint() + "/booth-test/M1/12/s1/photos/003_IMG_1.jpg");
        QCOMPARE(m_moto.objects().value("M1/12/s1/photos/003_IMG_1.jpg").toString().toLatin1(), sha(content));
    }

    void wrongSecretIsRefusedAndNotStaged()
    {
        writeConfig(m_moto.endpoint(), m_moto.key(), "wrong" + m_moto.secret().mid(5));
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy errors(&uploader, &S3Uploader::uploadError);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("FAIL"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Hard error"));
        uploader.uploadCollage(writeFile(m_dir.filePath("c.jpg"), "collage"), "M1", 12, "s2");
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 20000);
        QVERIFY2(errors.at(0).at(0).toString().contains("HTTP 403"), qPrintable(errors.at(0).at(0).toString()));
        QVERIFY(!m_moto.objects().contains("M1/12/s2/collage.jpg"));
        QCOMPARE(uploader.pendingCountForEvent("M1", 12), 0);
    }

    void dotSegmentsAreRefusedNotRewritten()
    {
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy errors(&uploader, &S3Uploader::uploadError);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Hard error"));
        uploader.uploadFileWithPath(writeFile(m_dir.filePath("x.jpg"), "x"), "M1/../../other/x.jpg");
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 20000);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Invalid object key: M1/../../other/x.jpg"));
        QVERIFY(m_moto.objects().isEmpty() || !m_moto.objects().contains("other/x.jpg"));
    }

    void uploadedOriginalsOutsideTheStoreStay()
    {
        // An event folder named "pending" holds originals, not staged copies.
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy done(&uploader, &S3Uploader::uploadFinished);
        const QString original = writeFile(m_dir.filePath("Events/pending/originals/IMG_9.jpg"), "original");
        uploader.uploadSessionPhoto(original, "M1", 5, "s9", 1);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QTest::qWait(300);
        QVERIFY(QFile::exists(original));
    }

    void unsafeIdsAreRefused_data()
    {
        QTest::addColumn<QString>("hwid");
        QTest::addColumn<QString>("sessionId");
        QTest::newRow("dot-dot session") << "M1" << "..";
        QTest::newRow("slash in session") << "M1" << "a/../../b";
        QTest::newRow("slash in machine") << "../M1" << "s1";
        QTest::newRow("percent") << "M%2e" << "s1";
    }
    void unsafeIdsAreRefused()
    {
        QFETCH(QString, hwid);
        QFETCH(QString, sessionId);
        writeConfig(m_moto.endpoint() + "9", m_moto.key(), m_moto.secret()); // nothing there: it would be staged
        S3Uploader uploader;
        QSignalSpy errors(&uploader, &S3Uploader::uploadError);
        uploader.uploadCollage(writeFile(m_dir.filePath("u.jpg"), "u"), hwid, 4, sessionId);
        QTRY_COMPARE(errors.count(), 1);
        QVERIFY(errors.at(0).at(0).toString().startsWith("Invalid machine or session id"));
        QTest::qWait(200);
        QVERIFY(QDir(m_store).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath("b")));
    }

    void newerFileWithTheSameNameIsStagedAgain()
    {
        writeConfig(m_moto.endpoint(), m_moto.key(), m_moto.secret());
        const QString collage = m_dir.filePath("newer/collage.jpg");
        {
            S3Uploader offline;
            offline.setSimulateOffline(true);
            QSignalSpy counted(&offline, &S3Uploader::pendingCountChanged);
            offline.uploadCollage(writeFile(collage, "first"), "M1", 8, "s8");
            QTRY_VERIFY(QFile::exists(m_store + "/M1/8/s8/collage.jpg"));
            QTest::qWait(1100); // a later modification time
            offline.uploadCollage(writeFile(collage, "second, newer"), "M1", 8, "s8");
            QTRY_COMPARE(readFile(m_store + "/M1/8/s8/collage.jpg"), QByteArray("second, newer"));
        }
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy done(&uploader, &S3Uploader::uploadFinished);
        uploader.retryPendingSessions();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QCOMPARE(m_moto.objects().value("M1/8/s8/collage.jpg").toString().toLatin1(), sha("second, newer"));
        QTRY_VERIFY(!QFile::exists(m_store + "/M1/8/s8/collage.jpg"));
        QVERIFY(QFile::exists(collage)); // the original stays
    }

    // The strip replaces the sheet as the session's collage while the sheet is still being sent:
    // the newer file is kept and goes after it, so the gallery ends with the strip.
    void newerFileForAKeyInFlightGoesAfterIt()
    {
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy done(&uploader, &S3Uploader::uploadFinished);
        uploader.uploadCollage(writeFile(m_dir.filePath("late/sheet.jpg"), "the print sheet"), "M1", 15, "s15");
        uploader.uploadCollage(writeFile(m_dir.filePath("late/strip.jpg"), "the single strip"), "M1", 15, "s15");
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QCOMPARE(uploader.pendingCountForEvent("M1", 15), 1);
        uploader.retryPendingSessions();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 20000);
        QCOMPARE(m_moto.objects().value("M1/15/s15/collage.jpg").toString().toLatin1(), sha("the single strip"));
        QTRY_COMPARE(uploader.pendingCountForEvent("M1", 15), 0);
    }

    // Queued while the server is down, the program restarted, the server started: every photo
    // arrives once, with its content, and the offline store ends empty.
    void queuedWhileServerDownArriveAfterRestart()
    {
        const int count = qEnvironmentVariableIntValue("MQ_S3_BULK") > 0 ? qEnvironmentVariableIntValue("MQ_S3_BULK") : 1000;
        const quint16 port = freePort();
        writeConfig(QStringLiteral("http://127.0.0.1:%1").arg(port), "AKIDDOWN", "secretdown");
        QHash<QString, QByteArray> expected;
        {
            S3Uploader uploader;
            uploader.setConfig(kBucket, "us-east-1");
            QSignalSpy counted(&uploader, &S3Uploader::pendingCountChanged);
            for (int i = 0; i < count; ++i) {
                const QByteArray content = "photo " + QByteArray::number(i) + QByteArray(64 + i % 50, char('a' + i % 26));
                const QString session = QStringLiteral("s%1").arg(i / 10);
                const QString path = writeFile(m_dir.filePath(QStringLiteral("bulk/%1/IMG_%2.jpg").arg(session).arg(i)), content);
                uploader.uploadSessionPhoto(path, "M2", 33, session, i % 10 + 1);
                expected.insert(QStringLiteral("M2/33/%1/photos/%2_IMG_%3.jpg").arg(session).arg(i % 10 + 1, 3, 10, QLatin1Char('0')).arg(i),
                                sha(content));
            }
            // Shut down while part of it is still queued or in flight.
            QTRY_VERIFY_WITH_TIMEOUT(!counted.isEmpty(), 20000);
        }
        {
            S3Uploader restarted;
            QCOMPARE(restarted.pendingCountForEvent("M2", 33), count);
        }

        MotoServer server;
        QVERIFY(server.start(port));
        writeConfig(server.endpoint(), server.key(), server.secret());
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy done(&uploader, &S3Uploader::uploadFinished);
        uploader.retryPendingSessions();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), count, 300000);
        QTRY_COMPARE(uploader.pendingCountForEvent("M2", 33), 0);
        const QJsonObject arrived = server.objects();
        QCOMPARE(arrived.size(), count);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(arrived.value(it.key()).toString().toLatin1(), it.value());
    }

private:
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    static void writeConfig(const QString &endpoint, const QString &key, const QString &secret)
    {
        QJsonObject s3{{"access_key_id", key}, {"secret_access_key", secret}, {"endpoint", endpoint}};
        writeFile(AppPaths::instance()->configPath(), QJsonDocument(QJsonObject{{"aws_s3_settings", s3}}).toJson());
    }

    TestSandbox m_dir;
    MotoServer m_moto;
    QString m_store;
};

QTEST_GUILESS_MAIN(TestS3Moto)
#include "tst_s3moto.moc"
