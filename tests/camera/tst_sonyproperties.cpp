// The Sony layer's property cache, value tables and writes, against the simulated Cr_Core that
// sits next to this program.
#include "canontestfixture.h" // RecordingListener

#include "camera/sdk/camerapropertyids.h"
#include "camera/sony/sonycameracontroller.h"
#include "camera/sony/sonyvalues.h"
#include "platform/sony/sim/crsimcontrol.h"
#include "tests/common/testwaits.h"

#include <QTemporaryDir>
#include <QTest>

#include <vector>

using SonyApp::SonyCameraController;
namespace P = SonyApp::SonyProperty;

class TestSonyProperties : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void labels_data();
    void labels();
    void parsedLabels_data();
    void parsedLabels();
    void valueListsDecodeAtTheirWidth();

    void optionListsComeFromTheCache();
    void writesSendTheCamerasValues_data();
    void writesSendTheCamerasValues();
    void refusedWriteKeepsTheCache();
    void wholeExposureIsAppliedAndCopied();
    void colourTemperatureSwitchesWhiteBalanceFirst();
    void cameraSideChangeIsRead();
    void manualFocusShotReleasesWithoutFocusing();
    void remoteTransferStaysInTheSaveFolder();

private:
    // Every test drives the one process-wide controller from instance(), so listeners, the save
    // folder and the cache carry over between tests unless init and cleanup reset them.
    SonyCameraController &layer() { return SonyCameraController::instance(); }
    void body(); // the properties of a typical body
    void connectOne();
    // Success is dropped here, so a caller sees a failed lookup only as whatever the lists hold;
    // optionListsComeFromTheCache calls getPropertyOptions directly where failure itself matters.
    std::vector<std::string> options(int id, std::string *current = nullptr)
    {
        std::vector<std::string> labels;
        std::string cur;
        layer().getPropertyOptions(id, labels, cur);
        if (current)
            *current = cur;
        return labels;
    }
    // Gives all ones when the simulator recorded no write for the code, so a missing write fails
    // the comparison instead of matching the zero left in v.
    unsigned long long written(unsigned code)
    {
        unsigned long long v = 0;
        return sim.writes(code, &v) > 0 ? v : ~0ull;
    }

    // Bound once in initTestCase and reset before each test, so recorded writes, calls and command
    // counts belong to the current test only.
    CrSimControl sim;
    // Registered for the whole run and cleared per test, so waits and counts see only this test's
    // events.
    RecordingListener events;
    // Replaced in init; reassigning the unique_ptr destroys the previous test's directory.
    std::unique_ptr<QTemporaryDir> folder;
};

void TestSonyProperties::initTestCase()
{
    // Everything later that touches sim needs the simulated core loaded, so the run stops here if
    // binding fails.
    QVERIFY2(sim.bind(), "libCr_Core.so must sit next to the test");
    layer().addEventListener(&events);
}

void TestSonyProperties::cleanupTestCase()
{
    // Removed before shutdown so the singleton keeps no pointer to this member once the test
    // object is gone.
    layer().removeEventListener(&events);
    layer().shutdown();
}

void TestSonyProperties::init()
{
    // Starting from a cleared simulator is what lets refusedWriteKeepsTheCache expect zero
    // SetDeviceProperty calls after earlier tests wrote.
    sim.reset();
    events.clear();
    folder = std::make_unique<QTemporaryDir>();
    layer().setSaveFolder(folder->path().toStdString());
}

void TestSonyProperties::cleanup()
{
    // Releasing the USB side lets the next test's connectOne start with no camera held.
    layer().releaseUsbResources();
}

