/*
 * Runs HolePunchTool sessions on frames built by Fixtures and saved into temporary folders.
 * startSession reads a PNG and, when it is given a LayoutAnalyzer, seeds one region per detected
 * transparent hole; the first gets id 1 and is marked preExisting. Seed and rectangle regions are
 * then added, removed or merged, and each new region takes the next unused id. Excluded areas come
 * from the JSON sidecar or from removing a pre-existing region, and they hold detected holes back
 * until a reset or a new region centred inside them. Commit writes the punched frame, its copy
 * under .originals and the sidecar, and on refusal leaves both images unchanged.
 */
#include "imagingfixtures.h"

#include "imaging/holepuncherrorcode.h"
#include "imaging/holepunchtool.h"
#include "imaging/imagecompositor.h"
#include "imaging/layoutanalyzer.h"

#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Hole-punch sessions on generated opaque frames, and their commit into the frame's files.
class tst_HolePunchTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void startHonoursExclusionsAndResetBringsThemBack();
    void seedRegions_data();
    void seedRegions();
    void toleranceZeroTakesExactColourOnly();
    void rectangleRegions_data();
    void rectangleRegions();
    void removeAndUnexclude();
    void mergeClosesGapsAndKeepsOrigin();
    void previews();
    void commitPunchesFrameOriginalAndSidecar();
    void failedCommitRestoresBothFilesByteForByte();
    void commitRefusals();

private:
    QImage paintedFrame() const;
    // Replaced in init(), so each test function writes into an empty folder; resetting the pointer
    // destroys the previous folder and its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Lives for the whole test case and holds only the shared painted frame.
    QTemporaryDir m_shared;
    QString m_painted;  // paintedFrame() on disk, read-only for the tests that share it
    // One analyzer serves every test; it is passed by pointer to startSession and commit.
    LayoutAnalyzer m_analyzer;
    const QColor m_red{200, 30, 60};
    const QColor m_blue{20, 40, 220};
};

// 1200x1800 red frame: a blue panel (100,100 400x300), a blue panel (700,100 400x300), a small
// blue square (100,1500 59x200) and one transparent hole (100,700 1000x600).
QImage tst_HolePunchTool::paintedFrame() const
{
    // The transparent hole spans 100..1100 by 700..1300, and every seed and rectangle test depends
    // on those edges.
    QImage frame = Fixtures::frame({1200, 1800}, {{100, 700, 1000, 600}}, m_red);
    QPainter p(&frame);
    p.fillRect(100, 100, 400, 300, m_blue);
    p.fillRect(700, 100, 400, 300, m_blue);
    // This 59-pixel-wide square is the one seedRegions expects a seed fill to reject with
    // RegionTooSmall.
    p.fillRect(100, 1500, 59, 200, m_blue);
    return frame;
}

void tst_HolePunchTool::initTestCase()
{
    // Saved once and only read, because each commit test saves its own copy into m_dir.
    m_painted = Fixtures::save(paintedFrame(), m_shared.filePath("painted.png"));
}

void tst_HolePunchTool::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The resolution mode is a static ImageCompositor setting, so it is reset here to keep one
    // test's value from reaching the next.
    ImageCompositor::setResolutionMode(0);
}

void tst_HolePunchTool::startHonoursExclusionsAndResetBringsThemBack()
{
    const QString png = Fixtures::save(
        Fixtures::frame({1200, 1800}, {{100, 100, 400, 400}, {100, 900, 400, 400}}, m_red), m_dir->filePath("f.png"));
    QFile sidecar(m_dir->filePath("f.json"));
    QVERIFY(sidecar.open(QIODevice::WriteOnly));
    // The fractions against 1200x1800 give the rectangle 60..540 by 810..1350. It holds the second
    // hole (100..500, 900..1300) but not the first, so only the second is excluded.
    sidecar.write(R"({"excludedSlots":[{"x":0.05,"y":0.45,"width":0.4,"height":0.3}]})");
    sidecar.close();

    HolePunchTool tool;
    // A missing file fails and leaves no session open.
    QVERIFY(!tool.startSession(m_dir->filePath("none.png"), &m_analyzer, true));
    QVERIFY(!tool.hasSession());
    QVERIFY(tool.startSession(png, &m_analyzer, true));
    QCOMPARE(tool.regions().size(), 1);
    QCOMPARE(tool.regions().first().toMap().value("id").toInt(), 1);
    // The excluded area reported is the detected hole's own rectangle, not the sidecar's fraction
    // rectangle.
    QCOMPARE(tool.excludedAreas(), QList<QRect>{QRect(100, 900, 400, 400)});
    QVERIFY(tool.regionList().first().preExisting);

    // Reset detects the holes again and ignores the sidecar's exclusion.
    tool.resetSession();
    QCOMPARE(tool.regions().size(), 2);
    QVERIFY(tool.excludedAreas().isEmpty());

    QVERIFY(tool.startSession(png, nullptr, true));  // no detector: no regions
    QCOMPARE(tool.regions().size(), 0);
    // Clearing drops the regions and makes the display preview null.
    tool.clearSession();
    QVERIFY(tool.regions().isEmpty());
    QVERIFY(tool.previewForDisplay().isNull());

    // A frame without any transparency starts with no region.
    const QString opaque = Fixtures::save(Fixtures::frame({600, 900}, {}), m_dir->filePath("o.png"));
    QVERIFY(tool.startSession(opaque, &m_analyzer, true));
    QCOMPARE(tool.regions().size(), 0);
}

