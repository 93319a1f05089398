#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

// Session videos and time-lapses through an external ffmpeg, one encode at a time.
class VideoCreator : public QObject
{
    Q_OBJECT
public:
    explicit VideoCreator(QObject *parent = nullptr);
    ~VideoCreator() override;

    Q_INVOKABLE void setFfmpegPath(const QString &path);
    Q_INVOKABLE QString getFfmpegPath() const { return m_ffmpegPath; }
    Q_INVOKABLE void setVideoQuality(int crf);
    Q_INVOKABLE void setVideoResolution(int width, int height);

    int crf() const { return m_crf; }
    int videoWidth() const { return m_videoWidth; }
    int videoHeight() const { return m_videoHeight; }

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
    QString m_ffmpegPath;
    int m_ffmpegAvailability = -1;
    int m_crf = 23;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
};
