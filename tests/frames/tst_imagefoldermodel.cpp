/*
 * Tests ImageFolderModel on real folders. The static helpers list, placesFrom and keepCopy are
 * called directly on temporary folders. The model itself lists in the background, so those tests
 * call refreshPlaces, open, goUp or openPlace and then poll rows, rowCount or loading with QTRY
 * macros for up to TestWaits::kLongMs. In the sandbox tests the model finds its Pictures and
 * Downloads places inside a TestSandbox folder. After refreshPlaces the first place opens by
 * itself, so a test waits for that listing before opening anything else. Place names and the error
 * text are compared verbatim.
 */
#include "frames/imagefoldermodel.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>

// The picker's folder model on real folders: what a folder lists and in which order, which places
// it offers, that the operator cannot leave the place that was opened, and that a listing
// overtaken by a newer one never shows.
class TestImageFolderModel : public QObject
{
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
    void unreadableFolder();
    void places_data();
    void places();
    void navigationStaysInsideThePlace();
    void overtakenListingIsNeverShown();
    void reopenedFolderIsListedAfresh();
    void inspect_data();
    void inspect();
    void keepCopy();

private:
    // Creates any missing parent folders, then an empty file. A failing QVERIFY here returns only
    // from touch, so the failure is recorded but the test carries on.
    static void touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Folders get a trailing "/" so the result matches how listing_data writes its expected rows.
    static QStringList names(const ImageFolderModel::Listing &l)
    {
        QStringList out;
        for (const auto &e : l.entries)
            out << (e.isFolder ? e.name + "/" : e.name);
        return out;
    }
    // Reads names through NameRole as a view would; here folders carry no "/".
    static QStringList rows(const ImageFolderModel &m)
    {
        QStringList out;
        for (int i = 0; i < m.rowCount(); ++i)
            out << m.data(m.index(i), ImageFolderModel::NameRole).toString();
        return out;
    }
};

void TestImageFolderModel::listing_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QStringList>("expected");
    // Folders come before files. Within each group the order ignores letter case and compares
    // digit runs as numbers, so img2 precedes img10 and A/ precedes b/.
    QTest::newRow("folders first, natural order")
        << QStringList{"img10.png", "img2.png", "Img1.png", "b/", "A/", "frame 3/"} << QStringList{"*.png"}
        << QStringList{"A/", "b/", "frame 3/", "Img1.png", "img2.png", "img10.png"};
    // The filter matches KHUNG.PNG despite the upper case and rejects old.png.bak. It never
    // applies to folders, so set.txt/ is listed.
    QTest::newRow("filters ignore letter case, not folders")
        << QStringList{"KHUNG.PNG", "photo.jpg", "notes.txt", "old.png.bak", "set.txt/"} << QStringList{"*.png"}
        << QStringList{"set.txt/", "KHUNG.PNG"};
    QTest::newRow("several filters")
        << QStringList{"a.jpeg", "b.JPG", "c.png", "d.gif"} << QStringList{"*.png", "*.jpg", "*.jpeg"}
        << QStringList{"a.jpeg", "b.JPG", "c.png"};
    // Names starting with a point are left out, whether folder or file.
    QTest::newRow("hidden entries stay out")
        << QStringList{".originals/", ".hidden.png", "shown.png"} << QStringList{"*.png"}
        << QStringList{"shown.png"};
    // An empty folder is still readable, with no entries.
    QTest::newRow("empty folder") << QStringList{} << QStringList{"*.png"} << QStringList{};
}

void TestImageFolderModel::listing()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, filters);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    for (const QString &f : files) {
        if (f.endsWith('/'))
            QDir().mkpath(dir.filePath(f));
        else
            touch(dir.filePath(f));
    }
    // list is static and synchronous, so nothing needs waiting for here.
    const ImageFolderModel::Listing l = ImageFolderModel::list(dir.path(), filters);
    QVERIFY(l.readable);
    QCOMPARE(names(l), expected);
    // Each entry's path is the cleaned join of the listed folder and the entry name.
    for (const auto &e : l.entries)
        QCOMPARE(e.path, QDir::cleanPath(dir.filePath(e.name)));
}

