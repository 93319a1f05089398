// The event manager's cloud-dashboard pull against a local dashboard on the loopback: settings,
// assets, staff and frames applied as the dashboard prepared them, and only what is safe to take.
#include "eventtestfixture.h"

#include "base/configmanager.h"
#include "cloud/cmsclient.h"
#include "events/cloudsync.h"
#include "tests/common/testwaits.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Answers GET requests by path (query ignored); counts the requests per path.
class Dashboard : public QObject
{
public:
    // Listens on a loopback port chosen by the system (port 0), and base() reads that port back.
    // Bytes for each socket are collected in m_buffers until the blank line that ends the headers
    // arrives, because one request can come in over several reads.
    Dashboard()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_buffers[socket] += socket->readAll();
                const QByteArray request = m_buffers[socket];
                if (!request.contains("\r\n\r\n"))
                    return;
                // The path is the second space-separated token of the request line with any query
                // removed. For example, "GET /assets/bg.JPG?v=2 HTTP/1.1" gives "/assets/bg.JPG".
                // hits counts the path even when the answer is a 404.
                const QByteArray path = request.split(' ').value(1).split('?').value(0);
                hits[path] += 1;
                const QByteArray body = pages.value(path);
                // A path not in pages gets a 404 with an empty body. The close header and the
                // disconnect give each request its own connection.
                const QByteArray status = pages.contains(path) ? "200 OK" : "404 Not Found";
                socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
                              + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QHash<QByteArray, QByteArray> pages;
    QHash<QByteArray, int> hits;

private:
    QTcpServer m_server;
    // Request bytes received so far, keyed by the socket pointer.
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Serialises an image in memory in the given format, such as "PNG" or "JPEG". The result is empty
// if saving fails.
QByteArray encoded(const char* format, const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A fully transparent PNG of the given size; its dimensions tell the stored frame files apart.
QByteArray frameOf(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return encoded("PNG", img);
}

// A 40x30 opaque image in the given format, for cases where any decodable picture will do.
QByteArray encoded(const char* format)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    return encoded(format, img);
}

} // namespace

class TestCloudSync : public QObject
{
    Q_OBJECT

    EventTestFixture fx;
    Dashboard dashboard;
    ConfigManager config;
    std::unique_ptr<CmsClient> client;
    int eventId = 0;

    // The folder where assets and frames are written, derived by CloudSync from the event's raw
    // path in the database.
    QString eventFolder() { return CloudSync::eventFolder(fx.db->getEvent(eventId).rawPath); }

    // Writes a key file whose license_server base_url points at base and loads it into config. It
    // then builds a CmsClient on that config, sets the HWID and the stored access token, and
    // finally gives the client to the manager.
    void connectClient(const QString& base)
    {
        const QString path = fx.tempPath(QStringLiteral("key.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json({{"aws_s3_settings", QJsonObject{{"bucket_name", "b"}, {"region", "r"}, {"access_key_id", "a"},
                                                      {"secret_access_key", "s"}}},
                      {"license_server", QJsonObject{{"base_url", base}}}}));
        f.close();
        QVERIFY(config.loadConfig(path));
        client = std::make_unique<CmsClient>(&config, fx.db.get());
        client->setHwid(QStringLiteral("HW-1"));
        fx.manager->setAppSetting(CmsClient::kAccessTokenKey, QStringLiteral("tok"));
        fx.manager->setCmsClient(client.get());
    }

