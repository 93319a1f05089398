/*
 * Loads key.json into a process-wide ConfigManager. readFile fetches the bytes under a size cap,
 * loadConfig parses them and hands each top-level section to its parser, and the parsers copy
 * values into the fields the getters return. Only aws_s3_settings is required, and only its parser
 * can fail the load; the other sections are optional. Every failure goes through fail(), which
 * records lastError and logs it.
 */
#include "base/configmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>

#include <utility>

ConfigManager *ConfigManager::instance()
{
    // Lives until the process ends; readers on other threads keep the pointer.
    static ConfigManager *config = new ConfigManager;
    return config;
}

ConfigManager::ConfigManager(QObject *parent)
    : QObject(parent)
{
}

// Returns false so callers can end with return fail(...); the message stays in lastError, as no
// success path clears it.
bool ConfigManager::fail(const QString &error)
{
    m_lastError = error;
    qCritical().noquote() << error;
    return false;
}

QByteArray ConfigManager::readFile(const QString &path, QString *problem)
{
    // Cleared first, so an empty problem means success; an empty file gives empty bytes with no
    // problem and is caught later as a JSON parse error.
    problem->clear();
    // A device or a pipe has no size to check (and opening a pipe waits for a writer): only a
    // regular file is read.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *problem = QStringLiteral("Config file refused, not a regular file: %1").arg(path);
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("Failed to open config file: %1").arg(path);
        return {};
    }
    if (file.size() > kMaxFileBytes) {
        *problem = QStringLiteral("Config file refused, %1 bytes is more than the %2 a config file may hold: %3")
                       .arg(file.size())
                       .arg(kMaxFileBytes)
                       .arg(path);
        return {};
    }
    // Read up to one byte past the limit, for a file that grew after the check.
    QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        *problem = QStringLiteral("Config file refused, more than %1 bytes: %2").arg(kMaxFileBytes).arg(path);
        return {};
    }
    return bytes;
}

bool ConfigManager::loadConfig(const QString &path)
{
    QString filePath = path;
    // A relative path is taken from the executable's folder, not the working directory.
    if (QDir::isRelativePath(filePath))
        filePath = QCoreApplication::applicationDirPath() + QLatin1Char('/') + filePath;
    qDebug() << "Loading configuration from:" << filePath;

    QString problem;
    QByteArray bytes = readFile(filePath, &problem);
    if (!problem.isEmpty())
        return fail(problem);
    // A UTF-8 byte-order mark is dropped so a file saved with one parses like one without.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // Only a parse failure gives a null document; a valid top-level array gets through here, reads
    // as an empty object and then fails on the missing aws_s3_settings.
    if (doc.isNull())
        return fail(QStringLiteral("JSON parse error: %1").arg(parseError.errorString()));

    const QJsonObject root = doc.object();
    if (!root.contains(QLatin1String("aws_s3_settings")))
        return fail(QStringLiteral("Missing aws_s3_settings in config"));
    if (!parseS3Settings(root.value(QLatin1String("aws_s3_settings")).toObject()))
        return false;
    // The optional sections' parsers are called for their effects only; their return values are
    // ignored, so a bad DynamoDB section never stops the load.
    if (root.contains(QLatin1String("aws_dynamodb_settings")))
        parseDynamoDbSettings(root.value(QLatin1String("aws_dynamodb_settings")).toObject());
    if (root.contains(QLatin1String("machine_settings")))
        parseMachineSettings(root.value(QLatin1String("machine_settings")).toObject());
    // The dashboard section goes by either name; "license_server" wins when both are present.
    if (root.contains(QLatin1String("license_server")))
        parseCloudServiceSettings(root.value(QLatin1String("license_server")).toObject());
    else if (root.contains(QLatin1String("cms_server")))
        parseCloudServiceSettings(root.value(QLatin1String("cms_server")).toObject());

    // Set only after the S3 settings passed; the values logged below leave out both secret keys.
    m_loaded = true;
    qDebug() << "Configuration loaded successfully";
    qDebug() << "S3 Bucket:" << m_s3BucketName;
    qDebug() << "S3 Region:" << m_s3Region;
    qDebug() << "DynamoDB Table:" << m_dynamoDbTableName;
    qDebug() << "DynamoDB Region:" << m_dynamoDbRegion;
    qDebug() << "Device Name:" << m_deviceName;

    // A 52-character rule framing the warning, printed on every successful load.
    const QString rule(52, QLatin1Char('='));
    qWarning().noquote() << rule;
    qWarning() << "SECURITY WARNING: AWS credentials loaded from plain text file";
    qWarning() << "Config file:" << filePath;
    qWarning() << "  1. In .gitignore (not committed to version control)";
    qWarning() << "  2. Has restricted file permissions";
    qWarning() << "  3. Not accessible to unauthorized users";
    qWarning() << "Credentials are redacted in logs by Logger system";
    qWarning().noquote() << rule;
    return true;
}

