// A session's process video and time-lapse: the frame folders, the requests to a real ffmpeg,
// and that each guest's result reaches that guest's upload, also when requests overlap.

#include "eventtestfixture.h"

#include "video/videocreator.h"
#include "events/sessionvideorequests.h"
#include "tests/video/videotestinputs.h"
#include "tests/common/testwaits.h"

#include <QDir>
#include <QFileInfo>

class TestSessionVideos : public QObject
{
    Q_OBJECT

private:
    struct Upload
    {
        SessionVideoRequests::Kind kind;
        QString path;
        SessionVideoRequests::Identity who;
    };

    EventTestFixture fx;
    std::unique_ptr<VideoCreator> creator;
    QList<Upload> uploads;
    EventManager* em() { return fx.manager.get(); }
    SessionVideoRequests* videos() { return em()->sessionVideos(); }

    // The manager's own hooks, with the upload caught instead of sent.
    void catchUploads(QVariantMap layoutMeta = {})
    {
        SessionVideoRequests::Hooks hooks;
        hooks.upload = [this](SessionVideoRequests::Kind k, const QString& p, const SessionVideoRequests::Identity& w) {
            // The tuple is kept in call order, so a test can match each upload to the request that
            // caused it by its position in the list.
            uploads.append({k, p, w});
        };
        hooks.appSetting = [this](const QString& key, const QString& def) { return em()->getAppSetting(key, def); };
        // An empty map means the layout's own metadata is loaded. A non-empty one is returned for
        // every layout name, which is how slotsWithoutSizeMakeSlideshow supplies a zero-width
        // canvas without writing a layout file.
        hooks.layoutMetadata = [this, layoutMeta](const QString& layout) {
            return layoutMeta.isEmpty() ? em()->loadLayoutMetadata(layout) : layoutMeta;
        };
        videos()->setHooks(hooks);
    }

    QStringList writePhotos(const QString& name, int count)
    {
        QStringList photos;
        const QString dir = fx.tempPath(name);
        QDir().mkpath(dir);
        for (int i = 0; i < count; ++i) {
            photos << QUrl::fromLocalFile(QStringLiteral("%1/p%2.jpg").arg(dir).arg(i)).toString();
            if (!VideoTestInputs::writeImage(EventManager::toLocalPath(photos.last()), QSize(320, 240),
                                             QColor::fromHsv(i * 60, 200, 200)))
                return {};
        }
        return photos;
    }

    // Expected outputs are built from the event's own finalPath when set. Otherwise they come from
    // the default final folder for the event's name.
    QString finalFolder(int eventId)
    {
        const EventRecord e = fx.db->getEvent(eventId);
        return e.finalPath.isEmpty() ? AppPaths::instance()->finalDir(e.name) : e.finalPath;
    }

    // Encodes run a real ffmpeg outside the test's call, so the spy is polled with the event loop
    // running, for up to TestWaits::kLongMs.
    static void waitHandled(QSignalSpy& spy, int count)
    {
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), count, TestWaits::kLongMs);
    }

