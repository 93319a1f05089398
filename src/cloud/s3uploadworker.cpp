#include "cloud/s3uploadworker.h"

#include <QNetworkAccessManager>

S3UploadWorker::S3UploadWorker(QObject *parent)
    : QObject(parent)
{
}

void S3UploadWorker::initialize()
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
}