void tst_HolePunchTool::seedRegions_data()
{
    QTest::addColumn<QPoint>("seed");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QRect>("bounds");
    // A seed inside the first blue panel at tolerance 10 floods exactly its 400x300 rectangle.
    QTest::newRow("blue panel") << QPoint(300, 200) << 10 << QString() << QRect(100, 100, 400, 300);
    // The panel is one uniform colour, so a tolerance clamped to 0 still takes all of it.
    QTest::newRow("negative tolerance acts as 0") << QPoint(800, 200) << -5 << QString() << QRect(700, 100, 400, 300);
    // x 1200 is one past the last column of a 1200-wide frame.
    QTest::newRow("outside") << QPoint(1200, 10) << 10 << HolePunchErrorCode::OutOfBounds << QRect();
    // (500, 900) lies inside the transparent hole 100..1100 by 700..1300.
    QTest::newRow("in the hole") << QPoint(500, 900) << 10 << HolePunchErrorCode::AlreadyTransparent << QRect();
    QTest::newRow("everything") << QPoint(300, 200) << 100 << HolePunchErrorCode::ToleranceTooHigh << QRect();
    // The seed (120, 1600) falls in the square spanning 100..159, which is 59 columns wide.
    QTest::newRow("59 wide") << QPoint(120, 1600) << 10 << HolePunchErrorCode::RegionTooSmall << QRect();
}

void tst_HolePunchTool::seedRegions()
{
    QFETCH(QPoint, seed);
    QFETCH(int, tolerance);
    QFETCH(QString, error);
    QFETCH(QRect, bounds);
    HolePunchTool tool;
    QString code;
    // Without a session the call returns -1 and sets NoSession.
    QCOMPARE(tool.addSeedRegion(seed, tolerance, &code), -1);
    QCOMPARE(code, HolePunchErrorCode::NoSession);

    QVERIFY(tool.startSession(m_painted, &m_analyzer, true));
    // Counts the region seeded from the detected hole, so a failed seed must leave the count
    // unchanged.
    const int before = tool.regions().size();
    code.clear();
    const int id = tool.addSeedRegion(seed, tolerance, &code);
    QCOMPARE(code, error);
    if (!error.isEmpty()) {
        QCOMPARE(id, -1);
        QCOMPARE(tool.regions().size(), before);
        return;
    }
    // The detected hole already holds id 1.
    QCOMPARE(id, 2);
    QCOMPARE(tool.regionList().last().bounds, bounds);
    QVERIFY(!tool.regionList().last().preExisting);
    // The red surround, reached across the whole frame, covers more than 90 % of it.
    QCOMPARE(tool.addSeedRegion(QPoint(5, 5), 5, &code), -1);
    QCOMPARE(code, HolePunchErrorCode::RegionTooLarge);
}

