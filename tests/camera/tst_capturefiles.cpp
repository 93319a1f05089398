// New pictures never take the place of a file in their folder: the free-name rules every camera
// layer and the webcam use, and two writers racing for one name.
#include "camera/sdk/capturefiles.h"
#include "tests/common/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <mutex>
#include <thread>
#include <vector>

class TestCaptureFiles : public QObject
{
    Q_OBJECT
private slots:
    // A taken name gets _1, _2 and so on before the extension, lowest free number first. With two
    // dots only the last starts the extension, a folder of that name counts as taken, and a path
    // keeps only its last part.
    void claimsTheFirstFreeName_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("claimed");
        QTest::newRow("free") << QStringList{} << "IMG_0001.JPG" << "IMG_0001.JPG";
        QTest::newRow("taken") << QStringList{"IMG_0001.JPG"} << "IMG_0001.JPG" << "IMG_0001_1.JPG";
        QTest::newRow("taken twice") << QStringList{"IMG_0001.JPG", "IMG_0001_1.JPG"} << "IMG_0001.JPG" << "IMG_0001_2.JPG";
        QTest::newRow("a gap is used") << QStringList{"IMG_0001.JPG", "IMG_0001_2.JPG"} << "IMG_0001.JPG" << "IMG_0001_1.JPG";
        QTest::newRow("no extension") << QStringList{"shot"} << "shot" << "shot_1";
        QTest::newRow("two dots") << QStringList{"a.b.jpg"} << "a.b.jpg" << "a.b_1.jpg";
        QTest::newRow("a folder is taken too") << QStringList{"DSC_0001.JPG/"} << "DSC_0001.JPG" << "DSC_0001_1.JPG";
        QTest::newRow("only the last part of a path") << QStringList{} << "../../etc/x.jpg" << "x.jpg";
    }
    void claimsTheFirstFreeName()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, name);
        QFETCH(QString, claimed);
        // Each row gets its own folder, so no row sees another's files.
        const QString folder = freshFolder();
        for (const QString &entry : present) {
            // A trailing slash marks an entry that is made as a folder.
            if (entry.endsWith('/')) {
                QVERIFY(QDir(folder).mkdir(entry.chopped(1)));
                continue;
            }
            QFile f(folder + "/" + entry);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The content names the file, so the later read proves it was not overwritten.
            f.write("kept " + entry.toUtf8());
        }
        const QString path = QString::fromStdString(CameraApp::claimNewFile(folder.toStdString(), name.toStdString()));
        QCOMPARE(path, folder + "/" + claimed);
        // The claimed file exists and is empty, which reserves the name for its caller.
        QCOMPARE(QFileInfo(path).size(), 0);
        for (const QString &entry : present) {
            if (entry.endsWith('/'))
                continue;
            QFile f(folder + "/" + entry);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), "kept " + entry.toUtf8());
        }
    }

    void nothingWithoutAWritableFolder()
    {
        // A missing folder, a name of "..", and a move from a missing folder all give an empty
        // string.
        QVERIFY(CameraApp::claimNewFile(m_dir.filePath("missing").toStdString(), "a.jpg").empty());
        QVERIFY(CameraApp::claimNewFile(freshFolder().toStdString(), "..").empty());
        QVERIFY(CameraApp::moveToNewFile(m_dir.filePath("missing/a.jpg").toStdString(), freshFolder().toStdString()).empty());
    }

    // A file the SDK wrote into its own folder moves beside the photos and never over one.
    void movesBesideThePhotos()
    {
        const QString folder = freshFolder();
        const QString incoming = QString::fromStdString(CameraApp::incomingFolder(folder.toStdString() + "/"));
        // The trailing slash in the input does not double: .incoming sits directly under the
        // folder.
        QCOMPARE(incoming, folder + "/.incoming");
        QVERIFY(QDir().mkpath(incoming));
        for (const QString &file : {folder + "/DSC00001.JPG", incoming + "/DSC00001.JPG"}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file.contains(".incoming") ? "new" : "kept");
        }
        const QString moved = QString::fromStdString(
            CameraApp::moveToNewFile((incoming + "/DSC00001.JPG").toStdString(), folder.toStdString()));
        // DSC00001.JPG is taken beside the photos, so the moved file becomes _1 and the kept file
        // keeps its content.
        QCOMPARE(moved, folder + "/DSC00001_1.JPG");
        QVERIFY(!QFile::exists(incoming + "/DSC00001.JPG"));
        QFile kept(folder + "/DSC00001.JPG"), fresh(moved);
        QVERIFY(kept.open(QIODevice::ReadOnly) && fresh.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("kept"));
        QCOMPARE(fresh.readAll(), QByteArray("new"));
    }

    // Writers racing for one name (two bodies, a burst within one millisecond) each get a file.
    void racingWritersGetAFileEach()
    {
        const std::string folder = freshFolder().toStdString();
        // The mutex only guards the vector of results, so distinct names must come from
        // claimNewFile itself.
        std::mutex mutex;
        std::vector<std::string> claimed;
        std::vector<std::thread> writers;
        // Eight threads making 25 claims each for one name: 200 claims.
        for (int t = 0; t < 8; ++t) {
            writers.emplace_back([&] {
                for (int i = 0; i < 25; ++i) {
                    const std::string path = CameraApp::claimNewFile(folder, "WEBCAM_20260501_100000_000.jpg");
                    std::lock_guard lock(mutex);
                    claimed.push_back(path);
                }
            });
        }
        for (auto &w : writers)
            w.join();
        QSet<QString> distinct;
        for (const auto &path : claimed) {
            QVERIFY(!path.empty());
            distinct.insert(QString::fromStdString(path));
        }
        // 200 distinct paths and 200 files mean no two claims shared a name or a file.
        QCOMPARE(distinct.size(), 200);
        QCOMPARE(QDir(QString::fromStdString(folder)).entryList(QDir::Files).size(), 200);
    }

private:
    QString freshFolder()
    {
        // Folders are named f1, f2 and so on inside the sandbox, numbered by m_folders.
        const QString folder = m_dir.filePath(QStringLiteral("f%1").arg(++m_folders));
        QDir().mkpath(folder);
        return folder;
    }

    // The sandbox holding every folder this test makes.
    TestSandbox m_dir;
    int m_folders = 0;
};

QTEST_GUILESS_MAIN(TestCaptureFiles)
#include "tst_capturefiles.moc"
