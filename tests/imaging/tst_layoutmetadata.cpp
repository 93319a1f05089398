/*
 * Checks the layout metadata code through Qt Test data-driven cases: the reading order of slots,
 * excluded slots read from a JSON sidecar, the sidecar and original-copy paths derived from a
 * frame path, a layout file written and read back, and the defaults of per-photo transforms taken
 * from a variant list. Each data function adds named rows, and QFETCH pulls them into the test of
 * the same name. Files are written under m_dir, which lives as long as the test object, so every
 * test can use it. Lists are compared whole, so the order of their elements matters.
 */
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"
#include "imaging/layoutslot.h"
#include "imaging/phototransform.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

class tst_LayoutMetadata : public QObject
{
    Q_OBJECT
private slots:
    void readingOrder_data();
    void readingOrder();
    void readingOrderIsStableForManyStaggeredSlots();
    void excludedSlots_data();
    void excludedSlots();
    void sidecarPaths_data();
    void sidecarPaths();
    void writesSortedKeysAndOmitsEmptyParts();
    void photoTransformDefaults();

private:
    // Created with the test object and removed with it. Every row of excludedSlots writes the same
    // x.json here, so each row overwrites the file left by the previous one.
    QTemporaryDir m_dir;
};

void tst_LayoutMetadata::readingOrder_data()
{
    QTest::addColumn<QList<QRect>>("input");
    QTest::addColumn<QList<QRect>>("expected");
    const QRect a(500, 100, 80, 80), b(100, 150, 80, 80);
    // The tops are 100 and 150, 50 apart, so a and b form one row and sort by x: b (x 100) comes
    // before a (x 500).
    QTest::newRow("tops 50 apart share a row") << QList<QRect>{a, b} << QList<QRect>{b, a};
    const QRect c(100, 151, 80, 80);
    // The tops are 100 and 151, 51 apart, so a forms the earlier row on its own and comes first
    // despite its larger x.
    QTest::newRow("tops 51 apart are two rows") << QList<QRect>{c, a} << QList<QRect>{a, c};
    const QRect r1(900, 10, 80, 80), r2(10, 30, 80, 80), r3(500, 400, 80, 80), r4(20, 420, 80, 80);
    // r1 and r2 (tops 10 and 30) make the first row, and r3 and r4 (tops 400 and 420) make the
    // second. Within each row x decides, which gives r2, r1, r4, r3.
    QTest::newRow("2x2 grid") << QList<QRect>{r3, r1, r4, r2} << QList<QRect>{r2, r1, r4, r3};
}

void tst_LayoutMetadata::readingOrder()
{
    QFETCH(QList<QRect>, input);
    QFETCH(QList<QRect>, expected);
    // Sorts the list in place, so the test compares the changed input itself.
    LayoutSlot::slotReadingOrder(input);
    QCOMPARE(input, expected);
}

void tst_LayoutMetadata::readingOrderIsStableForManyStaggeredSlots()
{
    // A chain of tops 30 px apart: the pairwise rule is not transitive here. Grouping gives rows
    // anchored at their first top, whatever order the slots arrive in.
    QList<QRect> rects;
    // Slot i has top i*30 and x (i*37) mod 500, so neighbouring tops are always 30 apart while the
    // x values are scattered.
    for (int i = 0; i < 40; ++i)
        rects.append(QRect((i * 37) % 500, i * 30, 50, 50));
    QList<QRect> reference = rects;
    LayoutSlot::slotReadingOrder(reference);
    for (int round = 0; round < 20; ++round) {
        QList<QRect> shuffled = rects;
        // Each round sorts a fresh random permutation and must match the reference exactly, so the
        // grouping must not depend on the order of the input.
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
        LayoutSlot::slotReadingOrder(shuffled);
        QCOMPARE(shuffled, reference);
    }
    // Rows: tops 0,30 | 60,90 | ... each row ordered by x.
    for (int i = 0; i + 1 < reference.size(); ++i) {
        // Integer division by 60 puts tops 0 and 30 in row 0 and tops 60 and 90 in row 1. Each
        // next entry must be in a later row, or in the same row with an x that is not smaller.
        const int rowA = reference[i].y() / 60, rowB = reference[i + 1].y() / 60;
        QVERIFY(rowA < rowB || (rowA == rowB && reference[i].x() <= reference[i + 1].x()));
    }
}