// A folder that went away (a pulled USB drive) or cannot be read lists nothing and says so.
void TestImageFolderModel::unreadableFolder()
{
    TestSandbox sandbox;
    QDir().mkpath(sandbox.filePath("Pictures/locked"));
    touch(sandbox.filePath("Pictures/locked/a.png"));
    ImageFolderModel model;
    model.refreshPlaces();
    // Waits for the first place to open and for its listing to finish, so the open below is not
    // overtaken by it.
    QTRY_COMPARE_WITH_TIMEOUT(model.place(), QDir::cleanPath(sandbox.filePath("Pictures")), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), TestWaits::kLongMs);
    QVERIFY(model.open(sandbox.filePath("Pictures/locked")));
    // The one file gives a non-empty listing with no error before the folder disappears.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, TestWaits::kLongMs);
    QVERIFY(model.error().isEmpty());
    QVERIFY(QDir(sandbox.filePath("Pictures/locked")).removeRecursively());
    // reload lists the current folder again. After the removal it ends with no rows and the error
    // text, instead of the old rows.
    model.reload();
    QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), TestWaits::kLongMs);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.error(), QStringLiteral("Không mở được thư mục này"));
    // The static helper reports a path that does not exist as not readable.
    QVERIFY(!ImageFolderModel::list(sandbox.filePath("nowhere"), {"*.png"}).readable);
}

void TestImageFolderModel::places_data()
{
    QTest::addColumn<bool>("withPictures");
    QTest::addColumn<bool>("withDownloads");
    QTest::addColumn<QStringList>("volumes"); // "label|mount point"
    QTest::addColumn<QStringList>("expected"); // "name|kind"
    // Places come in a fixed order: the pictures folder, the downloads folder, then removable
    // volumes.
    QTest::newRow("home folders and a USB drive")
        << true << true << QStringList{"CAM_SD|/media/booth/CAM_SD"}
        << QStringList{"Hình ảnh|pictures", "Tải về|downloads", "CAM_SD|media"};
    // A missing home folder is left out. A volume without a label is named after the last part of
    // its mount point.
    QTest::newRow("missing home folders are left out")
        << false << false << QStringList{"|/run/media/booth/3F2A-11C0"} << QStringList{"3F2A-11C0|media"};
    // Only the media mounts survive: /, /boot/efi and /mnt/share are dropped. /mediafoo/y shows
    // the test is on the whole /media folder, not on a name prefix.
    QTest::newRow("only removable mounts")
        << true << false << QStringList{"root|/", "boot|/boot/efi", "nas|/mnt/share", "USB|/media/USB", "x|/mediafoo/y"}
        << QStringList{"Hình ảnh|pictures", "USB|media"};
    // /media/a and /media/a/ are one folder, so it appears once, under the first label.
    QTest::newRow("the same folder once") << true << false << QStringList{"A|/media/a", "B|/media/a/"}
                                          << QStringList{"Hình ảnh|pictures", "A|media"};
}

void TestImageFolderModel::places()
{
    QFETCH(bool, withPictures);
    QFETCH(bool, withDownloads);
    QFETCH(QStringList, volumes);
    QFETCH(QStringList, expected);
    QTemporaryDir home;
    if (withPictures)
        QDir().mkpath(home.filePath("Pictures"));
    if (withDownloads)
        QDir().mkpath(home.filePath("Downloads"));
    QList<ImageFolderModel::Place> mounted;
    for (const QString &v : volumes)
        mounted.append({v.section('|', 0, 0), v.section('|', 1), QString()});
    QStringList got;
    // The home paths are passed even when the row did not create them; placesFrom must notice that
    // they are missing.
    for (const auto &p : ImageFolderModel::placesFrom(home.filePath("Pictures"), home.filePath("Downloads"), mounted))
        got << p.name + "|" + p.kind;
    QCOMPARE(got, expected);
}