// Registers seven properties on the simulated body, each with a data-type code, a writable flag, a
// current value and its allowed values; connectOne must come after, so the controller reads them
// into its cache.
void TestSonyProperties::body()
{
    // Apertures are the f-number times 100, so 280 lists as f/2.8 and 560 as f/5.6; 0xFFFD is the
    // iris-closed entry.
    const long long apertures[] = {280, 400, 560, 0xFFFD};
    sim.setProperty(P::Aperture, 0x2002, 1, 560, apertures, 4);
    const long long evs[] = {-8, -5, -3, 0, 3, 8, 13};
    sim.setProperty(P::ExposureCompensation, 0x3003, 1, 0, evs, 7); // signed 32-bit
    // Shutter values pack a numerator in the high 16 bits and a denominator in the low 16:
    // (1<<16)|250 is 1/250, (5<<16)|10 is 0.5", 30<<16 is 30" and 0 is BULB.
    const long long shutters[] = {(1 << 16) | 250, (1 << 16) | 125, (5 << 16) | 10, (30 << 16), 0};
    sim.setProperty(P::ShutterSpeed, 0x2003, 1, (1 << 16) | 125, shutters, 5);
    // 0xFFFFFF labels as Auto and the 0x1000000 bit marks an MFNR value, so the last entry shows
    // as MFNR 3200.
    const long long isos[] = {0xFFFFFF, 100, 400, 800, 0x1000000 | 3200};
    sim.setProperty(P::Iso, 0x2003, 1, 0xFFFFFF, isos, 5);
    // Current 2 reads back as the daylight label and as 1 in the generic snapshot; 0x10 is the
    // colour temperature entry.
    const long long wbs[] = {1, 2, 3, 4, 0x10};
    sim.setProperty(P::WhiteBalance, 0x2002, 1, 2, wbs, 5);
    // For this range type the three values are minimum, maximum and step: 2500 to 9900 by 100
    // gives (9900 - 2500) / 100 + 1 = 75 options.
    const long long kelvin[] = {2500, 9900, 100};
    sim.setProperty(P::ColorTemperature, 0x4002, 0, 5600, kelvin, 3); // range; read-only until WB is CT
    // 257 labels as Custom 2; a value outside the named table, such as 14, labels as its plain
    // number.
    const long long looks[] = {1, 2, 9, 257};
    sim.setProperty(P::CreativeLook, 0x2003, 1, 1, looks, 4);
}

void TestSonyProperties::connectOne()
{
    // The Connected event is awaited as well as the call's result, because tests read the cache
    // right after this returns.
    sim.addCamera("ILCE-7M4");
    QVERIFY(layer().connectCamera(0));
    QVERIFY(events.waitFor(CameraApp::Connected));
}

