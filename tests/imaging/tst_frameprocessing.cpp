/*
 * Exercises LayoutAnalyzer on frame PNGs and their JSON sidecars. frameTargetSize picks a canvas
 * from the printer and the resolution mode. processLayout resizes the frame to that canvas, keeps
 * the first original under .originals, and rewrites the sidecar with the transparent slots and
 * exclusion areas. Refused runs must leave the frame, the original and the sidecar byte for byte
 * as they were. init gives each test a fresh folder and resets ImageCompositor's process-wide
 * mode, and cleanup resets it again so one test's mode never reaches the next.
 */
#include "imagingfixtures.h"

#include "imaging/imagecompositor.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"

#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class tst_FrameProcessing : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void targetSize_data();
    void targetSize();
    void shrinksToPaperCanvasAndKeepsOriginalOnce();
    void lowResolutionWarnsWithoutTouchingTheFrame();
    void aspectCheckByMode_data();
    void aspectCheckByMode();
    void qw410IgnoresResolutionMode();
    void refusedRunLeavesEveryFileAlone();
    void unwritableSidecarLeavesFrameAlone();
    void unreadableImage();
    void newExclusions_data();
    void newExclusions();
    void keepsDefaultsDropsUnknownKeys();

private:
    QJsonObject readJson(const QString &path);
    QString m_png;
    QString m_json;
    // Recreated by init; replacing the old one deletes the previous folder and its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    LayoutAnalyzer m_analyzer;
};

void tst_FrameProcessing::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_png = m_dir->filePath("frame.png");
    m_json = m_dir->filePath("frame.json");
    ImageCompositor::setResolutionMode(0);
}

void tst_FrameProcessing::cleanup()
{
    ImageCompositor::setResolutionMode(0);
}

QJsonObject tst_FrameProcessing::readJson(const QString &path)
{
    return QJsonDocument::fromJson(Fixtures::bytes(path)).object();
}

void tst_FrameProcessing::targetSize_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("target");
    // DS-RX1 gives 2409x3591 in mode 0 whatever the image size, and mode 1 doubles each side. The
    // 100 MP cap scales 12000x18000 by sqrt(100/216) ≈ 0.6804, giving 8165x12247.
    QTest::newRow("mode 0") << QSize(1200, 1800) << "DS-RX1" << 0 << QSize(2409, 3591);
    QTest::newRow("mode 1 doubles") << QSize(1200, 1800) << "DS-RX1" << 1 << QSize(4818, 7182);
    QTest::newRow("mode 2 own size") << QSize(1200, 1800) << "DS-RX1" << 2 << QSize(1200, 1800);
    // 216 MP: each side times sqrt(100 / 216), rounded.
    QTest::newRow("mode 2 capped at 100 MP") << QSize(12000, 18000) << "" << 2 << QSize(8165, 12247);
    QTest::newRow("QW410 ignores the mode") << QSize(600, 1800) << "QW410" << 2 << QSize(600, 1800);
}

void tst_FrameProcessing::targetSize()
{
    QFETCH(QSize, image);
    QFETCH(QString, printer);
    QFETCH(int, mode);
    QFETCH(QSize, target);
    // Every row passes "300dpi"; only the image, the printer and the mode vary.
    QCOMPARE(m_analyzer.frameTargetSize(image, "300dpi", printer, mode), target);
}