private slots:
    // The hooks are installed after the reset and after the creator is attached, so each test
    // starts on the current manager with an empty upload list.
    void init()
    {
        fx.reset();
        creator = std::make_unique<VideoCreator>();
        em()->setVideoCreator(creator.get());
        uploads.clear();
        catchUploads();
    }
    void cleanup()
    {
        // The manager's pointer is cleared before the creator is destroyed, so it never points at
        // a freed VideoCreator between tests.
        em()->setVideoCreator(nullptr);
        creator.reset();
    }

    // Two guests finish while the first video still encodes: each gets its own video, its own
    // upload and its own frames deleted; a failed encode in between touches neither.
    void overlappingRequestsEachFinish()
    {
        const int id = fx.createEvent("Overlap");
        QVERIFY(id > 0);
        QSignalSpy handled(videos(), &SessionVideoRequests::videoHandled);
        QStringList folders;
        // Each session gets a recording folder with one file in it. Checking the folders at the
        // end then shows a real deletion, not a folder that was never made.
        for (const char* sid : {"S1", "S2", "S3"}) {
            folders << em()->getSessionRecordingDir(sid);
            QVERIFY(QFileInfo(folders.last()).isDir());
            QVERIFY(VideoTestInputs::writeImage(folders.last() + "/slot.jpg", QSize(64, 48), Qt::red));
        }
        // All three requests are queued before the first encode can finish. S2 names a photo that
        // does not exist, so its encode fails between the two good ones.
        em()->createVideoFromSession(id, "S1", writePhotos("s1", 3), 480);
        em()->createVideoFromSession(id, "S2", {"file:///no/such/photo.jpg"}, 480);
        em()->createVideoFromSession(id, "S3", writePhotos("s3", 2), 480);
        // Three pending at once shows that a second request is queued while an encode runs, not
        // refused.
        QCOMPARE(videos()->pending(SessionVideoRequests::Kind::Video), 3);
        waitHandled(handled, 3);

        // videoHandled arguments: 0 is the session id and 2 is the success flag. The signals
        // arrive in request order: S1, S2 (false), then S3.
        QCOMPARE(handled.at(0).at(0).toString(), QStringLiteral("S1"));
        QCOMPARE(handled.at(1).at(0).toString(), QStringLiteral("S2"));
        QCOMPARE(handled.at(1).at(2).toBool(), false);
        QCOMPARE(handled.at(2).at(0).toString(), QStringLiteral("S3"));
        // The failed S2 makes no upload, so upload 0 belongs to S1 and upload 1 to S3, which the
        // loop's index mapping relies on.
        QCOMPARE(uploads.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString sid = i == 0 ? "S1" : "S3";
            const QString expected = QDir(finalFolder(id)).filePath("video_" + sid + ".mp4");
            QCOMPARE(uploads[i].kind, SessionVideoRequests::Kind::Video);
            QCOMPARE(uploads[i].path, expected);
            QCOMPARE(uploads[i].who.sessionId, sid);
            QCOMPARE(uploads[i].who.eventId, id);
            QCOMPARE(uploads[i].who.hwid, fx.db->getMachineHwid());
            // Probing the file for an h264 stream shows that a real encode took place, not just
            // that a file was written.
            const VideoTestInputs::Probe probe = VideoTestInputs::probe(expected);
            QCOMPARE(probe.codec, QStringLiteral("h264"));
        }
        // The loop covers S2's folder too, so the frames are removed even for the request whose
        // encode failed.
        for (const QString& folder : folders)
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        QCOMPARE(videos()->pending(SessionVideoRequests::Kind::Video), 0);
    }

    // Slots without a canvas size fall back to the slideshow, which still makes the video.
    void slotsWithoutSizeMakeSlideshow()
    {
        const int id = fx.createEvent("NoSize");
        // One slot but a canvas width of 0: the composed layout cannot be used, and the slideshow
        // path must still report success.
        catchUploads(QVariantMap{{"slots", QVariantList{QVariantMap{{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}}},
                                 {"width", 0},
                                 {"height", 600}});
        EventRecord e = fx.db->getEvent(id);
        // A layout must be selected for the layout-metadata hook to be consulted at all.
        e.selectedLayout = fx.tempPath("frame.png");
        QVERIFY(fx.db->updateEvent(e));
        QSignalSpy handled(videos(), &SessionVideoRequests::videoHandled);
        em()->createVideoFromSession(id, "solo", writePhotos("solo", 2), 480);
        waitHandled(handled, 1);
        QVERIFY(handled.first().at(2).toBool());
        QCOMPARE(uploads.size(), 1);
    }

    void timelapseUploadsAndDeletesFrames()
    {
        const int id = fx.createEvent("Lapse");
        // A session id with characters a folder name cannot hold: the frames use the cleaned
        // id, the output the id as given.
        const QString sid = "guest: one?";
        const QString frames = em()->getSessionTimelapseRecordingDir(sid);
        QVERIFY(!QFileInfo(frames).fileName().contains(':'));
        // Twelve 320x240 frames are written into the cleaned folder.
        QVERIFY(VideoTestInputs::writeRecording(frames, 12, QSize(320, 240), 100));
        // Unparseable text makes the duration fall back to its default, which durationSetting
        // shows to be 10 seconds.
        em()->setAppSetting("timelapse_duration", "abc");
        QSignalSpy handled(videos(), &SessionVideoRequests::timelapseHandled);
        em()->createTimelapseFromSession(id, sid);
        waitHandled(handled, 1);
        QVERIFY(handled.first().at(2).toBool());
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads[0].kind, SessionVideoRequests::Kind::Timelapse);
        // The output name keeps the raw id, colon and question mark included, while the frame
        // folder does not.
        QCOMPARE(uploads[0].path, QDir(finalFolder(id)).filePath("timelapse_" + sid + ".mp4"));
        QVERIFY(QFileInfo::exists(uploads[0].path));
        QVERIFY(!QFileInfo::exists(frames));
    }

    // Requests that cannot be made leave no output folder and keep the frames for the start-up
    // clean-up.
    void refusedRequests_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("unknown event") << "event";
        QTest::newRow("no photos") << "photos";
        QTest::newRow("session id with a separator") << "separator";
        QTest::newRow("no video creator") << "creator";
        QTest::newRow("time-lapse without frames") << "noframes";
    }
    void refusedRequests()
    {
        QFETCH(QString, what);
        const int id = fx.createEvent("Refused");
        // A relative path as a session id: if it were used as given, the output would land outside
        // the final folder.
        QString sid = what == "separator" ? "../../escape" : "S9";
        // The recording folder for S9 is made before the request, so the test can later see that a
        // refused request leaves it in place.
        const QString recording = em()->getSessionRecordingDir("S9");
        // The final folder is removed first, so its absence afterwards shows that the refusal
        // happened before any folder was created.
        QDir(finalFolder(id)).removeRecursively();
        if (what == "creator")
            em()->setVideoCreator(nullptr);
        bool queued = false;
        // requestVideo and requestTimelapse report refusal by their return value at call time;
        // nothing is queued, so no signal is awaited.
        if (what == "noframes")
            queued = videos()->requestTimelapse(id, sid);
        else
            queued = videos()->requestVideo(what == "event" ? id + 99 : id, sid,
                                            what == "photos" ? QStringList() : writePhotos("r", 1), 480);
        QVERIFY(!queued);
        QCOMPARE(videos()->pending(SessionVideoRequests::Kind::Video), 0);
        QVERIFY(QFileInfo(recording).isDir());
        // The time-lapse case is not checked for the output folder.
        if (what != "noframes")
            QVERIFY(!QFileInfo::exists(finalFolder(id)));
        // Checks that the separator id did not write escape.mp4 into the fixture's temp folder.
        QVERIFY(!QFileInfo::exists(fx.tempPath("escape.mp4")));
    }

    void discardRemovesOnlyThatSession()
    {
        const QString a = em()->getSessionTimelapseRecordingDir("left");
        const QString b = em()->getSessionTimelapseRecordingDir("kept");
        QVERIFY(VideoTestInputs::writeRecording(a, 2, QSize(32, 32), 100));
        QVERIFY(VideoTestInputs::writeRecording(b, 2, QSize(32, 32), 100));
        em()->discardTimelapseRecording("left");
        // An id with no recording and an empty id must both be harmless no-ops.
        em()->discardTimelapseRecording("never-recorded");
        em()->discardTimelapseRecording("");
        // On a worker: the capture screen does not wait for it
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(a), TestWaits::kLongMs);
        // The manifest of the untouched session is still there, so only the named session's folder
        // was removed.
        QVERIFY(QFileInfo::exists(b + "/manifest.txt"));
    }

    void durationSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<double>("seconds");
        // Positive values, fractions included, are used as given. Zero, negative, non-numeric and
        // empty settings all give the 10-second default.
        QTest::newRow("12") << "12" << 12.0;
        QTest::newRow("fraction") << "7.5" << 7.5;
        QTest::newRow("zero") << "0" << 10.0;
        QTest::newRow("negative") << "-5" << 10.0;
        QTest::newRow("text") << "abc" << 10.0;
        QTest::newRow("empty") << "" << 10.0;
    }
    void durationSetting()
    {
        QFETCH(QString, setting);
        QFETCH(double, seconds);
        QCOMPARE(SessionVideoRequests::timelapseDuration(setting), seconds);
    }

    void frameImageAndSlots()
    {
        QDir().mkpath(fx.tempPath("my frames"));
        const QString png = fx.tempPath("my frames/f.png");
        QVERIFY(EventTestFixture::writeFrame(png, 40, 60));
        // The URL is fully percent-encoded, with the space as %20, and has an upper-case .JSON
        // extension. framePngFor must decode it to a local path and find the sibling f.png.
        const QString url = QUrl::fromLocalFile(fx.tempPath("my frames/f.JSON")).toString(QUrl::FullyEncoded);
        QVERIFY(url.contains("%20"));
        QCOMPARE(SessionVideoRequests::framePngFor(url), png);
        // A layout whose PNG does not exist gives an empty string, not a guessed path.
        QCOMPARE(SessionVideoRequests::framePngFor(fx.tempPath("missing.json")), QString());
        const QVariantList rects = SessionVideoRequests::slotRects(
            {QVariantMap{{"x", 5}, {"y", 6}, {"width", 70}, {"height", 80}, {"index", 0}}});
        // slotRects renames width/height to w/h and drops keys it does not use, such as index.
        QCOMPARE(rects, (QVariantList{QVariantMap{{"x", 5}, {"y", 6}, {"w", 70}, {"h", 80}}}));
    }
};

QTEST_MAIN(TestSessionVideos)
#include "tst_sessionvideos.moc"