void TestSonyProperties::labels_data()
{
    // Each row picks a label function by SDK code and pairs a raw camera value with the exact text
    // expected.
    QTest::addColumn<uint>("code");
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("f/5.6") << P::Aperture << 560LL << QStringLiteral("f/5.6");
    QTest::newRow("iris closed") << P::Aperture << 0xFFFDLL << QStringLiteral("Iris Close");
    QTest::newRow("no f-number") << P::Aperture << 0xFFFELL << QStringLiteral("--");
    // Compensation counts eighths: 8 is +1, remainders 3 and 5 show as 1/3 and 2/3, so 13 is +1
    // 2/3 and -3 is -0 1/3.
    QTest::newRow("ev +1") << P::ExposureCompensation << 8LL << QStringLiteral("+1");
    QTest::newRow("ev -1/3") << P::ExposureCompensation << -3LL << QStringLiteral("-0 1/3");
    QTest::newRow("ev +1 2/3") << P::ExposureCompensation << 13LL << QStringLiteral("+1 2/3");
    QTest::newRow("ev 0") << P::ExposureCompensation << 0LL << QStringLiteral("0");
    // Any other remainder is shown raw in parentheses: 2 gives "+0 (2)".
    QTest::newRow("ev odd eighth") << P::ExposureCompensation << 2LL << QStringLiteral("+0 (2)");
    QTest::newRow("1/250") << P::ShutterSpeed << ((1LL << 16) | 250) << QStringLiteral("1/250");
    QTest::newRow("half second") << P::ShutterSpeed << ((5LL << 16) | 10) << QStringLiteral("0.5\"");
    QTest::newRow("30 seconds") << P::ShutterSpeed << (30LL << 16) << QStringLiteral("30\"");
    // 20/10 is shown by its quotient, 2", not as the stored fraction.
    QTest::newRow("2 seconds as 20/10") << P::ShutterSpeed << ((20LL << 16) | 10) << QStringLiteral("2\"");
    QTest::newRow("bulb") << P::ShutterSpeed << 0LL << QStringLiteral("BULB");
    // All ones is N/A, kept apart from 0, which is BULB.
    QTest::newRow("no shutter") << P::ShutterSpeed << 0xFFFFFFFFLL << QStringLiteral("N/A");
    QTest::newRow("iso auto") << P::Iso << 0xFFFFFFLL << QStringLiteral("Auto");
    QTest::newRow("iso 400") << P::Iso << 400LL << QStringLiteral("400");
    QTest::newRow("iso mfnr") << P::Iso << (0x1000000LL | 3200) << QStringLiteral("MFNR 3200");
    QTest::newRow("wb auto") << P::WhiteBalance << 1LL << QStringLiteral("Tự động");
    QTest::newRow("wb colour temperature") << P::WhiteBalance << 16LL << QStringLiteral("Nhiệt độ màu");
    // White balance codes without a name fall back to "WB 0x" and the value in hex.
    QTest::newRow("wb unknown") << P::WhiteBalance << 0x1234LL << QStringLiteral("WB 0x1234");
    QTest::newRow("look named") << P::CreativeLook << 9LL << QStringLiteral("BW - Black&White");
    QTest::newRow("look custom") << P::CreativeLook << 257LL << QStringLiteral("Custom 2");
    QTest::newRow("look plain") << P::CreativeLook << 14LL << QStringLiteral("14");
}

void TestSonyProperties::labels()
{
    QFETCH(uint, code);
    QFETCH(qlonglong, value);
    QFETCH(QString, label);
    std::string text;
    // Every code not listed, not only CreativeLook, reaches the default branch, so a row for
    // another code needs its own case.
    switch (code) {
    case P::Aperture: text = SonyApp::apertureLabel(value); break;
    case P::ExposureCompensation: text = SonyApp::exposureCompensationLabel(value); break;
    case P::ShutterSpeed: text = SonyApp::shutterSpeedLabel(value); break;
    case P::Iso: text = SonyApp::isoLabel(value); break;
    case P::WhiteBalance: text = SonyApp::whiteBalanceName(value); break;
    default: text = SonyApp::creativeLookLabel(value); break;
    }
    QCOMPARE(QString::fromStdString(text), label);
}

void TestSonyProperties::parsedLabels_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("label");
    QTest::addColumn<qlonglong>("value"); // -1: refused
    // The parser takes the f-number with or without an F/ prefix in either case and returns the
    // value times 100.
    QTest::newRow("F/5.6") << P::Aperture << QStringLiteral("F/5.6") << 560LL;
    QTest::newRow("f/5.6") << P::Aperture << QStringLiteral("f/5.6") << 560LL;
    QTest::newRow("5.6") << P::Aperture << QStringLiteral("5.6") << 560LL;
    // The iris-closed and no-f-number labels, and f/0, are refused, so they can never be sent as
    // apertures.
    QTest::newRow("iris closed") << P::Aperture << QStringLiteral("Iris Close") << -1LL;
    QTest::newRow("no f-number") << P::Aperture << QStringLiteral("--") << -1LL;
    QTest::newRow("f/0") << P::Aperture << QStringLiteral("f/0") << -1LL;
    QTest::newRow("1/250") << P::ShutterSpeed << QStringLiteral("1/250") << ((1LL << 16) | 250);
    QTest::newRow("0.5 seconds") << P::ShutterSpeed << QStringLiteral("0.5\"") << ((5LL << 16) | 10);
    QTest::newRow("30 seconds") << P::ShutterSpeed << QStringLiteral("30\"") << (30LL << 16);
    // "30s" parses to the same value as 30".
    QTest::newRow("30s") << P::ShutterSpeed << QStringLiteral("30s") << (30LL << 16);
    QTest::newRow("bulb") << P::ShutterSpeed << QStringLiteral("bulb") << 0LL;
    QTest::newRow("N/A") << P::ShutterSpeed << QStringLiteral("N/A") << -1LL;
    QTest::newRow("empty") << P::ShutterSpeed << QStringLiteral("") << -1LL;
    QTest::newRow("look") << P::CreativeLook << QStringLiteral("FL - Film") << 6LL;
    QTest::newRow("custom look") << P::CreativeLook << QStringLiteral("Custom 2") << 257LL;
    QTest::newRow("custom 0") << P::CreativeLook << QStringLiteral("Custom 0") << -1LL;
    // "14" is refused although creativeLookLabel(14) produces it, so label and parse are not
    // inverses for unnamed looks.
    QTest::newRow("plain number") << P::CreativeLook << QStringLiteral("14") << -1LL;
}