void tst_HolePunchTool::toleranceZeroTakesExactColourOnly()
{
    QImage frame = paintedFrame();
    // Pixel (300, 200) lies in the panel whose bounds start at (100, 100), so in the mask it is
    // row 100, column 200.
    frame.setPixel(300, 200, qRgb(20, 40, 221));  // one blue pixel off by 1
    HolePunchTool tool;
    QVERIFY(tool.startSession(Fixtures::save(frame, m_dir->filePath("t.png")), &m_analyzer, true));
    QVERIFY(tool.addSeedRegion(QPoint(101, 101), 0) > 0);
    const HolePunchRegion &r = tool.regionList().last();
    QCOMPARE(r.bounds, QRect(100, 100, 400, 300));
    // The mask is indexed relative to the region's bounds; 255 marks a taken pixel and 0 one left
    // out.
    QCOMPARE(r.mask.constScanLine(100)[200], uchar(0));
    QCOMPARE(r.mask.constScanLine(100)[201], uchar(255));
    // A tolerance of 1 accepts the blue channel that is off by one, so the new region's mask takes
    // that pixel.
    QVERIFY(tool.addSeedRegion(QPoint(101, 101), 1) > 0);  // within 1 takes it
    QCOMPARE(tool.regionList().last().mask.constScanLine(100)[200], uchar(255));
}

void tst_HolePunchTool::rectangleRegions_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QRect>("bounds");
    // The rectangle is normalised: a start at x 500 with width -300 becomes 200..500.
    QTest::newRow("negative width") << QRect(500, 100, -300, 200) << QString() << QRect(200, 100, 300, 200);
    // Clipped to the frame: x 1100..1400 becomes 1100..1200 and y -50..150 becomes 0..150.
    QTest::newRow("partly outside") << QRect(1100, -50, 300, 200) << QString() << QRect(1100, 0, 100, 150);
    QTest::newRow("whole frame") << QRect(0, 0, 1200, 1800) << QString() << QRect(0, 0, 1200, 1800);
    // Nothing of it lies inside the frame.
    QTest::newRow("wholly outside") << QRect(1300, 0, 100, 100) << HolePunchErrorCode::EmptyRegion << QRect();
    // Clipping leaves only 1150..1200, which is 50 columns wide.
    QTest::newRow("clipped too small") << QRect(1150, 0, 100, 100) << HolePunchErrorCode::RectTooSmall << QRect();
}

void tst_HolePunchTool::rectangleRegions()
{
    QFETCH(QRect, rect);
    QFETCH(QString, error);
    QFETCH(QRect, bounds);
    HolePunchTool tool;
    QVERIFY(tool.startSession(m_painted, &m_analyzer, true));
    QString code;
    const int id = tool.addRectRegion(rect, &code);
    QCOMPARE(code, error);
    // New region ids start at 2 because the detected hole has 1.
    QCOMPARE(id, error.isEmpty() ? 2 : -1);
    if (error.isEmpty())
        QCOMPARE(tool.regionList().last().bounds, bounds);
}

void tst_HolePunchTool::removeAndUnexclude()
{
    HolePunchTool tool;
    QVERIFY(tool.startSession(m_painted, &m_analyzer, true));
    const int a = tool.addRectRegion(QRect(100, 100, 400, 300));
    const int b = tool.addRectRegion(QRect(700, 100, 400, 300));
    QCOMPARE(a, 2);
    QCOMPARE(b, 3);
    QVERIFY(tool.removeRegion(a));  // marked in this session: no excluded area
    QVERIFY(tool.excludedAreas().isEmpty());
    // The id is already gone, so a second removal fails.
    QVERIFY(!tool.removeRegion(a));
    QCOMPARE(tool.addRectRegion(QRect(100, 1500, 300, 200)), 4);  // ids never reused

    QVERIFY(tool.removeRegion(1));  // the detected hole stays transparent but is excluded
    QCOMPARE(tool.excludedAreas(), QList<QRect>{QRect(100, 700, 1000, 600)});
    // A new rectangle whose centre falls in that area gives it back.
    QVERIFY(tool.addRectRegion(QRect(500, 900, 200, 200)) > 0);
    QVERIFY(tool.excludedAreas().isEmpty());
}