void tst_FrameProcessing::shrinksToPaperCanvasAndKeepsOriginalOnce()
{
    Fixtures::save(Fixtures::frame({2400, 3600}, {{200, 200, 900, 1400}, {1300, 200, 900, 1400},
                                                  {200, 2000, 2000, 1400}}),
                   m_png);
    const QByteArray source = Fixtures::bytes(m_png);
    QString error, warning;
    // Resized to DS-RX1's 2409x3591 with no message, and the source bytes are kept in .originals.
    // The wide slot's top at 2000 scales by 3591/3600 to about 1995, past the 1900 bound.
    QVERIFY(m_analyzer.processLayout(m_png, m_json, "300dpi", "DS-RX1", &error, &warning));
    QVERIFY(error.isEmpty());
    QVERIFY(warning.isEmpty());
    QCOMPARE(QImageReader(m_png).size(), QSize(2409, 3591));
    const QString original = m_dir->filePath(".originals/frame.png");
    QCOMPARE(Fixtures::bytes(original), source);

    const QJsonObject meta = readJson(m_json);
    QCOMPARE(meta.value("width").toInt(), 2409);
    QCOMPARE(meta.value("height").toInt(), 3591);
    QCOMPARE(meta.value("slot_count").toInt(), 3);
    QVERIFY(!meta.contains("excludedSlots"));
    const QJsonArray slotArray = meta.value("slots").toArray();
    QCOMPARE(slotArray.at(0).toObject().value("id").toInt(), 1);
    QVERIFY(slotArray.at(0).toObject().value("x").toInt() < slotArray.at(1).toObject().value("x").toInt());
    QVERIFY(slotArray.at(2).toObject().value("y").toInt() > 1900);

    // A second run starts from the kept original and produces the same frame; no new copy.
    const QByteArray firstResult = Fixtures::bytes(m_png);
    // Called without error or warning pointers. The frame must come out byte-identical, and
    // .originals must still hold one file.
    QVERIFY(m_analyzer.processLayout(m_png, m_json, "300dpi", "DS-RX1"));
    QCOMPARE(Fixtures::bytes(m_png), firstResult);
    QCOMPARE(Fixtures::bytes(original), source);
    QCOMPARE(QDir(m_dir->filePath(".originals")).entryList(QDir::Files).size(), 1);
}

void tst_FrameProcessing::lowResolutionWarnsWithoutTouchingTheFrame()
{
    Fixtures::save(Fixtures::frame({1200, 1800}, {{100, 100, 1000, 700}, {100, 1000, 1000, 700}}), m_png);
    const QByteArray source = Fixtures::bytes(m_png);
    QString warning;
    // 1200x1800 falls short of 2409x3591, and both 1200/2409 and 1800/3591 are about 50 %. The
    // frame is not enlarged: the run succeeds with a warning, and the frame, .originals and the
    // width in the sidecar stay at the source's values.
    QVERIFY(m_analyzer.processLayout(m_png, m_json, "600dpi", "DS-RX1", nullptr, &warning));
    QCOMPARE(warning, QString("Frame đã thêm thành công nhưng độ phân giải chỉ đạt 50% so với yêu cầu "
                              "(1200x1800, cần 2409x3591) — ảnh in có thể bị mờ."));
    QCOMPARE(Fixtures::bytes(m_png), source);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(".originals")));
    QCOMPARE(readJson(m_json).value("width").toInt(), 1200);

    // In native-photo mode the frame is its own target: no warning, still untouched.
    ImageCompositor::setResolutionMode(2);
    warning.clear();
    QVERIFY(m_analyzer.processLayout(m_png, m_json, "600dpi", "DS-RX1", nullptr, &warning));
    QVERIFY(warning.isEmpty());
    QCOMPARE(Fixtures::bytes(m_png), source);
}

void tst_FrameProcessing::aspectCheckByMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("printer canvas refuses a square") << 0 << false;
    QTest::newRow("double canvas refuses a square") << 1 << false;
    QTest::newRow("native photo keeps any aspect") << 2 << true;
}

void tst_FrameProcessing::aspectCheckByMode()
{
    QFETCH(int, mode);
    QFETCH(bool, accepted);
    ImageCompositor::setResolutionMode(mode);
    Fixtures::save(Fixtures::frame({1000, 1000}, {{100, 100, 800, 800}}), m_png);
    const QByteArray source = Fixtures::bytes(m_png);
    // The preset shows that an accepted run leaves the error string alone. In every row the frame
    // bytes stay the same, and the sidecar exists only after an accepted run.
    QString error = "untouched";
    QCOMPARE(m_analyzer.processLayout(m_png, m_json, "600dpi", "", &error), accepted);
    QCOMPARE(error, accepted ? QString("untouched") : QString("Thêm frame thất bại vì sai tỉ lệ FRAME."));
    QCOMPARE(Fixtures::bytes(m_png), source);
    QCOMPARE(QFileInfo::exists(m_json), accepted);
}