void TestSonyProperties::parsedLabels()
{
    QFETCH(uint, code);
    QFETCH(QString, label);
    QFETCH(qlonglong, value);
    const std::string text = label.toStdString();
    // Only aperture and shutter speed are chosen explicitly; every other code goes to
    // parseCreativeLook.
    const std::optional<std::uint32_t> parsed = code == P::Aperture       ? SonyApp::parseAperture(text)
                                                : code == P::ShutterSpeed ? SonyApp::parseShutterSpeed(text)
                                                                          : SonyApp::parseCreativeLook(text);
    // An empty optional becomes -1 so it compares against the refused marker in the table.
    QCOMPARE(parsed ? qlonglong(*parsed) : -1LL, value);
}

void TestSonyProperties::valueListsDecodeAtTheirWidth()
{
    // Little-endian pairs: FD FF is 0xFFFD, -3 when signed, and 08 00 is 8.
    const std::uint8_t bytes[] = {0xFD, 0xFF, 0x08, 0x00, 0x01};
    // Signed 16-bit: -3 and 8; the odd last byte is no element.
    QCOMPARE(SonyApp::decodeValues(0x1002, bytes, 5), (std::vector<std::int64_t>{-3, 8}));
    // The same four bytes read as unsigned 16-bit keep 0xFFFD.
    QCOMPARE(SonyApp::decodeValues(0x0002, bytes, 4), (std::vector<std::int64_t>{0xFFFD, 8}));
    // At 8-bit width each byte is its own element.
    QCOMPARE(SonyApp::decodeValues(0x0001, bytes, 2), (std::vector<std::int64_t>{0xFD, 0xFF}));
    // An unknown width reads four bytes; fewer give nothing.
    QCOMPARE(SonyApp::decodeValues(0x0009, bytes, 3).size(), size_t(0));
    // Null data gives an empty list even with a non-zero length.
    QCOMPARE(SonyApp::decodeValues(0x0003, nullptr, 8).size(), size_t(0));
    // The signed 32-bit type reinterprets the low 32 bits, so 0xFFFFFFFD becomes -3, the form the
    // ev row writes.
    QCOMPARE(SonyApp::currentAsSigned(0x3003, 0xFFFFFFFDull), std::int64_t(-3));
}

