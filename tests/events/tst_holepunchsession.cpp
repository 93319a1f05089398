// The event manager's hole-punch front on generated opaque frames: coordinates, user texts,
// previews in the "holepunch" provider, and the background commit with its restore.

#include "eventtestfixture.h"

#include "app/providers/holepunchimageprovider.h"
#include "frames/framelocks.h"
#include "tests/common/testwaits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QUrl>

namespace {

// The colour of every panel painted on the white frames. Seeds pick a panel by its colour against
// the white around it.
const QColor kPanel(120, 170, 230);
// The error text expected whenever an edit or a commit is tried with no session open.
const QString kNoSession = QStringLiteral("Chưa mở phiên đục lỗ nào.");

// Returns an empty array when the file cannot be opened. Callers that compare bytes first check
// that the result is not empty.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True for either of the two pixel values the tests treat as the preview's marking of a punched,
// transparent area.
bool isCheckerboard(QRgb p)
{
    return p == 0xFFEBEBEEu || p == 0xFFC8C8CDu;
}

} // namespace

// Qt Test suite for hole punching. Each test gets a fresh fixture, and the preview provider is
// cleared and registered with the manager in init and unregistered in cleanup.
class TestHolePunchSession : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;
    // Owned by the test and lent to the manager as a raw pointer, so it is unregistered before the
    // manager can outlive the registration.
    HolePunchImageProvider provider;
    EventManager* em() { return fx.manager.get(); }

    // An opaque white frame with uniformly coloured panels.
    QString writeFrame(const QString& name, int w, int h, const QList<QRect>& panels)
    {
        // Frames go under a folder named after the fixture's generation, so each reset starts from
        // an empty folder. Returns an empty string if saving fails.
        const QString path = fx.tempPath(QStringLiteral("Layouts%1/%2").arg(fx.generation).arg(name));
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        for (const QRect& r : panels)
            p.fillRect(r, kPanel);
        p.end();
        QDir().mkpath(QFileInfo(path).absolutePath());
        return img.save(path, "PNG") ? path : QString();
    }

    // A kept original beside the frame, as frame processing leaves it.
    static QString keepOriginal(const QString& frame)
    {
        // Mirrors the layout the manager expects: ".originals/<same file name>" in the frame's
        // folder.
        const QString original = QFileInfo(frame).absolutePath() + "/.originals/" + QFileInfo(frame).fileName();
        QDir().mkpath(QFileInfo(original).absolutePath());
        QFile::copy(frame, original);
        return original;
    }

    QImage preview()
    {
        QSize size;
        // Asks the provider for "preview_1" with no requested size, so the image comes back at its
        // own size.
        return provider.requestImage(QStringLiteral("preview_1"), &size, QSize());
    }

    QVariantMap region(int index)
    {
        // An index past the end gives an invalid QVariant, so the map is empty and boundsOf yields
        // a zero rectangle.
        return em()->getHolePunchRegions().value(index).toMap();
    }

    static QRect boundsOf(const QVariantMap& r)
    {
        return QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(),
                     r.value("height").toInt());
    }

    bool commitAndWait(int eventId, QSignalSpy& finished)
    {
        // The commit runs in the background. Returns false if the finished signal does not arrive
        // in time.
        em()->commitHolePunchSession(eventId);
        return finished.wait(TestWaits::kLongMs);
    }

