#pragma once

// Kills at a chosen point of the code under test, as kill -9 or a power cut would end it there.
//
// The test runs its own executable again as a child process (ChildRun), which takes the child's
// part when KillPoint::inChild() is true (test main() dispatches on KillPoint::mode()). The child
// installs the program's test hooks so that each calls KillPoint::reached("<point>") where the
// program passes that point; the child whose MQ_KILL_AT names the point (or "<point>#N", the
// N-th pass) raises SIGKILL there: nothing is flushed, no destructor runs. The parent then checks
// that the child died by SIGKILL (so the point was really reached), starts the next child as the
// booth starts, and counts what arrived.
//
//   int main(int argc, char **argv)
//   {
//       if (KillPoint::inChild())
//           return runChild(argc, argv);    // installs hooks: [] { KillPoint::reached("after row"); }
//       ...QTest::qExec...
//   }
//   ChildRun run;
//   QVERIFY(run.start("work", "after row", {{"MQ_DB", dbPath}}));
//   QVERIFY(run.waitKilled());              // died at the point, not before, not elsewhere
//   ChildRun start;
//   QVERIFY(start.start("start"));
//   QVERIFY(start.waitForLine("DONE"));     // the child says its progress with KillPoint::say

#include "tests/common/childsignal.h"
#include "tests/common/testwaits.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace KillPoint {

inline constexpr char kModeVar[] = "MQ_CHILD_MODE";
inline constexpr char kPointVar[] = "MQ_KILL_AT";

// In the child: the part it plays; empty in the test itself.
inline QByteArray mode()
{
    return qgetenv(kModeVar);
}
inline bool inChild()
{
    return !mode().isEmpty();
}

// One line on standard output, flushed at once (a kill right after must not lose it).
inline void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The program passes `point`; the child ends by SIGKILL here when MQ_KILL_AT names it ("point")
// or names this pass of it ("point#3"). Any thread.
inline void reached(const char *point)
{
    static const QByteArray target = qgetenv(kPointVar);
    if (target.isEmpty())
        return;
    static QMutex mutex;
    static QHash<QByteArray, int> passes;
    const QByteArray name(point);
    int pass = 0;
    {
        QMutexLocker lock(&mutex);
        pass = ++passes[name];
    }
    const int hash = target.lastIndexOf('#');
    const bool hit = hash < 0 ? target == name
                              : target.left(hash) == name && target.mid(hash + 1).toInt() == pass;
    if (!hit)
        return;
    say("KILLED AT " + target);
    ::raise(SIGKILL);
}

} // namespace KillPoint

// This test executable run again as a child: its part, its kill point and its environment; what
// it says on standard output is collected. Killed (SIGKILL) when still running at destruction.
// The waits run the test's event loop, so local servers of the test (a storage stand-in, a proxy)
// go on answering the child meanwhile.
class ChildRun
{
public:
    using Env = QList<QPair<QByteArray, QString>>;

    ChildRun()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += m_process.readAllStandardOutput(); });
    }
    ChildRun(const ChildRun &) = delete;
    ChildRun &operator=(const ChildRun &) = delete;
    ~ChildRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            signalChild(m_process, SIGKILL);
            m_process.waitForFinished(TestWaits::kLongMs);
        }
    }

    // `killAt` empty: the child runs its part to the end.
    bool start(const QByteArray &mode, const QByteArray &killAt = {}, const Env &env = {})
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QString::fromLatin1(KillPoint::kModeVar), QString::fromLatin1(mode));
        if (killAt.isEmpty())
            e.remove(QString::fromLatin1(KillPoint::kPointVar));
        else
            e.insert(QString::fromLatin1(KillPoint::kPointVar), QString::fromUtf8(killAt));
        for (const auto &[name, value] : env)
            e.insert(QString::fromLatin1(name), value);
        m_process.setProcessEnvironment(e);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_output.clear();
        m_errors.clear();
        m_mode = mode;
        m_process.start(QCoreApplication::applicationFilePath(), {});
        return m_process.waitForStarted(TestWaits::kLongMs);
    }

    // Waits until the child has said `line` (a whole line of its standard output).
    bool waitForLine(const QByteArray &line, int timeoutMs = TestWaits::kLongMs)
    {
        (void)QTest::qWaitFor([&] { return hasLine(line) || m_process.state() == QProcess::NotRunning; }, timeoutMs);
        m_output += m_process.readAllStandardOutput();
        return hasLine(line);
    }

    // True when the child ended by SIGKILL (at its kill point, or by kill()).
    bool waitKilled(int timeoutMs = TestWaits::kLongMs)
    {
        if (!waitEnded(timeoutMs))
            return false;
        return m_process.exitStatus() == QProcess::CrashExit && m_process.exitCode() == SIGKILL;
    }
    // True when the child ran its part to the end with exit code 0.
    bool waitSucceeded(int timeoutMs = TestWaits::kLongMs)
    {
        if (!waitEnded(timeoutMs))
            return false;
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    // Kills the child now (a kill at a moment rather than at a point).
    bool kill() { return signalChild(m_process, SIGKILL); }
    // Kills the child `ms` from now, wherever it is then; the waits run the timer.
    void killAfter(int ms)
    {
        QTimer::singleShot(ms, &m_process, [this] { kill(); });
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    QByteArray output() const { return m_output; }
    QByteArray errors() { return m_errors += m_process.readAllStandardError(); }
    // What went wrong, for a failure message: how it ended and the end of its error output.
    QString describe()
    {
        return QStringLiteral("child %1 (exit %2, status %3): %4")
            .arg(QString::fromLatin1(m_mode))
            .arg(m_process.exitCode())
            .arg(m_process.exitStatus() == QProcess::CrashExit ? "crashed" : "exited")
            .arg(QString::fromLocal8Bit(errors().right(3000)));
    }
    QProcess &process() { return m_process; }

private:
    bool hasLine(const QByteArray &line) const
    {
        return m_output.startsWith(line + '\n') || m_output.contains('\n' + line + '\n');
    }
    bool waitEnded(int timeoutMs)
    {
        if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
            return false;
        m_output += m_process.readAllStandardOutput();
        return true;
    }

    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
    QByteArray m_mode;
};