void TestSonyProperties::optionListsComeFromTheCache()
{
    // Before any camera: nothing cached.
    std::vector<std::string> labels;
    std::string current;
    // With nothing cached the lookup fails and lastError names the SDK code it looked for.
    QVERIFY(!layer().getPropertyOptions(CameraPropertyId::Aperture, labels, current));
    QCOMPARE(layer().lastError(), std::string("Property not in cache for code: 256"));
    // An id the controller cannot map fails with a different message from one that is only
    // uncached.
    QVERIFY(!layer().getPropertyOptions(0x10D, labels, current));
    QCOMPARE(layer().lastError(), std::string("Unknown Canon property ID: 269"));

    body();
    connectOne();
    // List labels give one decimal place, so 400 shows as f/4.0.
    QCOMPARE(options(CameraPropertyId::Aperture, &current), (std::vector<std::string>{"f/2.8", "f/4.0", "f/5.6", "Iris Close"}));
    QCOMPARE(current, std::string("f/5.6"));
    QCOMPARE(options(CameraPropertyId::ExposureCompensation),
             (std::vector<std::string>{"-1", "-0 2/3", "-0 1/3", "0", "+0 1/3", "+1", "+1 2/3"}));
    QCOMPARE(options(CameraPropertyId::ShutterSpeed, &current),
             (std::vector<std::string>{"1/250", "1/125", "0.5\"", "30\"", "BULB"}));
    QCOMPARE(current, std::string("1/125"));
    QCOMPARE(options(CameraPropertyId::Iso, &current), (std::vector<std::string>{"Auto", "100", "400", "800", "MFNR 3200"}));
    QCOMPARE(current, std::string("Auto"));
    // The last white-balance entry is the 0x10 value, the colour temperature name.
    QCOMPARE(options(CameraPropertyId::WhiteBalance, &current).back(), std::string("Nhiệt độ màu"));
    QCOMPARE(current, std::string("Ánh sáng ban ngày"));
    const auto kelvin = options(CameraPropertyId::ColorTemperature);
    QCOMPARE(kelvin.size(), size_t(75));
    QCOMPARE(kelvin.front(), std::string("2500"));
    QCOMPARE(kelvin.back(), std::string("9900"));
    std::vector<std::string> looks;
    QVERIFY(layer().getCreativeLookList(looks, current));
    QCOMPARE(looks, (std::vector<std::string>{"ST - Standard", "PT - Portrait", "BW - Black&White", "Custom 2"}));
    QCOMPARE(current, std::string("ST - Standard"));

    // The snapshot in the generic coding.
    const SonyApp::ExposureValues *values = layer().exposureValues();
    QVERIFY(values);
    QCOMPARE(values->get(CameraPropertyId::Iso), 0); // auto
    QCOMPARE(values->get(CameraPropertyId::Aperture), 560);
    QCOMPARE(values->get(CameraPropertyId::WhiteBalance), 1); // daylight
    QCOMPARE(values->get(CameraPropertyId::ColorTemperature), 5600);
    // Every answer the SDK handed out went back to it.
    QCOMPARE(sim.livePropertyAnswers(), 0);

    // A camera lost without a disconnect still answers from the cache.
    sim.unplug(0x8201);
    QVERIFY(events.waitFor(CameraApp::Disconnected));
    QVERIFY(!options(CameraPropertyId::Aperture).empty());
    QVERIFY(!layer().setIso(400)); // but takes no writes
}