private slots:
    void init()
    {
        fx.reset();
        provider.setImage(QImage());
        em()->setHolePunchImageProvider(&provider);
    }

    void cleanup() { em()->setHolePunchImageProvider(nullptr); }

    void withoutSession()
    {
        QSignalSpy errors(em(), &EventManager::error);
        QSignalSpy finished(em(), &EventManager::holePunchCommitFinished);
        // With no session, both kinds of edit return -1, and each one emits the no-session error.
        QCOMPARE(em()->addHolePunchSeed(0.5, 0.5, 10), -1);
        QCOMPARE(em()->addHolePunchRect(0.1, 0.1, 0.5, 0.5), -1);
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.first().first().toString(), kNoSession);
        // With no session, the commit reports failure synchronously, with an empty path and the
        // no-session text, so no wait is needed.
        em()->commitHolePunchSession(1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(1).toString(), QString());
        QCOMPARE(finished.first().at(2).toString(), kNoSession);
        QVERIFY(em()->getHolePunchRegions().isEmpty());

        // A missing file fails to open, and the error text ends with the path as given.
        QVERIFY(!em()->startHolePunchSession(fx.tempPath("missing.png")));
        QCOMPARE(errors.last().first().toString(),
                 QStringLiteral("Không thể mở ảnh để đục lỗ: ") + fx.tempPath("missing.png"));
    }

    void messages_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("too small") << "REGION_TOO_SMALL"
                                   << "Vùng chọn quá nhỏ để làm ô ảnh. Hãy chạm vào giữa vùng ảnh, hoặc tăng Độ nhạy màu.";
        QTest::newRow("tolerance") << "TOLERANCE_TOO_HIGH" << "Độ nhạy màu quá cao, vui lòng giảm bớt.";
        QTest::newRow("merge count") << "INVALID_MERGE_COUNT" << "Cần chọn ít nhất 2 vùng để gộp.";
        // The lookup is case-sensitive: a lower-case code falls back to the same generic text as
        // an unknown code.
        QTest::newRow("case matters") << "region_too_small" << "Đã có lỗi xảy ra, vui lòng thử lại.";
        QTest::newRow("unknown") << "SOMETHING" << "Đã có lỗi xảy ra, vui lòng thử lại.";
    }
    void messages()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(EventManager::holePunchErrorMessage(code), text);
    }

    // Fractions of the frame become pixels: truncated and held inside for points and top-left
    // corners, rounded and held at the edge for the far side of a rectangle.
    void coordinates()
    {
        const QString frame = writeFrame("coords.png", 1200, 1800, {QRect(0, 0, 200, 200), QRect(1000, 1600, 200, 200)});
        QVERIFY(em()->startHolePunchSession(frame));
        // Negative fractions are held at pixel (0,0), inside the top-left panel, so the seed fills
        // exactly that panel.
        QVERIFY(em()->addHolePunchSeed(-0.3, -2.0, 10) > 0);
        QCOMPARE(boundsOf(region(0)), QRect(0, 0, 200, 200));
        // 1.0 maps to 1200,1800, which is held inside as 1199,1799 and lands in the bottom-right
        // panel.
        QVERIFY(em()->addHolePunchSeed(1.0, 1.0, 10) > 0);
        QCOMPARE(boundsOf(region(1)), QRect(1000, 1600, 200, 200));

        const QString square = writeFrame("square.png", 1000, 1000, {});
        QVERIFY(em()->startHolePunchSession(square));
        // Left and top give 900. The far side, 0.9 + 0.5 = 1.4, becomes 1400 and is held at the
        // edge, so the inclusive bottom-right corner is 999,999 and the rectangle is 100x100.
        QVERIFY(em()->addHolePunchRect(0.9, 0.9, 0.5, 0.5) > 0);
        QCOMPARE(boundsOf(region(0)), QRect(QPoint(900, 900), QPoint(999, 999)));
        QSignalSpy errors(em(), &EventManager::error);
        // Zero width maps both sides to 200, which is one pixel. That is refused with its own
        // message, and the region list stays unchanged.
        QCOMPARE(em()->addHolePunchRect(0.2, 0.2, 0.0, 0.3), -1); // one pixel wide
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(),
                 QStringLiteral("Khung vừa kéo quá nhỏ để làm ô ảnh. Hãy kéo một khung lớn hơn."));
        QCOMPARE(em()->getHolePunchRegions().size(), 1);
    }

    // Seed and rectangle regions, merge with the closing, removal, each pushing a preview.
    void editingAndPreviews()
    {
        // Two panels 20 px apart: a merge closes the gap (radius 24 on 1800x1200); a third panel
        // 300 px away stays apart.
        const QString frame = writeFrame("edit.png", 1800, 1200,
                                         {QRect(150, 150, 500, 800), QRect(670, 150, 500, 800), QRect(1470, 150, 200, 300)});
        QSignalSpy updated(em(), &EventManager::holePunchPreviewUpdated);
        // A file URL is accepted as well as a plain path. Opening the session pushes one preview.
        QVERIFY(em()->startHolePunchSession(QUrl::fromLocalFile(frame).toString()));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(preview().size(), QSize(1800, 1200));
        QVERIFY(!isCheckerboard(preview().pixel(400, 500)));

        const int seed = em()->addHolePunchSeed(400.0 / 1800, 500.0 / 1200, 5);
        QVERIFY(seed > 0);
        // The seed in the first panel grows to exactly that panel's bounds.
        QCOMPARE(boundsOf(region(0)), QRect(150, 150, 500, 800));
        QVERIFY(isCheckerboard(preview().pixel(400, 500)));
        // Pixel 660 lies between the panels, from 650 to 670, so it stays opaque until a merge.
        QVERIFY(!isCheckerboard(preview().pixel(660, 500))); // the white gap

        const int rect = em()->addHolePunchRect(670.0 / 1800, 150.0 / 1200, 500.0 / 1800, 800.0 / 1200);
        QVERIFY(rect > seed);
        const int third = em()->addHolePunchSeed(1500.0 / 1800, 200.0 / 1200, 5);
        QVERIFY(third > rect);
        // Four preview pushes: one at start and one for each of the three added regions.
        QCOMPARE(updated.count(), 4);

        QSignalSpy errors(em(), &EventManager::error);
        // A single id is refused, and so is a list containing the unknown id 99. Neither call
        // changes the three regions.
        QVERIFY(!em()->mergeHolePunchRegions({seed}));
        QCOMPARE(errors.last().first().toString(), QStringLiteral("Cần chọn ít nhất 2 vùng để gộp."));
        QVERIFY(!em()->mergeHolePunchRegions({seed, 99}));
        QCOMPARE(errors.last().first().toString(), QStringLiteral("Không tìm thấy vùng cần gộp."));
        QCOMPARE(em()->getHolePunchRegions().size(), 3);

        // Ids given as an int and as a numeric string are both accepted.
        QVERIFY(em()->mergeHolePunchRegions({QVariant(seed), QVariant(QString::number(rect))}));
        const QVariantList regions = em()->getHolePunchRegions();
        QCOMPARE(regions.size(), 2);
        // The merged region is appended last, spanning 150 to 1170 across, a width of 1020. The
        // third region remains before it.
        QCOMPARE(boundsOf(regions.last().toMap()), QRect(150, 150, 1020, 800));
        QVERIFY(isCheckerboard(preview().pixel(660, 500)));  // gap closed
        QVERIFY(!isCheckerboard(preview().pixel(1300, 500))); // far from both: untouched

        const int merged = regions.last().toMap().value("id").toInt();
        QVERIFY(em()->removeHolePunchRegion(merged));
        // A second removal of the same id fails.
        QVERIFY(!em()->removeHolePunchRegion(merged));
        QVERIFY(!isCheckerboard(preview().pixel(400, 500)));
        em()->resetHolePunchSession();
        QVERIFY(em()->getHolePunchRegions().isEmpty()); // nothing was transparent in the file

        em()->cancelHolePunchSession();
        // Cancelling replaces the preview with a 1x1 image.
        QVERIFY(preview().size() == QSize(1, 1)); // emptied
        QSignalSpy finished(em(), &EventManager::holePunchCommitFinished);
        em()->commitHolePunchSession(1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(2).toString(), kNoSession);
    }

    void commitPunchesFrameAndOriginal()
    {
        const int eventId = fx.createEvent(QStringLiteral("Punch"));
        const QString frame = writeFrame("frame 1.png", 1800, 1200, {QRect(150, 150, 600, 900), QRect(1050, 150, 600, 900)});
        const QString original = keepOriginal(frame);
        QVERIFY(em()->startHolePunchSession(QUrl::fromLocalFile(frame).toString()));
        QVERIFY(em()->addHolePunchSeed(450.0 / 1800, 600.0 / 1200, 8) > 0);
        QVERIFY(em()->addHolePunchRect(1050.0 / 1800, 150.0 / 1200, 600.0 / 1800, 900.0 / 1200) > 0);

        QSignalSpy uploaded(em(), &EventManager::layoutUploaded);
        QSignalSpy finished(em(), &EventManager::holePunchCommitFinished);
        QVERIFY(commitAndWait(eventId, finished));
        QCOMPARE(finished.first().at(0).toBool(), true);
        // Paths are compared after cleanPath because the reported path and the written path may
        // differ only in form.
        QCOMPARE(QDir::cleanPath(finished.first().at(1).toString()), QDir::cleanPath(frame));
        QCOMPARE(finished.first().at(2).toString(), QString());
        QCOMPARE(uploaded.count(), 1);
        QCOMPARE(uploaded.first().first().toInt(), eventId);

        const QImage punched(frame);
        QVERIFY(punched.hasAlphaChannel());
        // The punched frame may be written at a different size, so the sample points are scaled
        // from 1800x1200 coordinates by the actual width and height.
        const double sx = punched.width() / 1800.0, sy = punched.height() / 1200.0;
        QCOMPARE(qAlpha(punched.pixel(450 * sx, 600 * sy)), 0);
        QCOMPARE(qAlpha(punched.pixel(1350 * sx, 600 * sy)), 0);
        QCOMPARE(qAlpha(punched.pixel(900 * sx, 600 * sy)), 255);
        // The kept original is punched at the same points but at its full 1800x1200 size, so it is
        // sampled without scaling.
        const QImage kept(original);
        QCOMPARE(qAlpha(kept.pixel(450, 600)), 0);
        QCOMPARE(qAlpha(kept.pixel(1350, 600)), 0);
        QCOMPARE(qAlpha(kept.pixel(900, 600)), 255);

        QFile json(QFileInfo(frame).absolutePath() + "/frame 1.json");
        QVERIFY(json.open(QIODevice::ReadOnly));
        // The rewritten sidecar lists one slot for each of the two punched regions.
        QCOMPARE(QJsonDocument::fromJson(json.readAll()).object().value("slots").toArray().size(), 2);

        // The session is closed and its preview emptied.
        QVERIFY(em()->getHolePunchRegions().isEmpty());
        QCOMPARE(preview().size(), QSize(1, 1));
    }

    // Frame processing refuses the punched frame (a sliver no slot test accepts): both image
    // files come back byte for byte and the session stays open for another try.
    void failedCommitRestoresBothFiles()
    {
        const int eventId = fx.createEvent(QStringLiteral("Refused"));
        const QString frame = writeFrame("frame.png", 1800, 1200, {QRect(150, 150, 600, 900)});
        const QString original = keepOriginal(frame);
        const QByteArray frameBefore = fileBytes(frame);
        const QByteArray originalBefore = fileBytes(original);
        QVERIFY(!frameBefore.isEmpty() && !originalBefore.isEmpty());

        QVERIFY(em()->startHolePunchSession(frame));
        // A 60x1100 sliver on the right, away from the panel: 1200/1800 across and 50/1200 down.
        QVERIFY(em()->addHolePunchRect(1200.0 / 1800, 50.0 / 1200, 60.0 / 1800, 1100.0 / 1200) > 0);
        QSignalSpy uploaded(em(), &EventManager::layoutUploaded);
        QSignalSpy finished(em(), &EventManager::holePunchCommitFinished);
        QVERIFY(commitAndWait(eventId, finished));
        QCOMPARE(finished.first().at(0).toBool(), false);
        // On failure the path is reported exactly as given, with no cleanPath needed.
        QCOMPARE(finished.first().at(1).toString(), frame);
        QVERIFY(finished.first().at(2).toString().contains(QStringLiteral("Frame đã được giữ nguyên")));
        QCOMPARE(uploaded.count(), 0);
        // Both files must match their saved bytes exactly, not merely look alike.
        QCOMPARE(fileBytes(frame), frameBefore);
        QCOMPARE(fileBytes(original), originalBefore);
        // The session keeps its region, so the user can edit and commit again.
        QCOMPARE(em()->getHolePunchRegions().size(), 1);

        // A fix and a second commit go through.
        QVERIFY(em()->removeHolePunchRegion(region(0).value("id").toInt()));
        QVERIFY(em()->addHolePunchSeed(450.0 / 1800, 600.0 / 1200, 8) > 0);
        finished.clear();
        QStringList order;
        connect(em(), &EventManager::layoutUploaded, this, [&order] { order << "uploaded"; });
        connect(em(), &EventManager::holePunchCommitFinished, this, [&order] { order << "finished"; });
        QVERIFY(commitAndWait(eventId, finished));
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(uploaded.count(), 1);
        // The upload notice comes before the finished signal, so listeners see the new frame
        // before the session is reported closed.
        QCOMPARE(order, QStringList({"uploaded", "finished"}));
        disconnect(em(), nullptr, this, nullptr);
    }

    // A frame past the pixel cap is refused from its header, before it is decoded.
    void oversizedFrameIsRefused()
    {
        const QString path = fx.tempPath("huge/huge.png");
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A one-bit format keeps the image and its PNG small while the header still states
        // 16000x16000.
        QImage big(16000, 16000, QImage::Format_Mono);
        big.fill(0);
        QVERIFY(big.save(path, "PNG"));
        QSignalSpy errors(em(), &EventManager::error);
        QVERIFY(!em()->startHolePunchSession(path));
        // The refusal message starts with the dimensions read from the header.
        QVERIFY(errors.last().first().toString().startsWith(QStringLiteral("Frame quá lớn để đục lỗ (16000×16000 pixel)")));
        QVERIFY(em()->getHolePunchRegions().isEmpty());
    }

    // The commit rewrites the frame under the frame's own lock, like every other writer of it.
    void commitTakesTheFrameLock()
    {
        const int eventId = fx.createEvent(QStringLiteral("Locked"));
        const QString frame = writeFrame("locked.png", 1800, 1200, {QRect(150, 150, 600, 900)});
        const QByteArray before = fileBytes(frame);
        QVERIFY(em()->startHolePunchSession(frame));
        QVERIFY(em()->addHolePunchSeed(0.25, 0.5, 8) > 0);
        QSignalSpy finished(em(), &EventManager::holePunchCommitFinished);
        {
            // The lock comes from FrameLocks::forFrame for this path and is held until the end of
            // this block, so the background commit must wait for it.
            const auto lock = FrameLocks::forFrame(frame);
            QMutexLocker held(lock.get());
            em()->commitHolePunchSession(eventId);
            // For 1.5 s with the lock held, no finished signal may arrive and the file must be
            // unchanged.
            QVERIFY(!finished.wait(1500));
            QCOMPARE(fileBytes(frame), before); // untouched while a rename or delete holds it
        }
        // Leaving the block releases the lock, and the commit then completes and rewrites the
        // file.
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(finished.first().at(0).toBool(), true);
        QVERIFY(fileBytes(frame) != before);
    }

    // While a commit reads the session, edits are refused instead of racing with it.
    void editsWaitForCommit()
    {
        const QString frame = writeFrame("busy.png", 1800, 1200, {QRect(150, 150, 600, 900)});
        QVERIFY(em()->startHolePunchSession(frame));
        QVERIFY(em()->addHolePunchSeed(0.25, 0.5, 8) > 0);
        QSignalSpy finished(em(), &EventManager::holePunchCommitFinished);
        em()->commitHolePunchSession(1);
        // While the commit is running, adding and removing are refused rather than applied.
        QCOMPARE(em()->addHolePunchRect(0.6, 0.1, 0.3, 0.3), -1);
        QVERIFY(!em()->removeHolePunchRegion(1));
        em()->cancelHolePunchSession(); // applied once the commit is done
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(finished.count(), 1);
        // The deferred cancel has taken effect by now, so the regions are empty.
        QVERIFY(em()->getHolePunchRegions().isEmpty());
    }

    // Shutting down while a commit runs: the commit finishes on its own, nothing is reported.
    void managerGoneDuringCommit()
    {
        const QString frame = writeFrame("shutdown.png", 1800, 1200, {QRect(150, 150, 600, 900)});
        QVERIFY(em()->startHolePunchSession(frame));
        QVERIFY(em()->addHolePunchSeed(0.25, 0.5, 8) > 0);
        em()->commitHolePunchSession(1);
        // The provider is unregistered before the manager is destroyed, so the manager holds no
        // pointer to it during shutdown.
        em()->setHolePunchImageProvider(nullptr);
        fx.manager.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // The seed point at a quarter of the width and half the height is transparent, which
        // proves the commit finished writing although no one received the result.
        QCOMPARE(qAlpha(QImage(frame).pixel(QImage(frame).width() / 4, QImage(frame).height() / 2)), 0);
        // A fresh manager with the provider registered is needed, because cleanup calls em() to
        // unregister the provider.
        fx.reset();
        em()->setHolePunchImageProvider(&provider);
    }
};

QTEST_MAIN(TestHolePunchSession)
#include "tst_holepunchsession.moc"
