/*
 * Tests PrinterConfig's persistence, clamping, per-printer margins, deferred printer-kind
 * detection and ICC profile handling. Each test gets a fresh SQLite database, and a FakeSpooler is
 * installed as the system spooler. initTestCase registers two queues that share one driver, so
 * detecting the kind from the driver can be told apart from detecting it from the name. init opens
 * a new numbered database file, so rows from one test never reach the next. cleanup drops that
 * database and unloads the ColorManager singleton, so a profile loaded in one test is gone in the
 * next. Several tests attach a PrinterManager to check that the margins a job uses follow the
 * config.
 */
#include "db/databasemanager.h"
#include "icctestprofiles.h"
#include "platform/spooler/sim/fakespooler.h"
#include "printing/colormanager.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

class TestPrinterConfig : public QObject
{
    Q_OBJECT

private:
    // Holds the per-test database files and the generated ICC profiles; checked for validity once,
    // in initTestCase.
    TestSandbox m_dir;
    // Handed to PrintSpooler through setSystem, so the printers added here are the ones
    // PrinterConfig and PrinterManager see.
    std::shared_ptr<FakeSpooler> m_spooler = std::make_shared<FakeSpooler>();
    std::unique_ptr<DatabaseManager> m_db;
    // Incremented before each use, so every test opens its own file (db1.sqlite, db2.sqlite and so
    // on) instead of finding an earlier test's rows.
    int m_dbCount = 0;

    // Counts the global settings rows (event_id -1) through Qt's default connection; returns -1
    // when the query yields no row, which keeps a failed query apart from zero rows.
    int rowCount()
    {
        QSqlQuery q("SELECT COUNT(*) FROM printer_settings WHERE event_id = -1");
        return q.next() ? q.value(0).toInt() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        FakeSpooler::Printer hiti;
        hiti.name = "Booth HiTi";
        hiti.driverName = "HiTi P525L";
        m_spooler->addPrinter(hiti);
        // The struct is reused, so the second queue keeps the first one's driverName while its
        // name gives no hint of the kind; deferredPrinterKind relies on this.
        hiti.name = "Photo";
        m_spooler->addPrinter(hiti);
        // Installed before any test runs, so every PrinterConfig and PrinterManager in this file
        // queries these two queues.
        PrintSpooler::setSystem(m_spooler);
    }
    void cleanupTestCase() { PrintSpooler::setSystem(nullptr); }

    void init()
    {
        // The old manager is destroyed before the new one is built, so two managers never exist at
        // once.
        m_db.reset();
        m_db = std::make_unique<DatabaseManager>();
        QVERIFY(m_db->initialize(m_dir.filePath(QStringLiteral("db%1.sqlite").arg(++m_dbCount))));
    }
    void cleanup()
    {
        m_db.reset();
        // ColorManager is a singleton that outlives each test, so a profile loaded by iccSettings
        // would otherwise still be loaded in later tests.
        ColorManager::instance().unload();
    }

    // With an empty database, loading keeps the defaults, reports success with a "using defaults"
    // message, and emits no margin change.
    void freshDatabaseKeepsDefaults()
    {
        PrinterConfig config;
        config.setDatabaseManager(m_db.get());
        QSignalSpy loaded(&config, &PrinterConfig::settingsLoaded);
        QSignalSpy margin(&config, &PrinterConfig::hitiMarginLChanged);
        PrinterManager manager;
        manager.setConfig(&config);
        // These values are not what hiTiMarginsMm reports below: once a config is attached, the
        // manager reports the config's margins (defaults 1.8, 2.2, 2.4, 1.2).
        manager.setHiTiMarginsMm(1.7, 1.5, 1.8, 1.6);
        // -1 selects the global row, the same event_id that rowCount counts; no such row exists
        // yet.
        config.loadFromDatabase(-1);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(margin.size(), 0);
        // The job prints with the margins the settings show.
        double l, r, t, b;
        manager.hiTiMarginsMm(&l, &r, &t, &b);
        QCOMPARE(QList<double>({l, r, t, b}), QList<double>({1.8, 2.2, 2.4, 1.2}));
        // The first signal argument is the success flag, so a missing row does not count as a
        // failure.
        QCOMPARE(loaded.at(0).at(0).toBool(), true);
        QCOMPARE(loaded.at(0).at(1).toString(), QStringLiteral("No saved settings found, using defaults (Global)"));
        QCOMPARE(config.selectedPrinter(), QStringLiteral("DS-RX1"));
        QCOMPARE(config.resolution(), QStringLiteral("600dpi"));
        QCOMPARE(config.hitiMarginL(), 1.8);
        QCOMPARE(config.hitiMarginB(), 1.2);
        QCOMPARE(config.cutShiftDefault(), 0);

        // A config with no DatabaseManager still emits settingsSaved, and the reason travels in
        // the second argument.
        PrinterConfig unlinked;
        QSignalSpy noDb(&unlinked, &PrinterConfig::settingsSaved);
        unlinked.saveGlobal();
        QCOMPARE(noDb.at(0).at(1).toString(), QStringLiteral("Database manager not available"));
    }