private slots:
    // Each test gets a fresh database and a fresh event. hits is cleared here but pages is not, so
    // a page set by an earlier test is still served unless a later test overwrites it.
    void init()
    {
        fx.reset();
        eventId = fx.createEvent(QStringLiteral("Cuoi"));
        QVERIFY(eventId > 0);
        dashboard.hits.clear();
    }
    // The manager is detached before the client is destroyed, so it never holds a pointer to a
    // deleted client.
    void cleanup()
    {
        fx.manager->setCmsClient(nullptr);
        client.reset();
    }

    // Frame file names keep the whole id, so two ids that share their first 8 characters stay
    // distinct. Ids containing a slash or "..", and a 65-character id, give an empty name.
    // eventFolder drops a trailing Originals folder and leaves any other folder as it is.
    void names_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("want");
        QTest::newRow("uuid") << CloudSync::frameFileName("3f2a9c1e-77b0-4c1e-9d55-0a1b2c3d4e5f")
                              << "cloud_3f2a9c1e-77b0-4c1e-9d55-0a1b2c3d4e5f.png";
        QTest::newRow("same first 8 characters") << CloudSync::frameFileName("3f2a9c1e-0000") << "cloud_3f2a9c1e-0000.png";
        QTest::newRow("short id") << CloudSync::frameFileName("ab") << "cloud_ab.png";
        QTest::newRow("climbing id") << CloudSync::frameFileName("../../etc/x") << "";
        QTest::newRow("slash") << CloudSync::frameFileName("ab/cd") << "";
        QTest::newRow("too long") << CloudSync::frameFileName(QString(65, QLatin1Char('a'))) << "";
        QTest::newRow("originals parent") << CloudSync::eventFolder("/data/E1/Originals/") << "/data/E1";
        QTest::newRow("other raw folder") << CloudSync::eventFolder("/data/E1/Raw") << "/data/E1/Raw";
    }
    void names()
    {
        QFETCH(QString, got);
        QFETCH(QString, want);
        QCOMPARE(got, want);
    }

    // What a download must be before it is kept; the suffix comes from the content, not the URL.
    void downloadsAreDecodedFirst_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("suffix");
        const QByteArray png = encoded("PNG");
        const QByteArray php = "<?php system($_GET['c']); ?>\n";
        const int image = int(CloudSync::Media::Image);
        const int frame = int(CloudSync::Media::Frame);
        const int video = int(CloudSync::Media::Video);
        QTest::newRow("png image") << png << image << "png";
        QTest::newRow("jpeg image") << encoded("JPEG") << image << "jpg";
        QTest::newRow("php as image") << php << image << "";
        QTest::newRow("php as frame") << php << frame << "";
        QTest::newRow("cut-off png") << png.left(png.size() / 2) << image << "";
        QTest::newRow("png frame") << png << frame << "png";
        QTest::newRow("jpeg is no frame") << encoded("JPEG") << frame << "";
        // A minimal MP4 header: 64 zero bytes with the ftypisom box type at offset 4, which is
        // where an ISO media file places it after the 4-byte box size.
        QByteArray mp4(64, '\0');
        mp4.replace(4, 8, "ftypisom");
        QTest::newRow("mp4") << mp4 << video << "mp4";
        QTest::newRow("png as video") << png << video << "";
        // The PHP text is padded past 64 bytes, so it is refused for its content and not for its
        // length.
        QTest::newRow("php as video") << php + QByteArray(64, ' ') << video << "";
    }
    void downloadsAreDecodedFirst()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(QString, suffix);
        QString why;
        QCOMPARE(CloudSync::verifiedSuffix(bytes, CloudSync::Media(kind), &why), suffix);
        // A reason is filled in exactly when the content is refused, that is, when the expected
        // suffix is empty.
        QCOMPARE(why.isEmpty(), !suffix.isEmpty());
    }

    // With no CmsClient set, the sync signal is emitted synchronously with false as its success
    // argument.
    void withoutClientAnswersAtOnce()
    {
        QSignalSpy synced(fx.manager.get(), &EventManager::eventSettingsSynced);
        fx.manager->syncEventSettings(eventId);
        QCOMPARE(synced.count(), 1);
        QCOMPARE(synced.at(0).at(1).toBool(), false);
    }

    // Settings, an asset, staff and a frame arrive; what is not on a list, or not safe, does not.
    void pullAppliesWhatIsAllowed()
    {
        // A 60x90 transparent PNG; its size later identifies which stored frame came from this
        // download.
        const QByteArray framePng = [] {
            QImage img(60, 90, QImage::Format_ARGB32);
            img.fill(Qt::transparent);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            img.save(&buffer, "PNG");
            return bytes;
        }();
        const QByteArray jpeg = encoded("JPEG");
        const QByteArray php = "<?php system($_GET['c']); ?>";
        // The URL ends in upper-case .JPG, yet the stored file is dashboard_bg_image.jpg, because
        // the suffix comes from the decoded bytes.
        dashboard.pages["/assets/bg.JPG"] = jpeg;
        dashboard.pages["/assets/idle.png"] = php;
        dashboard.pages["/frames/f1.png"] = framePng;
        dashboard.pages["/frames/f2.png"] = frameOf(62, 93);
        dashboard.pages["/frames/shell.png"] = php;
        // Expected outcome for these settings: payment_bank_id is applied and admin_pin is not.
        // bg.JPG is downloaded. idle_screen_image serves text and stays empty. result_bg_image
        // points away from the dashboard host and is not stored. evil_path is not on the asset
        // list. For staff, " Lan " is trimmed and "ln" upper-cased, while Bao, who has an empty
        // pass_hash, is dropped.
        dashboard.pages["/api/license/event-settings"] = json(
            {{"settings", QJsonArray{QJsonObject{{"key", "payment_bank_id"}, {"value", "MB"}},
                                     QJsonObject{{"key", "admin_pin"}, {"value", "0000"}},
                                     QJsonObject{{"key", "dashboard_bg_image"}, {"value", dashboard.base() + "/assets/bg.JPG"}, {"is_asset", true}},
                                     QJsonObject{{"key", "idle_screen_image"}, {"value", dashboard.base() + "/assets/idle.png"}, {"is_asset", true}},
                                     QJsonObject{{"key", "result_bg_image"}, {"value", "http://cdn.example.com/x.png"}, {"is_asset", true}},
                                     QJsonObject{{"key", "evil_path"}, {"value", dashboard.base() + "/assets/bg.JPG"}, {"is_asset", true}}}},
             {"staff", QJsonArray{QJsonObject{{"full_name", " Lan "}, {"prefix", "ln"}, {"pass_hash", "abc"}},
                                  QJsonObject{{"full_name", "Bao"}, {"prefix", "BA"}, {"pass_hash", ""}}}}});
        // The two 3f2a9c1e frames are stored under separate names. shell serves text and is
        // refused. The ../ id gives no file name, so it is skipped.
        dashboard.pages["/api/license/layouts"] = json(
            {{"event_known", true},
             {"layouts", QJsonArray{QJsonObject{{"id", "3f2a9c1e-77b0"}, {"png_url", dashboard.base() + "/frames/f1.png"},
                                                {"layout_json", QJsonObject{{"slot_count", 1}}}},
                                    QJsonObject{{"id", "3f2a9c1e-88c1"}, {"png_url", dashboard.base() + "/frames/f2.png"},
                                                {"layout_json", QJsonObject{{"slot_count", 2}}}},
                                    QJsonObject{{"id", "shell"}, {"png_url", dashboard.base() + "/frames/shell.png"},
                                                {"layout_json", QJsonObject{{"slot_count", 1}}}},
                                    QJsonObject{{"id", "../../../tmp/x"}, {"png_url", dashboard.base() + "/frames/f1.png"},
                                                {"layout_json", QJsonObject{{"slot_count", 1}}}}}}});
        connectClient(dashboard.base());
        QSignalSpy synced(fx.manager.get(), &EventManager::eventSettingsSynced);
        QSignalSpy frames(fx.manager.get(), &EventManager::layoutUploaded);
        fx.manager->syncEventSettings(eventId);
        // Argument 1 of the signal is the success flag and argument 2 is the status text.
        QTRY_COMPARE_WITH_TIMEOUT(synced.count(), 1, TestWaits::kLongMs);
        QCOMPARE(synced.at(0).at(1).toBool(), true);
        QCOMPARE(synced.at(0).at(2).toString(), QStringLiteral("Đồng bộ xong"));
        QCOMPARE(fx.manager->getAppSetting("payment_bank_id"), QStringLiteral("MB"));
        // admin_pin from the dashboard is not applied, so the supplied default comes back.
        QCOMPARE(fx.manager->getAppSetting("admin_pin", "7351"), QStringLiteral("7351"));

        const QString asset = QDir::toNativeSeparators(eventFolder() + "/CloudAssets/dashboard_bg_image.jpg");
        // Once the download finishes, the setting holds the native-separator path of the stored
        // copy. The download may finish after the sync signal, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(fx.manager->getAppSetting("dashboard_bg_image"), asset, TestWaits::kLongMs);
        QFile written(asset);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), jpeg);
        QCOMPARE(fx.manager->getAppSetting("result_bg_image"), QString());
        // evil_path names the same URL, yet the URL is fetched only once.
        QCOMPARE(dashboard.hits.value("/assets/bg.JPG"), 1);

        // Two frames whose ids share their first 8 characters keep their own files; text served
        // as a frame or an image is not stored at all.
        const QString png = eventFolder() + "/Layouts/cloud_3f2a9c1e-77b0.png";
        const QString png2 = eventFolder() + "/Layouts/cloud_3f2a9c1e-88c1.png";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(png) && QFile::exists(png2), TestWaits::kLongMs);
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 2, TestWaits::kLongMs);
        QCOMPARE(QImage(png).size(), QSize(60, 90));
        QCOMPARE(QImage(png2).size(), QSize(62, 93));
        QFile meta(eventFolder() + "/Layouts/cloud_3f2a9c1e-77b0.json");
        QVERIFY(meta.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(meta.readAll()).object().value("slot_count").toInt(), 1);
        // Waiting on the hit counts makes sure the refused downloads have actually happened before
        // the missing files and settings are checked.
        QTRY_COMPARE_WITH_TIMEOUT(dashboard.hits.value("/frames/shell.png"), 1, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(dashboard.hits.value("/assets/idle.png"), 1, TestWaits::kLongMs);
        // Four cloud_* files: the PNG and the JSON sidecar of each of the two accepted frames.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(eventFolder() + "/Layouts").entryList({"cloud_*"}, QDir::Files).size(), 4,
                                  TestWaits::kLongMs);
        QVERIFY(!QFile::exists(eventFolder() + "/Layouts/cloud_shell.png"));
        QCOMPARE(fx.manager->getAppSetting("idle_screen_image"), QString());
        QCOMPARE(QDir(eventFolder() + "/CloudAssets").entryList(QDir::Files), QStringList{"dashboard_bg_image.jpg"});

        // Only the entry with a non-empty pass_hash is stored, with its name trimmed and its
        // prefix upper-cased.
        const QVariantList staff = fx.db->getEmployees();
        QCOMPARE(staff.size(), 1);
        QCOMPARE(staff.at(0).toMap().value("full_name").toString(), QStringLiteral("Lan"));
        QCOMPARE(staff.at(0).toMap().value("prefix").toString(), QStringLiteral("LN"));

        // Pulled again: the unchanged asset is not fetched again; the frame removed on the web goes,
        // a frame uploaded here stays.
        QVERIFY(EventTestFixture::writeFrame(eventFolder() + "/Layouts/local.png", 60, 90));
        // The second pull returns an empty layout list with event_known true. Cloud frames that
        // are no longer listed are deleted, while files without the cloud_ prefix stay.
        dashboard.pages["/api/license/layouts"] = json({{"event_known", true}, {"layouts", QJsonArray()}});
        frames.clear();
        fx.manager->syncEventSettings(eventId);
        QTRY_COMPARE_WITH_TIMEOUT(synced.count(), 2, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, TestWaits::kLongMs);
        QVERIFY(!QFile::exists(png));
        QVERIFY(!QFile::exists(png2));
        QVERIFY(!QFile::exists(eventFolder() + "/Layouts/cloud_3f2a9c1e-77b0.json"));
        QVERIFY(QFile::exists(eventFolder() + "/Layouts/local.png"));
        QTest::qWait(200); // a check that nothing (more) happens: it can only watch for a while
        // Still one hit: the unchanged asset is not downloaded again on the second pull.
        QCOMPARE(dashboard.hits.value("/assets/bg.JPG"), 1);
    }

    // A download that fails leaves a warning naming the setting or the frame it was for, and
    // stores nothing.
    void failedDownloadsSayWhichOne()
    {
        dashboard.pages["/api/license/event-settings"] = json(
            {{"settings", QJsonArray{QJsonObject{{"key", "result_bg_image"}, {"value", dashboard.base() + "/gone.png"}, {"is_asset", true}},
                                     QJsonObject{{"key", "payment_bg_image"}, {"value", "http://cdn.example.com/x.png"}, {"is_asset", true}}}}});
        dashboard.pages["/api/license/layouts"] = json(
            {{"event_known", true},
             {"layouts", QJsonArray{QJsonObject{{"id", "77aa00bb-1"}, {"png_url", dashboard.base() + "/frames/gone.png"},
                                                {"layout_json", QJsonObject{{"slot_count", 1}}}}}}});
        connectClient(dashboard.base());
        // Static because only a lambda without captures converts to the QtMessageHandler function
        // pointer, and such a lambda cannot reach a local variable.
        static QStringList lines;
        lines.clear();
        // Keeps warning text only. Every other message is dropped until the previous handler is
        // reinstalled.
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                lines << text;
        });
        fx.manager->syncEventSettings(eventId);
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.hits.value("/gone.png") == 1 && dashboard.hits.value("/frames/gone.png") == 1,
                                 TestWaits::kLongMs);
        // At least three warnings are expected: the 404 asset, the refused off-host asset and the
        // 404 frame.
        QTRY_VERIFY_WITH_TIMEOUT(lines.filter(QStringLiteral("download failed")).size() >= 3, TestWaits::kLongMs);
        qInstallMessageHandler(previous);
        const QString all = lines.join('\n');
        QVERIFY2(!lines.filter(QRegularExpression("^\\[EventManager\\] onCloudSettingsFetched: download failed for result_bg_image .*Not Found")).isEmpty(), qPrintable(all));
        QVERIFY2(!lines.filter(QRegularExpression("^\\[EventManager\\] onCloudSettingsFetched: download failed for payment_bg_image refused")).isEmpty(), qPrintable(all));
        QVERIFY2(!lines.filter(QRegularExpression("^\\[EventManager\\] onCloudLayoutsFetched: download failed cloud_77aa00bb-1.png .*Not Found")).isEmpty(), qPrintable(all));
        QCOMPARE(fx.manager->getAppSetting("result_bg_image"), QString());
        QVERIFY(!QFile::exists(eventFolder() + "/Layouts/cloud_77aa00bb-1.png"));
    }

    void unknownEventAndTimeout()
    {
        // The settings answer for an event this booth does not have.
        dashboard.pages["/api/license/event-settings"] = json({{"settings", QJsonArray()}});
        connectClient(dashboard.base());
        QSignalSpy synced(fx.manager.get(), &EventManager::eventSettingsSynced);
        // Event 999 does not exist in the fresh database, so the sync is expected to end with the
        // unknown-event status text.
        fx.manager->syncEventSettings(999);
        QTRY_COMPARE_WITH_TIMEOUT(synced.count(), 1, TestWaits::kLongMs);
        QCOMPARE(synced.at(0).at(2).toString(), QStringLiteral("Không tìm thấy sự kiện trong máy"));

        // No answer at all: one failure after the time-out, and no more.
        fx.manager->setCmsClient(nullptr);
        // The port is taken from a short-lived server and released when that server goes out of
        // scope, so requests to it find no listener.
        quint16 dead = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            dead = probe.serverPort();
        }
        connectClient(QStringLiteral("http://127.0.0.1:%1").arg(dead));
        synced.clear();
        fx.manager->syncEventSettings(eventId);
        // The wait allows the manager's own settings time-out plus a margin, and exactly one
        // failure must arrive.
        QTRY_COMPARE_WITH_TIMEOUT(synced.count(), 1, EventManager::kCloudSettingsTimeoutMs + TestWaits::kLongMs);
        QCOMPARE(synced.at(0).at(2).toString(), QStringLiteral("Mất mạng — thử lại sau"));
        QTest::qWait(300); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(synced.count(), 1);
    }
};

QTEST_MAIN(TestCloudSync)
#include "tst_cloudsync.moc"
