/*
 * Checks the PrinterManager helpers that edit driver setting buffers in place (the cut word and
 * the orientation), its reading of paper forms from the spooler, margin clamping,
 * millimetre-to-pixel rounding and the print-mode switch. A FakeSpooler is the system spooler for
 * the whole run and is emptied before each test, so each test sees only the printers it adds.
 * Buffers are built from little-endian 32-bit words that each hold a distinct value. After an edit
 * they are compared word by word against a copy, so a write outside the expected word shows up.
 */
#include "platform/spooler/devicerecord.h"
#include "platform/spooler/sim/fakespooler.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/testsandbox.h"

#include <QtEndian>
#include <QtTest>

namespace {
// The marker word that the cut and top scans look for in a buffer.
constexpr quint32 kSignature = 0x4D534654;

// Each word holds 0x11110000 plus its index, so for any count under 65536 every word differs from
// the others and from kSignature.
QByteArray words(int count)
{
    QByteArray b(count * 4, '\0');
    for (int i = 0; i < count; ++i)
        qToLittleEndian<quint32>(0x11110000u + quint32(i), reinterpret_cast<uchar *>(b.data()) + 4 * i);
    return b;
}

// No bounds check is made: index must name a whole word inside b.
void putWord(QByteArray &b, int index, quint32 value)
{
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar *>(b.data()) + 4 * index);
}

quint32 word(const QByteArray &b, int index)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData()) + 4 * index);
}
}