    // Saves with one config and loads into a new one. It checks that every field survives, that
    // saving twice replaces the global row, and that margins are stored as per-printer settings.
    void saveAndLoadRoundTrip()
    {
        {
            PrinterConfig config;
            config.setDatabaseManager(m_db.get());
            // A name with both separators: the margin keys below turn '/' and '\\' into '_'
            // (Shop_Left_Desk), while selectedPrinter keeps the name unchanged.
            config.setSelectedPrinter("Shop/Left\\Desk");
            config.setPrintCopies(3);
            config.setPrintMode("BlackWhite");
            config.setResolution("300dpi");
            config.setCutMode(false);
            config.setCutShift(-30);
            config.setPrintGamma(1.3);
            config.setHitiMarginL(2.5);
            QSignalSpy saved(&config, &PrinterConfig::settingsSaved);
            config.saveGlobal();
            // Saved twice, yet rowCount must still be 1, so a save replaces the row instead of
            // adding one.
            config.saveGlobal();
            QCOMPARE(saved.size(), 2);
            QCOMPARE(saved.at(1).at(1).toString(), QStringLiteral("Printer settings saved (Global)"));
            QCOMPARE(rowCount(), 1);
            QCOMPARE(m_db->getSetting("print_margin/Shop_Left_Desk/l"), QStringLiteral("2.5"));
            // The right margin was never set but is still stored, at its default 2.2.
            QCOMPARE(m_db->getSetting("print_margin/Shop_Left_Desk/r"), QStringLiteral("2.2"));
        }
        // The first config is destroyed at this point, so the load below can only see what reached
        // the database.
        PrinterConfig config;
        config.setDatabaseManager(m_db.get());
        PrinterManager manager;
        manager.setConfig(&config);
        QSignalSpy loaded(&config, &PrinterConfig::settingsLoaded);
        config.loadGlobal();
        QCOMPARE(loaded.at(0).at(1).toString(), QStringLiteral("Printer settings loaded (Global)"));
        QCOMPARE(config.selectedPrinter(), QStringLiteral("Shop/Left\\Desk"));
        QCOMPARE(config.printCopies(), 3);
        QCOMPARE(config.printMode(), QStringLiteral("BlackWhite"));
        QCOMPARE(config.resolution(), QStringLiteral("300dpi"));
        QCOMPARE(config.cutMode(), false);
        QCOMPARE(config.cutShift(), -30);
        QCOMPARE(config.printGamma(), 1.3);
        QCOMPARE(config.hitiMarginL(), 2.5);
        // printerDpi is derived from the resolution string: "300dpi" gives 300.
        QCOMPARE(config.printerDpi(), 300);
        double l;
        // Null pointers are accepted for the sides the caller does not need.
        manager.hiTiMarginsMm(&l, nullptr, nullptr, nullptr);
        QCOMPARE(l, 2.5);
    }

    // Out-of-range values written straight into the table are handled on load: cut_shift is
    // clamped to ±240, gamma is reset, and an unknown ICC intent becomes 0.
    void loadClampsStoredValues()
    {
        QSqlQuery q;
        QVERIFY(q.exec("INSERT OR REPLACE INTO printer_settings (event_id, printer_name, print_copies, print_mode, "
                       "resolution, cut_mode, cut_shift, print_gamma, icc_enabled, icc_profile_path, icc_intent) "
                       "VALUES (-1, 'DS-RX1', 25, 'Color', '600dpi', 1, 300, 2.0, 0, '', 7)"));
        PrinterConfig config;
        config.setDatabaseManager(m_db.get());
        config.loadGlobal();
        // Copies are not clamped on load: 25 survives, although setPrintCopies caps at 10.
        QCOMPARE(config.printCopies(), 25);
        QCOMPARE(config.cutShift(), 240);
        // Gamma 2.0 on load becomes 1.0, not the 1.6 that setPrintGamma clamps it to; the 0.5
        // below also becomes 1.0.
        QCOMPARE(config.printGamma(), 1.0);
        QCOMPARE(config.iccIntent(), 0);

        QVERIFY(q.exec("UPDATE printer_settings SET print_gamma = 0.5, cut_shift = -999 WHERE event_id = -1"));
        config.loadGlobal();
        QCOMPARE(config.printGamma(), 1.0);
        // A negative overflow clamps to the lower bound: -999 becomes -240.
        QCOMPARE(config.cutShift(), -240);
    }

