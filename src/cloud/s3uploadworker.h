#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Lives on the uploader's thread and performs the signed transfers.
class S3UploadWorker : public QObject
{
    Q_OBJECT
public:
    explicit S3UploadWorker(QObject *parent = nullptr);

public slots:
    // Runs on the upload thread when it starts: the network objects belong there.
    void initialize();

signals:
    void uploadStarted();
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void uploadFinished(const QString &url, const QString &filePath, const QString &key);
    void uploadHardError(const QString &filePath, const QString &key, const QString &message);
    void uploadNetworkError(const QString &filePath, const QString &key);

private:
    QNetworkAccessManager *m_network = nullptr;
};
