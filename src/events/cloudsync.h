#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class DatabaseManager;
class QNetworkAccessManager;
class QNetworkReply;

// Applies what the cloud dashboard prepared for an event: whitelisted text settings, asset files,
// staff accounts and the event's cloud frames. Downloads come only over HTTPS (plain HTTP only from
// the loopback), are capped in size, written whole or not at all, and land under the event's
// folder with names made here, never taken from the answer.
class CloudSync : public QObject
{
    Q_OBJECT
public:
    static const QStringList& textSettingKeys();
    static const QStringList& assetSettingKeys();
    static constexpr qint64 kMaxAssetBytes = 200LL * 1024 * 1024;
    static constexpr qint64 kMaxFrameBytes = 40LL * 1024 * 1024;

    CloudSync(DatabaseManager* db, std::function<QString(const QString&)> readSetting,
              std::function<void(const QString&, const QString&)> writeSetting, QObject* parent = nullptr);

    // Returns false with the operator's message when the event is unknown.
    bool applySettings(int eventId, const QJsonObject& payload, QString* message);
    void applyLayouts(int eventId, const QJsonArray& layouts, bool eventKnown);

    // The event folder (the raw folder, or its parent when that is "Originals"); empty when unknown.
    static QString eventFolder(const QString& rawPath);
    // "cloud_" + the first 8 characters of the id + ".png"; empty unless those are letters, digits, "-" or "_".
    static QString frameFileName(const QString& cloudId);
    // key + "." + the URL path's suffix (letters and digits, at most 5), or key + ".png".
    static QString assetFileName(const QString& key, const QString& url);

signals:
    void layoutsChanged(int eventId);

private:
    void download(const QString& url, qint64 cap, std::function<void(const QByteArray&)> done);
    static bool writeWhole(const QString& path, const QByteArray& data);

    DatabaseManager* m_db = nullptr;
    std::function<QString(const QString&)> m_read;
    std::function<void(const QString&, const QString&)> m_write;
    QNetworkAccessManager* m_network = nullptr;
};