// The operator moves through folders of the place that was opened and back up to it, never above
// it and never into a folder outside it.
void TestImageFolderModel::navigationStaysInsideThePlace()
{
    TestSandbox sandbox;
    touch(sandbox.filePath("Pictures/Frames/Wedding/khung1.png"));
    touch(sandbox.filePath("Pictures/top.png"));
    touch(sandbox.filePath("Downloads/dl.png"));
    touch(sandbox.filePath("secret/outside.png"));
    ImageFolderModel model;
    // The spy is attached before refreshPlaces so the placesChanged emission cannot be missed.
    QSignalSpy placesSpy(&model, &ImageFolderModel::placesChanged);
    model.refreshPlaces();
    QTRY_COMPARE_WITH_TIMEOUT(placesSpy.count(), 1, TestWaits::kLongMs);
    // Only the sandbox's Pictures and Downloads are places; secret holds a PNG but is not one.
    QCOMPARE(model.places().size(), 2);
    // The first place opens by itself.
    QTRY_COMPARE_WITH_TIMEOUT(rows(model), QStringList({"Frames", "top.png"}), TestWaits::kLongMs);
    QCOMPARE(model.location(), QStringLiteral("Hình ảnh"));
    // At the root of a place there is nowhere to go up, and goUp returns false.
    QVERIFY(!model.canGoUp());
    QVERIFY(!model.goUp());

    QVERIFY(model.open(sandbox.filePath("Pictures/Frames/Wedding")));
    QTRY_COMPARE_WITH_TIMEOUT(rows(model), QStringList({"khung1.png"}), TestWaits::kLongMs);
    // location joins the place's display name and the folder names below it with " / ".
    QCOMPARE(model.location(), QStringLiteral("Hình ảnh / Frames / Wedding"));
    // UrlRole gives the file URL of the cleaned absolute path.
    QCOMPARE(model.data(model.index(0), ImageFolderModel::UrlRole).toString(),
             QUrl::fromLocalFile(QDir::cleanPath(sandbox.filePath("Pictures/Frames/Wedding/khung1.png"))).toString());
    QVERIFY(model.canGoUp());

    QVERIFY(!model.open(sandbox.filePath("secret")));
    // The ".." path is refused too, so the containment test uses the resolved path, not the text
    // prefix.
    QVERIFY(!model.open(sandbox.filePath("Pictures/../secret")));
    QVERIFY(!model.openPlace(sandbox.filePath("secret")));
    // Refused opens leave the current folder as it was.
    QCOMPARE(model.folder(), QDir::cleanPath(sandbox.filePath("Pictures/Frames/Wedding")));

    // Two steps up from Wedding reach the Pictures root, where a third goUp fails.
    QVERIFY(model.goUp());
    QVERIFY(model.goUp());
    QTRY_COMPARE_WITH_TIMEOUT(rows(model), QStringList({"Frames", "top.png"}), TestWaits::kLongMs);
    QVERIFY(!model.goUp());

    // openPlace switches to another place's root. From then on the Pictures folders lie outside
    // and cannot be opened.
    QVERIFY(model.openPlace(sandbox.filePath("Downloads")));
    QTRY_COMPARE_WITH_TIMEOUT(rows(model), QStringList({"dl.png"}), TestWaits::kLongMs);
    QCOMPARE(model.location(), QStringLiteral("Tải về"));
    QVERIFY(!model.open(sandbox.filePath("Pictures/Frames")));
}

// Two quick taps: the first folder's listing, finished after the second was asked for, is
// dropped rather than shown for a moment.
void TestImageFolderModel::overtakenListingIsNeverShown()
{
    TestSandbox sandbox;
    // 300 files make the first listing slow enough to still be pending when the second is asked
    // for.
    for (int i = 0; i < 300; ++i)
        touch(sandbox.filePath(QStringLiteral("Pictures/big/%1.png").arg(i)));
    touch(sandbox.filePath("Pictures/small/only.png"));
    QThreadPool pool;
    // One thread runs the two listings in the order asked, so the big folder's result arrives
    // first and has to be dropped.
    pool.setMaxThreadCount(1);
    ImageFolderModel model;
    model.setThreadPool(&pool);
    model.refreshPlaces();
    // Waiting for the first listing before creating the spy keeps its reset out of the count.
    QTRY_COMPARE_WITH_TIMEOUT(rows(model), QStringList({"big", "small"}), TestWaits::kLongMs);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QVERIFY(model.open(sandbox.filePath("Pictures/big")));
    QVERIFY(model.open(sandbox.filePath("Pictures/small")));
    QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), TestWaits::kLongMs);
    // The extra wait gives a late, stale result time to arrive and be wrongly applied.
    QTest::qWait(50);
    QCOMPARE(rows(model), QStringList({"only.png"}));
    // A single reset proves that only the small folder's result was applied.
    QCOMPARE(resets.count(), 1);
}

// The picker opened again on the folder it showed last (refreshPlaces, as at every opening), or
// the operator coming back into a folder: a file added meanwhile is listed, one removed is gone.
void TestImageFolderModel::reopenedFolderIsListedAfresh()
{
    TestSandbox sandbox;
    touch(sandbox.filePath("Pictures/Frames/khung1.png"));
    touch(sandbox.filePath("Pictures/top.png"));
    ImageFolderModel model;
    // With *.png set, Frames is still listed, since filters do not apply to folders.
    model.setNameFilters({"*.png"});
    model.refreshPlaces();
    QTRY_COMPARE_WITH_TIMEOUT(rows(model), QStringList({"Frames", "top.png"}), TestWaits::kLongMs);
    QVERIFY(model.open(sandbox.filePath("Pictures/Frames")));
    QTRY_COMPARE_WITH_TIMEOUT(rows(model), QStringList({"khung1.png"}), TestWaits::kLongMs);

    touch(sandbox.filePath("Pictures/Frames/khung2.png"));
    // refreshPlaces keeps the open folder instead of returning to the first place, and lists it
    // again.
    model.refreshPlaces();
    QTRY_COMPARE_WITH_TIMEOUT(rows(model), QStringList({"khung1.png", "khung2.png"}), TestWaits::kLongMs);
    QCOMPARE(model.folder(), QDir::cleanPath(sandbox.filePath("Pictures/Frames")));
    QVERIFY(QFile::remove(sandbox.filePath("Pictures/Frames/khung1.png")));
    model.refreshPlaces();
    QTRY_COMPARE_WITH_TIMEOUT(rows(model), QStringList({"khung2.png"}), TestWaits::kLongMs);

    QVERIFY(QFile::remove(sandbox.filePath("Pictures/top.png")));
    touch(sandbox.filePath("Pictures/new.png"));
    // goUp lists the parent anew, so the removed top.png is gone and new.png shows.
    QVERIFY(model.goUp());
    QTRY_COMPARE_WITH_TIMEOUT(rows(model), QStringList({"Frames", "new.png"}), TestWaits::kLongMs);
}

