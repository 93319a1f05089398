#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class DatabaseManager;

// The dashboard's answer for an event's settings: "settings" [{key, value, is_asset}] and
// "staff" [{full_name, prefix, pass_hash}].
using CloudEventSettings = QJsonObject;
// The dashboard's frame list of an event: [{id, png_url, layout_json}].
using CloudLayoutList = QJsonArray;
class QNetworkAccessManager;
class QNetworkReply;

// Applies what the cloud dashboard prepared for an event: whitelisted text settings, asset files,
// staff accounts and the event's cloud frames. Downloads come only over HTTPS (plain HTTP only from
// the loopback), are capped in size, decoded (off the GUI thread) before they are kept, written
// whole or not at all, and land under the event's folder with names made here, never taken from
// the answer.
class CloudSync : public QObject
{
    Q_OBJECT
public:
    static const QStringList& cloudTextSettingKeys();
    static const QStringList& cloudAssetSettingKeys();
    static constexpr qint64 kMaxAssetBytes = 200LL * 1024 * 1024;
    static constexpr qint64 kMaxFrameBytes = 40LL * 1024 * 1024;

    CloudSync(DatabaseManager* db, std::function<QString(const QString&)> readSetting,
              std::function<void(const QString&, const QString&)> writeSetting, QObject* parent = nullptr);

    // Returns false with the operator's message when the event is unknown.
    bool applySettings(int eventId, const CloudEventSettings& payload, QString* message);
    void applyLayouts(int eventId, const CloudLayoutList& layouts, bool eventKnown);

    // The event folder (the raw folder, or its parent when that is "Originals"); empty when unknown.
    static QString eventFolder(const QString& rawPath);
    // "cloud_" + the whole id + ".png", so that two ids never share a file; empty unless the id
    // is 1 to 64 letters, digits, "-" or "_".
    static QString frameFileName(const QString& cloudId);

    // What a download is checked for before it is stored.
    enum class Media { Image, Video, Frame };
    static constexpr qint64 kMaxAssetPixels = 64'000'000;
    // The file suffix of the format the bytes really are ("png", "jpg", "mp4", ...), or empty
    // with *why set: images and frames must decode whole (frames as PNG), videos must carry the
    // signature of a known container.
    static QString verifiedSuffix(const QByteArray& bytes, Media kind, QString* why = nullptr);
    // The media an asset setting holds.
    static Media mediaOf(const QString& key);

signals:
    void layoutsChanged(int eventId);

private:
    // Fetches `url` (HTTPS, or the loopback) up to `cap` bytes; `done` gets the body, `failed` a
    // text saying why there is none.
    void download(const QString& url, qint64 cap, std::function<void(const QByteArray&)> done,
                  std::function<void(const QString&)> failed);
    static bool writeWhole(const QString& path, const QByteArray& data);
    void storeAsset(const QString& key, const QString& url, const QString& folder, const QByteArray& body);
    void storeFrame(int eventId, const QString& png, const QJsonObject& metadata, const QByteArray& body);

    DatabaseManager* m_db = nullptr;
    std::function<QString(const QString&)> m_read;
    std::function<void(const QString&, const QString&)> m_write;
    QNetworkAccessManager* m_network = nullptr;
};
