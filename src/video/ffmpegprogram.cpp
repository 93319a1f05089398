#include "video/ffmpegprogram.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QString FfmpegProgram::programName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("ffmpeg.exe");
#else
    return QStringLiteral("ffmpeg");
#endif
}

QString FfmpegProgram::findExecutable()
{
    const QString name = programName();
    const QString beside = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QLatin1Char('/') + name;
    if (QFileInfo(beside).isFile())
        return beside;
    const QString inAppDir = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    if (QFileInfo(inAppDir).isFile())
        return inAppDir;
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? name : onPath;
}

QString FfmpegProgram::resolve(const QString &configured)
{
    if (!configured.isEmpty() && QFileInfo(configured).isFile())
        return configured;
    const QString name = programName();
    const QString exe = QCoreApplication::applicationFilePath();
    const QString beside = QFileInfo(exe).absolutePath() + QLatin1Char('/') + name;
    const bool besideExists = QFileInfo(beside).isFile();
    qDebug() << "[VideoCreator] resolveFfmpegPath: exe=" << exe << "candidate=" << beside << "exists=" << besideExists;
    if (besideExists)
        return beside;
    const QString inAppDir = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    const bool inAppDirExists = QFileInfo(inAppDir).isFile();
    qDebug() << "[VideoCreator] resolveFfmpegPath fallback: appDir=" << inAppDir << "exists=" << inAppDirExists;
    if (inAppDirExists)
        return inAppDir;
    // Found once on the search path and then started by its absolute path.
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? name : onPath;
}

QString FfmpegProgram::run(const QString &program, const QStringList &arguments, int runTimeoutMs,
                           const std::atomic<bool> *stop)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(kStartTimeoutMs))
        return QStringLiteral("Failed to start ffmpeg: %1").arg(process.errorString());
    process.closeWriteChannel();
    const QDeadlineTimer deadline(runTimeoutMs);
    // Short waits, so that a stop request at shutdown ends the encoder within a moment.
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(100)) {
        const bool stopped = stop && stop->load();
        if (process.state() != QProcess::NotRunning && (stopped || deadline.hasExpired())) {
            process.kill();
            process.waitForFinished(1000);
            return stopped ? QStringLiteral("ffmpeg stopped at shutdown") : QStringLiteral("ffmpeg timed out");
        }
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QString();
    return QStringLiteral("ffmpeg failed (exit %1):\n%2").arg(process.exitCode()).arg(output.right(600));
}