// What a chosen file is, read as the program will read it: a frame with a see-through slot, an
// opaque picture, a JPEG, and a text file named like a PNG.
void TestImageFolderModel::inspect_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("transparent");
    // The columns give the expected readable flag, format name, and whether any pixel is
    // transparent.
    QTest::newRow("png with a slot") << "slot" << true << "png" << true;
    QTest::newRow("opaque png") << "opaque" << true << "png" << false;
    QTest::newRow("jpeg") << "jpeg" << true << "jpeg" << false;
    QTest::newRow("text named .png") << "text" << false << "" << false;
    QTest::newRow("missing") << "missing" << false << "" << false;
}

void TestImageFolderModel::inspect()
{
    QFETCH(QString, kind);
    TestSandbox sandbox;
    // Only the JPEG case gets a .jpg name; the text case is named .png on purpose.
    QString path = sandbox.filePath(kind == "jpeg" ? "f.jpg" : "f.png");
    QImage image(120, 80, QImage::Format_ARGB32);
    image.fill(Qt::white);
    if (kind == "slot") {
        QPainter p(&image);
        // Source mode writes the transparent colour as it is. The default mode would blend it over
        // white and leave the slot opaque.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(20, 20, 40, 30, Qt::transparent);
    }
    if (kind == "slot" || kind == "opaque")
        QVERIFY(image.save(path, "PNG"));
    else if (kind == "jpeg")
        QVERIFY(image.save(path, "JPEG"));
    else if (kind == "text") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture\n");
    }
    ImageFolderModel model;
    QSignalSpy spy(&model, &ImageFolderModel::imageInspected);
    // inspectImage answers through the imageInspected signal, with the path first and a map of
    // findings second.
    model.inspectImage(path);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, TestWaits::kLongMs);
    QCOMPARE(spy.at(0).at(0).toString(), path);
    const QVariantMap info = spy.at(0).at(1).toMap();
    // QTEST compares each value with the current row's column of the same name.
    QTEST(info.value("readable").toBool(), "readable");
    QTEST(info.value("format").toString(), "format");
    QTEST(info.value("transparent").toBool(), "transparent");
}

// A chosen background on a stick that will be pulled: copied into the booth's folder under its
// name, the same file again reused, another file of that name kept beside it, and a file already
// in the booth's folders stored where it is.
void TestImageFolderModel::keepCopy()
{
    TestSandbox sandbox;
    const QString usb = sandbox.filePath("media/USB/nen cuoi.jpg");
    const QString keep = sandbox.filePath("data/backgrounds");
    const QString own = sandbox.filePath("data");
    // Creates the parent folders and reports success only if every byte was written.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(write(usb, "first picture"));
    QString error;
    // own lists the folders whose files are kept where they are; keep lies inside it.
    const QString kept = ImageFolderModel::keepCopy(usb, keep, {own}, &error);
    QCOMPARE(kept, keep + "/nen cuoi.jpg");
    QVERIFY(error.isEmpty());
    QVERIFY(QFile::remove(usb)); // the stick is pulled: the copy stays
    QFile copy(kept);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("first picture"));

    QVERIFY(write(usb, "first picture"));
    // The same bytes under the same name reuse the earlier copy instead of adding one.
    QCOMPARE(ImageFolderModel::keepCopy(usb, keep, {own}, &error), kept);
    QVERIFY(write(usb, "other picture"));
    // Different bytes under the same name go beside it, with _1 inserted before the extension.
    QCOMPARE(ImageFolderModel::keepCopy(usb, keep, {own}, &error), keep + "/nen cuoi_1.jpg");
    // Two files in all confirm that the reused copy was not duplicated.
    QCOMPARE(QDir(keep).entryList(QDir::Files).size(), 2);

    // A file already inside own is not copied; its canonical path comes back.
    QCOMPARE(ImageFolderModel::keepCopy(kept, keep, {own}, &error), QFileInfo(kept).canonicalFilePath());
    // A missing source yields an empty path and sets the error message.
    QVERIFY(ImageFolderModel::keepCopy(sandbox.filePath("gone.jpg"), keep, {own}, &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(TestImageFolderModel)
#include "tst_imagefoldermodel.moc"
