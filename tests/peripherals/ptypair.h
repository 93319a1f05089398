/*
 * Runs socat to join two raw, non-echoing pseudo-terminals reachable through symlinks in the given
 * directory. start returns false when socat is absent, fails to start, or the links do not appear
 * in time. stop, also run by the destructor, terminates it and falls back to kill.
 */
#pragma once

#include "tests/common/testwaits.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

// Two linked pseudo-terminals made by socat: the device side and the test's side.
class PtyPair
{
public:
    explicit PtyPair(const QString &dir)
        : deviceLink(dir + QStringLiteral("/dev")), peerLink(dir + QStringLiteral("/peer"))
    {
    }
    ~PtyPair() { stop(); }

    bool start()
    {
        const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (socat.isEmpty())
            return false;
        m_process.start(socat, {QStringLiteral("pty,raw,echo=0,link=") + deviceLink,
                                QStringLiteral("pty,raw,echo=0,link=") + peerLink});
        if (!m_process.waitForStarted(TestWaits::kLongMs))
            return false;
        // socat makes the links itself, so the process running is not enough: start waits until
        // both files exist.
        return QTest::qWaitFor([this] { return QFileInfo::exists(deviceLink) && QFileInfo::exists(peerLink); },
            TestWaits::kLongMs);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(TestWaits::kLongMs)) {
            m_process.kill();
            m_process.waitForFinished(TestWaits::kLongMs);
        }
    }

    const QString deviceLink;
    const QString peerLink;

private:
    QProcess m_process;
};