void TestSonyProperties::writesSendTheCamerasValues_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<uint>("code");
    QTest::addColumn<qulonglong>("value");
    // Each row names a setter, its argument, the SDK code expected to be written and the value
    // sent.
    QTest::newRow("iso 400") << QStringLiteral("iso") << QStringLiteral("400") << P::Iso << 400ULL;
    // setIso sends the Auto value 0xFFFFFF for 0 and for any negative number.
    QTest::newRow("iso 0 is auto") << QStringLiteral("iso") << QStringLiteral("0") << P::Iso << 0xFFFFFFULL;
    QTest::newRow("iso -5 is auto") << QStringLiteral("iso") << QStringLiteral("-5") << P::Iso << 0xFFFFFFULL;
    QTest::newRow("aperture") << QStringLiteral("aperture") << QStringLiteral("F/4") << P::Aperture << 400ULL;
    QTest::newRow("shutter") << QStringLiteral("shutter") << QStringLiteral("1/250") << P::ShutterSpeed << ((1ULL << 16) | 250);
    // setWhiteBalance takes generic codes: 9 is sent as 0x10 and 8 as 0x1F, while 7 goes out
    // unchanged.
    QTest::newRow("wb colour temperature") << QStringLiteral("wb") << QStringLiteral("9") << P::WhiteBalance << 0x10ULL;
    QTest::newRow("wb shade") << QStringLiteral("wb") << QStringLiteral("8") << P::WhiteBalance << 0x1FULL;
    QTest::newRow("wb passed through") << QStringLiteral("wb") << QStringLiteral("7") << P::WhiteBalance << 7ULL;
    // -3 goes out as its 32-bit two's complement.
    QTest::newRow("ev -1/3") << QStringLiteral("ev") << QStringLiteral("-3") << P::ExposureCompensation << 0xFFFFFFFDULL;
    // Quality index 2 is sent as 3; an unknown index such as 7 falls back to 1.
    QTest::newRow("quality") << QStringLiteral("quality") << QStringLiteral("2") << P::ImageQuality << 3ULL;
    QTest::newRow("quality unknown") << QStringLiteral("quality") << QStringLiteral("7") << P::ImageQuality << 1ULL;
    QTest::newRow("compression") << QStringLiteral("compression") << QStringLiteral("0") << P::Compression << 1ULL;
    QTest::newRow("creative look") << QStringLiteral("look") << QStringLiteral("Custom 2") << P::CreativeLook << 257ULL;
    // Indexes map through fixed tables; an unknown index falls back to the table's default value.
    QTest::newRow("0x10A index 2") << QStringLiteral("10A") << QStringLiteral("2") << P::Indexed10A << 0x8004ULL;
    QTest::newRow("0x10A unknown index") << QStringLiteral("10A") << QStringLiteral("9") << P::Indexed10A << 0x8001ULL;
    QTest::newRow("0x10E index 2") << QStringLiteral("10E") << QStringLiteral("2") << P::Indexed10E << 0x30003ULL;
    QTest::newRow("0x10E unknown index") << QStringLiteral("10E") << QStringLiteral("-1") << P::Indexed10E << 1ULL;
}

void TestSonyProperties::writesSendTheCamerasValues()
{
    QFETCH(QString, what);
    QFETCH(QString, argument);
    QFETCH(uint, code);
    QFETCH(qulonglong, value);
    body();
    connectOne();
    const std::string a = argument.toStdString();
    // toInt gives 0 for non-numeric text; only the integer setters use n, the label setters take
    // a.
    const int n = argument.toInt();
    bool ok = false;
    if (what == "iso") ok = layer().setIso(n);
    else if (what == "aperture") ok = layer().setAperture(a);
    else if (what == "shutter") ok = layer().setShutterSpeed(a);
    else if (what == "wb") ok = layer().setWhiteBalance(n);
    else if (what == "ev") ok = layer().setExposureCompensation(n);
    else if (what == "quality") ok = layer().setImageQuality(n);
    else if (what == "compression") ok = layer().setCompressionSetting(n);
    else if (what == "10A") ok = layer().setIndexedProperty10A(n);
    else if (what == "10E") ok = layer().setIndexedProperty10E(n);
    else ok = layer().setCreativeLook(a);
    QVERIFY(ok);
    // Checking both the recorded write and the simulator's stored value shows the value reached
    // the property, not just the call.
    QCOMPARE(written(code), value);
    QCOMPARE(sim.propertyValue(code), value);
    // The write is read back into the cache and announced.
    QVERIFY(events.waitFor(CameraApp::PropertyChanged));
    // "Property set" marks a change from our own write, unlike "Properties changed" for a
    // camera-side change.
    QCOMPARE(events.events(CameraApp::PropertyChanged).back().message, std::string("Property set"));
    if (code == P::Iso) {
        std::string current;
        options(CameraPropertyId::Iso, &current);
        // After the write ISO reads back as the typed number, or as Auto when n is 0 or less.
        QCOMPARE(current, n <= 0 ? std::string("Auto") : a);
    }
}

