// Frame library of EventManager: upload with analysis, listing, rename, delete, metadata readers
// and the paper and aspect rules.

#include "eventtestfixture.h"

#include "frames/framerules.h"
#include "imaging/layoutmetadata.h"
#include "tests/common/testwaits.h"

#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

class TestFrameLibrary : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;
    EventManager* em() { return fx.manager.get(); }

    // QVERIFY returns only from this helper, so a failed open records the failure but the calling
    // test goes on and later reads whatever is on disk.
    static void writeJson(const QString& path, const QJsonObject& o)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(o).toJson());
    }
    // Gives an empty object when the file can't be opened, and QJsonDocument::object() is also
    // empty for unparseable text or a top-level array, so callers can't tell a missing file from a
    // malformed one.
    static QJsonObject readJson(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Uploads and waits for the analysis to report back.
    bool uploadAndWait(int eventId, const QString& source, QSignalSpy& done)
    {
        // The count is taken before the call so that a signal already in the spy from an earlier
        // upload doesn't end the wait at once: with one earlier emission, before is 1 and the wait
        // lasts until the spy holds 2.
        const int before = done.count();
        // A false return means the manager refused the upload synchronously, so no analysis will
        // report back and waiting would only burn the timeout.
        if (!em()->uploadLayout(eventId, source))
            return false;
        // qWaitFor spins the event loop, which lets the analysis deliver its queued signal; it
        // gives false if kLongMs passes first.
        return QTest::qWaitFor([&] { return done.count() > before; }, TestWaits::kLongMs);
    }

private slots:
    // Runs before every test function and every data row, so events and folders made by one test
    // are not seen by the next.
    void init() { fx.reset(); }

    // ------------------------------------------------------------ rules
    void paperSize_data()
    {
        // The rows pin the ratio edges. With w/h at or below 0.45 the result is 2x6, so 450/1000
        // is a strip. Up to and including 1.1 it is 4x6, so 1100/1000 still counts as portrait.
        // Above that it is 6x4, which is also the answer for an unknown size or a zero height.
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QString>("paper");
        QTest::newRow("strip 0.333") << 600 << 1800 << "2x6";
        QTest::newRow("exactly 0.45") << 450 << 1000 << "2x6";
        QTest::newRow("portrait 0.667") << 1200 << 1800 << "4x6";
        QTest::newRow("exactly 1.1") << 1100 << 1000 << "4x6";
        QTest::newRow("landscape 1.5") << 1800 << 1200 << "6x4";
        QTest::newRow("unknown") << -1 << -1 << "6x4";
        QTest::newRow("zero height") << 100 << 0 << "6x4";
    }
    void paperSize()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QString, paper);
        QCOMPARE(FrameRules::paperSizeFor(w, h), paper);
    }

    void autoCut_data()
    {
        // The rows fix the printer-specific bands. For qw410, 0.5 and exactly 0.55 cut but 0.333
        // doesn't. For the other printer, 0.333 and exactly 0.45 cut, 2.5 cuts, and 0.667 and
        // exactly 2 don't. A zero width never cuts.
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("qw410");
        QTest::addColumn<bool>("cut");
        QTest::newRow("qw410 0.5") << 500 << 1000 << true << true;
        QTest::newRow("qw410 0.333") << 600 << 1800 << true << false;
        QTest::newRow("qw410 exactly 0.55") << 550 << 1000 << true << true;
        QTest::newRow("dnp 0.333") << 600 << 1800 << false << true;
        QTest::newRow("dnp 0.667") << 1200 << 1800 << false << false;
        QTest::newRow("dnp 2.5") << 2500 << 1000 << false << true;
        QTest::newRow("dnp exactly 0.45") << 450 << 1000 << false << true;
        QTest::newRow("dnp exactly 2") << 2000 << 1000 << false << false;
        QTest::newRow("no size") << 0 << 1000 << false << false;
    }
    void autoCut()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, qw410);
        QFETCH(bool, cut);
        QCOMPARE(FrameRules::autoCutFor(w, h, qw410), cut);
    }

    void frameNames_data()
    {
        // A single dot inside a name, as in gala.final.png, is allowed. Separators, an empty name
        // and any "..", even one inside a word like a..b, are refused.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("plain") << "gala.final.png" << true;
        QTest::newRow("slash") << "../x.png" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("dots") << ".." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("inner dots") << "a..b" << false;
    }
    void frameNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(FrameRules::isPlainFileName(name), plain);
    }

    void framesFolder()
    {
        // Only a last component spelled exactly "Originals" is swapped for a sibling Layouts
        // folder. The match is case-sensitive, so "originals" gets a Layouts child like any other
        // folder, and an empty raw path gives an empty result.
        QCOMPARE(FrameRules::framesFolderForRawPath("/e/Party/Originals"), QString("/e/Party/Layouts"));
        QCOMPARE(FrameRules::framesFolderForRawPath("/e/Party/originals"), QString("/e/Party/originals/Layouts"));
        QCOMPARE(FrameRules::framesFolderForRawPath("/e/Party/Raw"), QString("/e/Party/Raw/Layouts"));
        QCOMPARE(FrameRules::framesFolderForRawPath(""), QString());
    }

    // ------------------------------------------------------------ upload
    void uploadAnalysesTransparentFrame()
    {
        const int id = fx.createEvent("Upload");
        const QString src = fx.tempPath("in/gala.final.png");
        QVERIFY(EventTestFixture::writeFrame(src, 400, 600));
        QSignalSpy uploaded(em(), &EventManager::layoutUploaded);
        QSignalSpy notices(em(), &EventManager::error);
        QSignalSpy lowRes(em(), &EventManager::layoutLowResolutionWarning);
        // The source is passed as a file URL, and the listing below also hands paths back as URLs.
        QVERIFY(uploadAndWait(id, QUrl::fromLocalFile(src).toString(), uploaded));
        QCOMPARE(uploaded.first().first().toInt(), id);
        QCOMPARE(notices.count(), 0); // a success is not reported as an error
        // The low-resolution warning has its own signal, so it adds nothing to the error count
        // checked above.
        QCOMPARE(lowRes.count(), 1); // 400x600 is far below the print canvas

        const QString folder = em()->eventFramesFolder(id);
        // The sidecar takes the frame's name with only the last suffix swapped, so gala.final.png
        // gets gala.final.json.
        QVERIFY(QFileInfo(folder + "/gala.final.json").isFile());
        const QVariantList list = em()->getLayouts(id);
        QCOMPARE(list.size(), 1);
        const QVariantMap entry = list.first().toMap();
        QCOMPARE(entry["fileName"].toString(), QString("gala.final.png"));
        QCOMPARE(entry["path"].toString(), QUrl::fromLocalFile(folder + "/gala.final.png").toString());
        // The metadata map carries the analysis's slots, and getLayoutSlotCount reads the same
        // count back by URL.
        QCOMPARE(entry["metadata"].toMap()["slots"].toList().size(), 1);
        QCOMPARE(em()->getLayoutSlotCount(entry["path"].toString()), 1);
        QVERIFY(!em()->isFrameFolderBusy(folder));
        QVERIFY(em()->getLayoutsAwaitingHolePunch(id).isEmpty());
    }

    void uploadOpaqueFrameAsksForHolePunch()
    {
        const int id = fx.createEvent("Opaque");
        const QString src = fx.tempPath("opaque.png");
        // With the fourth argument false, the fixture writes an opaque frame with no see-through
        // area for photos.
        QVERIFY(EventTestFixture::writeFrame(src, 400, 600, false));
        QSignalSpy needs(em(), &EventManager::layoutNeedsHolePunch);
        QSignalSpy uploaded(em(), &EventManager::layoutUploaded);
        // The wait is on layoutNeedsHolePunch, not layoutUploaded, because an opaque frame emits
        // the former and never the latter.
        QVERIFY(uploadAndWait(id, src, needs));
        const QString folder = em()->eventFramesFolder(id);
        // Argument 1 is the PNG copied into the frames folder and argument 2 is the sidecar path
        // the hole punch is expected to write.
        QCOMPARE(needs.first().at(1).toString(), folder + "/opaque.png");
        QCOMPARE(needs.first().at(2).toString(), folder + "/opaque.json");
        QCOMPARE(uploaded.count(), 0);
        QVERIFY(em()->getLayouts(id).isEmpty()); // no sidecar yet: not listed
        // Read from the folder, so a restart finds it waiting too.
        const QVariantList waiting = em()->getLayoutsAwaitingHolePunch(id);
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.first().toMap()["pngPath"].toString(), folder + "/opaque.png");
        QCOMPARE(waiting.first().toMap()["fileName"].toString(), QString("opaque.png"));
    }

    void uploadFailures()
    {
        const int id = fx.createEvent("Failures");
        QSignalSpy errors(em(), &EventManager::error);
        // What the console shows: the file and the reason, in Vietnamese.
        QSignalSpy refused(em(), &EventManager::layoutUploadFailed);
        // An unknown event id is refused synchronously with an English error. It does not emit
        // layoutUploadFailed, which is why the refused count is 1 after the second call.
        QVERIFY(!em()->uploadLayout(999, fx.tempPath("x.png")));
        QCOMPARE(errors.last().first().toString(), QString("Event not found"));
        // A missing source raises both signals: the English error, and layoutUploadFailed with the
        // event id, the bare file name and a Vietnamese reason.
        QVERIFY(!em()->uploadLayout(id, fx.tempPath("missing.png")));
        QVERIFY(errors.last().first().toString().startsWith("Source file not found: "));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.last().at(0).toInt(), id);
        QCOMPARE(refused.last().at(1).toString(), QString("missing.png"));
        QVERIFY(refused.last().at(2).toString().startsWith(QString("Không tìm thấy file")));

        const QString junk = fx.tempPath("junk.png");
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an image at all");
        f.close();
        // Text bytes named .png pass the synchronous checks and fail only when decoded, so the
        // test waits for the error to arrive.
        QVERIFY(uploadAndWait(id, junk, errors));
        QCOMPARE(errors.last().first().toString(),
                 QString("Không thể đọc file ảnh vừa chọn. Vui lòng kiểm tra lại file PNG."));
        QCOMPARE(refused.count(), 2);
        QCOMPARE(refused.last().at(1).toString(), QString("junk.png"));
        QCOMPARE(refused.last().at(2).toString(),
                 QString("Không thể đọc file ảnh vừa chọn. Vui lòng kiểm tra lại file PNG."));
    }

    void uploadTooLargeNamesTheMemory()
    {
        const int id = fx.createEvent("Huge");
        const QString src = fx.tempPath("huge.png");
        QVERIFY(EventTestFixture::writeFrame(src, 3000, 3000));
        const int oldLimit = QImageReader::allocationLimit();
        // The limit is in megabytes. 3000 × 3000 × 4 = 36,000,000 bytes, which is 34.3 MB in units
        // of 1024², and the message rounds that to 34.
        QImageReader::setAllocationLimit(20); // 3000 x 3000 x 4 bytes = 34.3 MB
        QSignalSpy errors(em(), &EventManager::error);
        const bool ok = uploadAndWait(id, src, errors);
        // The limit is restored before QVERIFY, because a failed check returns early and would
        // leave the lowered limit for every later test.
        QImageReader::setAllocationLimit(oldLimit);
        QVERIFY(ok);
        QVERIFY2(errors.last().first().toString().startsWith("Frame quá lớn: 3000×3000 pixel (cần 34 MB bộ nhớ, máy "
                                                              "chỉ cho phép 20 MB)."),
                 qPrintable(errors.last().first().toString()));
    }

    void uploadReplacesFrameAndItsOriginal()
    {
        const int id = fx.createEvent("Replace");
        const QString folder = em()->eventFramesFolder(id);
        // An older frame of the same name with a kept original of another size.
        QVERIFY(EventTestFixture::writeFrame(folder + "/same.png", 400, 600));
        // .originals keeps one copy per frame name; this one deliberately has a size different
        // from both the old frame and the new upload.
        QVERIFY(EventTestFixture::writeFrame(folder + "/.originals/same.png", 800, 1200));
        const QString src = fx.tempPath("same.png");
        QVERIFY(EventTestFixture::writeFrame(src, 600, 900));
        QSignalSpy uploaded(em(), &EventManager::layoutUploaded);
        QVERIFY(uploadAndWait(id, src, uploaded));
        // The new image was analysed, not the stale original.
        QCOMPARE(em()->getLayoutWidth(folder + "/same.png"), 600);
        // The upload removes the stale original rather than analysing it, which is why the width
        // read above is 600.
        QVERIFY(!QFileInfo::exists(folder + "/.originals/same.png"));
        // QDir::Hidden is included so temporary *.part files are counted even when their names
        // start with a dot.
        QCOMPARE(QDir(folder).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);
    }

    void uploadAfterRenameLandsInListedFolder()
    {
        const int id = fx.createEvent("Before");
        QVERIFY(em()->updateEventName(id, "After"));
        const QString src = fx.tempPath("f.png");
        QVERIFY(EventTestFixture::writeFrame(src, 400, 600));
        QSignalSpy uploaded(em(), &EventManager::layoutUploaded);
        QVERIFY(uploadAndWait(id, src, uploaded));
        QCOMPARE(em()->getLayouts(id).size(), 1);
        // Renaming the event does not move its frames folder: the upload still lands under Before,
        // and that is the folder the listing reads.
        QVERIFY(em()->eventFramesFolder(id).endsWith("/Before/Layouts"));
    }

    // ------------------------------------------------------------ list, rename, delete
    void listingRules()
    {
        const int id = fx.createEvent("List");
        const QString folder = em()->eventFramesFolder(id);
        // The uppercase .PNG extension still counts as a frame.
        QVERIFY(EventTestFixture::writeFrame(folder + "/b.PNG", 40, 60));
        QVERIFY(EventTestFixture::writeFrame(folder + "/a.png", 40, 60));
        // This frame has no sidecar and the .originals copy below sits in a subfolder, so neither
        // appears in the listing of two.
        QVERIFY(EventTestFixture::writeFrame(folder + "/nometa.png", 40, 60));
        QVERIFY(EventTestFixture::writeFrame(folder + "/.originals/a.png", 40, 60));
        writeJson(folder + "/a.json", {{"width", 40}, {"height", 60}});
        // A sidecar that doesn't parse doesn't hide its frame: b.PNG is listed with empty
        // metadata.
        QFile bad(folder + "/b.json");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("{broken");
        bad.close();
        const QVariantList list = em()->getLayouts(id);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toMap()["fileName"].toString(), QString("a.png"));
        QCOMPARE(list.at(1).toMap()["fileName"].toString(), QString("b.PNG"));
        QVERIFY(list.at(1).toMap()["metadata"].toMap().isEmpty());

        QSignalSpy ready(em(), &EventManager::layoutsReady);
        em()->requestLayouts(id);
        // requestLayouts answers through layoutsReady, with the event id first and the list
        // second, after the event loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, TestWaits::kLongMs);
        QCOMPARE(ready.first().at(1).toList().size(), 2);
        // For an unknown event the empty answer is emitted synchronously, so the count is checked
        // without waiting.
        em()->requestLayouts(4242); // unknown event: answered at once
        QCOMPARE(ready.count(), 2);
        QVERIFY(ready.last().at(1).toList().isEmpty());
    }

    void renameMovesSidecarAndOriginal()
    {
        const int id = fx.createEvent("Rename");
        const QString folder = em()->eventFramesFolder(id);
        QVERIFY(EventTestFixture::writeFrame(folder + "/gala.final.png", 40, 60));
        QVERIFY(EventTestFixture::writeFrame(folder + "/.originals/gala.final.png", 40, 60));
        // A leftover original already sits under the target name, with a different size from the
        // frame being renamed.
        QVERIFY(EventTestFixture::writeFrame(folder + "/.originals/gala.png", 80, 120)); // stale
        writeJson(folder + "/gala.final.json", {{"width", 40}});
        QSignalSpy changed(em(), &EventManager::layoutUploaded);
        // The new name is given without an extension; the frame keeps .png and its sidecar is
        // renamed along with it.
        QVERIFY(em()->renameLayout(id, QUrl::fromLocalFile(folder + "/gala.final.png").toString(), "gala"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(QFileInfo(folder + "/gala.png").isFile());
        QVERIFY(QFileInfo(folder + "/gala.json").isFile());
        QVERIFY(!QFileInfo::exists(folder + "/gala.final.json"));
        // The frame's own 40×60 original has replaced the stale 80×120 one under the new name.
        QCOMPARE(QImageReader(folder + "/.originals/gala.png").size(), QSize(40, 60));
        QVERIFY(!QFileInfo::exists(folder + "/.originals/gala.final.png"));

        // A name that brings its own extension is kept as given, case included, so no second .png
        // is added.
        QVERIFY(em()->renameLayout(id, folder + "/gala.png", "Gala.PNG"));
        QVERIFY(QFileInfo(folder + "/Gala.PNG").isFile());

        // Stale metadata under the new name gives way to the frame's own.
        writeJson(folder + "/party.json", {{"width", 999}});
        // party.json already exists with width 999; the renamed frame's sidecar replaces it, so
        // width reads 40.
        QVERIFY(em()->renameLayout(id, folder + "/Gala.PNG", "party"));
        QCOMPARE(readJson(folder + "/party.json").value("width").toInt(), 40);
        QVERIFY(!QFileInfo::exists(folder + "/Gala.json"));
    }

    // A bad upload under the name of a good frame is refused before it replaces anything.
    void badUploadLeavesTheFrameAlone_data()
    {
        QTest::addColumn<QString>("kind");
        // Each row's tag is also the kind string the test branches on: empty and truncated fail to
        // decode, huge passes the size check, and square decodes but fails the aspect.
        QTest::newRow("empty") << "empty";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("past the pixel cap") << "huge";
        QTest::newRow("rejected by the analysis") << "square";
    }

    void badUploadLeavesTheFrameAlone()
    {
        QFETCH(QString, kind);
        const int id = fx.createEvent("Keep " + kind);
        const QString folder = em()->eventFramesFolder(id);
        const QString src = fx.tempPath(kind + "/good.png");
        QDir().mkpath(QFileInfo(src).absolutePath());
        QVERIFY(EventTestFixture::writeFrame(src, 400, 600));
        QSignalSpy uploaded(em(), &EventManager::layoutUploaded);
        QVERIFY(uploadAndWait(id, src, uploaded));
        QVERIFY(EventTestFixture::writeFrame(folder + "/.originals/good.png", 400, 600));
        // The lambdas snapshot the stored frame and sidecar bytes. Their open results aren't
        // checked, so the next line checks that both are non-empty.
        const QByteArray frameBefore = [&] { QFile f(folder + "/good.png"); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        const QByteArray jsonBefore = [&] { QFile f(folder + "/good.json"); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        QVERIFY(!frameBefore.isEmpty() && !jsonBefore.isEmpty());

        QFile bad(src);
        // Every branch rewrites src, the same path and name that was uploaded successfully above.
        if (kind == "square") {
            // Decodes, replaces, and only then fails the paper's aspect.
            QVERIFY(EventTestFixture::writeFrame(src, 500, 500));
        } else if (kind == "huge") {
            // 16000 x 16000 compresses to a small file but decodes to a gigabyte.
            QImage big(16000, 16000, QImage::Format_Mono);
            big.fill(0);
            QVERIFY(big.save(src, "PNG"));
        } else {
            QVERIFY(bad.open(QIODevice::ReadWrite));
            // The empty kind truncates the file to zero bytes; truncated keeps only its first
            // half.
            QVERIFY(bad.resize(kind == "empty" ? 0 : bad.size() / 2));
            bad.close();
        }
        QSignalSpy errors(em(), &EventManager::error);
        QVERIFY(uploadAndWait(id, src, errors));
        // The expected message prefix differs by kind: the pixel-cap message for huge, the aspect
        // refusal for square, and the unreadable-image message for the rest.
        QVERIFY(errors.last().first().toString().startsWith(kind == "huge"     ? "Frame quá lớn: 16000×16000 pixel"
                                                            : kind == "square" ? "Thêm frame thất bại vì sai tỉ lệ FRAME."
                                                                               : "Không thể đọc file ảnh"));
        QFile after(folder + "/good.png");
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), frameBefore);
        QFile json(folder + "/good.json");
        QVERIFY(json.open(QIODevice::ReadOnly));
        QCOMPARE(json.readAll(), jsonBefore);
        QVERIFY(QFileInfo::exists(folder + "/.originals/good.png"));
        QCOMPARE(QDir(folder).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);
        // The original written before the bad upload survives, and the failed attempt left nothing
        // else in .originals.
        QCOMPARE(QDir(folder + "/.originals").entryList(QDir::Files | QDir::Hidden), QStringList{"good.png"});
        QCOMPARE(em()->getLayouts(id).size(), 1);
    }

    // A frame the analysis rejects under a new name leaves nothing in the event's folder.
    void rejectedNewFrameLeavesNothing()
    {
        const int id = fx.createEvent("Rejected");
        const QString folder = em()->eventFramesFolder(id);
        const QString src = fx.tempPath("square.png");
        QVERIFY(EventTestFixture::writeFrame(src, 500, 500));
        QSignalSpy errors(em(), &EventManager::error);
        QSignalSpy refused(em(), &EventManager::layoutUploadFailed);
        QVERIFY(uploadAndWait(id, src, errors));
        QCOMPARE(errors.last().first().toString(), QString("Thêm frame thất bại vì sai tỉ lệ FRAME."));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.last().at(1).toString(), QString("square.png"));
        QCOMPARE(refused.last().at(2).toString(), QString("Thêm frame thất bại vì sai tỉ lệ FRAME."));
        // Hidden entries are included, so neither a sidecar, a .part file nor an .originals folder
        // may remain.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY(em()->getLayouts(id).isEmpty());
    }

    void renameAndDeleteRefuse()
    {
        const int id = fx.createEvent("Refuse");
        const int other = fx.createEvent("Other");
        const QString folder = em()->eventFramesFolder(id);
        QVERIFY(EventTestFixture::writeFrame(folder + "/a.png", 40, 60));
        QVERIFY(EventTestFixture::writeFrame(folder + "/b.png", 40, 60));
        const QString outside = fx.tempPath("outside.png");
        QVERIFY(EventTestFixture::writeFrame(outside, 40, 60));
        QSignalSpy errors(em(), &EventManager::error);

        // An existing b.png blocks the rename, because the .png extension is added to the bare
        // name "b".
        QVERIFY(!em()->renameLayout(id, folder + "/a.png", "b"));
        QCOMPARE(errors.last().first().toString(), QString("A layout with that name already exists"));
        QVERIFY(!em()->renameLayout(id, folder + "/a.png", "../escaped"));
        QVERIFY(errors.last().first().toString().startsWith("Invalid layout name: "));
        QVERIFY(!em()->renameLayout(id, folder + "/a.png", "sub/x"));
        QVERIFY(!em()->renameLayout(id, folder + "/missing.png", "c"));
        QVERIFY(errors.last().first().toString().startsWith("Layout file not found: "));
        QVERIFY(!em()->renameLayout(id, outside, "c"));
        QVERIFY(!em()->deleteLayout(id, outside));
        // The dot segments resolve to the frames folder itself, since a.png/.. undoes a.png, so
        // this path names no frame.
        QVERIFY(!em()->deleteLayout(id, folder + "/../Layouts/../Originals/../Layouts/a.png/.."));
        // The frame lies in id's folder, so deleting it through the other event is refused.
        QVERIFY(!em()->deleteLayout(other, folder + "/a.png")); // another event's frame
        QVERIFY(QFileInfo(outside).isFile());
        QVERIFY(QFileInfo(folder + "/a.png").isFile());
        QVERIFY(QFileInfo(folder + "/b.png").isFile());
    }

    void deleteRemovesOriginalSoItDoesNotComeBack()
    {
        const int id = fx.createEvent("Delete");
        const QString folder = em()->eventFramesFolder(id);
        QVERIFY(EventTestFixture::writeFrame(folder + "/x.png", 40, 60));
        QVERIFY(EventTestFixture::writeFrame(folder + "/.originals/x.png", 40, 60));
        writeJson(folder + "/x.json", {{"width", 40}});
        QSignalSpy changed(em(), &EventManager::layoutUploaded);
        QVERIFY(em()->deleteLayout(id, QUrl::fromLocalFile(folder + "/x.png").toString()));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QFileInfo::exists(folder + "/x.png"));
        QVERIFY(!QFileInfo::exists(folder + "/x.json"));
        QVERIFY(!QFileInfo::exists(folder + "/.originals/x.png"));
        // A second delete of the same path fails, because the frame is already gone.
        QVERIFY(!em()->deleteLayout(id, folder + "/x.png"));
    }

    // ------------------------------------------------------------ metadata readers
    void metadataReaders()
    {
        const QString png = fx.tempPath("m/frame.v2.png");
        QVERIFY(EventTestFixture::writeFrame(png, 300, 200));
        // The sidecar's 1800×1200 wins over the 300×200 image for width, height, landscape and
        // paper; any extra keys, such as custom, pass through loadLayoutMetadata.
        writeJson(fx.tempPath("m/frame.v2.json"),
                  {{"width", 1800}, {"height", 1200}, {"slots", QJsonArray{}}, {"custom", "kept"}});
        const QString url = QUrl::fromLocalFile(png).toString();
        QCOMPARE(em()->getLayoutWidth(url), 1800);
        QCOMPARE(em()->getLayoutHeight(url), 1200);
        // An empty slots array falls back to a count of 3, the same value given for an empty path.
        QCOMPARE(em()->getLayoutSlotCount(url), 3); // empty slots: default
        QVERIFY(em()->getLayoutIsLandscape(url));
        // 1800/1200 = 1.5 is above 1.1, so the paper is 6x4.
        QCOMPARE(em()->getPaperSizeFromLayout(url), QString("6x4"));
        // The aspect is read from the PNG header rather than the sidecar: 300/200 = 1.5. An empty
        // or missing path gives 1.0.
        QCOMPARE(em()->getLayoutAspect(url), 1.5); // from the image header
        QCOMPARE(em()->loadLayoutMetadata(url)["custom"].toString(), QString("kept"));

        QCOMPARE(em()->getLayoutWidth(""), -1);
        QCOMPARE(em()->getLayoutHeight(fx.tempPath("none.png")), -1);
        QCOMPARE(em()->getLayoutSlotCount(""), 3);
        QCOMPARE(em()->getLayoutAspect(""), 1.0);
        QCOMPARE(em()->getLayoutAspect(fx.tempPath("none.png")), 1.0);
        QVERIFY(em()->loadLayoutMetadata(fx.tempPath("none.png")).isEmpty());
        QVERIFY(!em()->getLayoutIsLandscape(""));

        // A square frame is not landscape; a width that is no whole number is unknown.
        writeJson(fx.tempPath("m/sq.json"), {{"width", 500}, {"height", 500}});
        // A width equal to the height, 500/500, is not counted as landscape.
        QVERIFY(!em()->getLayoutIsLandscape(fx.tempPath("m/sq.png")));
        writeJson(fx.tempPath("m/frac.json"), {{"width", 10.5}, {"height", "x"}});
        // A fractional width (10.5) and a string height both read back as -1, like a missing file.
        QCOMPARE(em()->getLayoutWidth(fx.tempPath("m/frac.png")), -1);
        QCOMPARE(em()->getLayoutHeight(fx.tempPath("m/frac.png")), -1);
        QFile bad(fx.tempPath("m/bad.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("[1,2]");
        bad.close();
        // A sidecar whose top level is an array gives empty metadata.
        QVERIFY(em()->loadLayoutMetadata(fx.tempPath("m/bad.png")).isEmpty());
    }

    void defaultPositions()
    {
        const QString png = fx.tempPath("d/frame.png");
        const QString json = fx.tempPath("d/frame.json");
        QDir().mkpath(fx.tempPath("d"));
        writeJson(json, {{"width", 100}, {"slots", QJsonArray{1, 2}},
                         {"dateTimeDefault", QJsonObject{{"x", 0.1}, {"color", "#ff0000"}}}});
        // The arguments are the path, then a QR flag with its x, y and size, then a date flag with
        // its x, y and size, and optionally a colour. Only the sidecar next to the PNG is written,
        // so the PNG itself need not exist.
        QVERIFY(em()->saveLayoutDefaultPositions(png, true, 0.8, 0.9, 0.1, true, 0.5, 0.95, 0.03));
        QJsonObject o = readJson(json);
        QCOMPARE(o["qrDefault"].toObject()["size"].toDouble(), 0.1);
        QCOMPARE(o["dateTimeDefault"].toObject()["y"].toDouble(), 0.95);
        // dateTimeDefault is written as a whole new object, so keys saved before, such as color,
        // are dropped unless given again.
        QVERIFY(!o["dateTimeDefault"].toObject().contains("color")); // replaced whole
        QCOMPARE(o["slots"].toArray().size(), 2);

        QVERIFY(em()->saveLayoutDefaultPositions(png, false, 0, 0, 0, true, 0.5, 0.5, 0.05, "#00ff00"));
        o = readJson(json);
        // Passing false for a part removes its key altogether rather than storing zeros.
        QVERIFY(!o.contains("qrDefault"));
        QCOMPARE(o["dateTimeDefault"].toObject()["color"].toString(), QString("#00ff00"));

        QVERIFY(em()->saveLayoutDefaultPositions(png, false, 0, 0, 0, false, 0, 0, 0));
        o = readJson(json);
        QVERIFY(!o.contains("qrDefault") && !o.contains("dateTimeDefault"));
        // Keys the call doesn't manage, such as width and slots, are kept from the existing
        // sidecar.
        QCOMPARE(o["width"].toInt(), 100);

        QVERIFY(!em()->saveLayoutDefaultPositions("", true, 0, 0, 0, false, 0, 0, 0));
        // The call fails for an empty path, and for a folder that doesn't exist.
        QVERIFY(!em()->saveLayoutDefaultPositions(fx.tempPath("nofolder/x.png"), true, 0, 0, 0, false, 0, 0, 0));
    }
};

QTEST_MAIN(TestFrameLibrary)
#include "tst_framelibrary.moc"
