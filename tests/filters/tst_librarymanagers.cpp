/*
 * Tests the on-disk filter and sticker libraries. An import checks each file at once, copies it in
 * the background and then emits filtersChanged or stickersChanged; a refused file emits an
 * import-failed signal carrying the source path and a reason. The tests write the index directly
 * through LibraryIndex to plant hand-made or hostile entries, then check the managers' favourite,
 * rename, thumbnail and delete calls against it. Refusals must leave the index, the library
 * folders and any data outside them untouched. Every library lives under one temporary folder,
 * each test in its own subfolder.
 */
#include "filters/filtermanager.h"
#include "filters/libraryindex.h"
#include "filters/stickermanager.h"
#include "tests/common/testwaits.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestLibraryManagers : public QObject
{
    Q_OBJECT
private slots:
    // The temporary folder is shared by all tests; each test names its own library subfolder.
    void init() { QVERIFY(m_dir.isValid()); }

    void freshLibraryIsEmpty()
    {
        const QString lib = m_dir.filePath("fresh/filters");
        // The constructor creates the library folder, including any missing parents.
        FilterManager filters(lib);
        QVERIFY(QDir(lib).exists());
        QVERIFY(filters.getFilters().isEmpty());
    }

    // The call returns true because one file is usable. The entry is named Warm from
    // Warm.film.cube, gets an 8-character id and has no favorite key yet. A batch made only of
    // missing files returns false and changes nothing.
    void importSkipsMissingAndNamesByBaseName()
    {
        FilterManager filters(m_dir.filePath("f1"));
        const QString cube = write("Warm.film.cube", cubeBytes());
        QSignalSpy changed(&filters, &FilterManager::filtersChanged);
        QSignalSpy failed(&filters, &FilterManager::filterImportFailed);
        QVERIFY(filters.importFilters({m_dir.filePath("missing.cube"), cube}));
        // The missing file is refused at once; the table is copied off the GUI thread.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(changed.count(), 0);
        QVERIFY(filters.getFilters().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, TestWaits::kLongMs);
        const QVariantList list = filters.getFilters();
        QCOMPARE(list.size(), 1);
        const QVariantMap entry = list.first().toMap();
        QCOMPARE(entry.value("name").toString(), QStringLiteral("Warm"));
        QCOMPARE(entry.value("id").toString().size(), 8);
        QVERIFY(QFile::exists(entry.value("cubePath").toString()));
        QVERIFY(!entry.contains("favorite"));
        QVERIFY(!filters.importFilters({m_dir.filePath("missing.cube")}));
        QCOMPARE(changed.count(), 1);
    }

    // toggleFilterFavorite returns the new state: on, then off. Turning it off still leaves a
    // favorite key in the entry, and an unknown id returns false.
    void favouriteRenameAndExtraKeys()
    {
        FilterManager filters(m_dir.filePath("f2"));
        QVERIFY(importNow(filters, {write("a.cube", cubeBytes())}));
        const QString id = filters.getFilters().first().toMap().value("id").toString();
        QVERIFY(filters.toggleFilterFavorite(id));
        QCOMPARE(filters.getFavoriteFilters().size(), 1);
        QVERIFY(!filters.toggleFilterFavorite(id));
        QVERIFY(filters.getFilters().first().toMap().contains("favorite"));
        QVERIFY(!filters.toggleFilterFavorite("nope"));

        // A hand-added key survives a rename; an empty name is accepted.
        QVariantList entries = LibraryIndex::load(filters.metadataPath());
        // The extra key is written straight through LibraryIndex, without going through the
        // manager.
        QVariantMap e = entries.first().toMap();
        e.insert("author", "Lan");
        entries[0] = e;
        QVERIFY(LibraryIndex::save(filters.metadataPath(), entries) == LibraryIndex::SaveResult::Ok);
        QVERIFY(filters.renameFilter(id, QString()));
        const QVariantMap after = filters.getFilters().first().toMap();
        QCOMPARE(after.value("name").toString(), QString());
        QCOMPARE(after.value("author").toString(), QStringLiteral("Lan"));
    }

    // A thumbnail with the same suffix overwrites the stored one, which then reads back as two.
    // One with another suffix removes the old .png. The bytes are not real images, and these calls
    // still accept them.
    void thumbnailsReplaceAndSwitchSuffix()
    {
        FilterManager filters(m_dir.filePath("f3"));
        QVERIFY(importNow(filters, {write("b.cube", cubeBytes())}));
        const QString id = filters.getFilters().first().toMap().value("id").toString();
        QVERIFY(filters.setFilterThumbnail(id, write("t1.png", "one")));
        QVERIFY(filters.setFilterThumbnail(id, write("t2.png", "two"))); // same target: replaced
        const QString png = filters.getFilters().first().toMap().value("thumbnailPath").toString();
        QFile f(png);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("two"));
        QVERIFY(filters.setFilterThumbnail(id, write("t3.jpg", "three")));
        QVERIFY(!QFile::exists(png));
        QVERIFY(!filters.setFilterThumbnail("nope", write("t4.png", "x")));
    }

    // Deleting removes the filter's folder and its entry. An entry with id ../keep is dropped from
    // the index and the call reports success, but the folder that id points at survives.
    void deleteRemovesFolderButNeverOutside()
    {
        FilterManager filters(m_dir.filePath("f4/filters"));
        QVERIFY(importNow(filters, {write("c.cube", cubeBytes())}));
        const QString id = filters.getFilters().first().toMap().value("id").toString();
        QVERIFY(filters.deleteFilter(id));
        QVERIFY(!QDir(filters.filtersDir() + "/" + id).exists());
        QVERIFY(filters.getFilters().isEmpty());

        // An index entry whose id climbs out of the library must not delete outside it.
        const QString outside = m_dir.filePath("f4/keep");
        QDir().mkpath(outside);
        QVERIFY(LibraryIndex::save(filters.metadataPath(), {QVariantMap{{"id", "../keep"}, {"name", "x"}}}) == LibraryIndex::SaveResult::Ok);
        QVERIFY(filters.deleteFilter("../keep"));
        QVERIFY(QDir(outside).exists());
        QVERIFY(filters.getFilters().isEmpty());
    }

    // Each row is a table the import must refuse, paired with the start of its reason. Chopping 6
    // bytes drops the last line, 1 1 1, leaving 7 of the 8 entries a size-2 table needs. The empty
    // row is made oversize on disk in the test body.
    void brokenTablesAreRefusedAndLibraryUnchanged_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QByteArray truncated = cubeBytes();
        truncated.chop(6);
        QTest::newRow("corrupt") << QByteArray("\x89PNG garbage") << QStringLiteral("Invalid LUT: size=0 data=0");
        QTest::newRow("truncated") << truncated << QStringLiteral("Invalid LUT: size=2 data=7");
        QTest::newRow("wrong size") << QByteArray("LUT_3D_SIZE 300\n") << QStringLiteral("Invalid LUT_3D_SIZE: 300");
        QTest::newRow("too large") << QByteArray() << QStringLiteral("File too large");
    }
    void brokenTablesAreRefusedAndLibraryUnchanged()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        // The data tag names the library, so the rows never share one.
        FilterManager filters(m_dir.filePath(QStringLiteral("b_%1").arg(QTest::currentDataTag())));
        QVERIFY(importNow(filters, {write("good.cube", cubeBytes())}));
        const QString good = filters.getFilters().first().toMap().value("id").toString();
        const QByteArray indexBefore = read(filters.metadataPath());
        QString bad = write("bad.cube", content);
        // Resizing to one byte over MaxCubeBytes makes the file larger without writing any data.
        if (content.isEmpty()) {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(FilterManager::MaxCubeBytes + 1)); // sparse
        }
        QSignalSpy failed(&filters, &FilterManager::filterImportFailed);
        QSignalSpy changed(&filters, &FilterManager::filtersChanged);
        // The same bad file is tried both as a new import and as a replacement for the good table,
        // so two failures are expected. Afterwards the index must match its earlier bytes, only
        // the good folder may exist, and its table must be unchanged.
        filters.importFilters({bad});
        filters.replaceFilterFile(good, bad);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, TestWaits::kLongMs);
        QVERIFY2(failed.first().at(1).toString().startsWith(reason), qPrintable(failed.first().at(1).toString()));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(read(filters.metadataPath()), indexBefore);
        QCOMPARE(QDir(filters.filtersDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{good});
        QCOMPARE(read(filters.filtersDir() + "/" + good + "/filter.cube"), cubeBytes());
    }

    // A folder stands where the index file belongs, so writing the index fails. The import must
    // report the failure and leave no filter folder behind, only that one, which also shows the
    // index lives inside filtersDir.
    void failedIndexWriteLeavesNoOrphan()
    {
        FilterManager filters(m_dir.filePath("f6"));
        QVERIFY(QDir().mkpath(filters.metadataPath())); // a folder where the index file should be
        QSignalSpy failed(&filters, &FilterManager::filterImportFailed);
        QSignalSpy changed(&filters, &FilterManager::filtersChanged);
        filters.importFilters({write("d.cube", cubeBytes())});
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, TestWaits::kLongMs);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(QDir(filters.filtersDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{"metadata.json"});
    }

    // The library is planted with a link named by a well-formed id that points outside, an
    // upper-case folder, and an entry with id "..". Every delete succeeds in the index, yet the
    // outside photo survives, no link remains, and the upper-case folder is not taken for one of
    // ours. isSafeId also turns down 7 and 9 characters and a trailing newline.
    void deleteChecksIdsAndNeverFollowsLinks()
    {
        FilterManager filters(m_dir.filePath("f7/filters"));
        const QString outside = m_dir.filePath("f7/precious");
        QDir().mkpath(outside);
        write("f7/precious/photo.jpg", "keep me");
        // A planted link with a well-formed id, and entries whose ids are not ours.
        QVERIFY(QFile::link(outside, filters.filtersDir() + "/abcdef01"));
        QDir().mkpath(filters.filtersDir() + "/ABCDEF01");
        QVERIFY(LibraryIndex::save(filters.metadataPath(),
                                   {QVariantMap{{"id", "abcdef01"}}, QVariantMap{{"id", "ABCDEF01"}},
                                    QVariantMap{{"id", ".."}}})
                == LibraryIndex::SaveResult::Ok);
        QVERIFY(filters.deleteFilter("abcdef01"));
        QVERIFY(filters.deleteFilter("ABCDEF01"));
        QVERIFY(filters.deleteFilter(".."));
        QVERIFY(filters.getFilters().isEmpty());
        QCOMPARE(read(outside + "/photo.jpg"), QByteArray("keep me"));
        QVERIFY(!QFileInfo(filters.filtersDir() + "/abcdef01").isSymLink());
        QVERIFY(QDir(filters.filtersDir() + "/ABCDEF01").exists()); // not a folder of ours: left alone
        QVERIFY(QDir(m_dir.filePath("f7/filters")).exists());
        QVERIFY(!LibraryIndex::isSafeId("abcdef0"));
        QVERIFY(!LibraryIndex::isSafeId("abcdef012"));
        QVERIFY(!LibraryIndex::isSafeId("abcdef0\n"));
    }

    // An index that is a JSON object rather than an array reads as no entries.
    void unreadableIndexReadsEmpty()
    {
        FilterManager filters(m_dir.filePath("f5"));
        write("f5/metadata.json", "{\"not\":\"an array\"}");
        QVERIFY(filters.getFilters().isEmpty());
    }

    // Images are decoded before they are kept and stored under the suffix of what they are.
    void stickers()
    {
        // The file logo has no suffix but holds PNG bytes, and Heart.PNG holds JPEG bytes. Each is
        // stored as sticker plus the suffix of its real format, and the JPEG is copied byte for
        // byte. The batch emits stickersChanged once; rename and delete emit it again each, making
        // three. A second delete of the same id returns false.
        StickerManager stickers(m_dir.filePath("s1"));
        QSignalSpy changed(&stickers, &StickerManager::stickersChanged);
        QSignalSpy failed(&stickers, &StickerManager::stickerImportFailed);
        QVERIFY(stickers.importStickers({write("logo", image("PNG")), write("Heart.PNG", image("JPEG"))}));
        QVERIFY(stickers.getStickers().isEmpty()); // copied in the background
        QVERIFY(changed.wait(TestWaits::kLongMs));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(failed.count(), 0);
        const QVariantList list = stickers.getStickers();
        QCOMPARE(list.size(), 2);
        QVERIFY(list.at(0).toMap().value("path").toString().endsWith("/sticker.png"));
        QVERIFY(list.at(1).toMap().value("path").toString().endsWith("/sticker.jpg"));
        QCOMPARE(read(list.at(1).toMap().value("path").toString()), image("JPEG"));
        QCOMPARE(list.at(1).toMap().value("name").toString(), QStringLiteral("Heart"));
        const QString id = list.at(0).toMap().value("id").toString();
        QVERIFY(stickers.renameSticker(id, "Logo"));
        QVERIFY(stickers.deleteSticker(id));
        QCOMPARE(changed.count(), 3);
        QVERIFY(!QDir(stickers.stickersDir() + "/" + id).exists());
        QVERIFY(!stickers.deleteSticker(id));
    }

    // Each kind of source is refused with the exact message given. Links are refused even when
    // they point at a valid image, and links, folders and missing paths all share one message.
    void stickerRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("text as png") << "text" << QString::fromUtf8("không phải file ảnh");
        QTest::newRow("shell script") << "script" << QString::fromUtf8("không phải file ảnh");
        QTest::newRow("cut-off png") << "truncated" << QString::fromUtf8("ảnh bị hỏng, không đọc được");
        QTest::newRow("past the pixel cap") << "pixels" << QString::fromUtf8("ảnh quá lớn (6000×6000 pixel)");
        QTest::newRow("link to a secret") << "link-secret" << QString::fromUtf8("không phải file thường");
        QTest::newRow("link to an image") << "link-image" << QString::fromUtf8("không phải file thường");
        QTest::newRow("folder") << "folder" << QString::fromUtf8("không phải file thường");
        QTest::newRow("missing") << "missing" << QString::fromUtf8("không phải file thường");
        QTest::newRow("600 MB") << "huge" << QString::fromUtf8("file quá lớn (tối đa 20 MB)");
    }
    void stickerRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString lib = m_dir.filePath("s-" + kind);
        StickerManager stickers(lib);
        QString source;
        if (kind == "text")
            source = write(kind + "/note.png", "just some text\n");
        else if (kind == "script")
            source = write(kind + "/sticker.sh", "#!/bin/sh\nrm -rf /\n");
        else if (kind == "truncated")
            source = write(kind + "/cut.png", image("PNG").left(60));
        else if (kind == "pixels") {
            source = m_dir.filePath(kind + "/wide.png"); // small file, 36 megapixels
            QDir().mkpath(QFileInfo(source).absolutePath());
            QImage big(6000, 6000, QImage::Format_Mono);
            big.fill(0);
            QVERIFY(big.save(source, "PNG"));
        }
        else if (kind == "link-secret" || kind == "link-image") {
            const QString target = write(kind + "/target", kind == "link-image" ? image("PNG") : QByteArray("root:x:0:0\n"));
            source = m_dir.filePath(kind + "/link.png");
            QVERIFY(QFile::link(target, source));
        } else if (kind == "folder") {
            source = m_dir.filePath(kind + "/dir.png");
            QVERIFY(QDir().mkpath(source));
        } else if (kind == "missing") {
            source = m_dir.filePath(kind + "/none.png");
        } else if (kind == "huge") {
            source = write(kind + "/big.png", image("PNG"));
            QFile f(source);
            QVERIFY(f.resize(600LL * 1024 * 1024)); // sparse: nothing is really written
        }
        QSignalSpy changed(&stickers, &StickerManager::stickersChanged);
        QSignalSpy failed(&stickers, &StickerManager::stickerImportFailed);
        stickers.importStickers({source});
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, TestWaits::kLongMs);
        QCOMPARE(failed.at(0).at(0).toString(), source);
        QCOMPARE(failed.at(0).at(1).toString(), reason);
        // Gives a late stickersChanged time to arrive before checking that none came. The library
        // folder must also be empty, hidden entries included.
        QTest::qWait(50);
        QCOMPARE(changed.count(), 0);
        QVERIFY(stickers.getStickers().isEmpty());
        QCOMPARE(QDir(lib).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // An index that cannot be written fails the import and leaves the library as it was.
    void stickerIndexWriteFailure()
    {
        StickerManager stickers(m_dir.filePath("s2"));
        QVERIFY(stickers.importStickers({write("kept.png", image("PNG"))}));
        // The spy can be made after the call because the copy finishes in the background and its
        // signal arrives during wait.
        QSignalSpy changed(&stickers, &StickerManager::stickersChanged);
        QVERIFY(changed.wait(TestWaits::kLongMs));
        const QString kept = stickers.getStickers().at(0).toMap().value("id").toString();
        // The index file is replaced by a folder, so the next index write fails.
        QVERIFY(QFile::remove(stickers.metadataPath()));
        QVERIFY(QDir().mkpath(stickers.metadataPath()));
        QSignalSpy failed(&stickers, &StickerManager::stickerImportFailed);
        QVERIFY(stickers.importStickers({write("new.png", image("PNG"))}));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, TestWaits::kLongMs);
        // The index failure is reported with an empty source path.
        QCOMPARE(failed.at(0).at(0).toString(), QString());
        QTest::qWait(50);
        QCOMPARE(changed.count(), 1);
        // Only the index folder and the first sticker remain; no folder for the new sticker is
        // left.
        QStringList expected{"metadata.json", kept};
        expected.sort();
        QCOMPARE(QDir(stickers.stickersDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);
        // Renaming also needs the index written, so it is refused and emits nothing.
        QVERIFY(!stickers.renameSticker(kept, "x"));
        QCOMPARE(changed.count(), 1);
    }

private:
    // Imports and waits for the background copy to land in the list.
    static bool importNow(FilterManager &filters, const QStringList &paths)
    {
        // The spy is made before the call so the background signal cannot be missed. The result is
        // false if the import is refused or nothing arrives in time.
        QSignalSpy changed(&filters, &FilterManager::filtersChanged);
        return filters.importFilters(paths) && changed.wait(TestWaits::kLongMs);
    }
    static QByteArray cubeBytes()
    {
        // A valid two-point table of 8 entries with red changing fastest; the tests use it only as
        // a good file.
        return "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    }
    static QByteArray image(const char *format)
    {
        // A 24 x 24 half-transparent red picture encoded in the given format. JPEG keeps no alpha,
        // but the tests only need valid bytes of that format.
        QImage img(24, 24, QImage::Format_ARGB32);
        img.fill(QColor(255, 0, 0, 128));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, format);
        return bytes;
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A file that cannot be opened reads as empty bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        // Creates missing parent folders, so names may include subfolders, as in kind/note.png.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestLibraryManagers)
#include "tst_librarymanagers.moc"
