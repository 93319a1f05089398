#include "base/apppaths.h"
#include "cloud/s3objectkeys.h"
#include "cloud/s3requestsigner.h"
#include "cloud/s3uploader.h"
#include "cloud/uploadjournal.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

class TestS3Pipeline : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_store = AppPaths::instance()->pendingUploadsDir();
    }
    void init()
    {
        QDir(m_store).removeRecursively();
        QDir().mkpath(m_store);
        QDir(AppPaths::instance()->dataRoot() + "/upload_journal").removeRecursively();
        QDir(m_dir.filePath("raw")).removeRecursively();
        QDir(savedPath()).removeRecursively();
        QFile::remove(savedPath());
        writeFile(AppPaths::instance()->configPath(),
                  R"({"aws_s3_settings":{"access_key_id":"AKID","secret_access_key":"SECRET"}})");
    }

    void keys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("photo 7") << S3ObjectKeys::sessionPhoto("M1", 12, "s1", 7, "C:/x/IMG_0001.JPG")
                                 << "M1/12/s1/photos/007_IMG_0001.JPG";
        QTest::newRow("photo 1500") << S3ObjectKeys::sessionPhoto("M1", 12, "s1", 1500, "a.jpg") << "M1/12/s1/photos/1500_a.jpg";
        QTest::newRow("photo 0") << S3ObjectKeys::sessionPhoto("M1", 12, "s1", 0, "file:///tmp/a.jpg") << "M1/12/s1/photos/000_a.jpg";
        QTest::newRow("collage tar.gz") << S3ObjectKeys::collage("M1", 12, "s1", "/x/strip.tar.gz") << "M1/12/s1/collage.gz";
        QTest::newRow("collage no dot") << S3ObjectKeys::collage("M1", 12, "s1", "/x/strip") << "M1/12/s1/collage.";
        QTest::newRow("sheet") << S3ObjectKeys::collageSheet("M1", 12, "s1", "/x/sheet.png") << "M1/12/s1/collage_sheet.png";
        QTest::newRow("timelapse") << S3ObjectKeys::timelapse("M1", 12, "s1", "/x/t.mp4") << "M1/12/s1/timelapse.mp4";
        QTest::newRow("manifest") << S3ObjectKeys::manifest("M1", 12, "s1") << "M1/12/s1/photos.json";
        QTest::newRow("empty machine") << S3ObjectKeys::video("", 12, "s1", "v.mp4") << "/12/s1/video.mp4";
        QTest::newRow("self-booth") << S3ObjectKeys::selfBoothPhoto("M1", "selfbooth_1", "/p/a.jpg") << "M1/selfbooth_1/a.jpg";
        QTest::newRow("event url") << S3ObjectKeys::eventUrl("M1", 12) << QString::fromLatin1(S3ObjectKeys::kGalleryBaseUrl) + "/M1/12";
        QTest::newRow("session url event 0") << S3ObjectKeys::sessionUrl("M1", 0, "s1")
                                             << QString::fromLatin1(S3ObjectKeys::kGalleryBaseUrl) + "/M1/0/s1";
    }
    void keys()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(key, expected);
    }

    void readBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("hwid");
        QTest::addColumn<int>("eventId");
        QTest::addColumn<QString>("sessionId");
        QTest::newRow("session photo") << "M1/12/s1/photos/001_a.jpg" << "M1" << 12 << "s1";
        QTest::newRow("self-booth") << "M1/s1/a.jpg" << "M1" << 0 << "a.jpg";
        QTest::newRow("root file") << "a.jpg" << "a.jpg" << 0 << "";
    }
    void readBack()
    {
        QFETCH(QString, key);
        QFETCH(QString, hwid);
        QFETCH(int, eventId);
        QFETCH(QString, sessionId);
        const S3ObjectKeys::Context c = S3ObjectKeys::readBack(key);
        QCOMPARE(c.hwid, hwid);
        QCOMPARE(c.eventId, eventId);
        QCOMPARE(c.sessionId, sessionId);
    }

    void signing()
    {
        // Reference values from an independent implementation of the published SigV4 steps.
        const auto target = S3RequestSigner::target("examplebucket", "us-east-1", QString(), QString::fromUtf8("M1/12/s 1/ảnh.jpg"));
        QCOMPARE(target.host, QStringLiteral("examplebucket.s3.us-east-1.amazonaws.com"));
        const auto put = S3RequestSigner::signPut(target, "Welcome to Amazon S3.", "AKIAIOSFODNN7EXAMPLE",
                                                  "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                                                  QDateTime(QDate(2013, 5, 24), QTime(0, 0), Qt::UTC));
        QCOMPARE(put.url, QStringLiteral("https://examplebucket.s3.us-east-1.amazonaws.com/M1/12/s%201/%E1%BA%A3nh.jpg"));
        QCOMPARE(put.amzDate, QByteArray("20130524T000000Z"));
        QCOMPARE(put.payloadHash, QByteArray("44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072"));
        QCOMPARE(put.authorization,
                 QByteArray("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                            "SignedHeaders=host;x-amz-content-sha256;x-amz-date, "
                            "Signature=dd2f281727d0c21541adbe6a59ec83e44092512bb4ce97d52f9294cd5c20939c"));
    }

    void endpointIsPathStyle()
    {
        const auto t = S3RequestSigner::target("b", "ap-southeast-1", "http://minio.local:9000/some/path", "k/a.jpg");
        QCOMPARE(t.scheme, QStringLiteral("http"));
        QCOMPARE(t.host, QStringLiteral("minio.local:9000"));
        QCOMPARE(S3RequestSigner::target("b", "r", "https://s3.example:443", "k").host, QStringLiteral("s3.example"));
        QCOMPARE(S3RequestSigner::target("b", "r", "s3.example", "k").scheme, QStringLiteral("http"));
        QCOMPARE(t.path, QStringLiteral("/b/k/a.jpg"));
        QCOMPARE(t.signingRegion, QStringLiteral("auto"));
    }

    void signingWithEndpointPortMatchesBotocore()
    {
        // Reference: botocore's S3SigV4Auth for the same request, key and time.
        const auto target = S3RequestSigner::target("booth", "us-east-1", "http://127.0.0.1:9000",
                                                    QString::fromUtf8("M1/12/s 1/ảnh.jpg"));
        const auto put = S3RequestSigner::signPut(target, "Welcome to Amazon S3.", "AKIAIOSFODNN7EXAMPLE",
                                                  "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                                                  QDateTime(QDate(2013, 5, 24), QTime(0, 0), Qt::UTC));
        QCOMPARE(put.url, QStringLiteral("http://127.0.0.1:9000/booth/M1/12/s%201/%E1%BA%A3nh.jpg"));
        QCOMPARE(put.host, QStringLiteral("127.0.0.1:9000"));
        QVERIFY(put.authorization.endsWith("Signature=52c24cdd32e25a2f249b71864806c7cdd959f208d2aeb413163b29d14ac9635e"));
    }

    void sendablePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("sendable");
        QTest::newRow("plain") << "/b/M1/1/s/a.jpg" << true;
        QTest::newRow("dot file") << "/b/M1/.hidden" << true;
        QTest::newRow("dot") << "/b/M1/./a.jpg" << false;
        QTest::newRow("dot-dot") << "/b/M1/../a.jpg" << false;
        QTest::newRow("empty segment") << "/b/M1//a.jpg" << false;
        QTest::newRow("no leading slash") << "b/a.jpg" << false;
    }
    void sendablePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, sendable);
        QCOMPARE(S3RequestSigner::isSendablePath(path), sendable);
    }

    void classify_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("retryable");
        QTest::newRow("503") << int(QNetworkReply::ServiceUnavailableError) << 503 << QByteArray() << true;
        QTest::newRow("403 skew") << int(QNetworkReply::ContentAccessDenied) << 403 << QByteArray("<Code>RequestTimeTooSkewed</Code>") << true;
        QTest::newRow("403") << int(QNetworkReply::ContentAccessDenied) << 403 << QByteArray("<Code>AccessDenied</Code>") << false;
        QTest::newRow("404") << int(QNetworkReply::ContentNotFoundError) << 404 << QByteArray() << false;
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << 0 << QByteArray() << true;
        QTest::newRow("timeout with status") << int(QNetworkReply::OperationCanceledError) << 400 << QByteArray() << true;
    }
    void classify()
    {
        QFETCH(int, error);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, retryable);
        QCOMPARE(S3RequestSigner::classify(QNetworkReply::NetworkError(error), status, body) == S3RequestSigner::Failure::Retryable,
                 retryable);
    }

    void offlineSessionPhotoIsStagedUnderRawPath()
    {
        S3Uploader uploader;
        const QString raw = m_dir.filePath("raw");
        const QString photo = writeFile(m_dir.filePath("shots/IMG_1.jpg"), "jpeg");
        uploader.setSimulateOffline(true);
        uploader.setCurrentEventRawPath(raw);
        QSignalSpy counted(&uploader, &S3Uploader::pendingCountChanged);
        QSignalSpy started(&uploader, &S3Uploader::uploadStarted);
        uploader.uploadSessionPhoto(QStringLiteral("file://") + photo, "M1", 5, "s1", 1);
        uploader.uploadSessionPhoto(photo, "M1", 5, "s1", 1); // staged twice: one copy
        QTRY_COMPARE_WITH_TIMEOUT(counted.count(), 2, TestWaits::kLongMs);
        QCOMPARE(started.count(), 0);
        QVERIFY(QFile::exists(raw + "/pending/s1/IMG_1.jpg"));
        const QJsonObject meta = readJson(raw + "/pending/s1/meta.json");
        QCOMPARE(meta.value("files").toObject().size(), 1);
        QCOMPARE(meta.value("files").toObject().value("IMG_1.jpg").toString(), QStringLiteral("M1/5/s1/photos/001_IMG_1.jpg"));
        QCOMPARE(readJson(m_store + "/M1/5/s1/meta.json").value("rawPath").toString(), raw);
        QCOMPARE(uploader.pendingCount(), 1);
        QCOMPARE(uploader.pendingCountForEvent("M1", 5), 1);
    }

    void missingCredentials()
    {
        QFile::remove(AppPaths::instance()->configPath());
        S3Uploader uploader;
        QSignalSpy errors(&uploader, &S3Uploader::uploadError);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Failed to open config file"));
        uploader.uploadFile(writeFile(m_dir.filePath("a.txt"), "x"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, TestWaits::kLongMs);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Missing AWS credentials"));
        // A session upload without credentials is kept for later instead.
        QSignalSpy counted(&uploader, &S3Uploader::pendingCountChanged);
        uploader.uploadCollage(writeFile(m_dir.filePath("c.jpg"), "x"), "M1", 6, "s2");
        QTRY_COMPARE_WITH_TIMEOUT(counted.count(), 1, TestWaits::kLongMs);
        QVERIFY(QFile::exists(m_store + "/M1/6/s2/c.jpg"));
    }

    void emptyFileIsHardError()
    {
        S3Uploader uploader;
        QSignalSpy errors(&uploader, &S3Uploader::uploadError);
        const QString empty = writeFile(m_dir.filePath("empty.jpg"), "");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Hard error"));
        uploader.uploadFile(empty);
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, TestWaits::kLongMs);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Empty file: ") + empty);
    }

    void refusedConnectionStagesAndRetries()
    {
        // Nothing listens on 127.0.0.1:443 here: the transfer fails without any HTTP status.
        writeFile(AppPaths::instance()->configPath(),
                  R"({"aws_s3_settings":{"access_key_id":"AKID","secret_access_key":"SECRET","endpoint":"127.0.0.1"}})");
        S3Uploader uploader;
        QSignalSpy errors(&uploader, &S3Uploader::uploadError);
        QSignalSpy counted(&uploader, &S3Uploader::pendingCountChanged);
        uploader.uploadVideo(writeFile(m_dir.filePath("v.mp4"), "video"), "M1", 7, "s3");
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 1, TestWaits::kLongMs);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("No network — queued: v.mp4"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_store + "/M1/7/s3/v.mp4"), TestWaits::kLongMs);
        QTRY_VERIFY_WITH_TIMEOUT(counted.count() >= 1, TestWaits::kLongMs);
        QCOMPARE(uploader.pendingCountForEvent("M1", 7), 1);
    }

    void failedStagingIsReportedAndStaysInTheJournal()
    {
        // A plain file where the machine's staging folder belongs: the copy cannot be made.
        writeFile(m_store + "/M3", "in the way");
        S3Uploader uploader;
        uploader.setSimulateOffline(true);
        QSignalSpy errors(&uploader, &S3Uploader::uploadError);
        QSignalSpy counted(&uploader, &S3Uploader::pendingCountChanged);
        uploader.uploadCollage(writeFile(AppPaths::instance()->eventsBaseDir() + "/c3.jpg", "collage"), "M3", 2, "s1");
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, TestWaits::kLongMs);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Could not keep for retry: c3.jpg"));
        QTRY_VERIFY_WITH_TIMEOUT(!counted.isEmpty(), TestWaits::kLongMs);
        // The blocking file, and the collage: not staged, but still recorded for the next retry.
        QCOMPARE(counted.last().at(0).toInt(), 2);
        QCOMPARE(uploader.pendingCountForEvent("M3", 2), 1);
        QDir(m_store).remove("M3");
        uploader.retryPendingSessions();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_store + "/M3/2/s1/c3.jpg"), TestWaits::kLongMs);
        // Staged now, the record settled
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M3", 2), 1, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(uploader.journalDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 0,
                                  TestWaits::kLongMs);
    }

    // Records that cannot be read (one far larger than any record, one that is not JSON, one
    // whose name is not its key's) or that name what the booth never made (a folder, a file
    // outside its data and event folders, also through a link) neither stay in the walk nor keep
    // the count above zero: they are moved aside, unread where they are too large, and the good
    // record beside them is staged.
    void unreadableRecordsAreMovedAside()
    {
        const QString journalDir = AppPaths::instance()->dataRoot() + "/upload_journal";
        QDir(journalDir + "_unreadable").removeRecursively();
        UploadJournal journal(journalDir);
        const QString events = AppPaths::instance()->eventsBaseDir();
        UploadJournal::Entry good{writeFile(events + "/rec/IMG_1.jpg", "jpeg"), "M7/3/s1/photos/001_IMG_1.jpg", "M7", 3, "s1", {}, {}};
        QVERIFY(!journal.add(good).isEmpty());
        UploadJournal::Entry aFolder{events + "/rec", "M7/3/s1/photos/007_rec", "M7", 3, "s1", {}, {}};
        QVERIFY(!journal.add(aFolder).isEmpty());
        UploadJournal::Entry outside{"/etc/passwd", "M7/3/s1/photos/008_passwd", "M7", 3, "s1", {}, {}};
        QVERIFY(!journal.add(outside).isEmpty());
        QFile::remove(events + "/rec/link.jpg");
        QVERIFY(QFile::link("/etc/passwd", events + "/rec/link.jpg"));
        UploadJournal::Entry linked{events + "/rec/link.jpg", "M7/3/s1/photos/009_link.jpg", "M7", 3, "s1", {}, {}};
        QVERIFY(!journal.add(linked).isEmpty());
        journal.syncPending();
        const QString folder = journalDir + "/M7/3/";
        {
            QFile huge(folder + UploadJournal::recordName("M7/3/s1/photos/002_huge.jpg"));
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(300LL * 1024 * 1024)); // sparse: no disk, but far more than a record
        }
        writeFile(folder + UploadJournal::recordName("M7/3/s1/photos/003_bad.jpg"), "not a record");
        writeFile(folder + UploadJournal::recordName("M7/3/s1/photos/004_other.jpg"),
                  R"({"path":"/etc/hostname","key":"M7/3/s1/photos/005_elsewhere.jpg","hwid":"M7","eventId":3,"sessionId":"s1","token":"t"})");
        S3Uploader uploader;
        uploader.setSimulateOffline(true);
        QSignalSpy counted(&uploader, &S3Uploader::pendingCountChanged);
        uploader.retryPendingSessions();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_store + "/M7/3/s1/IMG_1.jpg"), TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(journalDir + "_unreadable/M7/3").entryList(QDir::Files).size(), 6,
                                  TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(uploader.pendingCountForEvent("M7", 3), 1, TestWaits::kLongMs);
        QTRY_VERIFY_WITH_TIMEOUT(!counted.isEmpty() && counted.last().at(0).toInt() == 1, TestWaits::kLongMs);
        QVERIFY(QDir(folder).entryList({"*.json"}, QDir::Files).isEmpty());

        // Nor is a record written that could not be read back.
        UploadJournal::Entry tooLong{"/x/" + QString(70000, QLatin1Char('a')), "M7/3/s1/photos/006_long.jpg", "M7", 3, "s1", {}, {}};
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Upload record too large"));
        QVERIFY(journal.add(tooLong).isEmpty());
    }

    void secretIsNotInvokable()
    {
        S3Uploader uploader;
        QCOMPARE(uploader.secretKeyHint(), QString::fromUtf8("••••CRET"));
        QCOMPARE(uploader.metaObject()->indexOfMethod("getSecretKey()"), -1);
        QVERIFY(uploader.metaObject()->indexOfMethod("secretKeyHint()") >= 0);
    }

    // The console's credentials: written into the data root (the booth's user only, never the
    // program's folder), read back by the next start, in use at once in place of key.json's
    // access key and secret (its endpoint stays), and never written to the log. An empty secret
    // field keeps the secret in use; a field left as it was writes nothing.
    void savedCredentialsRoundTrip()
    {
        const QString programCopy = QDir(AppPaths::instance()->appDir()).filePath("aws_key.json");
        QFile::remove(programCopy); // what an earlier build of the booth left there
        // Plain literals: moc reads "//" inside a raw string as a comment and loses the class.
        writeFile(AppPaths::instance()->configPath(),
                  "{\"aws_s3_settings\":{\"access_key_id\":\"AKID\",\"secret_access_key\":\"SECRET\","
                  "\"endpoint\":\"http://127.0.0.1:9\"}}");
        LogCapture log;
        {
            S3Uploader uploader;
            QVERIFY(uploader.saveCredentials("AKID", QString()));
            QVERIFY2(!QFile::exists(savedPath()), "nothing changed, nothing written");
            QVERIFY(uploader.saveCredentials(" AKIA-NEW ", QString()));
            QCOMPARE(readJson(savedPath()), QJsonObject({{"accessKey", "AKIA-NEW"}, {"secretKey", "SECRET"}}));
            QCOMPARE(uploader.getAccessKey(), QStringLiteral("AKIA-NEW"));
            QVERIFY(uploader.saveCredentials("AKIA-TYPED", "brand-new-secret-7Qx"));
            // Now the saved secret is the one kept, not key.json's.
            QVERIFY(uploader.saveCredentials("AKIA-NEW", QString()));
            const S3Credentials used = uploader.loadCredentials();
            QCOMPARE(used.accessKeyId, QStringLiteral("AKIA-NEW"));
            QCOMPARE(used.secretAccessKey, QStringLiteral("brand-new-secret-7Qx"));
            QCOMPARE(used.endpoint, QStringLiteral("http://127.0.0.1:9"));
        }
        QFile saved(savedPath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QCOMPARE(QJsonDocument::fromJson(text).object(),
                 QJsonObject({{"accessKey", "AKIA-NEW"}, {"secretKey", "brand-new-secret-7Qx"}}));
        QVERIFY2(text.contains("\n    \"accessKey\""), text.constData()); // indented
        QCOMPARE(int(saved.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup
                                            | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)), 0);
        QCOMPARE(QFileInfo(savedPath()).absolutePath(), QDir(AppPaths::instance()->dataRoot()).absolutePath());
        QVERIFY(!QFile::exists(programCopy));
        QCOMPARE(QDir(AppPaths::instance()->dataRoot()).entryList({"*aws_key*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList({"aws_key.json"})); // no temporary file left

        // The next start: the console shows the saved access key and only the secret's hint.
        S3Uploader restarted;
        QCOMPARE(restarted.getAccessKey(), QStringLiteral("AKIA-NEW"));
        QCOMPARE(restarted.secretKeyHint(), QString::fromUtf8("••••-7Qx"));
        // Without key.json the saved pair alone counts as configured (Share tab); without both, not.
        QFile::remove(AppPaths::instance()->configPath());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Failed to open config file"));
        QVERIFY(restarted.isConfigured());
        QCOMPARE(restarted.loadCredentials().secretAccessKey, QStringLiteral("brand-new-secret-7Qx"));
        QVERIFY(QFile::remove(savedPath()));
        QVERIFY(!restarted.isConfigured());
        for (const QString &line : std::as_const(log.lines))
            QVERIFY2(!line.contains("brand-new-secret") && !line.contains("SECRET"), qPrintable(line));
    }

    // Nothing is written that could not sign anything: no access key, or no secret at all.
    void incompleteCredentialsAreNotSaved()
    {
        QFile::remove(AppPaths::instance()->configPath());
        S3Uploader uploader;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Failed to open config file"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the access key or the secret is missing"));
        QVERIFY(!uploader.saveCredentials("AKIA-ONLY", QString()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the access key or the secret is missing"));
        QVERIFY(!uploader.saveCredentials("  ", "some-secret"));
        QVERIFY(!QFile::exists(savedPath()));
    }

    // A saved file that cannot be taken (broken, not our object, oversized, not a regular file) is
    // refused with a line saying so, and key.json's credentials sign the uploads; a save writes a
    // good file over it where one can be written.
    void unusableSavedFileFallsBackToKeyJson_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<dir>" for a folder in the file's place
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("saveWorks");
        const QString notOurs = QStringLiteral("not a JSON object");
        // Not a raw string either: an unpaired quote in one misleads moc too.
        QTest::newRow("cut short") << QByteArray("{\"accessKey\":\"AK-SAVED\",\"secr") << notOurs << true;
        QTest::newRow("an array") << QByteArray(R"(["AK-SAVED","SK-SAVED"])") << notOurs << true;
        QTest::newRow("key.json's shape")
            << QByteArray(R"({"aws_s3_settings":{"access_key_id":"AK-SAVED","secret_access_key":"SK-SAVED"}})") << notOurs
            << true;
        QTest::newRow("no secret") << QByteArray(R"({"accessKey":"AK-SAVED"})") << notOurs << true;
        QTest::newRow("empty access key") << QByteArray(R"({"accessKey":"","secretKey":"SK-SAVED"})") << notOurs << true;
        QTest::newRow("numbers") << QByteArray(R"({"accessKey":12,"secretKey":34})") << notOurs << true;
        QByteArray padded = R"({"accessKey":"AK-SAVED","secretKey":"SK-SAVED"})";
        padded.append(QByteArray(1024 * 1024, ' '));
        QTest::newRow("over 1 MiB") << padded << QStringLiteral("is more than the 1048576") << true;
        QTest::newRow("a folder") << QByteArray("<dir>") << QStringLiteral("not a regular file") << false;
    }
    void unusableSavedFileFallsBackToKeyJson()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QFETCH(bool, saveWorks);
        if (content == "<dir>")
            QVERIFY(QDir().mkpath(savedPath()));
        else
            writeFile(savedPath(), content);
        S3Uploader uploader;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Saved AWS credentials refused, using key.json's: .*"
                                                               + QRegularExpression::escape(reason)));
        const S3Credentials used = uploader.loadCredentials();
        QCOMPARE(used.accessKeyId, QStringLiteral("AKID"));
        QCOMPARE(used.secretAccessKey, QStringLiteral("SECRET"));
        QVERIFY(uploader.isConfigured());
        // The same pair as key.json's is written all the same: the refused file must not stay.
        if (!saveWorks)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("AWS credentials not saved to"));
        QCOMPARE(uploader.saveCredentials("AKID", QString()), saveWorks);
        if (saveWorks)
            QCOMPARE(readJson(savedPath()), QJsonObject({{"accessKey", "AKID"}, {"secretKey", "SECRET"}}));
        else
            QVERIFY(QFileInfo(savedPath()).isDir());
    }

    void userInfoIsCleaned()
    {
        S3Uploader uploader;
        uploader.setUserInfo(" 0900 ", QString::fromUtf8(" Lê Văn/A "));
        QCOMPARE(uploader.userPhone(), QStringLiteral("0900"));
        QCOMPARE(uploader.userName(), QString::fromUtf8("Lê_Văn_A"));
        uploader.clearUserInfo();
        QVERIFY(uploader.userName().isEmpty());
    }

private:
    static QString savedPath() { return AppPaths::instance()->dataRoot() + "/aws_key.json"; }
    // Every message while it lives, passed on to the test's own handler.
    struct LogCapture
    {
        LogCapture() { previous() = qInstallMessageHandler(capture); current() = this; }
        ~LogCapture()
        {
            qInstallMessageHandler(previous());
            current() = nullptr;
        }
        static QtMessageHandler &previous()
        {
            static QtMessageHandler handler = nullptr;
            return handler;
        }
        static LogCapture *&current()
        {
            static LogCapture *capture = nullptr;
            return capture;
        }
        static void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
        {
            if (current())
                current()->lines << message;
            if (previous())
                previous()(type, context, message);
        }
        QStringList lines;
    };
    static QString writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }
    static QJsonObject readJson(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    TestSandbox m_dir;
    QString m_store;
};

QTEST_GUILESS_MAIN(TestS3Pipeline)
#include "tst_s3pipeline.moc"