    void printerMarginsPerPrinter()
    {
        // The stored '0' for l still falls back to 1.7 below, although setHitiMarginL accepts 0.
        // '12.5' is above the setter's cap of 10, and 'abc' does not parse.
        m_db->setSetting("print_margin/Booth HiTi/l", "0");
        m_db->setSetting("print_margin/Booth HiTi/r", "12.5");
        m_db->setSetting("print_margin/Booth HiTi/t", "abc");
        m_db->setSetting("print_margin/Booth HiTi/b", "3.3");
        PrinterConfig config;
        config.setDatabaseManager(m_db.get());
        QSignalSpy any(&config, &PrinterConfig::hitiMarginLChanged);
        QSignalSpy printer(&config, &PrinterConfig::selectedPrinterChanged);
        QStringList order;
        connect(&config, &PrinterConfig::hitiMarginLChanged, this, [&order] { order << "l"; });
        connect(&config, &PrinterConfig::hitiMarginRChanged, this, [&order] { order << "r"; });
        connect(&config, &PrinterConfig::hitiMarginTChanged, this, [&order] { order << "t"; });
        connect(&config, &PrinterConfig::hitiMarginBChanged, this, [&order] { order << "b"; });
        connect(&config, &PrinterConfig::selectedPrinterChanged, this, [&order] { order << "printer"; });
        config.setSelectedPrinter("Booth HiTi");
        // All four margin signals fire, in l, r, t, b order, before selectedPrinterChanged, so a
        // listener to the printer change already sees the new margins.
        QCOMPARE(order, QStringList({"l", "r", "t", "b", "printer"}));
        QCOMPARE(config.hitiMarginL(), 1.7); // HiTi defaults where the stored value is unusable
        QCOMPARE(config.hitiMarginR(), 1.5);
        QCOMPARE(config.hitiMarginT(), 1.8);
        QCOMPARE(config.hitiMarginB(), 3.3);
        // Selecting the same printer again emits nothing: neither the printer signal nor any
        // margin signal.
        config.setSelectedPrinter("Booth HiTi");
        QCOMPARE(printer.size(), 1);
        QCOMPARE(any.size(), 1);

        // An empty name switches back to the other kind's defaults (L 1.8).
        config.setSelectedPrinter("");
        QCOMPARE(config.hitiMarginL(), 1.8);
        config.setHitiMarginL(2.0);
        // With no printer selected, a margin setter writes at once under the print_margin/mac_dinh
        // prefix, formatting 2.0 with one decimal.
        QCOMPARE(m_db->getSetting("print_margin/mac_dinh/l"), QStringLiteral("2.0"));
    }

    // At start-up the margins come from the printer's name; its driver, asked off the GUI thread
    // once the first screen is up, then settles the kind and so the defaults.
    void deferredPrinterKind_data()
    {
        // before is the left margin right after loadGlobal, decided from the name alone; after is
        // the margin once settlePrinterKind has asked for the driver.
        QTest::addColumn<QString>("printer");
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("after");
        // 'Photo' has the same driver as 'Booth HiTi' but a plain name, so only the deferred
        // driver lookup moves its margin from 1.8 to 1.7.
        QTest::newRow("driver makes it a HiTi") << "Photo" << 1.8 << 1.7;
        QTest::newRow("name and driver agree") << "Booth HiTi" << 1.7 << 1.7;
        // The fake spooler has no queue with this name, so the lookup finds no driver and the kind
        // taken from the name stands.
        QTest::newRow("no such queue") << "DS-RX1" << 1.8 << 1.8;
    }