void TestSonyProperties::wholeExposureIsAppliedAndCopied()
{
    body();
    SonyApp::ExposureSettings set;
    // Copying fails before a connect even though body() has registered properties.
    QVERIFY(!layer().copyExposureValues(set)); // not connected
    connectOne();
    set.iso = 400;
    set.shutterLabel = "1/250";
    set.apertureLabel = "F/4";
    set.exposureCompensation = -3;
    set.whiteBalance = 8;
    set.kelvin = 6500;
    QVERIFY(layer().applyExposureSettings(set));
    QCOMPARE(sim.propertyValue(P::Iso), 400ULL);
    QCOMPARE(sim.propertyValue(P::ShutterSpeed), (1ULL << 16) | 250);
    QCOMPARE(sim.propertyValue(P::Aperture), 400ULL);
    QCOMPARE(sim.propertyValue(P::ExposureCompensation), 0xFFFFFFFDULL);
    QCOMPARE(sim.propertyValue(P::ColorTemperature), 6500ULL);

    // The copy takes the camera's values but leaves the caller's labels alone.
    SonyApp::ExposureSettings read;
    read.shutterLabel = "keep";
    // The read-back arrives asynchronously, so the copy is polled until ISO and kelvin show the
    // new values or kLongMs passes.
    QTRY_VERIFY_WITH_TIMEOUT(layer().copyExposureValues(read) && read.iso == 400 && read.kelvin == 6500,
        TestWaits::kLongMs);
    QCOMPARE(read.exposureCompensation, -3);
    // The copy fills numbers only: shutterLabel keeps "keep" and apertureLabel stays empty.
    QCOMPARE(read.shutterLabel, std::string("keep"));
    QVERIFY(read.apertureLabel.empty());

    // One refused write fails the whole set.
    set.apertureLabel = "Iris Close";
    QVERIFY(!layer().applyExposureSettings(set));
}

void TestSonyProperties::refusedWriteKeepsTheCache()
{
    body();
    // Labels that do not parse are never sent.
    QVERIFY(!layer().setAperture("f/5.6")); // not connected: no write, no error text
    connectOne();
    QVERIFY(!layer().setAperture("Iris Close"));
    QVERIFY(!layer().setShutterSpeed("N/A"));
    QVERIFY(!layer().setCreativeLook("14"));
    // None of the refused labels reached SetDeviceProperty, including the aperture tried before
    // connecting.
    QCOMPARE(sim.calls("SetDeviceProperty"), 0);

    // The first argument sets the result of property reads, the second that of writes; here every
    // write fails with a non-zero code.
    sim.setPropertyResults(0, 0x8402);
    QVERIFY(!layer().setIso(800));
    // The message gives code and value in hex: 800 is 0x320, followed by the failing result.
    QCOMPARE(layer().lastError(), std::string("SetDeviceProperty 0x104 = 0x320 failed: 0x8402"));
    std::string current;
    options(CameraPropertyId::Iso, &current);
    // The failed write leaves Auto in the cache and sends no PropertyChanged.
    QCOMPARE(current, std::string("Auto"));
    QCOMPARE(events.count(CameraApp::PropertyChanged), 0);
}

void TestSonyProperties::colourTemperatureSwitchesWhiteBalanceFirst()
{
    body();
    connectOne();
    // 5700 is requested; white balance must be switched to colour temperature before kelvin is
    // written.
    QVERIFY(layer().setColorTemperature(5600 + 100));
    QCOMPARE(sim.propertyValue(P::WhiteBalance), 0x10ULL);
    QCOMPARE(sim.propertyValue(P::ColorTemperature), 5700ULL);
    QCOMPARE(layer().exposureValues()->get(CameraPropertyId::ColorTemperature), 5700);
    // The snapshot reports the 0x10 white balance as generic 9, the same mapping the wb rows use.
    QCOMPARE(layer().exposureValues()->get(CameraPropertyId::WhiteBalance), 9);

    // A body that will not switch: kelvin is never written.
    sim.setPropertyResults(0, 0x8402);
    QVERIFY(!layer().setColorTemperature(3200));
    // Once the white-balance switch fails, kelvin is not sent; the single ColorTemperature write
    // is the earlier 5700.
    QCOMPARE(sim.writes(P::ColorTemperature, nullptr), 1);
}

