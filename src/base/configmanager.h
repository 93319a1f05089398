#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// key.json in the data root: cloud storage, statistics, machine options and the cloud
// dashboard address. Read once at start-up, read-only afterwards; never written.
class ConfigManager : public QObject
{
    Q_OBJECT
public:
    static ConfigManager *instance();

    explicit ConfigManager(QObject *parent = nullptr);

    bool loadConfig(const QString &path);

    // A key.json holds a few hundred bytes; anything this large is not one, and is refused
    // without being read (a huge file would otherwise be read whole, by every reader).
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;
    // The bytes of a regular file of at most kMaxFileBytes; empty with `problem` set otherwise.
    static QByteArray readFile(const QString &path, QString *problem);

    bool parseS3Settings(const QJsonObject &section);
    bool parseDynamoDbSettings(const QJsonObject &section);
    bool parseMachineSettings(const QJsonObject &section);
    bool parseCloudServiceSettings(const QJsonObject &section);

    QString s3BucketName() const { return m_s3BucketName; }
    QString s3Region() const { return m_s3Region; }
    QString s3AccessKeyId() const { return m_s3AccessKeyId; }
    QString s3SecretAccessKey() const { return m_s3SecretAccessKey; }
    QString dynamoDbTableName() const { return m_dynamoDbTableName; }
    QString dynamoDbRegion() const { return m_dynamoDbRegion; }
    QString dynamoDbAccessKeyId() const { return m_dynamoDbAccessKeyId; }
    QString dynamoDbSecretAccessKey() const { return m_dynamoDbSecretAccessKey; }
    // Optional "endpoint" of a DynamoDB-compatible server; empty for Amazon's regional one.
    QString dynamoDbEndpoint() const { return m_dynamoDbEndpoint; }
    QString deviceName() const { return m_deviceName; }
    bool autoRetry() const { return m_autoRetry; }
    int maxRetries() const { return m_maxRetries; }
    QString cloudBaseUrl() const { return m_cloudBaseUrl; }
    bool isCloudConfigured() const { return m_cloudConfigured; }
    bool isLoaded() const { return m_loaded; }
    QString lastError() const { return m_lastError; }

private:
    bool fail(const QString &error);

    QString m_s3BucketName;
    QString m_s3Region;
    QString m_s3AccessKeyId;
    QString m_s3SecretAccessKey;
    QString m_dynamoDbTableName;
    QString m_dynamoDbRegion;
    QString m_dynamoDbAccessKeyId;
    QString m_dynamoDbSecretAccessKey;
    QString m_dynamoDbEndpoint;
    QString m_deviceName;
    bool m_autoRetry = true;
    int m_maxRetries = 3;
    QString m_cloudBaseUrl;
    bool m_cloudConfigured = false;
    bool m_loaded = false;
    QString m_lastError;
};
