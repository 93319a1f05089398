// Events, their settings, the event list model and the app-setting cache of EventManager.

#include "eventtestfixture.h"

#include "base/threadutils.h"
#include "db/eventrecord.h"
#include "events/eventmodel.h"
#include "tests/common/testwaits.h"

#include <QAbstractItemModelTester>
#include <QSemaphore>
#include <QSet>
#include <QFile>
#include <QSqlQuery>
#include <QThreadPool>
#include <QUrl>

#include <cmath>
#include <limits>
#include <stdexcept>

// Each slot starts from init's fx.reset(). The counts checked below assume a slot begins with no
// events: three rows after two copies, one row after the refused names, zero bulk updates before
// any event exists.
class TestEventManager : public QObject
{
    Q_OBJECT

private:
    // Shared fixture. Slots reach the manager through fx.manager, the database through fx.db,
    // temporary files through fx.tempPath, and make events with fx.createEvent.
    EventTestFixture fx;
    // Raw pointer that the fixture owns. Use it only inside the current slot, because init resets
    // fx before the next one.
    EventManager* em() { return fx.manager.get(); }

private slots:
    // QtTest calls init before every slot, including once per data row of the _data-driven slots
    // below.
    void init() { fx.reset(); }

    // ------------------------------------------------------------ app settings
    void appSettingCacheAndDefaults()
    {
        // A key that was never stored answers with whatever default the caller passes.
        QCOMPARE(em()->getAppSetting("never_set", "a"), QString("a"));
        QCOMPARE(em()->getAppSetting("never_set", "b"), QString("b")); // the default is not cached
        // With no default given, an unset key reads as an empty QString.
        QCOMPARE(em()->getAppSetting("never_set"), QString());

        // setAppSetting signals appSettingChanged with the key as its first argument. Setting an
        // empty value still counts as a write and signals once.
        QSignalSpy changed(em(), &EventManager::appSettingChanged);
        QVERIFY(em()->setAppSetting("never_set", ""));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toString(), QString("never_set"));
        // The write replaced the cached absent marker: an empty value is not the default.
        QCOMPARE(em()->getAppSetting("never_set", "a"), QString());
        // The empty value reached the database too, so a direct read returns it rather than the
        // "x" default.
        QCOMPARE(fx.db->getSetting("never_set", "x"), QString());

