#pragma once

#include <QObject>
#include <QString>

class ConfigManager;
class QNetworkAccessManager;

// Statistics items in DynamoDB; does nothing while the configuration lacks a table or keys.
class DynamoDBClient : public QObject
{
    Q_OBJECT
public:
    explicit DynamoDBClient(ConfigManager *config, QObject *parent = nullptr);

    // Loaded configuration with table, region and both keys; read at every call.
    bool isConfigured() const;

signals:
    void operationError(const QString &operation, const QString &message);

private:
    ConfigManager *m_config = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QString m_lastHwid;
    QString m_lastOperation;
};