class TestDriverSettings : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;
    // Shared so that setSystem holds the same spooler the tests fill. init empties it before each
    // test, so printers added in one data row do not carry over.
    std::shared_ptr<FakeSpooler> m_spooler = std::make_shared<FakeSpooler>();

    // Gives the printer a fixed driver name and form ids 300, 301 and so on, in the order of
    // forms. Sizes are in tenths of a millimetre and may be left empty.
    void addHiTi(const QString &name, const QStringList &forms, const QList<QSize> &sizes = {})
    {
        FakeSpooler::Printer p;
        p.name = name;
        p.driverName = "HiTi P525L";
        p.paperNames = forms;
        for (int i = 0; i < forms.size(); ++i)
            p.paperIds << quint16(300 + i);
        p.paperSizesTenthMm = sizes;
        m_spooler->addPrinter(p);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        PrintSpooler::setSystem(m_spooler);
    }
    void cleanupTestCase() { PrintSpooler::setSystem(nullptr); }
    void init() { m_spooler->clear(); }

    void cutWord_data()
    {
        QTest::addColumn<int>("sizeBytes");
        QTest::addColumn<QList<int>>("markers");
        QTest::addColumn<int>("cutIndex"); // -1: nothing written
        // cutIndex is the first marker's index plus 29: a marker at 0 gives 29, and a marker at 9
        // gives 38.
        QTest::newRow("marker at index 0") << 64 * 4 << QList<int>{0} << 29;
        QTest::newRow("marker inside") << 64 * 4 << QList<int>{9} << 38;
        QTest::newRow("no marker") << 64 * 4 << QList<int>{} << -1;
        // With 40 words the last index is 39. A marker at 12 would put the cut word at 41, past
        // the end, so nothing is written. A marker at 10 gives 39, the last word, which is
        // written.
        QTest::newRow("cut word past the end") << 40 * 4 << QList<int>{12} << -1;
        QTest::newRow("cut word is the last word") << 40 * 4 << QList<int>{10} << 39;
        QTest::newRow("two markers, first counts") << 64 * 4 << QList<int>{5, 9} << 34;
        // 259 bytes hold 64 whole words. The marker put at word 64 starts at byte 256 and has only
        // 3 of its bytes inside the size, so the scan must not see it.
        QTest::newRow("marker in trailing bytes not scanned") << 64 * 4 + 3 << QList<int>{} << -1;
    }
    void cutWord()
    {
        QFETCH(int, sizeBytes);
        QFETCH(QList<int>, markers);
        QFETCH(int, cutIndex);
        // One word more than the size covers, so a write just past the end shows in the comparison
        // below.
        QByteArray buffer = words(sizeBytes / 4 + 1);
        for (int m : markers)
            putWord(buffer, m, kSignature);
        if (sizeBytes % 4) // a marker in the partial word after the size must not count
            putWord(buffer, sizeBytes / 4, kSignature);
        const QByteArray before = buffer;
        auto *data = reinterpret_cast<uchar *>(buffer.data());

        // The same buffer goes through a cut pass and then a no-cut pass. The cut word must read 1
        // and then 0, and every other word, including the spare one, must keep its value.
        for (bool cut : {true, false}) {
            const bool written = PrinterManager::modifyDevmodeCut(data, sizeBytes, cut);
            QCOMPARE(written, cutIndex >= 0);
            for (int i = 0; i < buffer.size() / 4; ++i) {
                if (i == cutIndex)
                    QCOMPARE(word(buffer, i), cut ? 1u : 0u);
                else
                    QCOMPARE(word(buffer, i), word(before, i));
            }
        }
        int top = 12345;
        // top is set to the index of the word before the first marker, so a marker at 0 gives -1.
        // A marker is found even where the cut word would fall past the end.
        QCOMPARE(PrinterManager::findExDevTop(data, sizeBytes, &top), !markers.isEmpty());
        if (!markers.isEmpty())
            QCOMPARE(top, markers.first() - 1);
    }

    // A buffer no driver hands out: refused with the failure said, nothing written.
    void unusableRecordIsRefused_data()
    {
        QTest::addColumn<bool>("withBuffer");
        QTest::addColumn<int>("sizeBytes");
        QTest::newRow("no buffer") << false << 64 * 4;
        QTest::newRow("negative size") << true << -4;
    }
    void unusableRecordIsRefused()
    {
        QFETCH(bool, withBuffer);
        QFETCH(int, sizeBytes);
        QByteArray buffer = words(64);
        putWord(buffer, 0, kSignature);
        const QByteArray before = buffer;
        uchar *data = withBuffer ? reinterpret_cast<uchar *>(buffer.data()) : nullptr;

        // Each call must log a warning with this prefix; QTest fails the test if an expected
        // message does not arrive.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[PrinterManager\\] Exception in modifyDevmodeCut: "));
        QVERIFY(!PrinterManager::modifyDevmodeCut(data, sizeBytes, true));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[PrinterManager\\] Exception in findExDevTop: "));
        int top = 12345;
        QVERIFY(!PrinterManager::findExDevTop(data, sizeBytes, &top));
        // A refused call leaves top and the buffer as they were.
        QCOMPARE(top, 12345);
        QCOMPARE(buffer, before);
    }

    void orientationEdit()
    {
        // Landscape and then portrait are set on a record from the fake spooler, and both calls
        // must succeed.
        QByteArray record = FakeSpooler::dnpRecord(false);
        const QByteArray before = record;
        auto *data = reinterpret_cast<uchar *>(record.data());
        QVERIFY(PrinterManager::modifyDevmodeOrientation(data, int(record.size()), true));
        QCOMPARE(DeviceRecord::orientation(data), qint16(DeviceRecord::Landscape));
        QVERIFY(DeviceRecord::fields(data) & DeviceRecord::OrientationField);
        QVERIFY(PrinterManager::modifyDevmodeOrientation(data, int(record.size()), false));
        QCOMPARE(DeviceRecord::orientation(data), qint16(DeviceRecord::Portrait));
        // Only the fields word and the orientation changed.
        for (int i = 0; i < record.size(); ++i) {
            if (i >= DeviceRecord::FieldsOffset && i < DeviceRecord::FieldsOffset + 4)
                continue;
            if (i >= DeviceRecord::OrientationOffset && i < DeviceRecord::OrientationOffset + 2)
                continue;
            QCOMPARE(record.at(i), before.at(i));
        }
    }

    void hitiCutForm_data()
    {
        QTest::addColumn<QStringList>("forms");
        QTest::addColumn<int>("chosen"); // index into forms, -1 for none
        // Forms are searched by preference, not by position: "6x2 split" wins over the "6x4 2
        // split" before it. The result is the chosen form's id, 300 plus its index, or 0 when
        // nothing matches.
        QTest::newRow("first choice wins even when later") << QStringList{"6x4", "6x4 2 split", "6x2 split"} << 2;
        QTest::newRow("second choice") << QStringList{"6x4", "6x4 2 Split"} << 1;
        // Matching ignores case, as "Split 6X2" is taken.
        QTest::newRow("case ignored") << QStringList{"5x7", "Split 6X2"} << 1;
        QTest::newRow("none") << QStringList{"6x4", "5x7"} << -1;
        QTest::newRow("no forms") << QStringList{} << -1;
    }
    void hitiCutForm()
    {
        QFETCH(QStringList, forms);
        QFETCH(int, chosen);
        addHiTi("HiTi P525L", forms);
        QCOMPARE(PrinterManager::chooseHiTiCutForm("HiTi P525L"), quint16(chosen < 0 ? 0 : 300 + chosen));
    }

    void paperForms()
    {
        addHiTi("HiTi A", {"6x4", "5x7"}, {QSize(1524, 1016), QSize(1270, 1778)});
        // The long side is the larger of width and height, in tenths of a millimetre, divided by
        // ten. 1524 gives 152.4, and 1270 by 1778 gives 177.8. An unknown id gives 0.
        QCOMPARE(PrinterManager::paperLongSideMm("HiTi A", 300), 152.4);
        QCOMPARE(PrinterManager::paperLongSideMm("HiTi A", 301), 177.8);
        QCOMPARE(PrinterManager::paperLongSideMm("HiTi A", 999), 0.0);

        // A form with no size reads as 0 by 0, and its long side as 0.
        addHiTi("HiTi no sizes", {"6x4"});
        const auto forms = PrinterManager::driverPaperForms("HiTi no sizes");
        QCOMPARE(forms.size(), 1);
        QCOMPARE(forms.first().sizeTenthMm, QSize(0, 0));
        QCOMPARE(PrinterManager::paperLongSideMm("HiTi no sizes", 300), 0.0);

        FakeSpooler::Printer odd;
        odd.name = "Inconsistent";
        odd.paperNames = {"a", "b"};
        // Two names but one id: the mismatch empties the whole form list.
        odd.paperIds = {1};
        m_spooler->addPrinter(odd);
        QVERIFY(PrinterManager::driverPaperForms("Inconsistent").isEmpty());

        FakeSpooler::Printer longName;
        longName.name = "Long";
        // A name is cut to 64 characters and at an embedded NUL, so the second name reads as "ab".
        longName.paperNames = {QString(80, 'n'), QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")};
        longName.paperIds = {1, 2};
        m_spooler->addPrinter(longName);
        const auto named = PrinterManager::driverPaperForms("Long");
        QCOMPARE(named.at(0).name.size(), 64);
        QCOMPARE(named.at(1).name, QStringLiteral("ab"));
    }

    void marginsClamp()
    {
        PrinterManager manager;
        // Each margin is kept between 0 and 10 mm: 12 reads back as 10 and -1 as 0.
        manager.setHiTiMarginsMm(12, -1, 0, 2.5);
        double l, r, t, b;
        manager.hiTiMarginsMm(&l, &r, &t, &b);
        QCOMPARE(l, 10.0);
        QCOMPARE(r, 0.0);
        QCOMPARE(t, 0.0);
        QCOMPARE(b, 2.5);
        manager.setHiTiMarginsMm(qQNaN(), 1.5, 1.8, 1.6);
        // NaN reads back as 0. Null pointers skip the margins not wanted.
        manager.hiTiMarginsMm(&l, nullptr, nullptr, nullptr);
        QCOMPARE(l, 0.0);
        QCOMPARE(PrinterManager::horizontalPrintOffsetMm(), -0.25);
        QCOMPARE(PrinterManager::cutKerfForPrinter("DS-RX1"), 0);
        // mmToPx rounds to the nearest pixel. 1.7 mm at 600 dpi is 40.16 px, giving 40. -0.25 mm
        // is -5.91 px at 600 dpi and -2.95 px at 300, giving -6 and -3.
        QCOMPARE(PrinterManager::mmToPx(1.7, 600), 40);
        QCOMPARE(PrinterManager::mmToPx(-0.25, 600), -6);
        QCOMPARE(PrinterManager::mmToPx(-0.25, 300), -3);
    }

    void blackWhiteMode()
    {
        PrinterManager manager;
        // The mode is off without a config, and a fresh config also leaves it off.
        QVERIFY(!manager.isBlackWhiteMode());
        PrinterConfig config;
        manager.setConfig(&config);
        QVERIFY(!manager.isBlackWhiteMode());
        // Only this exact spelling turns it on.
        config.setPrintMode("BlackWhite");
        QVERIFY(manager.isBlackWhiteMode());
        config.setPrintMode("blackwhite"); // refused: becomes Color
        QVERIFY(!manager.isBlackWhiteMode());
    }
};

QTEST_MAIN(TestDriverSettings)
#include "tst_driversettings.moc"