        QVERIFY(em()->setAppSetting("mirror_mode", "true"));
        QCOMPARE(em()->getAppSetting("mirror_mode", "false"), QString("true"));
    }

    void appSettingIsCached()
    {
        // This write goes straight to the database through fx.db, so the manager's cache does not
        // see it.
        QVERIFY(fx.db->setSetting("cached_key", "one"));
        QCOMPARE(em()->getAppSetting("cached_key"), QString("one"));
        // Written past the manager: the cache keeps answering with what it read.
        QVERIFY(fx.db->setSetting("cached_key", "two"));
        QCOMPARE(em()->getAppSetting("cached_key"), QString("one"));
        // A write through the manager updates both the table and the cache, so the next read
        // returns "three".
        QVERIFY(em()->setAppSetting("cached_key", "three"));
        QCOMPARE(em()->getAppSetting("cached_key"), QString("three"));
    }

    void setAppSettingFailureKeepsCache()
    {
        QVERIFY(em()->setAppSetting("k", "old"));
        // Dropping the table makes the next write fail at the database.
        QVERIFY(QSqlQuery(fx.db->database()).exec("DROP TABLE app_settings"));
        QSignalSpy changed(em(), &EventManager::appSettingChanged);
        // The failed write returns false and signals nothing. The cache keeps "old", so a failure
        // never leaves the cache ahead of the table.
        QVERIFY(!em()->setAppSetting("k", "new"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(em()->getAppSetting("k"), QString("old"));
    }

    // ------------------------------------------------------------ creating and reading events
    void createEventWritesDefaultsAndFolders()
    {
        QSignalSpy created(em(), &EventManager::eventCreated);
        // The name has multi-byte Vietnamese letters and spaces. The folder check at 435 expects
        // the spaces turned into underscores and the letters kept.
        QVERIFY(em()->createEvent("Tiệc cưới 2024", "Hanoi", "2026-05-01T10:00:00"));
        QCOMPARE(created.count(), 1);
        const int id = created.first().first().toInt();
        const QVariantMap d = em()->getEventDetails(id);
        // getEventDetails returns 37 keys. Adding or removing a detail field changes this count.
        QCOMPARE(d.size(), 37);
        QCOMPARE(d["name"].toString(), QString("Tiệc cưới 2024"));
        QCOMPARE(d["captureMode"].toString(), QString("photo"));
        // The countdown defaults are separate values: 3 for countdownDuration, 6 for the first
        // shot and 5 for the following shots.
        QCOMPARE(d["countdownDuration"].toInt(), 3);
        QCOMPARE(d["firstShotCountdown"].toInt(), 6);
        QCOMPARE(d["nextShotCountdown"].toInt(), 5);
        QCOMPARE(d["shotInterval"].toInt(), 500);
        QCOMPARE(d["shootingMode"].toInt(), 1);
        QCOMPARE(d["manualPhotoCount"].toInt(), 6);
        QVERIFY(d["watermark"].toBool() && d["mirrorMode"].toBool());
        QVERIFY(d["liveViewBackground"].toBool() && d["poseGuide"].toBool());
        QVERIFY(!d["digitalProps"].toBool() && !d["beautyFilter"].toBool() && !d["postProcessing"].toBool());
        QVERIFY(!d["autoCut"].toBool() && !d["liveViewOverlay"].toBool());
        QVERIFY(qAbs(d["beautyIntensity"].toDouble() - 0.7) < 1e-6);
        QVERIFY(qAbs(d["beautySharpness"].toDouble() - 0.5) < 1e-6);
        QCOMPARE(d["defaultDisplayMode"].toInt(), 1);
        QCOMPARE(d["paperSize"].toString(), QString("6x4"));
        QCOMPARE(d["isLandscape"].toBool(), false);
        QCOMPARE(d["layoutSlotCount"].toInt(), 3);
        QCOMPARE(d["totalPhotos"].toInt(), 0);
        QCOMPARE(d["landingBackground"].toString(), QString());

        // eventDirectory gives the folder for a name; here "Tiệc cưới 2024" becomes
        // "Tiệc_cưới_2024" under the events base.
        const QString eventDir = AppPaths::instance()->eventDirectory("Tiệc cưới 2024");
        QVERIFY(eventDir.endsWith("Tiệc_cưới_2024"));
        QCOMPARE(d["rawPath"].toString(), eventDir + "/Originals");
        QCOMPARE(d["finalPath"].toString(), eventDir + "/Final");
        QVERIFY(QFileInfo(eventDir + "/Originals").isDir());
        QVERIFY(QFileInfo(eventDir + "/Final").isDir());
        QVERIFY(QFileInfo(eventDir + "/Layouts").isDir());
        // Creating an event also refreshes the list model, so it shows the new row without a
        // search or reload.
        QCOMPARE(em()->eventModel()->rowCount(), 1);
    }

    void createEventWithEmptyNameDoesNothing()
    {
        QSignalSpy errors(em(), &EventManager::error);
        // The empty name is refused and reported through the error signal with a fixed English
        // message.
        QVERIFY(!em()->createEvent("", "x", ""));
        QCOMPARE(errors.first().first().toString(), QString("Event name cannot be empty"));
        QCOMPARE(fx.db->getAllEvents().size(), 0);
        // The refusal comes before any folder work; the "Unnamed_Event" fallback used for other
        // bad names is not made for an empty one.
        QVERIFY(!QFileInfo::exists(AppPaths::instance()->eventsBaseDir() + "/Unnamed_Event"));
    }

    void createEventReportsFolderFailure()
    {
        // A file where the events folder must go.
        const QString base = AppPaths::instance()->eventsBaseDir();
        // The real events folder is moved aside (if present) and a plain file takes its path, so
        // making any folder under it fails.
        const QString aside = base + ".aside";
        QVERIFY(!QFileInfo::exists(base) || QDir().rename(base, aside));
        QDir().mkpath(QFileInfo(base).path());
        QFile f(base);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QSignalSpy errors(em(), &EventManager::error);
        const bool created = em()->createEvent("Blocked", "", "");
        // The real folder is restored before the checks below, so a failed QVERIFY does not leave
        // the blocking file behind for later slots.
        QVERIFY(QFile::remove(base));
        QVERIFY(!QFileInfo::exists(aside) || QDir().rename(aside, base));
        QVERIFY(!created);
        // The error text begins with the Originals directory and ends with the path that could not
        // be made.
        QVERIFY(errors.first().first().toString().startsWith("Failed to create Originals directory: "));
        // A folder failure writes no row.
        QCOMPARE(fx.db->getAllEvents().size(), 0);
    }

    void renameDeleteAndCopy()
    {
        const int id = fx.createEvent("Gala");
        QSignalSpy updated(em(), &EventManager::eventUpdated);
        QSignalSpy errors(em(), &EventManager::error);
        // The empty rename and the unknown id both fail; errors.at(0) is from the empty name,
        // errors.at(1) from id 9999.
        QVERIFY(!em()->updateEventName(id, ""));
        QVERIFY(!em()->updateEventName(9999, "X"));
        QCOMPARE(errors.at(1).first().toString(), QString("Event not found"));
        // updated counts 1 because the two refused renames above emitted nothing.
        QVERIFY(em()->updateEventName(id, "Gala Night"));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(em()->getEventDetails(id)["name"].toString(), QString("Gala Night"));
        // The folders stay where they were.
        QVERIFY(em()->getEventDetails(id)["rawPath"].toString().endsWith("/Gala/Originals"));

        // Two copies of the same event are both named "Gala Night (Copy)". The second gets "_2" on
        // its folder, so their folders differ.
        QVERIFY(em()->duplicateEvent(id));
        QVERIFY(em()->duplicateEvent(id));
        // Three rows: the renamed original plus its two copies.
        const auto all = fx.db->getAllEvents();
        QCOMPARE(all.size(), 3);
        QStringList copies;
        for (const auto& e : all) {
            if (e.name == "Gala Night (Copy)")
                copies << e.rawPath;
        }
        // Each copy has a folder of its own.
        copies.sort();
        QCOMPARE(copies.size(), 2);
        // After sort, '/' (0x2F) orders before '_' (0x5F), so ".../Gala_Night_(Copy)/Originals"
        // comes before ".../Gala_Night_(Copy)_2/Originals".
        QVERIFY2(copies.at(0).endsWith("Gala_Night_(Copy)/Originals"), qPrintable(copies.at(0)));
        QVERIFY2(copies.at(1).endsWith("Gala_Night_(Copy)_2/Originals"), qPrintable(copies.at(1)));
        // No Layouts folder exists at the path that layoutsDir gives for the copy's name.
        QVERIFY(!QFileInfo::exists(AppPaths::instance()->layoutsDir("Gala Night (Copy)")));
        // Duplicating an unknown id fails.
        QVERIFY(!em()->duplicateEvent(4242));

        QSignalSpy deleted(em(), &EventManager::eventDeleted);
        QVERIFY(em()->deleteEvent(id));
        QVERIFY(em()->deleteEvent(777)); // an unknown id also succeeds
        QCOMPARE(deleted.count(), 2);
        // Deleting the original leaves the two copies; the unknown id removed nothing, yet
        // eventDeleted fired for it too.
        QCOMPARE(em()->eventModel()->rowCount(), 2);
        QVERIFY(em()->getEventDetails(id).isEmpty());
        QVERIFY(QFileInfo(AppPaths::instance()->originalsDir("Gala")).isDir()); // files stay on disk
    }

    // Names that clean up to one folder name ("." and ".." both to "Unnamed_Event", "a b" and
    // "a_b") give each event a folder of its own; the folder an event already has stays.
    void eventsWhoseNamesCleanUpAlikeGetTheirOwnFolders()
    {
        // ".", ".." and "?" all clean to "Unnamed_Event". The name "Tiệc A" becomes "Tiệc_A", the
        // same as "Tiệc_A" written out.
        const QString base = AppPaths::instance()->eventsBaseDir();
        const QStringList names{".", "..", "?", "Tiệc A", "Tiệc_A"};
        QList<int> ids;
        for (const QString& name : names)
            ids << fx.createEvent(name);
        QVERIFY(!ids.contains(0));
        // Suffixes start at "_2" and count up per clash: the three unnamed events take
        // "Unnamed_Event", "_2", "_3".
        const QStringList expected{"Unnamed_Event", "Unnamed_Event_2", "Unnamed_Event_3", "Tiệc_A", "Tiệc_A_2"};
        QSet<QString> folders;
        for (int i = 0; i < ids.size(); ++i) {
            const QVariantMap d = em()->getEventDetails(ids.at(i));
            const QString folder = base + "/" + expected.at(i);
            QCOMPARE(d["rawPath"].toString(), folder + "/Originals");
            QCOMPARE(d["finalPath"].toString(), folder + "/Final");
            for (const char* sub : {"Originals", "Final", "Layouts"})
                QVERIFY2(QFileInfo(folder + "/" + sub).isDir(), qPrintable(folder + "/" + sub));
            folders << folder;
        }
        // One distinct folder per event, five in all.
        QCOMPARE(folders.size(), names.size());

        // A background of one event does not replace the other's.
        const QString red = fx.tempPath("red.png"), blue = fx.tempPath("blue.png");
        // One 8x8 image is saved red and then blue to two files, so each event's background can be
        // told apart by its first pixel.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(red, "PNG"));
        image.fill(Qt::blue);
        QVERIFY(image.save(blue, "PNG"));
        QVERIFY(em()->uploadLandingBackground(ids.at(0), red));
        QVERIFY(em()->uploadLandingBackground(ids.at(1), blue));
        // getLandingBackground answers with a file URL; toLocalFile turns it back into a path for
        // the comparison.
        const QString first = QUrl(em()->getLandingBackground(ids.at(0))).toLocalFile();
        const QString second = QUrl(em()->getLandingBackground(ids.at(1))).toLocalFile();
        QCOMPARE(first, base + "/Unnamed_Event/Backgrounds/landing_bg.png");
        QCOMPARE(second, base + "/Unnamed_Event_2/Backgrounds/landing_bg.png");
        QCOMPARE(QImage(first).pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(QImage(second).pixelColor(0, 0), QColor(Qt::blue));

        // An event made before keeps the folder its row names, even one another event shares.
        EventRecord old;
        old.name = "..";
        old.rawPath = base + "/Unnamed_Event/Originals";
        old.finalPath = base + "/Unnamed_Event/Final";
        // This row is inserted straight through the database with the paths of an existing folder,
        // bypassing the manager's folder naming.
        const int oldId = fx.db->createEvent(old);
        QVERIFY(oldId > 0);
        QCOMPARE(em()->getEventDetails(oldId)["rawPath"].toString(), old.rawPath);
        // Both the old row and the first event report the same Originals path. The manager reads
        // each row's stored paths and does not recompute them from the name.
        QCOMPARE(em()->getEventDetails(ids.at(0))["rawPath"].toString(), old.rawPath);
    }

    // Long names in letters of several bytes (100 x "ệ" is 300 bytes, a file name holds 255):
    // each kept whole in its row, its folder cut between letters to fit, and the row names the
    // folder made; two names alike get folders of their own.
    void multiByteNamesGetFoldersThatFit()
    {
        // "ệ" and "婚" each take three UTF-8 bytes, so 100 letters are 300 bytes, over the 255-byte
        // file name limit.
        const QString e = QStringLiteral("ệ");
        const QStringList names{e.repeated(100), QStringLiteral("婚").repeated(100), e.repeated(85), e.repeated(85)};
        const QString base = AppPaths::instance()->eventsBaseDir();
        // Expected folders are cut to 83 letters (249 bytes). The third and fourth names (85 "ệ")
        // clash with the first after cutting, so they get "_2" and "_3" (251 bytes each).
        const QStringList expected{e.repeated(83), QStringLiteral("婚").repeated(83), e.repeated(83) + "_2",
                                   e.repeated(83) + "_3"};
        for (int i = 0; i < names.size(); ++i) {
            // The row keeps the full name even though its folder name is cut.
            const int id = fx.createEvent(names.at(i));
            QVERIFY2(id > 0, qPrintable(QString::number(i)));
            const QVariantMap d = em()->getEventDetails(id);
            QCOMPARE(d["name"].toString(), names.at(i));
            const QString folder = base + "/" + expected.at(i);
            QCOMPARE(d["rawPath"].toString(), folder + "/Originals");
            QCOMPARE(d["finalPath"].toString(), folder + "/Final");
            for (const char* sub : {"Originals", "Final", "Layouts"})
                QVERIFY2(QFileInfo(folder + "/" + sub).isDir(), qPrintable(folder + "/" + sub));
            // encodeName gives the bytes the file system stores, which is what the 255 limit
            // counts.
            QVERIFY(QFile::encodeName(expected.at(i)).size() <= 255);
        }
    }

    // Text that cannot be kept as it is (half of a surrogate pair) or that would be shown turned
    // around (direction marks, line and paragraph separators) is refused with the reason, before
    // any folder is made; a rename follows the same rule.
    void namesThatCannotBeKeptAreRefused()
    {
        // A snapshot of the existing folders, so the final check sees only what this slot adds.
        const QString base = AppPaths::instance()->eventsBaseDir();
        const QStringList before = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const int id = fx.createEvent("Kept");
        QVERIFY(id > 0);
        QSignalSpy errors(em(), &EventManager::error);
        // The four refused names are a lone high surrogate (0xD800), a right-to-left override
        // (0x202E), a paragraph separator (0x2029), and 101 letters, one over the limit.
        const QStringList bad{QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
                              QStringLiteral("Gala") + QChar(0x202E) + QStringLiteral("gpj.exe"),
                              QStringLiteral("Gala") + QChar(0x2029) + QStringLiteral("Night"),
                              QStringLiteral("ệ").repeated(101)};
        // Every name is tried both as a new event and as a rename of "Kept".
        for (const QString& name : bad) {
            QVERIFY(!em()->createEvent(name, "", ""));
            QVERIFY(!em()->updateEventName(id, name));
        }
        // Each bad name gives two errors, creation first and then rename. Even indexes 0, 2, 4, 6
        // are therefore the creation errors for bad[0]..bad[3].
        QCOMPARE(errors.size(), 2 * bad.size());
        QVERIFY(errors.at(0).first().toString().startsWith(QStringLiteral("Tên sự kiện có ký tự hỏng")));
        QVERIFY(errors.at(2).first().toString().startsWith(QStringLiteral("Tên sự kiện không được có ký tự đảo chiều chữ")));
        QVERIFY(errors.at(4).first().toString().startsWith(QStringLiteral("Tên sự kiện không được có ký tự đảo chiều chữ")));
        // The length limit counts letters, not bytes: 101 "ệ" is refused while 100 (300 bytes) is
        // accepted in the slot above.
        QVERIFY(errors.at(6).first().toString().startsWith(QStringLiteral("Tên sự kiện tối đa 100 ký tự")));
        QCOMPARE(fx.db->getAllEvents().size(), 1);
        QCOMPARE(em()->getEventDetails(id)["name"].toString(), QString("Kept"));
        const QStringList after = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // The only folder added is "Kept"; none of the refused names left one behind.
        QCOMPARE(QSet<QString>(after.cbegin(), after.cend()) - QSet<QString>(before.cbegin(), before.cend()),
                 QSet<QString>{QStringLiteral("Kept")});
    }

    // ------------------------------------------------------------ per-event settings
    void settingMembers()
    {
        const int id = fx.createEvent("Settings");
        QSignalSpy updated(em(), &EventManager::eventUpdated);
        // Each of the thirteen update calls below emits eventUpdated once, which the count at 634
        // checks.
        QVERIFY(em()->updateCaptureMode(id, "gif"));
        QVERIFY(em()->updateEffect(id, "postProcessing", true));
        QVERIFY(em()->updateEffect(id, "watermark", false));
        QVERIFY(em()->updateCaptureTimings(id, 4, 2, 800));
        QVERIFY(em()->updateMirrorMode(id, false));
        QVERIFY(em()->updateLiveViewOverlay(id, true));
        QVERIFY(em()->updateShootingMode(id, 2, 4));
        QVERIFY(em()->updateDefaultDisplayMode(id, 3));
        QVERIFY(em()->updateEventBool(id, "poseGuide", false));
        QVERIFY(em()->updateEventBool(id, "liveViewBackground", false));
        QVERIFY(em()->updateBeautyDefaults(id, "ab12cd34", "#ffcc99", true, 0.3f, 0.9f));
        QVERIFY(em()->updateEventPath(id, "startScreenMessage", "Xin chào"));
        QVERIFY(em()->updateEventPath(id, "landingBackground", "/tmp/bg.png"));
        QCOMPARE(updated.count(), 13);

        const QVariantMap d = em()->getEventDetails(id);
        QCOMPARE(d["captureMode"].toString(), QString("gif"));
        QVERIFY(d["postProcessing"].toBool());
        QVERIFY(!d["watermark"].toBool());
        QCOMPARE(d["countdownDuration"].toInt(), 4);
        // updateCaptureTimings(id, 4, 2, 800) sets both countdownDuration and firstShotCountdown
        // to 4, nextShotCountdown to 2 and shotInterval to 800.
        QCOMPARE(d["firstShotCountdown"].toInt(), 4);
        QCOMPARE(d["nextShotCountdown"].toInt(), 2);
        QCOMPARE(d["shotInterval"].toInt(), 800);
        QVERIFY(!d["mirrorMode"].toBool());
        QVERIFY(d["liveViewOverlay"].toBool());
        QCOMPARE(d["shootingMode"].toInt(), 2);
        QCOMPARE(d["manualPhotoCount"].toInt(), 4);
        QCOMPARE(d["defaultDisplayMode"].toInt(), 3);
        QVERIFY(!d["poseGuide"].toBool());
        QVERIFY(!d["liveViewBackground"].toBool());
        QCOMPARE(d["defaultFilterId"].toString(), QString("ab12cd34"));
        QCOMPARE(d["defaultSkinTone"].toString(), QString("#ffcc99"));
        QVERIFY(d["beautyFilter"].toBool());
        QVERIFY(qAbs(d["beautySharpness"].toDouble() - 0.9) < 1e-6);
        QCOMPARE(d["startScreenMessage"].toString(), QString("Xin chào"));
        // The stored plain path "/tmp/bg.png" comes back as a file URL.
        QCOMPARE(d["landingBackground"].toString(), QString("file:///tmp/bg.png"));
    }

    void settingMembersRefuse()
    {
        const int id = fx.createEvent("Refuse");
        QSignalSpy updated(em(), &EventManager::eventUpdated);
        // The default display mode accepts 1 to 3, as the default 1 and the update to 3 above
        // show; 0 and 4 are refused.
        QVERIFY(!em()->updateDefaultDisplayMode(id, 0));
        QVERIFY(!em()->updateDefaultDisplayMode(id, 4));
        // An unknown key is refused for booleans and paths. An unknown effect name at 671 is
        // accepted.
        QVERIFY(!em()->updateEventBool(id, "nonsense", true));
        QVERIFY(!em()->updateEventPath(id, "bogus", "/x"));
        // An unknown event id fails without signalling.
        QVERIFY(!em()->updateCaptureMode(999, "photo"));
        QCOMPARE(updated.count(), 0);
        // An unknown effect writes the unchanged record and still announces it.
        const QVariantMap before = em()->getEventDetails(id);
        QVERIFY(em()->updateEffect(id, "sparkles", true));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(em()->getEventDetails(id)["watermark"], before["watermark"]);
        QCOMPARE(em()->getEventDetails(id)["digitalProps"], before["digitalProps"]);
    }

    void beautyClamping_data()
    {
        QTest::addColumn<float>("given");
        QTest::addColumn<float>("stored");
        // Above 1 clamps to 1.
        QTest::newRow("above one") << 1.5f << 1.0f;
        QTest::newRow("negative") << -0.2f << 0.0f;
        // NaN is stored as 0, not passed through.
        QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
        QTest::newRow("kept") << 0.25f << 0.25f;
    }
    void beautyClamping()
    {
        QFETCH(float, given);
        QFETCH(float, stored);
        const int id = fx.createEvent("Beauty");
        QVERIFY(em()->updateBeautySettings(id, true, given));
        // Compared with a tolerance because the value is given as float and read back as double.
        QVERIFY(qAbs(em()->getEventDetails(id)["beautyIntensity"].toDouble() - stored) < 1e-6);
    }

    void beautyForAllEventsKeepsOtherColumns()
    {
        // With no events the bulk update touches nothing and returns 0.
        QCOMPARE(em()->updateBeautyIntensityForAllEvents(true, 0.4f), 0);
        const int a = fx.createEvent("A");
        const int b = fx.createEvent("B");
        QVERIFY(em()->updateLiveViewOverlay(a, true));
        QVERIFY(em()->updateCaptureTimings(b, 7, 8, 900));
        QSignalSpy updated(em(), &EventManager::eventUpdated);
        QSignalSpy modelChanged(em()->eventModel(), &EventModel::eventsChanged);
        // Returns the number of events updated. The intensity 2.0 is clamped like the single-event
        // update.
        QCOMPARE(em()->updateBeautyIntensityForAllEvents(true, 2.0f), 2);
        QCOMPARE(em()->updateBeautyDefaultsForAllEvents("f1", "#000000", false, 0.5f, -1.0f), 2);
        // The bulk updates emit no per-event eventUpdated. The model's eventsChanged fires once
        // per bulk call, hence 2.
        QCOMPARE(updated.count(), 0);
        QCOMPARE(modelChanged.count(), 2);
        QVERIFY(em()->getEventDetails(a)["liveViewOverlay"].toBool());
        QCOMPARE(em()->getEventDetails(b)["nextShotCountdown"].toInt(), 8);
        QCOMPARE(em()->getEventDetails(b)["defaultFilterId"].toString(), QString("f1"));
        // The sharpness of -1.0 was clamped to 0, while columns the bulk calls do not set, like
        // liveViewOverlay and nextShotCountdown, keep their values.
        QVERIFY(qAbs(em()->getEventDetails(b)["beautySharpness"].toDouble()) < 1e-6);
    }

    void uploadStatsAndSelfBooth()
    {
        // Id 0 matches no event and gives zero counts; isOnline still reads true.
        const QVariantMap none = em()->getEventUploadStats(0);
        QCOMPARE(none["totalPhotos"].toInt(), 0);
        QCOMPARE(none["pendingFiles"].toInt(), 0);
        QCOMPARE(none["isOnline"].toBool(), true);
        const QString dir = em()->getSelfBoothBaseDir();
        // getSelfBoothBaseDir makes the folder as well as returning its path.
        QVERIFY(dir.endsWith("Dizodivivi/SelfBooth"));
        QVERIFY(QFileInfo(dir).isDir());
    }

    // ------------------------------------------------------------ backgrounds and text files
    void backgroundUpload()
    {
        const int id = fx.createEvent("Backdrop");
        const QString src = fx.tempPath("my bg.jpg");
        // The source name has a space, so the file URL given at 733 carries it percent-encoded.
        QImage(8, 8, QImage::Format_RGB32).save(src, "JPG");
        QSignalSpy uploaded(em(), &EventManager::backgroundUploaded);
        QSignalSpy notices(em(), &EventManager::error);
        QVERIFY(em()->uploadLandingBackground(id, QUrl::fromLocalFile(src).toString()));
        QCOMPARE(uploaded.first().at(1).toString(), QString("landing"));
        QCOMPARE(notices.count(), 0); // a success is not reported as an error
        // The copy is stored in the event's Backgrounds folder as landing_bg plus the source's
        // suffix.
        const QString stored = AppPaths::instance()->backgroundsDir("Backdrop") + "/landing_bg.jpg";
        QVERIFY(QFileInfo(stored).isFile());
        QCOMPARE(em()->getLandingBackground(id), QUrl::fromLocalFile(stored).toString());

        // Another suffix leaves the first file in place.
        const QString png = fx.tempPath("bg2.png");
        QImage(8, 8, QImage::Format_RGB32).save(png, "PNG");
        // A PNG is stored as landing_bg.png beside the earlier .jpg, and the event now points to
        // the PNG.
        QVERIFY(em()->uploadLandingBackground(id, png));
        QVERIFY(QFileInfo(stored).isFile());
        QVERIFY(em()->getLandingBackground(id).endsWith("landing_bg.png"));

        // A missing source is refused with a "Source file not found: " message.
        QVERIFY(!em()->uploadModeSelectionBackground(id, fx.tempPath("missing.png")));
        QVERIFY(notices.last().first().toString().startsWith("Source file not found: "));
        // An unknown event is refused even with a valid image.
        QVERIFY(!em()->uploadLandingBackground(999, png));
        QCOMPARE(em()->getModeSelectionBackground(id), QString());
        QCOMPARE(em()->getLandingBackground(999), QString());
    }

    void globalLandingBackground()
    {
        QSignalSpy changed(em(), &EventManager::appSettingChanged);
        // The global background is stored under the app setting "landing_background" without
        // emitting appSettingChanged, unlike setAppSetting.
        QVERIFY(em()->setGlobalLandingBackground("/srv/bg.png"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(em()->getGlobalLandingBackground(), QString("file:///srv/bg.png"));
        QCOMPARE(em()->getAppSetting("landing_background"), QString("/srv/bg.png"));
        // An empty value clears it, and the getter then returns an empty string rather than a bare
        // file URL.
        QVERIFY(em()->setGlobalLandingBackground(""));
        QCOMPARE(em()->getGlobalLandingBackground(), QString());
    }

    void writeTextFile()
    {
        const QString path = fx.tempPath("vouchers list.txt");
        // Takes a file URL as well as a path; the text is written as UTF-8.
        QVERIFY(em()->writeTextFile(QUrl::fromLocalFile(path).toString(), "Mã: ABC"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QString("Mã: ABC").toUtf8()); // no byte-order mark
        // A missing parent folder makes the write fail; writeTextFile does not make folders.
        QVERIFY(!em()->writeTextFile(fx.tempPath("no/such/folder/x.txt"), "x"));
    }

    void toLocalPath_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        // Percent escapes are decoded, so "%20" becomes a space.
        QTest::newRow("absolute url") << "file:///home/booth/a%20b.png" << "/home/booth/a b.png";
        QTest::newRow("plain path") << "/home/booth/x.png" << "/home/booth/x.png";
        // Escaped UTF-8 bytes are decoded into the letter they encode.
        QTest::newRow("unicode url") << "file:///tmp/Ti%E1%BB%87c.png" << "/tmp/Tiệc.png";
        // Empty in, empty out.
        QTest::newRow("empty") << "" << "";
    }
    void toLocalPath()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QCOMPARE(EventManager::toLocalPath(given), expected);
    }

    // ------------------------------------------------------------ the event list model
    void modelRolesAndSearch()
    {
        EventModel* model = em()->eventModel();
        // The tester checks the model's invariants on every change and reports a failure through
        // QtTest.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int a = fx.createEvent("Wedding");
        QTest::qWait(1100); // updated_at has whole seconds: make the order certain
        const int b = fx.createEvent("Birthday");
        QCOMPARE(model->rowCount(), 2);
        // There are 17 roles from Qt::UserRole + 1 ("eventId") to Qt::UserRole + 17 ("autoCut").
        QCOMPARE(model->roleNames().size(), 17);
        QCOMPARE(model->roleNames().value(Qt::UserRole + 1), QByteArray("eventId"));
        QCOMPARE(model->roleNames().value(Qt::UserRole + 17), QByteArray("autoCut"));
        QCOMPARE(model->getEventId(0), b); // newest first
        QCOMPARE(model->data(model->index(1), EventModel::NameRole).toString(), QString("Wedding"));
        QCOMPARE(model->data(model->index(1), EventModel::ShotIntervalRole).toInt(), 500);
        // An unknown role or a row past the end gives an invalid QVariant.
        QVERIFY(!model->data(model->index(1), Qt::UserRole + 99).isValid());
        QVERIFY(!model->data(model->index(5), EventModel::NameRole).isValid());
        // getEventId returns -1 for any row out of range, negative ones included.
        QCOMPARE(model->getEventId(2), -1);
        QCOMPARE(model->getEventId(-1), -1);
        QVERIFY(model->getEventData(7).isEmpty());
        const QVariantMap row = model->getEventData(1);
        // getEventData gives 15 keys, fewer than the 17 roles.
        QCOMPARE(row.size(), 15);
        QCOMPARE(row["id"].toInt(), a);

        QSignalSpy changed(model, &EventModel::eventsChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        // "wed" matches "Wedding", so the match ignores case and accepts part of the name.
        model->searchEvents("wed");
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->getEventId(0), a);
        model->searchEvents("");
        QCOMPARE(model->rowCount(), 2);
        model->searchEvents("wed");
        QVERIFY(em()->updateCaptureMode(b, "gif")); // every change ends a search
        QCOMPARE(model->rowCount(), 2);
        // Four: three searches and the update each emit eventsChanged and reset the model once.
        QCOMPARE(changed.count(), 4);
        QCOMPARE(reset.count(), 4);
    }

    // ------------------------------------------------------------ background task runner
    void runThenMainDeliversOnContextThread()
    {
        QObject context;
        Qt::HANDLE doneThread = nullptr;
        Qt::HANDLE workThread = nullptr;
        int got = 0;
        // runThenMain runs the first lambda on a pool thread and hands its result to the second on
        // the context object's thread.
        ThreadUtils::runThenMain(
            QThreadPool::globalInstance(), &context,
            [&workThread] {
                workThread = QThread::currentThreadId();
                return 42;
            },
            [&](int v) {
                got = v;
                doneThread = QThread::currentThreadId();
            });
        // QTRY spins the event loop, which lets the queued delivery run on this thread.
        QTRY_COMPARE_WITH_TIMEOUT(got, 42, TestWaits::kLongMs);
        // The delivery ran on the test's thread, the owner of context.
        QCOMPARE(doneThread, QThread::currentThreadId());
        QVERIFY(workThread != QThread::currentThreadId());
    }

    void runThenMainDropsResultForDeadContext()
    {
        auto context = std::make_unique<QObject>();
        // started makes the work begin before the context is destroyed; release holds it until
        // after.
        QSemaphore started, release;
        std::atomic<bool> workDone{false};
        bool delivered = false;
        ThreadUtils::runThenMain(
            QThreadPool::globalInstance(), context.get(),
            [&] {
                started.release();
                release.acquire();
                workDone = true;
                return 1;
            },
            [&](int) { delivered = true; });
        started.acquire();
        // The context dies while the work is still blocked.
        context.reset();
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(workDone.load(), TestWaits::kLongMs);
        // After the pool drains, processEvents flushes any queued delivery, so delivered would be
        // true if the result had been handed to the dead context.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!delivered);

        // A throwing task logs one warning and delivers nothing.
        QObject alive;
        // The warning must match exactly, including the exception's message "boom"; the test fails
        // if it is not logged.
        QTest::ignoreMessage(QtWarningMsg, "ThreadUtils::runThenMain: ngoai le trong task nen - boom");
        // The task throws instead of returning, so no result exists to deliver even though its
        // context is alive.
        ThreadUtils::runThenMain(
            QThreadPool::globalInstance(), &alive, []() -> int { throw std::runtime_error("boom"); },
            [&](int) { delivered = true; });
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!delivered);
    }
};

QTEST_MAIN(TestEventManager)
#include "tst_eventmanager.moc"