void tst_LayoutMetadata::excludedSlots_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<QRectF>>("expected");
    // The first entry has zero width and is dropped, so only the second rectangle comes back.
    QTest::newRow("valid and zero width")
        << QByteArray(R"({"excludedSlots":[{"x":0.1,"y":0.2,"width":0,"height":0.3},
                         {"x":0.5,"y":0.5,"width":0.25,"height":0.125}]})")
        << QList<QRectF>{QRectF(0.5, 0.5, 0.25, 0.125)};
    QTest::newRow("missing x and y count as 0")
        << QByteArray(R"({"excludedSlots":[{"width":0.2,"height":0.2}]})")
        << QList<QRectF>{QRectF(0, 0, 0.2, 0.2)};
    // A value that is not an array yields an empty list, not a failure.
    QTest::newRow("object instead of array")
        << QByteArray(R"({"excludedSlots":{"x":0,"y":0,"width":1,"height":1}})") << QList<QRectF>{};
    QTest::newRow("root is an array") << QByteArray(R"([{"excludedSlots":[]}])") << QList<QRectF>{};
    // The JSON is cut off, so parsing fails and the result is empty.
    QTest::newRow("invalid json") << QByteArray("{\"excludedSlots\": [") << QList<QRectF>{};
}

void tst_LayoutMetadata::excludedSlots()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<QRectF>, expected);
    const QString path = m_dir.filePath(QStringLiteral("x.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
    f.close();
    LayoutAnalyzer analyzer;
    QCOMPARE(analyzer.readExcludedSlots(path), expected);
    // A path that does not exist also gives an empty list.
    QVERIFY(analyzer.readExcludedSlots(m_dir.filePath("missing.json")).isEmpty());
}

void tst_LayoutMetadata::sidecarPaths_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("sidecar");
    QTest::newRow("plain") << "/ev/Layouts/frame_4x6.png" << "/ev/Layouts/frame_4x6.json";
    // Only the last suffix is replaced, so a.b.png becomes a.b.json.
    QTest::newRow("two dots use the last") << "/ev/a.b.png" << "/ev/a.b.json";
    QTest::newRow("no extension") << "/ev/frame" << "/ev/frame.json";
    // The dot in the folder name is not taken as an extension, so .json is appended to the bare
    // file name.
    QTest::newRow("dot in folder only") << "/ev.v2/frame" << "/ev.v2/frame.json";
}

void tst_LayoutMetadata::sidecarPaths()
{
    QFETCH(QString, frame);
    QFETCH(QString, sidecar);
    QCOMPARE(LayoutMetadata::sidecarPathFor(frame), sidecar);
    // The original copy goes in a hidden .originals folder beside the frame and keeps the same
    // file name.
    QCOMPARE(LayoutMetadata::originalPathFor("/ev/Layouts/f.png"), QString("/ev/Layouts/.originals/f.png"));
}

void tst_LayoutMetadata::writesSortedKeysAndOmitsEmptyParts()
{
    LayoutMetadata meta;
    meta.width = 1200;
    meta.height = 1800;
    // The ids 7 and 3 are given out of order, to show that reading back renumbers the slots.
    meta.slotList = {LayoutSlot{7, QRect(10, 20, 300, 400)}, LayoutSlot{3, QRect(400, 20, 300, 400)}};
    const QString path = m_dir.filePath("frame.json");
    QVERIFY(meta.write(path));
    const QByteArray text = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // No excluded slots and no QR default were set, so the writer must leave out both keys.
    QVERIFY(!text.contains("excludedSlots"));
    QVERIFY(!text.contains("qrDefault"));
    // Key order is checked by byte position in the text: height, then slot_count, then slots.
    QVERIFY(text.indexOf("\"height\"") < text.indexOf("\"slot_count\""));
    QVERIFY(text.indexOf("\"slot_count\"") < text.indexOf("\"slots\""));
    QVERIFY(text.contains("\n    \"width\": 1200"));  // four-space indent, integers without a point

    LayoutMetadata back;
    QVERIFY(LayoutMetadata::read(path, &back));
    QCOMPARE(back.slotList.size(), 2);
    QCOMPARE(back.slotList[0].id, 1);  // renumbered in list order
    QCOMPARE(back.slotList[1].id, 2);
    QCOMPARE(back.slotList[1].rect, QRect(400, 20, 300, 400));
    // slot_count must equal the number of slots, 2, whatever the ids were.
    QCOMPARE(QJsonDocument::fromJson(text).object().value("slot_count").toInt(), 2);
}

void tst_LayoutMetadata::photoTransformDefaults()
{
    // The first map sets only scale and the second only a tiny tx. Missing keys fall back to the
    // defaults.
    const QVariantList list{QVariantMap{{"scale", 2.0}}, QVariantMap{{"tx", 0.0005}}};
    QCOMPARE(PhotoTransform::at(list, 0).scale, 2.0);
    QCOMPARE(PhotoTransform::at(list, 0).tx, 0.0);
    // A scale of 2 makes the transform non-identity, even though tx defaulted to 0.
    QVERIFY(!PhotoTransform::at(list, 0).isIdentity());
    QVERIFY(PhotoTransform::at(list, 1).isIdentity());  // 0.0005 is below the threshold
    QVERIFY(PhotoTransform::at(list, 2).isIdentity());  // shorter list: defaults
    // Index 2 is past the end of the list, and the default scale there is 1.
    QCOMPARE(PhotoTransform::at(list, 2).scale, 1.0);
}

QTEST_GUILESS_MAIN(tst_LayoutMetadata)
#include "tst_layoutmetadata.moc"
