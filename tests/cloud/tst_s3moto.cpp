// Uploads against a real S3-compatible server (moto) that checks every request's signature.
#include "base/apppaths.h"
#include "cloud/s3uploader.h"
#include "tests/cloud/motoserver.h"
#include "tests/cloud/statusproxy.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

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
#include <QUrl>

#include <memory>

namespace {
constexpr const char *kBucket = "booth-test";
// The upload thread recounts what waits after each file it settles, and it makes each staged
// copy durable first (several fsync calls). On a disk busy with a build's writes one fsync of a
// small file took 1.2-1.5 s, and the recount of six refused photos came after 30 s once.
constexpr int kRecountMs = TestWaits::kLongMs;
// What the booth does not promise within a time (a copy staged, an upload answered, a file gone)
// is waited for this long: a saturated machine takes seconds for what takes milliseconds alone.
constexpr int kSlowMs = TestWaits::kLongMs;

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
        m_motoPort = freePort();
        QVERIFY(m_moto.start(m_motoPort));
        m_store = AppPaths::instance()->pendingUploadsDir();
    }
    void init()
    {
        QDir(m_store).removeRecursively();
        QDir().mkpath(m_store);
        QDir(AppPaths::instance()->dataRoot() + "/upload_journal").removeRecursively();
        QFile::remove(AppPaths::instance()->dataRoot() + "/aws_key.json");
        writeConfig(m_moto.endpoint(), m_moto.key(), m_moto.secret());
    }

    void photoArrivesWithItsContent()
    {
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy done(&uploader, &S3Uploader::uploadFinished);
        const QByteArray content = "jpeg bytes of one guest photo";
        uploader.uploadSessionPhoto(writeFile(m_dir.filePath("shots/IMG_1.jpg"), content), "M1", 12, "s1", 3);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowMs);
        // The endpoint's scheme and port are the ones used.
        QCOMPARE(done.at(0).at(0).toString(), m_moto.endpoint() + "/booth-test/M1/12/s1/photos/003_IMG_1.jpg");
        QCOMPARE(m_moto.objects().value("M1/12/s1/photos/003_IMG_1.jpg").toString().toLatin1(), sha(content));
    }

    // The operator's wrong secret: the storage checks the signature and refuses it. The collage is
    // kept and the reason shown; once key.json holds the right secret it goes, once.
    void wrongSecretIsKeptUntilTheKeysAreFixed()
    {
        writeConfig(m_moto.endpoint(), m_moto.key(), "wrong" + m_moto.secret().mid(5));
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy errors(&uploader, &S3Uploader::uploadError);
        QSignalSpy done(&uploader, &S3Uploader::uploadFinished);
        uploader.uploadCollage(writeFile(m_dir.filePath("c.jpg"), "collage"), "M1", 12, "s2");
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kSlowMs);
        QVERIFY2(errors.at(0).at(0).toString().contains("HTTP 403"), qPrintable(errors.at(0).at(0).toString()));
        QVERIFY2(uploader.storageProblem().contains("HTTP 403 SignatureDoesNotMatch"), qPrintable(uploader.storageProblem()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_store + "/M1/12/s2/c.jpg"), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M1", 12), 1, kRecountMs);
        QVERIFY(!m_moto.objects().contains("M1/12/s2/collage.jpg"));

        writeConfig(m_moto.endpoint(), m_moto.key(), m_moto.secret());
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, TestWaits::kLongMs);
        QCOMPARE(m_moto.objects().value("M1/12/s2/collage.jpg").toString().toLatin1(), sha("collage"));
        QVERIFY(uploader.storageProblem().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M1", 12), 0, kRecountMs);
    }

    // The operator types the right keys on the console while key.json still holds wrong ones: the
    // photo the storage refused goes at once with the saved keys (the storage checks the
    // signature), without a restart, and key.json stays as it was.
    void savedCredentialsSignTheWaitingUpload()
    {
        writeConfig(m_moto.endpoint(), m_moto.key(), "wrong" + m_moto.secret().mid(5));
        const QByteArray keyJson = readFile(AppPaths::instance()->configPath());
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy errors(&uploader, &S3Uploader::uploadError);
        QSignalSpy done(&uploader, &S3Uploader::uploadFinished);
        uploader.uploadSessionPhoto(writeFile(boothPath("saved/IMG_9.jpg"), "photo nine"), "M1", 14, "s9", 1);
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), kSlowMs);
        QVERIFY2(uploader.storageProblem().contains("SignatureDoesNotMatch"), qPrintable(uploader.storageProblem()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_store + "/M1/14/s9/IMG_9.jpg"), kSlowMs);

        QVERIFY(uploader.saveCredentials(m_moto.key(), m_moto.secret()));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowMs);
        QCOMPARE(m_moto.objects().value("M1/14/s9/photos/001_IMG_9.jpg").toString().toLatin1(), sha("photo nine"));
        QVERIFY(uploader.storageProblem().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M1", 14), 0, kRecountMs);
        QCOMPARE(readFile(AppPaths::instance()->configPath()), keyJson);

        // The next start signs with them too.
        S3Uploader restarted;
        restarted.setConfig(kBucket, "us-east-1");
        QSignalSpy restartedDone(&restarted, &S3Uploader::uploadFinished);
        restarted.uploadCollage(writeFile(boothPath("saved/c9.jpg"), "collage nine"), "M1", 14, "s9");
        QTRY_COMPARE_WITH_TIMEOUT(restartedDone.count(), 1, kSlowMs);
        QCOMPARE(m_moto.objects().value("M1/14/s9/collage.jpg").toString().toLatin1(), sha("collage nine"));
    }

    // The storage answers a status for a while (throttling, a time-out, a bucket not there yet,
    // refused credentials, a proxy asking for a login), with the booth restarted meanwhile or not:
    // every photo arrives, each stored once, with its content. While the storage refuses for a
    // reason the operator must fix, the photos count as waiting and the reason is there to show.
    // MQ_REFUSAL_PHOTOS and MQ_REFUSAL_MS size the run (6 photos, 2.5 s here).
    void answersForAWhileLoseNoPhoto_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("shown"); // in storageProblem while refused; empty: nothing shown
        QTest::newRow("429 throttling") << 429 << QByteArray("SlowDown") << false << "";
        QTest::newRow("429 throttling across a restart") << 429 << QByteArray("SlowDown") << true << "";
        QTest::newRow("408 time-out") << 408 << QByteArray("RequestTimeout") << false << "";
        QTest::newRow("404 bucket missing") << 404 << QByteArray("NoSuchBucket") << false << "HTTP 404 NoSuchBucket";
        QTest::newRow("404 bucket missing across a restart") << 404 << QByteArray("NoSuchBucket") << true << "HTTP 404 NoSuchBucket";
        QTest::newRow("403 credentials refused") << 403 << QByteArray("InvalidAccessKeyId") << false << "HTTP 403 InvalidAccessKeyId";
        QTest::newRow("407 proxy login") << 407 << QByteArray("ProxyAuthenticationRequired") << false << "HTTP 407";
    }
    void answersForAWhileLoseNoPhoto()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        QFETCH(bool, restart);
        QFETCH(QString, shown);
        const int count = qEnvironmentVariableIntValue("MQ_REFUSAL_PHOTOS") > 0 ? qEnvironmentVariableIntValue("MQ_REFUSAL_PHOTOS") : 6;
        const int refuseMs = qEnvironmentVariableIntValue("MQ_REFUSAL_MS") > 0 ? qEnvironmentVariableIntValue("MQ_REFUSAL_MS") : 2500;
        QVERIFY(m_moto.clear());
        StatusProxy proxy(m_motoPort);
        QVERIFY(proxy.listen());
        writeConfig(proxy.endpoint(), m_moto.key(), m_moto.secret());
        // Refused for refuseMs from the first refused request; across a restart, until the booth
        // has been started again.
        proxy.refuse(status, code, restart ? -1 : refuseMs);
        QHash<QString, QByteArray> expected;
        auto uploader = std::make_unique<S3Uploader>();
        uploader->setConfig(kBucket, "us-east-1");
        const QString session = QStringLiteral("s%1").arg(status);
        for (int i = 1; i <= count; ++i) {
            const QByteArray content = "guest photo " + QByteArray::number(i) + " answered " + code;
            const QString path = writeFile(boothPath(QStringLiteral("answers/%1/IMG_%2.jpg").arg(session).arg(i)), content);
            uploader->uploadSessionPhoto(path, "M5", 5, session, i);
            expected.insert(QStringLiteral("M5/5/%1/photos/%2_IMG_%3.jpg").arg(session).arg(i, 3, 10, QLatin1Char('0')).arg(i), sha(content));
        }
        QTRY_VERIFY_WITH_TIMEOUT(proxy.refused > 0, kSlowMs);
        if (!shown.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(uploader->storageProblem().contains(shown), kSlowMs);
            // Waiting, each photo once (the count follows once the upload thread has let go of the
            // journal record and recounted).
            QTRY_COMPARE_WITH_TIMEOUT(uploader->pendingCountForEvent("M5", 5), count, kRecountMs);
        } else {
            QVERIFY(uploader->storageProblem().isEmpty());
        }
        if (restart) {
            uploader.reset(); // shut down while the storage still refuses
            QVERIFY(proxy.refusing());
            QCOMPARE(S3Uploader().pendingCountForEvent("M5", 5), count);
            uploader = std::make_unique<S3Uploader>(); // its start-up check sends what waits
            uploader->setConfig(kBucket, "us-east-1");
            proxy.refuse(status, code, refuseMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(int(proxy.stored.size()), count, TestWaits::kLongMs);
        for (auto it = proxy.stored.cbegin(); it != proxy.stored.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));
        const QJsonObject arrived = m_moto.objects();
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(arrived.value(it.key()).toString().toLatin1(), it.value());
        qInfo("HTTP %d for %d ms%s: %d of %d photos arrived, each once; %d requests refused", status, refuseMs,
              restart ? " (restarted meanwhile)" : "", int(proxy.stored.size()), count, proxy.refused);
        QTRY_COMPARE_WITH_TIMEOUT(uploader->pendingCountForEvent("M5", 5), 0, kRecountMs);
        QVERIFY(uploader->storageProblem().isEmpty());
    }

    // A photo asked for twice (as the capture screen and then the session's save do) while the
    // storage refuses for a moment: it waits once staged and once in the journal, and is stored
    // once, however many walks follow.
    void askedTwiceWhileRefusedIsStoredOnce()
    {
        QVERIFY(m_moto.clear());
        StatusProxy proxy(m_motoPort);
        QVERIFY(proxy.listen());
        writeConfig(proxy.endpoint(), m_moto.key(), m_moto.secret());
        proxy.refuse(503, "SlowDown", 1500);
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        const QString photo = writeFile(boothPath("twice/IMG_7.jpg"), "asked for twice");
        uploader.uploadSessionPhoto(photo, "M7", 7, "s7", 1);
        uploader.uploadSessionPhoto(photo, "M7", 7, "s7", 1);
        QTRY_COMPARE_WITH_TIMEOUT(int(proxy.stored.size()), 1, kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M7", 7), 0, kRecountMs);
        uploader.retryPendingSessions();
        QTest::qWait(1500); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(proxy.stored.value("/booth-test/M7/7/s7/photos/001_IMG_7.jpg"), 1);
        QVERIFY(QFile::exists(photo)); // the original stays
    }

    // One session's photos in both offline stores (one asked for with the event's raw folder, one
    // without): the copy in the data-root store goes at once, the one in the raw-path store is
    // refused for a while. The walks still find it, it counts as waiting, and each arrives once.
    void rawStoreCopyOutlivesTheDataRootCopy()
    {
        QVERIFY(m_moto.clear());
        StatusProxy proxy(m_motoPort);
        QVERIFY(proxy.listen());
        writeConfig(proxy.endpoint(), m_moto.key(), m_moto.secret());
        const QString raw = m_dir.filePath("rawstore");
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        uploader.setSimulateOffline(true);
        uploader.setCurrentEventRawPath(raw);
        uploader.uploadSessionPhoto(writeFile(m_dir.filePath("both/IMG_raw.jpg"), "in the raw store"), "M8", 8, "s8", 1);
        uploader.setCurrentEventRawPath(QString());
        uploader.uploadSessionPhoto(writeFile(m_dir.filePath("both/IMG_root.jpg"), "in the data root"), "M8", 8, "s8", 2);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(raw + "/pending/s8/IMG_raw.jpg"), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_store + "/M8/8/s8/IMG_root.jpg"), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M8", 8), 2, kRecountMs);

        proxy.refuse(429, "SlowDown", 5000, "IMG_raw");
        uploader.setSimulateOffline(false);
        QTRY_COMPARE_WITH_TIMEOUT(int(proxy.stored.size()), 1, kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_store + "/M8/8/s8/IMG_root.jpg"), kSlowMs);
        // The upload thread recounts after each settled file: the raw-store copy still waits.
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M8", 8), 1, kRecountMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(proxy.stored.size()), 2, kSlowMs);
        for (auto it = proxy.stored.cbegin(); it != proxy.stored.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));
        QCOMPARE(m_moto.objects().value("M8/8/s8/photos/001_IMG_raw.jpg").toString().toLatin1(), sha("in the raw store"));
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M8", 8), 0, kRecountMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(raw + "/pending/s8/IMG_raw.jpg"), kSlowMs);
    }

    // Photos staged while offline drain into a storage that restarts meanwhile: its host goes
    // away, then answers 404 NoSuchBucket until the bucket is back. Every photo arrives once.
    // MQ_DRAIN_PHOTOS sizes the run (120 here; 1000 by hand).
    void storageRestartedMidDrain()
    {
        const int count = qEnvironmentVariableIntValue("MQ_DRAIN_PHOTOS") > 0 ? qEnvironmentVariableIntValue("MQ_DRAIN_PHOTOS") : 120;
        QVERIFY(m_moto.clear());
        StatusProxy proxy(m_motoPort);
        QVERIFY(proxy.listen());
        writeConfig(proxy.endpoint(), m_moto.key(), m_moto.secret());
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        uploader.setSimulateOffline(true);
        QSignalSpy counted(&uploader, &S3Uploader::pendingCountChanged);
        for (int i = 0; i < count; ++i) {
            const QString session = QStringLiteral("d%1").arg(i / 10);
            uploader.uploadSessionPhoto(writeFile(m_dir.filePath(QStringLiteral("drain/%1/IMG_%2.jpg").arg(session).arg(i)),
                                                  "drained " + QByteArray::number(i)),
                                        "M6", 6, session, i % 10 + 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M6", 6), count, kSlowMs);
        uploader.setSimulateOffline(false);
        QTRY_VERIFY_WITH_TIMEOUT(proxy.stored.size() >= count / 4, TestWaits::kLongMs);
        // The storage restarts: its host is gone for a second, then the bucket for another.
        proxy.stopListening();
        QTest::qWait(1000);
        QVERIFY(proxy.listen(QUrl(proxy.endpoint()).port()));
        proxy.refuse(404, "NoSuchBucket", 1000);
        QTRY_COMPARE_WITH_TIMEOUT(int(proxy.stored.size()), count, 300000);
        for (auto it = proxy.stored.cbegin(); it != proxy.stored.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));
        QCOMPARE(m_moto.objects().size(), count);
        qInfo("restarted mid-drain: %d of %d photos arrived, each once; %d requests refused", int(proxy.stored.size()),
              count, proxy.refused);
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M6", 6), 0, kRecountMs);
    }

    void dotSegmentsAreRefusedNotRewritten()
    {
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy errors(&uploader, &S3Uploader::uploadError);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Hard error"));
        uploader.uploadFileWithPath(writeFile(m_dir.filePath("x.jpg"), "x"), "M1/../../other/x.jpg");
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kSlowMs);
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
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowMs);
        QTest::qWait(300); // a check that nothing (more) happens: it can only watch for a while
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
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kSlowMs);
        QVERIFY(errors.at(0).at(0).toString().startsWith("Invalid machine or session id"));
        QTest::qWait(200); // a check that nothing (more) happens: it can only watch for a while
        QVERIFY(QDir(m_store).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath("b")));
    }

    void newerFileWithTheSameNameIsStagedAgain()
    {
        writeConfig(m_moto.endpoint(), m_moto.key(), m_moto.secret());
        const QString collage = boothPath("newer/collage.jpg");
        {
            S3Uploader offline;
            offline.setSimulateOffline(true);
            QSignalSpy counted(&offline, &S3Uploader::pendingCountChanged);
            offline.uploadCollage(writeFile(collage, "first"), "M1", 8, "s8");
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_store + "/M1/8/s8/collage.jpg"), kSlowMs);
            QTest::qWait(1100); // a later modification time
            offline.uploadCollage(writeFile(collage, "second, newer"), "M1", 8, "s8");
            QTRY_COMPARE_WITH_TIMEOUT(readFile(m_store + "/M1/8/s8/collage.jpg"), QByteArray("second, newer"), kSlowMs);
        }
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy done(&uploader, &S3Uploader::uploadFinished);
        uploader.retryPendingSessions();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowMs);
        QCOMPARE(m_moto.objects().value("M1/8/s8/collage.jpg").toString().toLatin1(), sha("second, newer"));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_store + "/M1/8/s8/collage.jpg"), kSlowMs);
        QVERIFY(QFile::exists(collage)); // the original stays
    }

    // The strip replaces the sheet as the session's collage while the sheet is still being sent:
    // the newer file is kept and goes after it, so the gallery ends with the strip.
    void newerFileForAKeyInFlightGoesAfterIt()
    {
        S3Uploader uploader;
        uploader.setConfig(kBucket, "us-east-1");
        QSignalSpy done(&uploader, &S3Uploader::uploadFinished);
        uploader.uploadCollage(writeFile(boothPath("late/sheet.jpg"), "the print sheet"), "M1", 15, "s15");
        uploader.uploadCollage(writeFile(boothPath("late/strip.jpg"), "the single strip"), "M1", 15, "s15");
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kSlowMs);
        QCOMPARE(uploader.pendingCountForEvent("M1", 15), 1);
        uploader.retryPendingSessions();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, kSlowMs);
        QCOMPARE(m_moto.objects().value("M1/15/s15/collage.jpg").toString().toLatin1(), sha("the single strip"));
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M1", 15), 0, kRecountMs);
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
                const QString path = writeFile(boothPath(QStringLiteral("bulk/%1/IMG_%2.jpg").arg(session).arg(i)), content);
                uploader.uploadSessionPhoto(path, "M2", 33, session, i % 10 + 1);
                expected.insert(QStringLiteral("M2/33/%1/photos/%2_IMG_%3.jpg").arg(session).arg(i % 10 + 1, 3, 10, QLatin1Char('0')).arg(i),
                                sha(content));
            }
            // Shut down while part of it is still queued or in flight.
            QTRY_VERIFY_WITH_TIMEOUT(!counted.isEmpty(), kSlowMs);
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
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M2", 33), 0, kRecountMs);
        const QJsonObject arrived = server.objects();
        QCOMPARE(arrived.size(), count);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(arrived.value(it.key()).toString().toLatin1(), it.value());
    }

private:
    // Photos lie in the booth's own folders: upload records naming files elsewhere are set aside.
    static QString boothPath(const QString &name) { return AppPaths::instance()->eventsBaseDir() + QLatin1Char('/') + name; }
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
    quint16 m_motoPort = 0;
    QString m_store;
};

QTEST_GUILESS_MAIN(TestS3Moto)
#include "tst_s3moto.moc"