void tst_HolePunchTool::mergeClosesGapsAndKeepsOrigin()
{
    HolePunchTool tool;
    QVERIFY(tool.startSession(m_painted, &m_analyzer, true));
    // With radius 24, gaps up to 48 pixels are closed when regions merge.
    QCOMPARE(tool.closeRadius(), 24);
    const int left = tool.addRectRegion(QRect(100, 1350, 400, 100));
    const int right = tool.addRectRegion(QRect(540, 1350, 400, 100));  // gap of 40 <= 2r
    QString code;
    // One id is not enough for a merge, and an unknown id is refused; neither failure changes the
    // three regions.
    QVERIFY(!tool.mergeRegions({left}, &code));
    QCOMPARE(code, HolePunchErrorCode::InvalidMergeCount);
    QVERIFY(!tool.mergeRegions({left, 99}, &code));
    QCOMPARE(code, HolePunchErrorCode::RegionNotFound);
    QCOMPARE(tool.regions().size(), 3);

    // The repeated id counts once. The merged region takes id 4 because ids 2 and 3 were used.
    QVERIFY(tool.mergeRegions({left, right, left}));
    QCOMPARE(tool.regions().size(), 2);
    const HolePunchRegion merged = tool.regionList().last();
    QCOMPARE(merged.id, 4);
    QCOMPARE(merged.bounds, QRect(100, 1350, 840, 100));
    QVERIFY(!merged.preExisting);
    // Mask column 420 on row 50 is frame pixel (520, 1400), inside the 500..540 gap.
    QCOMPARE(merged.mask.constScanLine(50)[420], uchar(255));  // the gap is filled

    // With the detected hole the merge counts as pre-existing; removing it excludes the union.
    QVERIFY(tool.mergeRegions({1, merged.id}));
    QVERIFY(tool.regionList().last().preExisting);
    const QRect unionRect = tool.regionList().last().bounds;
    // The union of the hole (700..1300) and the merged strip (1350..1450) spans 700..1450, so its
    // height is 750.
    QCOMPARE(unionRect, QRect(100, 700, 1000, 750));
    QVERIFY(tool.removeRegion(tool.regionList().last().id));
    QCOMPARE(tool.excludedAreas(), QList<QRect>{unionRect});
}

void tst_HolePunchTool::previews()
{
    HolePunchTool tool;
    // With no session there is nothing to preview.
    QVERIFY(tool.previewImage().isNull());
    QVERIFY(tool.startSession(m_painted, &m_analyzer, true));
    QVERIFY(tool.addSeedRegion(QPoint(300, 200), 10) > 0);
    const QImage preview = tool.previewImage();
    QCOMPARE(qAlpha(preview.pixel(300, 200)), 0);
    QCOMPARE(qBlue(preview.pixel(300, 200)), m_blue.blue());  // colour kept under alpha 0
    QCOMPARE(qAlpha(preview.pixel(50, 50)), 255);
    QCOMPARE(qAlpha(tool.workingImage().pixel(300, 200)), 255);  // the session itself is unchanged

    const QImage display = tool.previewForDisplay();
    // The checkerboard uses 12-pixel cells: (108, 108) is cell (9, 9), whose sum 18 is even, and
    // (108, 120) is cell (9, 10), which is odd.
    QCOMPARE(display.pixel(108, 108), 0xFFEBEBEEu);  // cell (9, 9): even
    QCOMPARE(display.pixel(108, 120), 0xFFC8C8CDu);  // cell (9, 10): odd
    // The hole that was already transparent shows the checkerboard as well.
    QCOMPARE(display.pixel(500, 900), ((500 / 12 + 900 / 12) % 2 == 0) ? 0xFFEBEBEEu : 0xFFC8C8CDu);
    // Opaque pixels show through unchanged from the preview.
    QCOMPARE(display.pixel(50, 50), preview.pixel(50, 50));
}