bool ConfigManager::parseS3Settings(const QJsonObject &section)
{
    // Checked in this order; each with its whole message, so a log reader finds it.
    static const std::pair<const char *, const char *> required[] = {
        {"bucket_name", "Missing bucket_name in aws_s3_settings"},
        {"region", "Missing region in aws_s3_settings"},
        {"access_key_id", "Missing access_key_id in aws_s3_settings"},
        {"secret_access_key", "Missing secret_access_key in aws_s3_settings"},
    };
    // The first missing key fails the section: with bucket_name and region both absent, only the
    // bucket_name message is reported.
    for (const auto &[key, missing] : required) {
        if (!section.contains(QLatin1String(key)))
            return fail(QString::fromUtf8(missing));
    }
    m_s3BucketName = section.value(QLatin1String("bucket_name")).toString();
    m_s3Region = section.value(QLatin1String("region")).toString();
    m_s3AccessKeyId = section.value(QLatin1String("access_key_id")).toString();
    m_s3SecretAccessKey = section.value(QLatin1String("secret_access_key")).toString();
    // A key present with an empty or non-string value reads as empty and fails here, after all
    // four fields were already overwritten.
    if (m_s3BucketName.isEmpty() || m_s3Region.isEmpty() || m_s3AccessKeyId.isEmpty()
        || m_s3SecretAccessKey.isEmpty())
        return fail(QStringLiteral("S3 settings contain empty values"));
    return true;
}

bool ConfigManager::parseDynamoDbSettings(const QJsonObject &section)
{
    static const std::pair<const char *, const char *> required[] = {
        {"table_name", "Missing table_name in aws_dynamodb_settings"},
        {"region", "Missing region in aws_dynamodb_settings"},
        {"access_key_id", "Missing access_key_id in aws_dynamodb_settings"},
        {"secret_access_key", "Missing secret_access_key in aws_dynamodb_settings"},
    };
    for (const auto &[key, missing] : required) {
        if (!section.contains(QLatin1String(key)))
            return fail(QString::fromUtf8(missing));
    }
    m_dynamoDbTableName = section.value(QLatin1String("table_name")).toString();
    m_dynamoDbRegion = section.value(QLatin1String("region")).toString();
    m_dynamoDbAccessKeyId = section.value(QLatin1String("access_key_id")).toString();
    m_dynamoDbSecretAccessKey = section.value(QLatin1String("secret_access_key")).toString();
    m_dynamoDbEndpoint = section.value(QLatin1String("endpoint")).toString();
    // Unlike S3, empty DynamoDB values only warn and the section still counts as parsed; a missing
    // key above does call fail(), but loadConfig ignores that result.
    if (m_dynamoDbTableName.isEmpty() || m_dynamoDbRegion.isEmpty()
        || m_dynamoDbAccessKeyId.isEmpty() || m_dynamoDbSecretAccessKey.isEmpty())
        qWarning() << "DynamoDB settings trống — bỏ qua đồng bộ DynamoDB (tùy chọn).";
    return true;
}

bool ConfigManager::parseMachineSettings(const QJsonObject &section)
{
    // Each key is applied only when present, so absent keys keep the defaults of true and 3.
    if (section.contains(QLatin1String("device_name")))
        m_deviceName = section.value(QLatin1String("device_name")).toString();
    if (section.contains(QLatin1String("auto_retry")))
        m_autoRetry = section.value(QLatin1String("auto_retry")).toBool(false);
    if (section.contains(QLatin1String("max_retries"))) {
        const int retries = section.value(QLatin1String("max_retries")).toInt(0);
        // A count below 1 or a non-integer value falls back to 3: 0, -2 or the string "5" all give
        // 3, while 5 stays 5.
        m_maxRetries = retries < 1 ? 3 : retries;
    }
    return true;
}

bool ConfigManager::parseCloudServiceSettings(const QJsonObject &section)
{
    QString url = section.value(QLatin1String("base_url")).toString();
    // Trailing slashes are stripped: a base_url ending in two slashes loses both, and one made
    // only of slashes ends empty and leaves the dashboard off.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    m_cloudBaseUrl = url;
    m_cloudConfigured = !url.isEmpty();
    if (!m_cloudConfigured)
        qWarning() << "ConfigManager: base_url of the cloud dashboard is missing in key.json"
                      " (cms_server.base_url); cloud dashboard sync is off";
    return true;
}
