#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>

// Session videos and time-lapses through an external ffmpeg, one encode at a time.
class VideoCreator : public QObject
{
    Q_OBJECT
public:
    // The encoder program's file name on this platform.
    static QString ffmpegProgramName();
    static constexpr int kStartTimeoutMs = 10000;
    static constexpr int kRunTimeoutMs = 300000;

    explicit VideoCreator(QObject *parent = nullptr);
    ~VideoCreator() override;

    Q_INVOKABLE void setFfmpegPath(const QString &path);
    Q_INVOKABLE QString getFfmpegPath() const;
    Q_INVOKABLE bool isFfmpegAvailable();
    Q_INVOKABLE void setVideoQuality(int crf);
    Q_INVOKABLE void setVideoResolution(int width, int height);

    int crf() const { return m_crf; }
    int videoWidth() const { return m_videoWidth; }
    int videoHeight() const { return m_videoHeight; }

    // Encoder beside the executable, else in the application folder, else the bare name
    // left to the program search path.
    static QString findFfmpegExecutable();
    // As above, but a configured path that exists comes first.
    QString resolveFfmpegPath() const;
    // Runs one encoder process to its end: the empty text on success, else the error text.
    static QString runFfmpeg(const QString &program, const QStringList &arguments,
                             int runTimeoutMs = kRunTimeoutMs);

signals:
    void videoCreationStarted();
    void videoCreationProgress(int percentage);
    void videoCreationFinished(const QString &videoPath);
    void videoCreationError(const QString &error);
    void timelapseCreationStarted();
    void timelapseCreationProgress(int percentage);
    void timelapseCreationFinished(const QString &videoPath);
    void timelapseCreationError(const QString &error);

private:
    // Every encode of every kind runs here, one after another.
    QThreadPool m_pool;
    mutable QMutex m_pathMutex;
    QString m_ffmpegPath;
    int m_ffmpegAvailability = -1;
    std::atomic<int> m_crf{23};
    std::atomic<int> m_videoWidth{0};
    std::atomic<int> m_videoHeight{0};
};
