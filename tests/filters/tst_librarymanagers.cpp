#include "filters/filtermanager.h"
#include "filters/libraryindex.h"
#include "filters/stickermanager.h"

#include <QDir>
#include <QFile>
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
    void init() { QVERIFY(m_dir.isValid()); }

    void freshLibraryIsEmpty()
    {
        const QString lib = m_dir.filePath("fresh/filters");
        FilterManager filters(lib);
        QVERIFY(QDir(lib).exists());
        QVERIFY(filters.getFilters().isEmpty());
    }

    void importSkipsMissingAndNamesByBaseName()
    {
        FilterManager filters(m_dir.filePath("f1"));
        const QString cube = write("Warm.film.cube", "LUT_3D_SIZE 2\n");
        QSignalSpy changed(&filters, &FilterManager::filtersChanged);
        QVERIFY(filters.importFilters({m_dir.filePath("missing.cube"), cube}));
        QCOMPARE(changed.count(), 1);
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

    void favouriteRenameAndExtraKeys()
    {
        FilterManager filters(m_dir.filePath("f2"));
        QVERIFY(filters.importFilters({write("a.cube", "x")}));
        const QString id = filters.getFilters().first().toMap().value("id").toString();
        QVERIFY(filters.toggleFilterFavorite(id));
        QCOMPARE(filters.getFavoriteFilters().size(), 1);
        QVERIFY(!filters.toggleFilterFavorite(id));
        QVERIFY(filters.getFilters().first().toMap().contains("favorite"));
        QVERIFY(!filters.toggleFilterFavorite("nope"));

        // A hand-added key survives a rename; an empty name is accepted.
        QVariantList entries = LibraryIndex::load(filters.metadataPath());
        QVariantMap e = entries.first().toMap();
        e.insert("author", "Lan");
        entries[0] = e;
        QVERIFY(LibraryIndex::save(filters.metadataPath(), entries) == LibraryIndex::SaveResult::Ok);
        QVERIFY(filters.renameFilter(id, QString()));
        const QVariantMap after = filters.getFilters().first().toMap();
        QCOMPARE(after.value("name").toString(), QString());
        QCOMPARE(after.value("author").toString(), QStringLiteral("Lan"));
    }

    void thumbnailsReplaceAndSwitchSuffix()
    {
        FilterManager filters(m_dir.filePath("f3"));
        QVERIFY(filters.importFilters({write("b.cube", "x")}));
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

    void deleteRemovesFolderButNeverOutside()
    {
        FilterManager filters(m_dir.filePath("f4/filters"));
        QVERIFY(filters.importFilters({write("c.cube", "x")}));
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

    void unreadableIndexReadsEmpty()
    {
        FilterManager filters(m_dir.filePath("f5"));
        write("f5/metadata.json", "{\"not\":\"an array\"}");
        QVERIFY(filters.getFilters().isEmpty());
    }

    void stickers()
    {
        StickerManager stickers(m_dir.filePath("s1"));
        QSignalSpy changed(&stickers, &StickerManager::stickersChanged);
        QVERIFY(stickers.importStickers({write("logo", "png bytes"), write("Heart.PNG", "png")}));
        QCOMPARE(changed.count(), 1);
        const QVariantList list = stickers.getStickers();
        QCOMPARE(list.size(), 2);
        QVERIFY(list.at(0).toMap().value("path").toString().endsWith("/sticker.png"));
        QVERIFY(list.at(1).toMap().value("path").toString().endsWith("/sticker.PNG"));
        QCOMPARE(list.at(1).toMap().value("name").toString(), QStringLiteral("Heart"));
        const QString id = list.at(0).toMap().value("id").toString();
        QVERIFY(stickers.renameSticker(id, "Logo"));
        QVERIFY(stickers.deleteSticker(id));
        QCOMPARE(changed.count(), 3);
        QVERIFY(!QDir(stickers.stickersDir() + "/" + id).exists());
        QVERIFY(!stickers.deleteSticker(id));
    }

private:
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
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