    void deferredPrinterKind()
    {
        QFETCH(QString, printer);
        QFETCH(double, before);
        QFETCH(double, after);
        QSqlQuery q;
        // Writes the global row directly, so loadGlobal selects this printer.
        QVERIFY(q.exec("INSERT OR REPLACE INTO printer_settings (event_id, printer_name) VALUES (-1, '" + printer + "')"));
        PrinterConfig config;
        config.setDatabaseManager(m_db.get());
        // Called before loadGlobal so the load skips the driver lookup and hitiMarginL reflects
        // the name alone.
        config.deferPrinterKind();
        config.loadGlobal();
        QCOMPARE(config.selectedPrinter(), printer);
        QCOMPARE(config.hitiMarginL(), before);
        QSignalSpy changed(&config, &PrinterConfig::hitiMarginLChanged);
        config.settlePrinterKind();
        // When the margin changes, the spy's wait runs the event loop until the signal arrives.
        // Otherwise there is no signal to wait for, so the test drains the global pool and
        // processes pending events before checking that nothing changed.
        if (after != before) {
            QVERIFY(changed.wait(TestWaits::kLongMs));
        } else {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        QCOMPARE(config.hitiMarginL(), after);
        QCOMPARE(changed.size(), after != before ? 1 : 0);
        // Settled: a printer chosen now is asked at once.
        config.setSelectedPrinter("Photo");
        // After settling, selecting a printer resolves its kind at once: 'Photo' has 1.7 without
        // any wait.
        QCOMPARE(config.hitiMarginL(), 1.7);
    }

    // Each setter clamps or rejects out-of-range input, and emits no signal when the stored value
    // ends up unchanged.
    void setterClamping()
    {
        PrinterConfig config;
        config.setHitiMarginL(1.7);
        QSignalSpy marginSpy(&config, &PrinterConfig::hitiMarginLChanged);
        // 1.704 is treated as equal to 1.7, so no change is signalled.
        config.setHitiMarginL(1.704);
        QCOMPARE(marginSpy.size(), 0);
        // Margins clamp to the range 0..10: -3 gives 0 and 12 gives 10.
        config.setHitiMarginL(-3);
        QCOMPARE(config.hitiMarginL(), 0.0);
        config.setHitiMarginL(12);
        QCOMPARE(config.hitiMarginL(), 10.0);

        QSignalSpy gammaSpy(&config, &PrinterConfig::printGammaChanged);
        // From the starting gamma, 0.9 and 1.0005 both leave the value unchanged and emit nothing;
        // 2.0 clamps to the top value of 1.6.
        config.setPrintGamma(0.9);
        QCOMPARE(gammaSpy.size(), 0);
        config.setPrintGamma(1.0005);
        QCOMPARE(gammaSpy.size(), 0);
        config.setPrintGamma(2.0);
        QCOMPARE(config.printGamma(), 1.6);

        // Cut shift clamps to ±240 and copies to 1..10.
        config.setCutShift(-1000);
        QCOMPARE(config.cutShift(), -240);
        config.setPrintCopies(0);
        QCOMPARE(config.printCopies(), 1);
        config.setPrintCopies(11);
        QCOMPARE(config.printCopies(), 10);

        config.setPrintMode("BlackWhite");
        // An unknown mode falls back to "Color" instead of keeping the previous "BlackWhite".
        config.setPrintMode("Colour");
        QCOMPARE(config.printMode(), QStringLiteral("Color"));

        QSignalSpy resolution(&config, &PrinterConfig::resolutionChanged);
        // An unsupported resolution is ignored without a signal; only the change to 300dpi is
        // counted below.
        config.setResolution("450dpi");
        QCOMPARE(config.resolution(), QStringLiteral("600dpi"));
        config.setResolution("300dpi");
        QCOMPARE(resolution.size(), 1);
        QCOMPARE(resolution.at(0).at(0).toString(), QStringLiteral("300dpi"));
        QCOMPARE(config.printerDpi(), 300);

        QSignalSpy intent(&config, &PrinterConfig::iccIntentChanged);
        // Intents outside the accepted range are dropped without a signal.
        config.setIccIntent(5);
        config.setIccIntent(-1);
        QCOMPARE(intent.size(), 0);
        // Only the printer, copies, mode, resolution and cut fields appear. The clamped values set
        // above show through, and cutMode is still at its default of ON.
        QCOMPARE(config.toString(), QStringLiteral("PrinterConfig{printer=DS-RX1, copies=10, mode=Color, "
                                                   "resolution=300dpi, cutMode=ON, cutShift=-240}"));
        config.resetToDefaults();
        QCOMPARE(config.resolution(), QStringLiteral("600dpi"));
        QCOMPARE(config.cutShift(), 0);
        QCOMPARE(config.printCopies(), 1);
    }

    // Covers loading, rejecting and probing ICC profiles, and the file-URL handoff from the
    // settings dialog.
    void iccSettings()
    {
        // Generated profiles: a printer profile with a description, and a display profile that
        // must be refused because it is not a printer profile.
        const QString good = IccTestProfiles::write(m_dir.filePath("good.icc"),
                                                    IccTestProfiles::make(IccTestProfiles::Kind::RgbPrinter, "Booth paper"));
        const QString display = IccTestProfiles::write(m_dir.filePath("display.icc"),
                                                       IccTestProfiles::make(IccTestProfiles::Kind::SrgbDisplay));
        PrinterConfig config;
        config.setIccEnabled(true); // no path: nothing loaded, no error
        QCOMPARE(config.iccLastError(), QString());
        QCOMPARE(config.iccProfileName(), QString());

        config.setIccProfilePath(good);
        QCOMPARE(config.iccProfileName(), QStringLiteral("Booth paper"));
        // Switching to a rejected profile clears the name and sets the error, but leaves ICC
        // enabled.
        config.setIccProfilePath(display);
        QCOMPARE(config.iccProfileName(), QString()); // the earlier profile does not stay in use
        QVERIFY(config.iccLastError().startsWith("Đây không phải profile của máy in."));
        QVERIFY(config.iccEnabled());

        // probeIccProfile reads a file's name without applying it, and clears the last error on
        // success.
        QCOMPARE(config.probeIccProfile(good), QStringLiteral("Booth paper"));
        QCOMPARE(config.iccLastError(), QString());
        const QString bare = IccTestProfiles::write(m_dir.filePath("bare.icc"),
                                                    IccTestProfiles::make(IccTestProfiles::Kind::RgbPrinterNoDescription));
        // A profile without a description is named by its file name.
        QCOMPARE(config.probeIccProfile(bare), QStringLiteral("bare.icc"));
        QCOMPARE(config.probeIccProfile(display), QString());
        QVERIFY(!config.iccLastError().isEmpty());

        // The settings screen's file dialog hands over what the operator picked, as a file URL.
        QCOMPARE(config.browseForIccProfile(QString()), QString()); // cancelled
        QCOMPARE(config.iccLastError(), QString());
        // A rejected pick returns empty and sets the error, yet iccProfilePath still takes the
        // picked file.
        QCOMPARE(config.browseForIccProfile(QUrl::fromLocalFile(display).toString()), QString());
        QVERIFY(!config.iccLastError().isEmpty());
        QCOMPARE(config.iccProfilePath(), display);
        // An accepted pick returns the local path decoded from the URL and loads that profile.
        QCOMPARE(config.browseForIccProfile(QUrl::fromLocalFile(good).toString()), good);
        QCOMPARE(config.iccProfilePath(), good);
        QCOMPARE(config.iccProfileName(), QStringLiteral("Booth paper"));

        QSignalSpy pathSpy(&config, &PrinterConfig::iccProfilePathChanged);
        // Turning ICC off emits one path change and leaves ColorManager with no profile loaded.
        config.setIccEnabled(false);
        QCOMPARE(pathSpy.size(), 1);
        QCOMPARE(ColorManager::instance().profilePath(), QString());
        // The picker's default folder is the path of the first existing colour-profile place, or
        // the home folder when there is none.
        const QVariantList places = config.systemColorProfilePlaces();
        QCOMPARE(config.systemColorProfileDirectory(),
                 places.isEmpty() ? QDir::homePath() : places.first().toMap().value("path").toString());
    }

    // The picker's first places are colour-profile folders that exist, named for what they are;
    // never the home folder under a colour-profile name.
    void colorProfilePlaces()
    {
        QTemporaryDir tmp;
        // Both folders live inside a temporary directory and do not exist yet, so each mkpath
        // below adds exactly one place.
        const QString sys = tmp.filePath("usr/share/color/icc"), user = tmp.filePath("home/.local/share/icc");
        const auto names = [](const QVariantList &l) {
            QStringList out;
            for (const QVariant &v : l)
                out << v.toMap().value("name").toString() + "=" + v.toMap().value("path").toString();
            return out;
        };
        // Nothing exists yet, so the list is empty; the non-existent 'win' folder adds nothing
        // either.
        QCOMPARE(names(PrinterConfig::colorProfilePlacesIn(tmp.filePath("win"), sys, user)), QStringList());
        QVERIFY(QDir().mkpath(sys));
        QCOMPARE(names(PrinterConfig::colorProfilePlacesIn(tmp.filePath("win"), sys, user)),
                 QStringList{"Hồ sơ màu hệ thống=" + sys});
        QVERIFY(QDir().mkpath(user));
        // An empty first argument is skipped, and the system place is listed before the account
        // place.
        QCOMPARE(names(PrinterConfig::colorProfilePlacesIn(QString(), sys, user)),
                 (QStringList{"Hồ sơ màu hệ thống=" + sys, "Hồ sơ màu của tài khoản=" + user}));
    }
};

QTEST_MAIN(TestPrinterConfig)
#include "tst_printerconfig.moc"