void tst_FrameProcessing::qw410IgnoresResolutionMode()
{
    ImageCompositor::setResolutionMode(1);
    Fixtures::save(Fixtures::frame({620, 1240}, {{100, 100, 400, 400}, {100, 700, 400, 400}}), m_png);
    // Mode 1 would double the canvas, yet a printer name containing QW410 still shrinks 620x1240
    // to 600x1200 and keeps the original.
    QVERIFY(m_analyzer.processLayout(m_png, m_json, "600dpi", "DNP QW410"));
    QCOMPARE(QImageReader(m_png).size(), QSize(600, 1200));
    QVERIFY(QFileInfo::exists(m_dir->filePath(".originals/frame.png")));
    QCOMPARE(readJson(m_json).value("slot_count").toInt(), 2);
}

void tst_FrameProcessing::refusedRunLeavesEveryFileAlone()
{
    // The frame needs shrinking, but every slot lies in a stored excluded area: the run is refused
    // before anything is written, so frame, original and sidecar all stay as they were.
    Fixtures::save(Fixtures::frame({620, 1240}, {{100, 100, 400, 400}}), m_png);
    const QByteArray source = Fixtures::bytes(m_png);
    // Given as fractions of the frame, the stored area spans x 0.1..0.9 and y 0.05..0.45. The only
    // hole spans about 0.16..0.81 by 0.08..0.40, so it lies inside. The whole sidecar, "width":1
    // included, must survive byte for byte.
    const QByteArray sidecar = R"({"excludedSlots":[{"x":0.1,"y":0.05,"width":0.8,"height":0.4}],"width":1})";
    QFile f(m_json);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(sidecar);
    f.close();
    QString error;
    QVERIFY(!m_analyzer.processLayout(m_png, m_json, "600dpi", "QW410", &error));
    QCOMPARE(error, QString("Không còn ô ảnh nào sau khi loại trừ. Vui lòng giữ lại ít nhất 1 ô."));
    QCOMPARE(Fixtures::bytes(m_png), source);
    QCOMPARE(Fixtures::bytes(m_json), sidecar);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(".originals/frame.png")));

    // No slot at all: the same, and the operator is told why.
    Fixtures::save(Fixtures::frame({620, 1240}, {}), m_png);
    const QByteArray opaque = Fixtures::bytes(m_png);
    error = "untouched";
    QVERIFY(!m_analyzer.processLayout(m_png, m_json, "600dpi", "QW410", &error));
    QCOMPARE(error, QString("Khung không có ô trong suốt nào để ghép ảnh."));
    QCOMPARE(Fixtures::bytes(m_png), opaque);
    QCOMPARE(Fixtures::bytes(m_json), sidecar);
}

void tst_FrameProcessing::unwritableSidecarLeavesFrameAlone()
{
    Fixtures::save(Fixtures::frame({620, 1240}, {{100, 100, 400, 400}}), m_png);
    const QByteArray source = Fixtures::bytes(m_png);
    const QString json = m_dir->filePath("missing-folder/frame.json");
    // The sidecar's folder does not exist. A QW410 run would otherwise shrink this frame, so the
    // checks show that a failed sidecar write leaves the frame alone, keeps no original, and
    // leaves no file other than frame.png.
    QVERIFY(!m_analyzer.processLayout(m_png, json, "600dpi", "QW410"));
    QCOMPARE(Fixtures::bytes(m_png), source);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(".originals/frame.png")));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"frame.png"});
}

void tst_FrameProcessing::unreadableImage()
{
    QFile f(m_png);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A PNG signature followed by junk, so the file looks like a PNG but cannot be decoded.
    f.write("\x89PNG\r\n\x1a\nbroken");
    f.close();
    QString error = "untouched";
    QVERIFY(!m_analyzer.processLayout(m_png, m_json, "600dpi", "", &error));
    QCOMPARE(error, QString("Không đọc được ảnh của khung (file hỏng hoặc không phải ảnh PNG)."));
    QVERIFY(!QFileInfo::exists(m_json));
}

