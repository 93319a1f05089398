#include "cloud/videocreator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>

#include <algorithm>

VideoCreator::VideoCreator(QObject *parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
}

VideoCreator::~VideoCreator()
{
    // Queued and running encodes finish before the object goes.
    m_pool.waitForDone();
}

QString VideoCreator::ffmpegProgramName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("ffmpeg.exe");
#else
    return QStringLiteral("ffmpeg");
#endif
}

void VideoCreator::setFfmpegPath(const QString &path)
{
    QMutexLocker lock(&m_pathMutex);
    m_ffmpegPath = path;
    m_ffmpegAvailability = -1;
}

QString VideoCreator::getFfmpegPath() const
{
    QMutexLocker lock(&m_pathMutex);
    return m_ffmpegPath;
}

void VideoCreator::setVideoQuality(int crf)
{
    m_crf = std::clamp(crf, 0, 51);
}

void VideoCreator::setVideoResolution(int width, int height)
{
    m_videoWidth = width;
    m_videoHeight = height;
}

QString VideoCreator::findFfmpegExecutable()
{
    const QString name = ffmpegProgramName();
    const QString beside = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QLatin1Char('/') + name;
    if (QFileInfo(beside).isFile())
        return beside;
    const QString inAppDir = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    if (QFileInfo(inAppDir).isFile())
        return inAppDir;
    return name;
}

QString VideoCreator::resolveFfmpegPath() const
{
    const QString configured = getFfmpegPath();
    if (!configured.isEmpty() && QFileInfo(configured).isFile())
        return configured;
    const QString name = ffmpegProgramName();
    const QString beside = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QLatin1Char('/') + name;
    const bool besideExists = QFileInfo(beside).isFile();
    qDebug() << "[VideoCreator] resolveFfmpegPath: exe=" << QCoreApplication::applicationFilePath()
             << "candidate=" << beside << "exists=" << besideExists;
    if (besideExists)
        return beside;
    const QString inAppDir = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    const bool inAppDirExists = QFileInfo(inAppDir).isFile();
    qDebug() << "[VideoCreator] resolveFfmpegPath fallback: appDir=" << inAppDir << "exists=" << inAppDirExists;
    if (inAppDirExists)
        return inAppDir;
    return name;
}

bool VideoCreator::isFfmpegAvailable()
{
    {
        QMutexLocker lock(&m_pathMutex);
        if (m_ffmpegAvailability >= 0)
            return m_ffmpegAvailability == 1;
    }
    const QString path = resolveFfmpegPath();
    QProcess probe;
    probe.start(path, {QStringLiteral("-version")});
    const bool ok = probe.waitForStarted(3000) && probe.waitForFinished(5000)
        && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished(1000);
    }
    {
        QMutexLocker lock(&m_pathMutex);
        m_ffmpegAvailability = ok ? 1 : 0;
    }
    qDebug() << "[VideoCreator] ffmpeg probe:" << path << "=>" << (ok ? "OK" : "KHONG CO");
    return ok;
}

QString VideoCreator::runFfmpeg(const QString &program, const QStringList &arguments, int runTimeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(kStartTimeoutMs))
        return QStringLiteral("Failed to start ffmpeg: %1").arg(process.errorString());
    if (!process.waitForFinished(runTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return QStringLiteral("ffmpeg timed out");
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QString();
    return QStringLiteral("ffmpeg failed (exit %1):\n%2").arg(process.exitCode()).arg(output.right(600));
}