void tst_HolePunchTool::commitPunchesFrameOriginalAndSidecar()
{
    // Frame on disk at 1200x1800 with a kept original 1.25 times its size.
    const QString png = Fixtures::save(paintedFrame(), m_dir->filePath("c.png"));
    QDir().mkpath(m_dir->filePath(".originals"));
    // The kept original is 1.25 times the frame, so commit must scale each punch to it.
    const QImage bigOriginal = paintedFrame().scaled(1500, 2250);
    Fixtures::save(bigOriginal, m_dir->filePath(".originals/c.png"));
    const QString json = m_dir->filePath("c.json");

    HolePunchTool tool;
    QVERIFY(tool.startSession(png, &m_analyzer, true));
    QVERIFY(tool.addSeedRegion(QPoint(300, 200), 10) > 0);
    QVERIFY(tool.addSeedRegion(QPoint(800, 200), 10) > 0);
    QString text;
    // The message text is filled only on failure and is printed if the check fails.
    QVERIFY2(tool.commit(&m_analyzer, png, json, "600dpi", "QW410", &text), qPrintable(text));

    // QW410 portrait: the 1200x1800 frame fits as it is.
    const QImage saved(png);
    QCOMPARE(saved.size(), QSize(1200, 1800));
    QCOMPARE(qAlpha(saved.pixel(300, 200)), 0);
    QCOMPARE(qAlpha(saved.pixel(50, 50)), 255);
    const QImage original(m_dir->filePath(".originals/c.png"));
    QCOMPARE(original.size(), QSize(1500, 2250));
    // Frame (300, 200) times 1.25 gives (375, 250).
    QCOMPARE(qAlpha(original.pixel(375, 250)), 0);    // (300, 200) of the frame
    // Frame (50, 50) times 1.25 gives 62.5, which lands on 62 in the red border.
    QCOMPARE(qAlpha(original.pixel(62, 62)), 255);
    // Divided by 1.25, (700, 1200) is frame (560, 960), inside the detected hole.
    QCOMPARE(qAlpha(original.pixel(700, 1200)), 0);   // the older slot is transparent there too
    const QJsonObject meta = QJsonDocument::fromJson(Fixtures::bytes(json)).object();
    // The count takes in the detected hole and both punched panels.
    QCOMPARE(meta.value("slot_count").toInt(), 3);
    QCOMPARE(meta.value("slots").toArray().at(0).toObject().value("x").toInt(), 100);
    QCOMPARE(meta.value("slots").toArray().at(1).toObject().value("x").toInt(), 700);
    QVERIFY(tool.hasSession());  // the commit reads the session, never changes it
    QCOMPARE(tool.regions().size(), 3);
}

void tst_HolePunchTool::failedCommitRestoresBothFilesByteForByte()
{
    // A square frame is refused for its aspect on a 4x6 printer: both files come back as they were.
    const QString png = Fixtures::save(Fixtures::frame({1000, 1000}, {}, m_red), m_dir->filePath("s.png"));
    QDir().mkpath(m_dir->filePath(".originals"));
    const QString originalPath = Fixtures::save(Fixtures::frame({1000, 1000}, {}, m_blue), m_dir->filePath(".originals/s.png"));
    // The raw bytes are captured before commit so that the restore can be checked byte for byte.
    const QByteArray frameBytes = Fixtures::bytes(png);
    const QByteArray originalBytes = Fixtures::bytes(originalPath);

    HolePunchTool tool;
    QVERIFY(tool.startSession(png, &m_analyzer, true));
    QVERIFY(tool.addRectRegion(QRect(100, 100, 400, 400)) > 0);
    QString text;
    // The sidecar path does not exist beforehand, so the later check shows that a failed commit
    // leaves none behind.
    QVERIFY(!tool.commit(&m_analyzer, png, m_dir->filePath("s.json"), "600dpi", "DS-RX1", &text));
    // Only the start and the end of the message are pinned.
    QVERIFY(text.startsWith("Vùng đục lỗ không hợp lệ (quá nhỏ"));
    QVERIFY(text.endsWith("Frame đã được giữ nguyên, vui lòng thử lại."));
    QCOMPARE(Fixtures::bytes(png), frameBytes);
    QCOMPARE(Fixtures::bytes(originalPath), originalBytes);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("s.json")));
    // The session keeps its region after a failed commit.
    QCOMPARE(tool.regions().size(), 1);
}

void tst_HolePunchTool::commitRefusals()
{
    HolePunchTool tool;
    QString text;
    // With no session open, commit fails before touching any file.
    QVERIFY(!tool.commit(&m_analyzer, "a.png", "a.json", "600dpi", "", &text));
    QCOMPARE(text, QString("Không có phiên đục lỗ nào đang mở."));

    const QString png = m_painted;
    QVERIFY(tool.startSession(png, &m_analyzer, true));
    // Removing the only detected region leaves nothing to punch.
    QVERIFY(tool.removeRegion(1));
    QVERIFY(!tool.commit(&m_analyzer, png, m_dir->filePath("n.json"), "600dpi", "", &text));
    QCOMPARE(text, QString("Chưa chọn vùng nào để đục lỗ."));

    QVERIFY(tool.addRectRegion(QRect(100, 100, 400, 300)) > 0);
    // The PNG's folder does not exist, so saving the punched frame fails.
    QVERIFY(!tool.commit(&m_analyzer, m_dir->filePath("no-folder/n.png"), m_dir->filePath("n.json"), "600dpi", "",
                         &text));
    QCOMPARE(text, QString("Không thể lưu file PNG đã đục lỗ."));
}

QTEST_MAIN(tst_HolePunchTool)
#include "tst_holepunchtool.moc"