void tst_FrameProcessing::newExclusions_data()
{
    // The exclusions are pixel rectangles on 600x1200. The first pair's centres, (300, 300) and
    // (303, 306), differ by 3/600 and 6/1200, both 0.005, and are stored as one; 12/600 = 0.02
    // keeps both. The stored area covers 540..600 by 1080..1200 and holds the corner hole's centre
    // (555, 1155). The new exclusions cover the top slot, so only the bottom slot stays.
    QTest::addColumn<QList<QRect>>("exclusions");
    QTest::addColumn<bool>("fromHolePunch");
    QTest::addColumn<int>("storedAreas");
    QTest::addColumn<int>("slotCount");
    // Frame 600x1200 (no shrink on QW410): slots at the top and bottom and a small one in the
    // corner that the stored area excludes unless the hole punch replaces the list.
    QTest::newRow("centres 0.005 apart: one stored")
        << QList<QRect>{{100, 100, 400, 400}, {103, 106, 400, 400}} << false << 2 << 1;
    QTest::newRow("centres 0.02 apart in x: both stored")
        << QList<QRect>{{100, 100, 400, 400}, {112, 100, 400, 400}} << false << 3 << 1;
    // With the hole punch and an empty list, the stored area is dropped too, so all three slots
    // remain.
    QTest::newRow("hole punch replaces stored areas") << QList<QRect>{} << true << 0 << 3;
    QTest::newRow("hole punch with its own list")
        << QList<QRect>{{100, 700, 400, 400}} << true << 1 << 2;
}

void tst_FrameProcessing::newExclusions()
{
    QFETCH(QList<QRect>, exclusions);
    QFETCH(bool, fromHolePunch);
    QFETCH(int, storedAreas);
    QFETCH(int, slotCount);
    Fixtures::save(Fixtures::frame({600, 1200}, {{100, 100, 400, 400}, {100, 700, 400, 400},
                                                 {520, 1120, 70, 70}}),
                   m_png);
    // One stored area far from every slot.
    QFile f(m_json);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"excludedSlots":[{"x":0.9,"y":0.9,"width":0.1,"height":0.1}]})");
    f.close();
    QVERIFY(m_analyzer.processLayout(m_png, m_json, "600dpi", "QW410", nullptr, nullptr, exclusions,
                                     fromHolePunch));
    const QJsonObject meta = readJson(m_json);
    QCOMPARE(meta.value("excludedSlots").toArray().size(), storedAreas);
    // When no area remains, the key is left out rather than written as an empty array.
    QCOMPARE(meta.contains("excludedSlots"), storedAreas > 0);
    QCOMPARE(meta.value("slot_count").toInt(), slotCount);
}

void tst_FrameProcessing::keepsDefaultsDropsUnknownKeys()
{
    Fixtures::save(Fixtures::frame({600, 1200}, {{100, 700, 400, 400}, {100, 100, 400, 400}}), m_png);
    // The sidecar holds two defaults that must come back equal, an unknown "legacy" key that must
    // be dropped, and a stale slot with id 9 that the rebuilt list replaces.
    const QJsonObject qr{{"x", 0.125}, {"y", 0.8}, {"size", 0.15}};
    const QJsonObject dt{{"x", 0.5}, {"y", 0.95}, {"fontSize", 0.03}, {"color", "#ffcc00"}};
    QFile f(m_json);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"qrDefault", qr}, {"dateTimeDefault", dt}, {"legacy", 1},
                                      {"slots", QJsonArray{QJsonObject{{"id", 9}}}}})
                .toJson());
    f.close();
    QVERIFY(m_analyzer.processLayout(m_png, m_json, "600dpi", "QW410"));
    const QJsonObject meta = readJson(m_json);
    QCOMPARE(meta.value("qrDefault").toObject(), qr);
    QCOMPARE(meta.value("dateTimeDefault").toObject(), dt);
    QVERIFY(!meta.contains("legacy"));
    const QJsonArray slotArray = meta.value("slots").toArray();
    QCOMPARE(slotArray.size(), 2);
    // The holes were given bottom first, yet slot 1 is the one at y 100: slots are ordered top to
    // bottom and numbered from 1.
    QCOMPARE(slotArray.at(0).toObject().value("y").toInt(), 100);
    QCOMPARE(slotArray.at(0).toObject().value("id").toInt(), 1);
    QCOMPARE(slotArray.at(1).toObject().value("id").toInt(), 2);
}

QTEST_MAIN(tst_FrameProcessing)
#include "tst_frameprocessing.moc"
