// The event manager's side of the photo composition screen: the background collage render,
// the collage record and mirroring photo files in place.

#include "eventtestfixture.h"
#include "tests/common/testwaits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class TestCompositionCollage : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;
    EventManager* em() { return fx.manager.get(); }

    // A photo with a black left quarter, so mirroring is visible.
    static QString writePhoto(const QString& path, int w, int h, const QColor& colour)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        QPainter p(&img);
        p.fillRect(0, 0, w / 4, h, Qt::black);
        p.end();
        QDir().mkpath(QFileInfo(path).absolutePath());
        return img.save(path, "JPEG", 95) ? path : QString();
    }

    // An event whose selected frame is a 600x400 frame with two slots and a sidecar.
    int eventWithFrame(QString* framePath = nullptr)
    {
        // The generation number keeps both the event name and the frame folder distinct for each
        // reset.
        const int id = fx.createEvent(QStringLiteral("Collage %1").arg(fx.generation));
        const QString frame = fx.tempPath(QStringLiteral("frames%1/frame.png").arg(fx.generation));
        QImage img(600, 400, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Source mode writes the transparent pixels directly. Normal blending would leave the
        // rectangle white.
        p.fillRect(QRect(40, 40, 240, 320), Qt::transparent);
        p.fillRect(QRect(320, 40, 240, 320), Qt::transparent);
        p.end();
        QDir().mkpath(QFileInfo(frame).absolutePath());
        if (!img.save(frame, "PNG"))
            return 0;
        // The sidecar frame.json, placed next to the PNG, lists the same two slots as pixel
        // rectangles of the 600x400 frame.
        QJsonArray slotArray;
        slotArray.append(QJsonObject{{"id", 1}, {"x", 40}, {"y", 40}, {"width", 240}, {"height", 320}});
        slotArray.append(QJsonObject{{"id", 2}, {"x", 320}, {"y", 40}, {"width", 240}, {"height", 320}});
        QFile json(QFileInfo(frame).absolutePath() + "/frame.json");
        if (!json.open(QIODevice::WriteOnly))
            return 0;
        json.write(QJsonDocument(QJsonObject{{"width", 600}, {"height", 400}, {"slots", slotArray}}).toJson());
        json.close();
        // The frame becomes the event's selected layout, passed as a file URL.
        if (!em()->updateEventLayout(id, QUrl::fromLocalFile(frame).toString()))
            return 0;
        if (framePath)
            *framePath = frame;
        return id;
    }

    int collageRows(int eventId)
    {
        int n = 0;
        for (const PhotoRecord& r : fx.db->getPhotosForEvent(eventId))
            n += r.type == QLatin1String("collage");
        return n;
    }

private slots:
    void init() { fx.reset(); }

    void rendersInTheBackground_data()
    {
        QTest::addColumn<bool>("saveToDb");
        QTest::newRow("composition screen: no row") << false;
        QTest::newRow("capture screen: row") << true;
    }
    void rendersInTheBackground()
    {
        QFETCH(bool, saveToDb);
        const int id = eventWithFrame();
        QVERIFY(id > 0);
        const QString a = writePhoto(fx.tempPath("shots/a.jpg"), 600, 400, Qt::red);
        const QString b = writePhoto(fx.tempPath("shots/b.jpg"), 400, 600, Qt::blue);
        QSignalSpy ready(em(), &EventManager::collageReady);
        // The first photo is scaled 2x and shifted 0.2 horizontally. The empty map gives the
        // second photo no transform values.
        const QVariantList transforms{QVariantMap{{"scale", 2.0}, {"tx", 0.2}, {"ty", 0.0}}, QVariantMap{}};
        // One photo is given as a file URL and the other as a plain path, so both forms must be
        // accepted.
        em()->processCollageWithTransformsAsync(id, {QUrl::fromLocalFile(a).toString(), b}, transforms,
                                                QStringLiteral("session_1"), saveToDb);
        QCOMPARE(ready.count(), 0); // the render runs off the GUI thread
        QVERIFY(ready.wait(TestWaits::kLongMs));
        const QString url = ready.first().first().toString();
        QVERIFY2(url.startsWith("file:///"), qPrintable(url));
        const QString out = EventManager::toLocalPath(url);
        QVERIFY(QFileInfo(out).fileName().startsWith("collage_"));
        // The collage is written to the event's final folder with a collage_ prefix. A database
        // row exists only when saveToDb is true.
        QCOMPARE(QDir::cleanPath(QFileInfo(out).absolutePath()),
                 QDir::cleanPath(EventManager::toLocalPath(fx.db->getEvent(id).finalPath)));
        QVERIFY(!QImage(out).isNull());
        QCOMPARE(collageRows(id), saveToDb ? 1 : 0);
    }

    void failuresAnswerAtOnce()
    {
        QSignalSpy ready(em(), &EventManager::collageReady);
        // Three failing calls: no photos, an event without a frame, and an event id that does not
        // exist. Each one emits collageReady with an empty URL before returning.
        em()->processCollageWithTransformsAsync(1, {}, {}, QString(), false);
        const int noFrame = fx.createEvent(QStringLiteral("No frame"));
        em()->processCollageWithTransformsAsync(noFrame, {fx.tempPath("x.jpg")}, {}, QString(), false);
        em()->processCollageWithTransformsAsync(9999, {fx.tempPath("x.jpg")}, {}, QString(), false);
        QCOMPARE(ready.count(), 3);
        for (const auto& args : ready)
            QVERIFY(args.first().toString().isEmpty());
    }

    void recordsTheCollage()
    {
        const int id = fx.createEvent(QStringLiteral("Record"));
        const QString path = fx.tempPath("final/collage_x.jpg");
        QVERIFY(em()->recordCollage(id, QUrl::fromLocalFile(path).toString(), QStringLiteral("session_9")));
        const QList<PhotoRecord> rows = fx.db->getPhotosForEvent(id);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().type, QStringLiteral("collage"));
        QCOMPARE(QDir::cleanPath(rows.first().filePath), QDir::cleanPath(path));
        QCOMPARE(rows.first().sessionId, QStringLiteral("session_9"));
        // An empty path is refused and adds no row.
        QVERIFY(!em()->recordCollage(id, QString(), QString()));
    }

    void mirrorsEachFileOnce()
    {
        const QString a = writePhoto(fx.tempPath("flip/a.jpg"), 80, 40, Qt::white);
        QSignalSpy flipped(em(), &EventManager::photosFlipped);
        // the same file as a path and as a URL: mirrored once, so it really ends up mirrored
        em()->flipPhotosAsync({a, QUrl::fromLocalFile(a).toString(), QString(), "http://x/y.jpg"});
        QVERIFY(flipped.wait(TestWaits::kLongMs));
        QCOMPARE(flipped.first().first().toBool(), true);
        const QImage img(a);
        // The photo is 80 pixels wide with a black band at x 0..19. After a horizontal mirror the
        // band covers x 60..79, so x=2 is white and x=77 is black.
        QVERIFY(qGray(img.pixel(2, 20)) > 200);  // left edge now white
        QVERIFY(qGray(img.pixel(77, 20)) < 50);  // black quarter moved right
        // No temporary or backup file is left next to the photo after the swap.
        QVERIFY(!QFile::exists(a + ".flip.tmp"));
        QVERIFY(!QFile::exists(a + ".flip.bak"));
    }

    void unreadablePhotoFailsAndStays()
    {
        const QString bad = fx.tempPath("flip/bad.jpg");
        QDir().mkpath(QFileInfo(bad).absolutePath());
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an image");
        f.close();
        const QString good = writePhoto(fx.tempPath("flip/good.jpg"), 80, 40, Qt::white);
        QSignalSpy flipped(em(), &EventManager::photosFlipped);
        em()->flipPhotosAsync({bad, good});
        QVERIFY(flipped.wait(TestWaits::kLongMs));
        // A single unreadable file makes the overall result false, but that file is left
        // byte-for-byte as it was.
        QCOMPARE(flipped.first().first().toBool(), false);
        QFile check(bad);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("not an image"));
        QVERIFY(qGray(QImage(good).pixel(77, 20)) < 50); // the readable one was still mirrored

        flipped.clear();
        // An empty list emits photosFlipped(true) synchronously.
        em()->flipPhotosAsync({});
        QCOMPARE(flipped.count(), 1); // nothing to do: answered at once
        QVERIFY(flipped.first().first().toBool());
    }
};

QTEST_MAIN(TestCompositionCollage)
#include "tst_compositioncollage.moc"
