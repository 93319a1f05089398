#include "camera/canon/cameracontrollerimpl.h"
#include "camera/canon/canonlog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace CameraApp;

class tst_CanonLog : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_old = QDir::currentPath();
        QVERIFY(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
        QFile::remove("app.log");
        QFile::remove("app.log.1");
    }
    void cleanup()
    {
        setLogSink({});
        QDir::setCurrent(m_old);
    }

    void errorTexts_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("ok") << 0u << "OK";
        QTest::newRow("busy") << 0x81u << "Device busy";
        QTest::newRow("card shared text") << 0x8D06u << "No memory card";
        QTest::newRow("not ready") << 0xA102u << "Object not ready";
        QTest::newRow("session") << 0x201Eu << "Session already open";
        QTest::newRow("gap 0x04") << 0x04u << "Unknown error (0x00000004)";
        QTest::newRow("gap 0x8D02") << 0x8D02u << "Unknown error (0x00008D02)";
        QTest::newRow("timeout") << 244u << "Unknown error (0x000000F4)";
    }
    void errorTexts()
    {
        QFETCH(uint, code);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(edsErrorText(code)), text);
    }

    void makeResultJoinsNameCodeAndText()
    {
        std::vector<std::pair<int, std::string>> lines;
        setLogSink([&](int level, const std::string &line) { lines.emplace_back(level, line); });
        const Result r = makeEdsResult(0x81, "EdsOpenSession");
        QCOMPARE(r.code, 0x81u);
        QCOMPARE(r.text, std::string("EdsOpenSession failed with ErrorCode 0x00000081: Device busy"));
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines[0].first, int(LogError));
        QVERIFY(lines[0].second.find("[ERR] " + r.text) != std::string::npos);

        lines.clear();
        const Result ok = makeEdsResult(0, "Anything");
        QVERIFY(ok.ok());
        QVERIFY(ok.text.empty());
        QVERIFY(lines.empty());
    }

    void hostSeesInfoAndAboveOnly()
    {
        std::vector<std::string> host;
        CameraController::Impl::setLogCallback([&](const std::string &line) { host.push_back(line); });
        logDebug("Comp::op", "quiet");
        logLine(LogInfo, "loud");
        logLine(7, "odd level");
        QCOMPARE(host.size(), size_t(2));
        QVERIFY(host[0].find("[INF] loud") != std::string::npos);
        QVERIFY(host[1].find("[???] odd level") != std::string::npos);
        // "HH:MM:SS.mmm " prefix
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\[").match(QString::fromStdString(host[0])).hasMatch());

        QFile file("app.log");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray all = file.readAll();
        QVERIFY(all.contains("[DBG] [Comp::op] quiet\n")); // debug still reaches the file
        QVERIFY(all.contains("[INF] loud\n"));
    }

    // Removing a sink waits for a thread still inside it: its owner frees what it writes to right
    // after. A sink that replaces itself from inside does not wait for itself.
    void removedSinkIsNoLongerInUse()
    {
        std::promise<void> entered;
        std::atomic<bool> left = false;
        std::atomic<int> calls = 0;
        setLogSink([&](int, const std::string &) {
            if (calls++ > 0)
                return;
            entered.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            left = true;
        });
        std::thread worker([] { logLine(LogWarning, "from a camera thread"); });
        entered.get_future().wait();
        setLogSink({});
        const bool waited = left;
        worker.join();
        QVERIFY(waited);
        logLine(LogWarning, "after removal");
        QCOMPARE(calls.load(), 1);

        std::vector<std::string> host;
        setLogSink([&](int, const std::string &line) {
            host.push_back(line);
            setLogSink({});
        });
        logLine(LogWarning, "once");
        logLine(LogWarning, "gone");
        QCOMPARE(host.size(), size_t(1));
    }

    // The layer's own file is masked like app.log and rotates instead of growing for ever.
    void fileIsMaskedAndRotates()
    {
        logLine(LogInfo, "Authorization: Bearer abc.def");
        logDebug("Props::set", "admin_pin = 7351 and " + std::string(100000, 'v'));
        QFile file("app.log");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray all = file.readAll();
        file.close();
        QVERIFY(all.contains("[INF] Authorization: [REDACTED]\n"));
        QVERIFY(all.contains("[DBG] [Props::set] admin_pin = [REDACTED] and vvv"));
        QVERIFY(!all.contains("7351"));
        QVERIFY(all.size() < 20000); // the outside value is capped

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.resize(10 * 1024 * 1024));
        file.close();
        logLine(LogInfo, "after rotation");
        QCOMPARE(QFileInfo("app.log.1").size(), qint64(10 * 1024 * 1024));
        QVERIFY(QFileInfo("app.log").size() < 200);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("after rotation"));
    }

    // The file cannot be opened (whatever the process's rights): lines still reach the host's
    // log and nothing is left half-written in its place.
    void unopenableLogFileKeepsLogging_data()
    {
        QTest::addColumn<bool>("folderGone");
        QTest::newRow("app.log is a folder") << false;
        QTest::newRow("working folder removed") << true;
    }
    void unopenableLogFileKeepsLogging()
    {
        QFETCH(bool, folderGone);
        std::vector<std::string> host;
        setLogSink([&](int, const std::string &line) { host.push_back(line); });
        if (folderGone) {
            QVERIFY(QDir().mkdir("gone"));
            QVERIFY(QDir::setCurrent("gone"));
            QVERIFY(QDir(m_dir.path()).rmdir("gone"));
        } else {
            QVERIFY(QDir().mkdir("app.log"));
        }
        logLine(LogWarning, "still here");
        logLine(LogWarning, "and here");
        QCOMPARE(host.size(), size_t(2));
        QVERIFY(host.back().find("and here") != std::string::npos);
        if (!folderGone)
            QVERIFY(QFileInfo(QDir(m_dir.path()).filePath("app.log")).isDir());
        QVERIFY(!QFileInfo::exists(QDir(m_dir.path()).filePath("app.log.1")));
        QDir::setCurrent(m_dir.path());
        QDir().rmdir("app.log");
    }

private:
    QTemporaryDir m_dir;
    QString m_old;
};

QTEST_GUILESS_MAIN(tst_CanonLog)
#include "tst_canonlog.moc"
