// Frame reprocessing: the keep / scale / delete rule, the automatic cut, the stored resolution
// mode, the printer link, and the per-folder queue that keeps two rebuilds of a frame apart.

#include "eventtestfixture.h"

#include "frames/framerules.h"
#include "imaging/imagecompositor.h"
#include "imaging/layoutmetadata.h"
#include "printing/printerconfig.h"
#include "tests/common/testwaits.h"

#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>
#include <QUrl>

#include <atomic>

// Qt Test suite for frame reprocessing. Qt runs init before each private slot and cleanup after
// it, so every test starts with a fresh fixture, no printer and compositor resolution mode 0.
class TestFrameReprocess : public QObject
{
    Q_OBJECT

private:
    // Rebuilt by init through reset(). It owns the event manager (manager), the database (db) and
    // the temporary folders that tests write frames into.
    EventTestFixture fx;
    // Owned here rather than by the manager, which only receives a raw pointer. That is why
    // cleanup destroys the manager before this.
    std::unique_ptr<PrinterConfig> printer;
    // Raw pointer into the fixture's manager. It dangles once a test calls fx.manager.reset(), so
    // those tests stop using it afterwards.
    EventManager* em() { return fx.manager.get(); }

    // Selects a printer by name and hands the new config to the manager, so rebuild and cut rules
    // that depend on the printer see it from then on.
    void usePrinter(const QString& name)
    {
        printer = std::make_unique<PrinterConfig>();
        printer->setSelectedPrinter(name);
        em()->setPrinterConfig(printer.get());
    }
    // Writes the JSON sidecar next to a PNG, replacing only the extension. For example,
    // ".../600x1200.png" gets ".../600x1200.json" holding {"width":600,"height":1200}. A failed
    // open makes QVERIFY return from this helper only, but the test is still marked failed.
    static void writeSidecar(const QString& png, int w, int h)
    {
        QFile f(QFileInfo(png).path() + "/" + QFileInfo(png).completeBaseName() + ".json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"width", w}, {"height", h}}).toJson());
    }
    // Frames named by their size, e.g. "600x1200.png".
    QString addFrame(int eventId, int w, int h)
    {
        // The frame's size goes into its file name, so a path shows which aspect ratio the rule
        // saw.
        const QString png = em()->eventFramesFolder(eventId) + QStringLiteral("/%1x%2.png").arg(w).arg(h);
        EventTestFixture::writeFrame(png, w, h);
        return png;
    }
    // The spy is attached before the request so that an early emission is not missed. Returns
    // false if no normalised signal arrives within the long timeout.
    bool rebuildAndWait(int eventId, bool deleteIncompatible)
    {
        QSignalSpy done(em(), &EventManager::eventLayoutNormalised);
        em()->reprocessLayoutForEvent(eventId, deleteIncompatible);
        return done.wait(TestWaits::kLongMs);
    }

private slots:
    void init()
    {
        // The compositor's resolution mode is static state that survives between tests, so it is
        // reset here along with the fixture and printer.
        fx.reset();
        printer.reset();
        ImageCompositor::setResolutionMode(0);
    }
    void cleanup()
    {
        fx.manager.reset(); // before the printer settings it points at
        printer.reset();
    }

    // Each row gives a frame size, whether the printer is the qw410 kind, the delete flag and the
    // expected action as an int. Row names carry the aspect ratio w/h: 600/1200 = 0.5, 580/1000 =
    // 0.58, 1200/1800 = 0.667, 600/1800 = 0.333, 2500/1000 = 2.5.
    void actionRule_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("qw410");
        QTest::addColumn<bool>("deleteIncompatible");
        QTest::addColumn<int>("action");
        using A = FrameRules::ReprocessAction;
        QTest::newRow("dnp 0.5 delete") << 600 << 1200 << false << true << int(A::Delete);
        // The same 0.5 frame as the row above gives Keep instead of Delete once deleteIncompatible
        // is false.
        QTest::newRow("dnp 0.5 keep") << 600 << 1200 << false << false << int(A::Keep);
        QTest::newRow("dnp 0.58 delete") << 580 << 1000 << false << true << int(A::Delete);
        QTest::newRow("dnp 0.667") << 1200 << 1800 << false << true << int(A::Keep);
        QTest::newRow("dnp strip") << 600 << 1800 << false << true << int(A::Keep);
        QTest::newRow("qw410 2.5 delete") << 2500 << 1000 << true << true << int(A::Delete);
        QTest::newRow("qw410 2.5 keep") << 2500 << 1000 << true << false << int(A::Keep);
        QTest::newRow("qw410 0.5") << 500 << 1000 << true << true << int(A::ScaleQw410);
        // A 1.5 frame on the qw410 kind is scaled even with deleteIncompatible false: the flag
        // only changes a Delete into a Keep.
        QTest::newRow("qw410 1.5") << 1500 << 1000 << true << false << int(A::ScaleQw410);
    }
    void actionRule()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, qw410);
        QFETCH(bool, deleteIncompatible);
        QFETCH(int, action);
        // Enum values are compared as ints because the data columns are declared as int.
        QCOMPARE(int(FrameRules::reprocessActionFor(w, h, qw410, deleteIncompatible)), action);
    }

    void perEventRebuildDeletesOrKeeps()
    {
        usePrinter("DS-RX1");
        const int id = fx.createEvent("Dnp");
        const QString half = addFrame(id, 600, 1200);
        const QString portrait = addFrame(id, 1200, 1800);
        const QString strip = addFrame(id, 600, 1800);
        // A kept original exists for the frame that the second rebuild deletes.
        QVERIFY(EventTestFixture::writeFrame(em()->eventFramesFolder(id) + "/.originals/600x1200.png", 600, 1200));

        // Without the delete flag, all three frames survive, including the incompatible 0.5 one.
        QVERIFY(rebuildAndWait(id, false));
        QVERIFY(QFileInfo::exists(half) && QFileInfo::exists(portrait) && QFileInfo::exists(strip));

        // With the flag, only the 0.5 frame goes. The 0.667 portrait and the 0.333 strip are kept,
        // matching the "dnp 0.667" and "dnp strip" rows.
        QVERIFY(rebuildAndWait(id, true));
        QVERIFY(!QFileInfo::exists(half));
        QVERIFY(QFileInfo::exists(portrait) && QFileInfo::exists(strip));
        // A rebuild's own deletion keeps the original (the printer may change back).
        QVERIFY(QFileInfo::exists(em()->eventFramesFolder(id) + "/.originals/600x1200.png"));
    }

    void qw410RebuildDeletesWideFrames()
    {
        // On the qw410 kind, the 2.5 frame is deleted only when the flag is set, and the 0.5 frame
        // survives because it is scaled.
        usePrinter("HiTi QW-410");
        const int id = fx.createEvent("Qw");
        const QString wide = addFrame(id, 2500, 1000);
        const QString narrow = addFrame(id, 500, 1000);
        QVERIFY(rebuildAndWait(id, false));
        QVERIFY(QFileInfo::exists(wide));
        QVERIFY(rebuildAndWait(id, true));
        QVERIFY(!QFileInfo::exists(wide));
        QVERIFY(QFileInfo::exists(narrow));
    }

    void deletedSelectionIsCleared_data()
    {
        QTest::addColumn<bool>("asUrl");
        QTest::newRow("plain path") << false;
        QTest::newRow("file url") << true;
    }
    // The selection is stored once as a plain path and once as a file URL. Either form must be
    // recognised as the deleted frame, so that the selection ends empty and the cut flag off.
    void deletedSelectionIsCleared()
    {
        QFETCH(bool, asUrl);
        usePrinter("DS-RX1");
        const int id = fx.createEvent("Selected");
        const QString half = addFrame(id, 600, 1200);
        writeSidecar(half, 600, 1200);
        QVERIFY(em()->updateEventLayout(id, asUrl ? QUrl::fromLocalFile(half).toString() : half));
        // With this printer, selecting a 0.5 frame leaves the cut flag off, so the final check
        // proves the rebuild did not turn it on.
        QVERIFY(em()->getEventDetails(id)["autoCut"].toBool() == false);
        QVERIFY(rebuildAndWait(id, true));
        const QVariantMap d = em()->getEventDetails(id);
        QCOMPARE(d["selectedLayout"].toString(), QString());
        QCOMPARE(d["autoCut"].toBool(), false);
    }

    // The selected frame is rebuilt for the QW410 and the event's cut flag follows the rebuilt
    // frame: a 5x10 print is cut in two, a 4x6 one is not.
    void rebuildUpdatesAutoCutOfSelection_data()
    {
        // Each row gives the frame before and after the rebuild and the cut flag before and after.
        // For example, 1000x2000 (0.5) becomes 600x1200 and cut turns on, while 1600x2400 (0.667)
        // becomes 1200x1800 and cut turns off.
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<bool>("cutBefore");
        QTest::addColumn<QSize>("rebuilt");
        QTest::addColumn<bool>("cutAfter");
        QTest::newRow("1:2 strip turns cut on") << QSize(1000, 2000) << false << QSize(600, 1200) << true;
        QTest::newRow("2:3 portrait turns cut off") << QSize(1600, 2400) << true << QSize(1200, 1800) << false;
    }
    void rebuildUpdatesAutoCutOfSelection()
    {
        QFETCH(QSize, frame);
        QFETCH(bool, cutBefore);
        QFETCH(QSize, rebuilt);
        QFETCH(bool, cutAfter);
        usePrinter("QW410");
        const int id = fx.createEvent("Cut");
        const QString png = addFrame(id, frame.width(), frame.height()); // rebuilt, not deleted
        writeSidecar(png, frame.width(), frame.height());
        // Selection and cut flag are written straight to the database, bypassing
        // updateEventLayout, so only the rebuild can change autoCut.
        EventRecord e = fx.db->getEvent(id);
        e.selectedLayout = png;
        e.autoCut = cutBefore;
        QVERIFY(fx.db->updateEvent(e));
        QVERIFY(rebuildAndWait(id, true));
        // The frame is rewritten in place at the new size, and the selection still points at the
        // same path.
        QCOMPARE(QImageReader(png).size(), rebuilt);
        QCOMPARE(fx.db->getEvent(id).autoCut, cutAfter);
        QCOMPARE(fx.db->getEvent(id).selectedLayout, png);
    }

    void unknownOrEmptyEventsEmitNothing()
    {
        QSignalSpy done(em(), &EventManager::eventLayoutNormalised);
        // No event has id 4242, so this request has nothing to rebuild.
        em()->reprocessLayoutForEvent(4242, true);
        const int id = fx.createEvent("Empty"); // a Layouts folder without frames
        em()->reprocessLayoutForEvent(id, true);
        // Waits until the folder's queue is idle before counting, so a late signal from either
        // request would still be counted.
        QTRY_VERIFY_WITH_TIMEOUT(!em()->isFrameFolderBusy(em()->eventFramesFolder(id)), TestWaits::kLongMs);
        QCOMPARE(done.count(), 0);
    }

    void updateEventLayoutSetsCut()
    {
        const int id = fx.createEvent("Choose");
        // Only the sidecar is written here, with no PNG, so the cut decision is made from the
        // sidecar's 600x1800 alone.
        const QString strip = fx.tempPath("sel/strip.png");
        QDir().mkpath(fx.tempPath("sel"));
        writeSidecar(strip, 600, 1800);
        QSignalSpy updated(em(), &EventManager::eventUpdated);
        QVERIFY(em()->updateEventLayout(id, QUrl::fromLocalFile(strip).toString()));
        QCOMPARE(updated.count(), 1);
        QVERIFY(fx.db->getEvent(id).autoCut); // 0.333 on a non-QW410 printer
        QCOMPARE(fx.db->getEvent(id).selectedLayout, QUrl::fromLocalFile(strip).toString()); // kept as given
        usePrinter("QW410");
        // The same 0.333 strip selected with the qw410-kind printer clears the cut flag.
        QVERIFY(em()->updateEventLayout(id, strip));
        QVERIFY(!fx.db->getEvent(id).autoCut);
        // A selection with no sidecar leaves the cut flag off, but the update itself still
        // succeeds.
        QVERIFY(em()->updateEventLayout(id, fx.tempPath("sel/none.png")));
        QVERIFY(!fx.db->getEvent(id).autoCut);
        // An event id that does not exist makes the update fail.
        QVERIFY(!em()->updateEventLayout(999, strip));
    }

    void reprocessAllWithoutFrames()
    {
        fx.createEvent("Nothing");
        QSignalSpy started(em(), &EventManager::layoutReprocessStarted);
        QSignalSpy finished(em(), &EventManager::layoutReprocessFinished);
        em()->reprocessAllLayouts();
        QCOMPARE(started.count(), 1);
        // The started signal carries the number of events queued, here the single event created
        // above.
        QCOMPARE(started.first().first().toInt(), 1);
        QCOMPARE(finished.count(), 0); // 100 ms later
        QVERIFY(finished.wait(TestWaits::kLongMs));
        // The finished signal's first argument is 0 here, because the only event has no frames.
        QCOMPARE(finished.first().first().toInt(), 0);
    }

    void reprocessAllUsesTheOtherCutRule()
    {
        usePrinter("QW410");
        const int id = fx.createEvent("All");
        const QString png = addFrame(id, 400, 600);
        const QString sel = fx.tempPath("all/sel.png");
        QDir().mkpath(fx.tempPath("all"));
        writeSidecar(sel, 500, 1000); // a = 0.5: cut on a QW410, not by the all-events rule
        EventRecord e = fx.db->getEvent(id);
        e.selectedLayout = sel;
        e.autoCut = true;
        QVERIFY(fx.db->updateEvent(e));
        // The progress arguments are checked at index 1, which reaches 1, and index 2, the file
        // name of the frame being processed.
        QSignalSpy progress(em(), &EventManager::layoutReprocessProgress);
        QSignalSpy finished(em(), &EventManager::layoutReprocessFinished);
        em()->reprocessAllLayouts();
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(progress.count(), 1);
        QCOMPARE(progress.first().at(1).toInt(), 1);
        QCOMPARE(progress.first().at(2).toString(), QFileInfo(png).fileName());
        // The all-events run recomputes the cut flag with its own rule and clears it, although a
        // single-event rebuild would keep a 0.5 selection cut on this printer.
        QVERIFY(!fx.db->getEvent(id).autoCut);
    }

    // A frame whose rebuild fails keeps its old sidecar but is kept from guests: the listing leaves
    // it out, the console lists it with the reason (in Vietnamese) and hears of it; a rebuild that
    // succeeds later brings it back.
    void failedRebuildIsKeptFromGuests_data()
    {
        QTest::addColumn<bool>("allEvents");
        QTest::newRow("one event") << false;
        QTest::newRow("all events") << true;
    }
    void failedRebuildIsKeptFromGuests()
    {
        QFETCH(bool, allEvents);
        usePrinter("DS-RX1");
        const int id = fx.createEvent(allEvents ? "All broken" : "Broken");
        const QString good = addFrame(id, 1200, 1800);
        // A second valid frame with a sidecar. Its kept original is damaged below, so its rebuild
        // is the one that fails.
        const QString hong = em()->eventFramesFolder(id) + "/hong.png";
        QVERIFY(EventTestFixture::writeFrame(hong, 1200, 1800));
        writeSidecar(good, 1200, 1800);
        writeSidecar(hong, 1200, 1800);
        // An opaque upload waiting for its holes to be punched: never shown, nothing to rebuild.
        const QString waiting = em()->eventFramesFolder(id) + "/KhungKinMit.png";
        // The final false produces the opaque frame described above, with no sidecar.
        QVERIFY(EventTestFixture::writeFrame(waiting, 1200, 1800, false));
        // Only the two frames with sidecars are listed; the opaque one waiting for punching is
        // not.
        QCOMPARE(em()->getLayouts(id).size(), 2);
        // Its kept original is damaged: the rebuild starts from it and cannot read it.
        const QString original = em()->eventFramesFolder(id) + "/.originals/hong.png";
        QVERIFY(QDir().mkpath(QFileInfo(original).absolutePath()));
        {
            QFile f(original);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        }
        QSignalSpy failed(em(), &EventManager::layoutRebuildFailed);
        if (allEvents) {
            QSignalSpy finished(em(), &EventManager::layoutReprocessFinished);
            em()->reprocessAllLayouts();
            QVERIFY(finished.wait(TestWaits::kLongMs));
        } else {
            QVERIFY(rebuildAndWait(id, false));
        }
        // QTRY is used because the failure signal may arrive after the finished or normalised
        // signal that was waited on.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, TestWaits::kLongMs);
        QCOMPARE(failed.count(), 1); // the frame waiting for punching is not named as failed
        // The opaque frame still has no sidecar, because reprocessing left it alone.
        QVERIFY(!QFileInfo::exists(LayoutMetadata::sidecarPathFor(waiting)));
        QCOMPARE(em()->getLayoutsAwaitingHolePunch(id).size(), 1);
        QCOMPARE(failed.first().at(0).toInt(), id);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("hong.png"));
        const QString reason = failed.first().at(2).toString();
        // Checks the fixed start of the failure message and that it mentions the original, then
        // reuses the same text for the failed listing.
        QVERIFY2(reason.startsWith(QStringLiteral("Không dựng lại được khung theo độ phân giải mới")), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("bản gốc")), qPrintable(reason));

        const QVariantList listed = em()->getLayouts(id);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().toMap().value("fileName").toString(), QFileInfo(good).fileName());
        // The failed list carries the same reason text that the signal delivered.
        const QVariantList failedList = em()->getFailedLayouts(id);
        QCOMPARE(failedList.size(), 1);
        QCOMPARE(failedList.first().toMap().value("fileName").toString(), QStringLiteral("hong.png"));
        QCOMPARE(failedList.first().toMap().value("reason").toString(), reason);
        QSignalSpy ready(em(), &EventManager::layoutsReady);
        // The asynchronous listing also leaves the failed frame out: the second argument of
        // layoutsReady holds one entry.
        em()->requestLayouts(id);
        QVERIFY(ready.wait(TestWaits::kLongMs));
        QCOMPARE(ready.last().at(1).toList().size(), 1);

        // Fixed: the original is readable again, and "Dựng lại" brings the frame back.
        QVERIFY(QFile::remove(original));
        QVERIFY(EventTestFixture::writeFrame(original, 1200, 1800));
        QSignalSpy done(em(), &EventManager::eventLayoutNormalised);
        // Retrying the failed frames starts from the now readable original. It emits normalised,
        // after which the frame is listed again and the failed list is empty.
        em()->retryFailedLayouts(id);
        QVERIFY(done.wait(TestWaits::kLongMs));
        QCOMPARE(em()->getLayouts(id).size(), 2);
        QVERIFY(em()->getFailedLayouts(id).isEmpty());
    }

    void resolutionMode()
    {
        const int a = fx.createEvent("Mode A");
        const int b = fx.createEvent("Mode B");
        addFrame(a, 400, 600);
        addFrame(b, 400, 600);
        QCOMPARE(em()->digitalResolutionMode(), 2); // default

        QSignalSpy normalised(em(), &EventManager::eventLayoutNormalised);
        // The out-of-range value "7" ends up stored and applied as mode 2. Only event a is marked
        // as rebuilt at that mode and only a is rebuilt.
        em()->setDigitalResolution("7", a);
        QCOMPARE(fx.db->getSetting("image_resolution_mode"), QString("2"));
        QCOMPARE(ImageCompositor::resolutionMode(), 2);
        QCOMPARE(fx.db->getSetting(EventManager::resolutionAppliedKey(a)), QString("2"));
        // The second argument to getSetting is returned when the key is absent, so "none" proves
        // b's key was never written.
        QCOMPARE(fx.db->getSetting(EventManager::resolutionAppliedKey(b), "none"), QString("none"));
        QVERIFY(normalised.wait(TestWaits::kLongMs));
        QCOMPARE(normalised.first().first().toInt(), a);

        // Event b was never rebuilt: it counts as mode 0 and is rebuilt once.
        normalised.clear();
        em()->ensureEventLayoutsMatchResolution(b);
        QVERIFY(normalised.wait(TestWaits::kLongMs));
        QCOMPARE(normalised.first().first().toInt(), b);
        // The second call finds b's applied mode already current and starts no rebuild, so the
        // count stays at 1.
        em()->ensureEventLayoutsMatchResolution(b);
        QTRY_VERIFY_WITH_TIMEOUT(!em()->isFrameFolderBusy(em()->eventFramesFolder(b)), TestWaits::kLongMs);
        QCOMPARE(normalised.count(), 1);

        QSignalSpy finished(em(), &EventManager::layoutReprocessFinished);
        // With no event id, the unparsable "x" sets mode 0, marks b as applied at 0 straight away
        // and rebuilds every event. The finished signal carries 2, one for each event.
        em()->setDigitalResolution("x");
        QCOMPARE(em()->digitalResolutionMode(), 0);
        QCOMPARE(fx.db->getSetting(EventManager::resolutionAppliedKey(b)), QString("0"));
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(finished.first().first().toInt(), 2);

        QVERIFY(fx.db->setSetting("image_resolution_mode", "1"));
        // The stored setting is read back from the database and pushed into the compositor's
        // static mode.
        em()->applyStoredResolutionMode();
        QCOMPARE(ImageCompositor::resolutionMode(), 1);
    }

    void normalizeOnce()
    {
        fx.createEvent("Once");
        QSignalSpy started(em(), &EventManager::layoutReprocessStarted);
        // With the flag stored as exactly "true", the one-time normalisation does nothing.
        QVERIFY(fx.db->setSetting("layout_normalize_v3_done", "true"));
        em()->normalizeLayoutsOnce();
        QCOMPARE(started.count(), 0);
        // "TRUE" does not count as done, so the comparison is case-sensitive. The run starts and
        // rewrites the flag as "true".
        QVERIFY(fx.db->setSetting("layout_normalize_v3_done", "TRUE"));
        em()->normalizeLayoutsOnce();
        QCOMPARE(started.count(), 1);
        QCOMPARE(fx.db->getSetting("layout_normalize_v3_done"), QString("true"));
        QSignalSpy finished(em(), &EventManager::layoutReprocessFinished);
        // Waits for the background run to end so it does not outlive this test's fixture.
        QVERIFY(finished.wait(TestWaits::kLongMs));
    }

    void printerChangeRebuildsEveryEvent()
    {
        usePrinter("DS-RX1");
        const int a = fx.createEvent("P1");
        const int b = fx.createEvent("P2");
        const QString halfA = addFrame(a, 600, 1200);
        const QString halfB = addFrame(b, 600, 1200);
        // The event list is filtered to one event, but the printer-triggered rebuild must still
        // reach both events.
        em()->eventModel()->searchEvents("P1"); // a search must not hide events from the rebuild
        QSignalSpy normalised(em(), &EventManager::eventLayoutNormalised);
        // Changing the selected printer alone starts a rebuild of every event with deletion, so
        // both 0.5 frames are removed.
        printer->setSelectedPrinter("DNP DS620");
        QTRY_COMPARE_WITH_TIMEOUT(normalised.count(), 2, TestWaits::kLongMs);
        QVERIFY(!QFileInfo::exists(halfA));
        QVERIFY(!QFileInfo::exists(halfB));
    }

    // ------------------------------------------------------------ the per-folder queue
    void jobsOfOneFolderNeverOverlap()
    {
        std::atomic<int> inA{0}, maxInA{0}, inB{0}, maxInB{0};
        int done = 0;
        // Lock-free maximum: compare_exchange_weak reloads seen on failure. The loop ends once the
        // stored maximum is at least value or the swap succeeds.
        auto raiseMax = [](std::atomic<int>* max, int value) {
            int seen = max->load();
            while (seen < value && !max->compare_exchange_weak(seen, value)) {
            }
        };
        // Each job counts itself in, records the peak and sleeps 30 ms to widen any overlap, then
        // counts itself out. A peak above 1 would mean two jobs of one folder ran at once.
        auto job = [raiseMax](std::atomic<int>* mine, std::atomic<int>* maxMine) {
            return [=] {
                raiseMax(maxMine, ++*mine);
                QThread::msleep(30);
                --*mine;
            };
        };
        const QString folderA = fx.tempPath("qa");
        const QString folderB = fx.tempPath("qb");
        // Four jobs go to each of two folders, and every completion callback adds one, giving 8 in
        // total.
        for (int i = 0; i < 4; ++i) {
            em()->runInFrameFolder(folderA, job(&inA, &maxInA), [&] { ++done; });
            em()->runInFrameFolder(folderB, job(&inB, &maxInB), [&] { ++done; });
        }
        // The folder reports busy right after queueing, before any job has finished.
        QVERIFY(em()->isFrameFolderBusy(folderA));
        QTRY_COMPARE_WITH_TIMEOUT(done, 8, TestWaits::kLongMs);
        QCOMPARE(maxInA.load(), 1);
        QCOMPARE(maxInB.load(), 1);
        QVERIFY(!em()->isFrameFolderBusy(folderA));
    }

    void repeatedRebuildRequestsMerge()
    {
        const int id = fx.createEvent("Merge");
        addFrame(id, 400, 600);
        const QString folder = em()->eventFramesFolder(id);
        // Hold the folder so the requests pile up behind a running job.
        QSemaphore release;
        // The semaphore starts with no permits, so this job blocks until release() below. The
        // empty callback means nothing runs when it ends.
        em()->runInFrameFolder(folder, [&] { release.acquire(); }, {});
        QSignalSpy normalised(em(), &EventManager::eventLayoutNormalised);
        for (int i = 0; i < 5; ++i)
            em()->reprocessLayoutForEvent(id, i == 2);
        release.release();
        QVERIFY(normalised.wait(TestWaits::kLongMs));
        QTRY_VERIFY_WITH_TIMEOUT(!em()->isFrameFolderBusy(folder), TestWaits::kLongMs);
        QCOMPARE(normalised.count(), 1);
    }

    // Two events whose frames share one folder (a copied event): their requests merge into one
    // rebuild, and both events hear of it.
    void mergedRebuildNotifiesEveryEvent()
    {
        const int first = fx.createEvent("Shared");
        const int second = fx.createEvent("Copy");
        EventRecord copy = fx.db->getEvent(second);
        // Giving the copy the first event's rawPath makes both events resolve to one frames
        // folder, as the next comparison checks.
        copy.rawPath = fx.db->getEvent(first).rawPath;
        QVERIFY(fx.db->updateEvent(copy));
        const QString folder = em()->eventFramesFolder(first);
        QCOMPARE(em()->eventFramesFolder(second), folder);
        addFrame(first, 400, 600);
        QSemaphore release;
        em()->runInFrameFolder(folder, [&] { release.acquire(); }, {});
        QSignalSpy normalised(em(), &EventManager::eventLayoutNormalised);
        // Three requests from two events, one of them repeated, produce one signal per distinct
        // event.
        em()->reprocessLayoutForEvent(first, false);
        em()->reprocessLayoutForEvent(second, false);
        em()->reprocessLayoutForEvent(first, false);
        release.release();
        QTRY_COMPARE_WITH_TIMEOUT(normalised.count(), 2, TestWaits::kLongMs);
        QTRY_VERIFY_WITH_TIMEOUT(!em()->isFrameFolderBusy(folder), TestWaits::kLongMs);
        // Re-checked after the queue is idle, so a late third signal would fail here.
        QCOMPARE(normalised.count(), 2);
        QCOMPARE(QSet<int>({normalised.at(0).first().toInt(), normalised.at(1).first().toInt()}), QSet<int>({first, second}));
    }

    void backToBackRequestsMerge()
    {
        usePrinter("DS-RX1");
        const int id = fx.createEvent("Twice");
        const QString half = addFrame(id, 600, 1200);
        QSignalSpy normalised(em(), &EventManager::eventLayoutNormalised);
        // A printer change with a new resolution emits two signals in a row.
        printer->setSelectedPrinter("DNP DS-RX1HS");
        printer->setResolution("300dpi");
        QVERIFY(normalised.wait(TestWaits::kLongMs));
        // Waits for the queue to drain so a second rebuild, had it been queued, would be counted.
        QTRY_VERIFY_WITH_TIMEOUT(!em()->isFrameFolderBusy(em()->eventFramesFolder(id)), TestWaits::kLongMs);
        QCOMPARE(normalised.count(), 1);
        QVERIFY(!QFileInfo::exists(half));
    }

    void uploadWaitsForRebuildOfItsFolder()
    {
        const int id = fx.createEvent("Order");
        addFrame(id, 400, 600);
        const QString folder = em()->eventFramesFolder(id);
        QSemaphore release;
        em()->runInFrameFolder(folder, [&] { release.acquire(); }, {});
        QStringList order;
        connect(em(), &EventManager::eventLayoutNormalised, this, [&] { order << "rebuild"; });
        connect(em(), &EventManager::layoutUploaded, this, [&] { order << "upload"; });
        em()->reprocessLayoutForEvent(id, false);
        QCoreApplication::processEvents(); // the rebuild request joins the queue on the next turn
        const QString src = fx.tempPath("late.png");
        QVERIFY(EventTestFixture::writeFrame(src, 400, 600));
        QVERIFY(em()->uploadLayout(id, src));
        QTest::qWait(50);
        QVERIFY(order.isEmpty());
        // Existing comment notwithstanding, the new file must not appear in the folder before the
        // held job and the rebuild ahead of it have run.
        QVERIFY(!QFileInfo::exists(folder + "/late.png")); // only staged while the folder is busy
        release.release();
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, TestWaits::kLongMs);
        // The upload queued after the rebuild request finishes after it, so the folder queue keeps
        // arrival order.
        QCOMPARE(order, QStringList({"rebuild", "upload"}));
        // The lambdas capture the local order list. Disconnecting them stops later emissions from
        // writing to a destroyed variable.
        disconnect(em(), nullptr, this, nullptr);
    }

    void waitingUploadLeavesNothingWhenManagerCloses()
    {
        const int id = fx.createEvent("Closing");
        const QString folder = em()->eventFramesFolder(id);
        QSemaphore release;
        em()->runInFrameFolder(folder, [&] { release.acquire(); }, {});
        const QString src = fx.tempPath("waiting.png");
        QVERIFY(EventTestFixture::writeFrame(src, 40, 60));
        // The upload is accepted but only staged, because the folder is held by the blocking job.
        QVERIFY(em()->uploadLayout(id, src));
        // The manager is destroyed while the upload still waits. The semaphore lives in this
        // scope, so the held job can still be released afterwards.
        fx.manager.reset();
        release.release();
        // Blocks until every pool job has ended, so the folder check below does not race
        // background work.
        QThreadPool::globalInstance()->waitForDone();
        // Hidden files are counted too, so no staged or temporary file may remain.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }

    void resultsOfADeadManagerAreDropped()
    {
        const int id = fx.createEvent("Gone");
        addFrame(id, 400, 600);
        QSignalSpy normalised(em(), &EventManager::eventLayoutNormalised);
        em()->reprocessLayoutForEvent(id, false);
        // The manager is destroyed right after the request, while the rebuild may still be
        // running.
        fx.manager.reset();
        QThreadPool::globalInstance()->waitForDone();
        // Delivers any queued signals from the finished job; none may reach the spy.
        QCoreApplication::processEvents();
        QCOMPARE(normalised.count(), 0);
    }
};

QTEST_MAIN(TestFrameReprocess)
#include "tst_framereprocess.moc"
