#include "cloud/dynamodbclient.h"

#include "base/configmanager.h"

#include <QNetworkAccessManager>

DynamoDBClient::DynamoDBClient(ConfigManager *config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_network(new QNetworkAccessManager(this))
{
}

bool DynamoDBClient::isConfigured() const
{
    return m_config && m_config->isLoaded() && !m_config->dynamoDbTableName().isEmpty()
        && !m_config->dynamoDbRegion().isEmpty() && !m_config->dynamoDbAccessKeyId().isEmpty()
        && !m_config->dynamoDbSecretAccessKey().isEmpty();
}