void TestSonyProperties::cameraSideChangeIsRead()
{
    body();
    connectOne();
    events.clear();
    // Named codes: only those are read again, and listeners hear of it.
    sim.changeProperty(P::Iso, 800, 1);
    QVERIFY(events.waitFor(CameraApp::PropertyChanged));
    QCOMPARE(events.events(CameraApp::PropertyChanged).front().message, std::string("Properties changed"));
    std::string current;
    // Only the current value changes; the five allowed values stay cached.
    QCOMPARE(options(CameraPropertyId::Iso, &current).size(), size_t(5)); // the list stays
    QCOMPARE(current, std::string("800"));
    QCOMPARE(layer().exposureValues()->get(CameraPropertyId::Iso), 800);

    // Without codes the whole cache is read again; a failed read changes nothing.
    sim.setPropertyResults(0x8402, 0);
    sim.changeProperty(P::Aperture, 400, 0);
    // The second PropertyChanged still arrives while every read fails, and the cached aperture
    // stays f/5.6.
    QVERIFY(events.waitFor(CameraApp::PropertyChanged, 2));
    options(CameraPropertyId::Aperture, &current);
    QCOMPARE(current, std::string("f/5.6"));
    sim.setPropertyResults(0, 0);
    sim.changeProperty(P::Aperture, 400, 0);
    QVERIFY(events.waitFor(CameraApp::PropertyChanged, 3));
    options(CameraPropertyId::Aperture, &current);
    QCOMPARE(current, std::string("f/4.0"));
    // Every property answer from these rereads was released as well.
    QCOMPARE(sim.livePropertyAnswers(), 0);
}

void TestSonyProperties::manualFocusShotReleasesWithoutFocusing()
{
    body();
    connectOne();
    QVERIFY(layer().takePhoto());
    // 99 marks outputs the simulator did not fill.
    unsigned command = 99, param = 99;
    QVERIFY(sim.commands(&command, &param) > 0);
    QCOMPARE(command, 7u); // autofocus and release
    QVERIFY(layer().takePhotoNoAF());
    // takePhotoNoAF writes FocusMode 1 before releasing.
    QCOMPARE(written(P::FocusMode), 1ULL);
    sim.commands(&command, &param);
    QCOMPARE(command, 0u); // release only
    // Manual focus stays: the next ordinary shot does not focus either.
    QVERIFY(layer().takePhoto());
    sim.commands(&command, &param);
    QCOMPARE(command, 0u);
}

void TestSonyProperties::remoteTransferStaysInTheSaveFolder()
{
    // No body() is needed; the transfer path reads no properties.
    connectOne();
    // Written where the SDK writes, delivered beside the photos.
    const QString inside = folder->filePath("DSC00001.JPG");
    // The file is placed in the folder the controller handed to the SDK, while delivery is
    // expected under the test's own folder.
    QFile file(QString::fromStdString(sim.appliedSaveFolder()) + "/DSC00001.JPG");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    file.close();
    // Progress 50 is still running and must not announce a capture.
    sim.remoteTransfer("DSC00001.JPG", 0, 50); // still running
    // A name climbing out with ".." reaches 100 but is not delivered.
    sim.remoteTransfer("../outside.JPG", 0, 100);
    QCOMPARE(events.count(CameraApp::CaptureCompleted), 0);
    sim.remoteTransfer("DSC00001.JPG", 0, 100);
    QVERIFY(events.waitFor(CameraApp::CaptureCompleted));
    // The delivered path lies inside the save folder.
    QCOMPARE(QString::fromStdString(events.events(CameraApp::CaptureCompleted).front().filePath), inside);
    // The same file announced again through the other callback counts once.
    sim.completeDownload("DSC00001.JPG", 0xFFFFFFFFu);
    // The short wait gives a late duplicate time to arrive before it is counted.
    QTest::qWait(50);
    QCOMPARE(events.count(CameraApp::CaptureCompleted), 1);
}

// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TestSonyProperties)
#include "tst_sonyproperties.moc"
