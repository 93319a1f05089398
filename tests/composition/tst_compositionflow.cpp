// The composition page against the real event manager: shots assigned in QML reach the
// background render, and the finish records the collage and hands on one placement per slot.

#include "tests/events/eventtestfixture.h"

#include "base/fontsetup.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"
#include "tests/common/testwaits.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

// Runs the composition page in its own QML engine against the fixture's event manager. It assigns
// two shots, waits for the background render and checks what the finish signal hands on and what
// the database records.
class TestCompositionFlow : public QObject
{
    Q_OBJECT
public:
    // Before QTest creates the application: the program's fonts (colour bitmap fonts hidden).
    static void initMain() { FontSetup::install(); }

private:
    // Its reset() runs before every test function through init().
    EventTestFixture fx;

    // Writes a solid 900x600 JPEG at quality 90 and makes the parent folder first. The path is
    // returned even when saving fails.
    static QString writeShot(const QString& path, const QColor& colour)
    {
        QImage img(900, 600, QImage::Format_RGB32);
        img.fill(colour);
        QDir().mkpath(QFileInfo(path).absolutePath());
        img.save(path, "JPEG", 90);
        return path;
    }

private slots:
    void init() { fx.reset(); }

    void assignRenderFinish()
    {
        EventManager* em = fx.manager.get();
        const int eventId = fx.createEvent(QStringLiteral("Flow"));
        QVERIFY(eventId > 0);
        const QString folder = em->eventFramesFolder(eventId);
        const QString frame = folder + QStringLiteral("/two.png");
        // The two 750x1000 rectangles are punched in with Source mode, because filling with a
        // transparent colour under SourceOver would change nothing; the page should then offer two
        // slots.
        QImage img(1800, 1200, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(100, 100, 750, 1000), Qt::transparent);
        p.fillRect(QRect(950, 100, 750, 1000), Qt::transparent);
        p.end();
        QDir().mkpath(folder);
        QVERIFY(img.save(frame, "PNG"));
        LayoutAnalyzer analyzer;
        // The sidecar must exist before the event's layout is updated to this frame.
        QVERIFY(analyzer.processLayout(frame, LayoutMetadata::sidecarPathFor(frame), QStringLiteral("300dpi"), {}));
        QVERIFY(em->updateEventLayout(eventId, frame));
        const QStringList shots{writeShot(fx.tempPath("shots/1.jpg"), Qt::red),
                                writeShot(fx.tempPath("shots/2.jpg"), Qt::blue)};

        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("eventManager"), em);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/pages/session/PhotoCompositionScreen.qml")));
        // Here layoutPath is passed as a file URL rather than a plain path, and renderDelayMs is
        // set to 50.
        std::unique_ptr<QObject> page(component.createWithInitialProperties(
            {{"eventId", eventId},
             {"layoutPath", QUrl::fromLocalFile(frame).toString()},
             {"capturedPhotos", shots},
             {"sessionId", QStringLiteral("session_flow")},
             {"renderDelayMs", 50}}));
        QVERIFY2(page, qPrintable(component.errorString()));
        // One slot is expected per transparent opening.
        QCOMPARE(page->property("slots").toList().size(), 2);

        // Both spies exist before the taps, so an emission caused by them is not missed.
        QSignalSpy ready(em, &EventManager::collageReady);
        QSignalSpy finished(page.get(), SIGNAL(sessionFinished(QVariant, QString, QVariant)));
        QMetaObject::invokeMethod(page.get(), "tapShot", Q_ARG(QVariant, 0));
        QMetaObject::invokeMethod(page.get(), "tapShot", Q_ARG(QVariant, 1));
        // After this scroll of 240 on slot 1, the placement check below expects a scale of 1.21
        // for that slot.
        QMetaObject::invokeMethod(page.get(), "wheelSlot", Q_ARG(QVariant, 1), Q_ARG(QVariant, 240));
        // The wait ends as soon as collageReady is emitted, or fails after TestWaits::kLongMs.
        QVERIFY(ready.wait(TestWaits::kLongMs));
        const QString collage = ready.first().first().toString();
        QVERIFY2(!collage.isEmpty(), "render failed");
        // The page keeps the path of the collage it received.
        QCOMPARE(page->property("cachedCollage").toString(), collage);

        QVariant started;
        // The finish must return true and must already have emitted sessionFinished when it
        // returns, because the count is checked with no wait in between.
        QMetaObject::invokeMethod(page.get(), "finish", Q_RETURN_ARG(QVariant, started));
        QVERIFY(started.toBool());
        QCOMPARE(finished.count(), 1);
        const QVariantList args = finished.first();
        QCOMPARE(args.at(0).toStringList(), shots);
        QCOMPARE(args.at(1).toString(), collage);
        const QVariantList placements = args.at(2).toList();
        QCOMPARE(placements.size(), 2);
        // The scale is compared with a tolerance rather than exactly, since it is a double.
        QVERIFY(qAbs(placements.at(1).toMap().value("scale").toDouble() - 1.21) < 1e-9);

        const QList<PhotoRecord> rows = fx.db->getPhotosForEvent(eventId);
        QCOMPARE(rows.size(), 1); // the render itself wrote none; the finish recorded it
        QCOMPARE(rows.first().type, QStringLiteral("collage"));
        QCOMPARE(rows.first().sessionId, QStringLiteral("session_flow"));
        // The collage may arrive as a URL, so both sides are reduced to clean local paths before
        // they are compared.
        QCOMPARE(QDir::cleanPath(rows.first().filePath), QDir::cleanPath(EventManager::toLocalPath(collage)));
    }
};

QTEST_MAIN(TestCompositionFlow)
#include "tst_compositionflow.moc"
