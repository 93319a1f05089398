/*
 * Applies a dashboard answer to one event. applySettings writes whitelisted text keys through the
 * write callback and downloads each whitelisted asset whose URL changed. storeAsset checks and
 * writes the bytes on a pool worker, then on the main thread records the file path and the URL
 * under "cloud_synced_<key>". applyLayouts downloads missing cloud frames, which storeFrame writes
 * as a PNG plus a JSON sidecar. When the event is known, applyLayouts also deletes cloud_*.png
 * frames no longer listed. Staff rows are matched to existing employees by upper-cased prefix.
 */
#include "events/cloudsync.h"

#include "cloud/cmsclient.h"
#include "cloud/replysizelimit.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"

#include "base/threadutils.h"
#include "frames/frameupload.h"
#include "imaging/imagebytescheck.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>

const QStringList& CloudSync::cloudTextSettingKeys()
{
    // Text settings from an answer are written only for these keys; any other key is logged and
    // skipped.
    static const QStringList keys = {
        "layout_preview_count", "print_options_cut", "print_options_nocut", "print_option4_cut_enabled",
        "print_option4_nocut_enabled", "payment_bank_id", "payment_account_no", "payment_account_name",
        "payment_sepay_key", "payment_va_enabled", "payment_va_account_no", "cash_payment_enabled",
        "bank_transfer_enabled", "staff_lock_pin", "staff_locked_tabs", "voucher_enabled", "voucher_expiry_date",
        "default_print_qty_enabled", "default_print_qty", "print_immediately_enabled", "merge_frametype_enabled"};
    return keys;
}

const QStringList& CloudSync::cloudAssetSettingKeys()
{
    // Asset keys whose values are download URLs; mediaOf treats a key ending in "_video" as a
    // video and every other key here as an image.
    static const QStringList keys = {
        "dashboard_bg_image", "idle_screen_image", "idle_screen_video", "cutmode_thumbnail_cut",
        "cutmode_thumbnail_nocut", "cutmode_bg_image", "sessionmode_thumbnail_selfbooth",
        "sessionmode_thumbnail_razaduviva", "layout_selection_bg_image", "print_quantity_bg_image",
        "voucher_bg_image", "payment_method_bg_image", "payment_bg_image", "photo_composition_bg_image",
        "result_bg_image", "capture_popup_image"};
    return keys;
}

CloudSync::CloudSync(DatabaseManager* db, std::function<QString(const QString&)> readSetting,
                     std::function<void(const QString&, const QString&)> writeSetting, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_read(std::move(readSetting))
    , m_write(std::move(writeSetting))
    , m_network(new QNetworkAccessManager(this))
{
}

QString CloudSync::eventFolder(const QString& rawPath)
{
    if (rawPath.isEmpty())
        return {};
    // Example: "D:\Ev\Originals\" cleans to "D:/Ev/Originals" and yields "D:/Ev"; "D:/Ev/Raw" is
    // returned as it is.
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(rawPath));
    const QFileInfo info(clean);
    return info.fileName() == QLatin1String("Originals") ? info.path() : clean;
}

QString CloudSync::frameFileName(const QString& cloudId)
{
    // The anchored pattern rejects any "/", "." or 65th character, so "a/b" gives empty and
    // "abc_1" gives "cloud_abc_1.png".
    static const QRegularExpression safe(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    if (!safe.match(cloudId).hasMatch())
        return {};
    return QStringLiteral("cloud_") + cloudId + QStringLiteral(".png");
}

CloudSync::Media CloudSync::mediaOf(const QString& key)
{
    return key.endsWith(QLatin1String("_video")) ? Media::Video : Media::Image;
}

namespace {

QString videoSuffix(const QByteArray& bytes)
{
    // Buffers under 64 bytes are refused, so each read below stays within the first 64 bytes.
    if (bytes.size() < 64)
        return {};
    // ISO media files carry "ftyp" at offset 4 and a brand at offset 8; brand "qt  " is taken as
    // QuickTime, and any other brand as mp4.
    if (bytes.mid(4, 4) == "ftyp")
        return bytes.mid(8, 4) == "qt  " ? QStringLiteral("mov") : QStringLiteral("mp4");
    // Matroska signature; "webm" anywhere in the first 64 bytes picks webm, otherwise mkv.
    if (bytes.startsWith("\x1A\x45\xDF\xA3"))
        return bytes.left(64).contains("webm") ? QStringLiteral("webm") : QStringLiteral("mkv");
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "AVI ")
        return QStringLiteral("avi");
    return {};
}

} // namespace

QString CloudSync::verifiedSuffix(const QByteArray& bytes, Media kind, QString* why)
{
    // Every refusal returns an empty suffix and sets *why when a pointer was given.
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return QString();
    };
    if (kind == Media::Video) {
        const QString suffix = videoSuffix(bytes);
        return suffix.isEmpty() ? refuse(QStringLiteral("not a video file")) : suffix;
    }
    // Frames must be PNG under FrameUpload::MaxPixels; other images may be any of five formats up
    // to kMaxAssetPixels.
    const bool frame = kind == Media::Frame;
    const ImageBytesCheck::Result r = ImageBytesCheck::check(
        bytes, frame ? QList<QByteArray>{"png"} : QList<QByteArray>{"png", "jpeg", "bmp", "gif", "webp"},
        frame ? FrameUpload::MaxPixels : kMaxAssetPixels);
    switch (r.outcome) {
    case ImageBytesCheck::Outcome::Ok:
        return r.suffix;
    case ImageBytesCheck::Outcome::NotAnAllowedFormat:
        return refuse(frame ? QStringLiteral("not a PNG image") : QStringLiteral("not a known image"));
    case ImageBytesCheck::Outcome::TooManyPixels:
        return refuse(QStringLiteral("image size %1x%2 refused").arg(r.size.width()).arg(r.size.height()));
    case ImageBytesCheck::Outcome::Broken:
        // Broken falls through to the decode message below, together with any outcome not listed.
        break;
    }
    return refuse(QStringLiteral("image does not decode: %1").arg(r.error));
}

bool CloudSync::writeWhole(const QString& path, const QByteArray& data)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier file as it was; write errors show up as commit returning false.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(data);
    return file.commit();
}

void CloudSync::download(const QString& url, qint64 cap, std::function<void(const QByteArray&)> done,
                         std::function<void(const QString&)> failed)
{
    const QUrl target(url);
    // The URL is checked before any request is made; the refusal text drops the query string.
    if (!CmsClient::isAllowedUrl(target)) {
        failed(QStringLiteral("refused (HTTPS only): ") + target.toString(QUrl::RemoveQuery));
        return;
    }
    QNetworkRequest request(target);
    request.setTransferTimeout(60000);
    // Redirects are followed only when they do not go from HTTPS to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    ReplySizeLimit::apply(reply, cap);
    connect(reply, &QNetworkReply::finished, this, [reply, cap, done = std::move(done), failed = std::move(failed)] {
        // deleteLater keeps the reply alive until control returns to the event loop, so reading it
        // below remains valid.
        reply->deleteLater();
        bool tooLarge = false;
        // The body is also read when the size limit was exceeded, even though the reply then
        // reports an error, so tooLarge can pick the size message over the generic error text.
        const QByteArray body = reply->error() == QNetworkReply::NoError || ReplySizeLimit::exceeded(reply)
                                    ? ReplySizeLimit::body(reply, cap, &tooLarge)
                                    : QByteArray();
        if (tooLarge)
            failed(QStringLiteral("larger than %1 bytes, dropped").arg(cap));
        else if (reply->error() != QNetworkReply::NoError)
            failed(reply->errorString());
        else
            done(body);
    });
}

// Decoded and written on a worker; the setting changes only once the file is in place.
void CloudSync::storeAsset(const QString& key, const QString& url, const QString& folder, const QByteArray& body)
{
    // Success sets only path, a refused body sets only why, and a failed write sets only
    // unwritable.
    struct Stored
    {
        QString path;
        QString why;
        QString unwritable; // the local file that could not be written
    };
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [key, folder, body]() -> Stored {
            QString why;
            const QString suffix = verifiedSuffix(body, mediaOf(key), &why);
            if (suffix.isEmpty())
                return {QString(), why, QString()};
            // The file is named after the setting key and the verified suffix; for example,
            // "idle_screen_video" with MP4 bytes becomes "<folder>/idle_screen_video.mp4", and
            // nothing from the URL is used.
            const QString local = QDir::toNativeSeparators(folder + QLatin1Char('/') + key + QLatin1Char('.') + suffix);
            if (!writeWhole(local, body))
                return {QString(), QString(), local};
            return {local, QString(), QString()};
        },
        [this, key, url](const Stored& stored) {
            // Checked first because a failed write leaves both path and why empty.
            if (!stored.unwritable.isEmpty()) {
                qWarning() << "[EventManager] onCloudSettingsFetched: cannot write" << stored.unwritable;
                return;
            }
            if (stored.path.isEmpty()) {
                qWarning().noquote() << "[EventManager] onCloudSettingsFetched: asset refused for" << key << "-" << stored.why;
                return;
            }
            // The synced marker is written after the path, so a URL counts as done only once its
            // file is recorded; a failed download leaves the marker unchanged and is retried on
            // the next sync.
            m_write(key, stored.path);
            m_write(QStringLiteral("cloud_synced_") + key, url);
            qInfo() << "[EventManager] Cloud asset downloaded:" << key << "->" << stored.path;
        });
}

void CloudSync::storeFrame(int eventId, const QString& png, const QJsonObject& metadata, const QByteArray& body)
{
    struct Stored
    {
        QString why;
        QString unwritable; // the local file that could not be written
    };
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [png, metadata, body]() -> Stored {
            QString why;
            if (verifiedSuffix(body, Media::Frame, &why).isEmpty())
                return {why, QString()};
            if (!writeWhole(png, body))
                return {QString(), png};
            // The sidecar shares the PNG's stem: ".../cloud_ab1.png" gives ".../cloud_ab1.json",
            // which relies on png always ending in ".png".
            const QString json = png.left(png.size() - 4) + QStringLiteral(".json");
            if (!writeWhole(json, QJsonDocument(metadata).toJson(QJsonDocument::Indented))) {
                QFile::remove(png); // a frame without its slots cannot be used
                return {QString(), json};
            }
            // Both fields empty means the PNG and its JSON were both written.
            return {};
        },
        [this, eventId, png](const Stored& stored) {
            if (!stored.unwritable.isEmpty()) {
                qWarning() << "[EventManager] onCloudLayoutsFetched: cannot write" << stored.unwritable;
                return;
            }
            const QString& why = stored.why;
            if (!why.isEmpty()) {
                qWarning().noquote() << "[EventManager] onCloudLayoutsFetched: frame refused" << png << "-" << why;
                return;
            }
            qInfo() << "[EventManager] Cloud layout downloaded:" << png;
            emit layoutsChanged(eventId);
        });
}

bool CloudSync::applySettings(int eventId, const CloudEventSettings& payload, QString* message)
{
    const EventRecord event = m_db ? m_db->getEvent(eventId) : EventRecord();
    const QString folder = eventFolder(event.rawPath);
    // A null m_db also lands here, because an empty record has id 0; message is written without a
    // null check, so callers must pass a pointer.
    if (event.id <= 0 || folder.isEmpty()) {
        *message = QStringLiteral("Không tìm thấy sự kiện trong máy");
        return false;
    }
    const QString assets = folder + QStringLiteral("/CloudAssets");
    QDir().mkpath(assets);
    for (const QJsonValue& v : payload.value(QStringLiteral("settings")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString key = o.value(QStringLiteral("key")).toString();
        const QString value = o.value(QStringLiteral("value")).toString();
        if (key.isEmpty())
            continue;
        // A row without is_asset counts as a text setting.
        if (!o.value(QStringLiteral("is_asset")).toBool(false)) {
            if (cloudTextSettingKeys().contains(key))
                m_write(key, value);
            else
                qWarning() << "[EventManager] onCloudSettingsFetched: skip non-whitelisted text key" << key;
            continue;
        }
        if (!cloudAssetSettingKeys().contains(key)) {
            qWarning() << "[EventManager] onCloudSettingsFetched: skip non-whitelisted asset key" << key;
            continue;
        }
        // An empty value, or a URL equal to the one last stored for the key, is not fetched again.
        if (value.isEmpty() || m_read(QStringLiteral("cloud_synced_") + key) == value)
            continue;
        download(
            value, kMaxAssetBytes,
            [this, key, value, assets](const QByteArray& body) { storeAsset(key, value, assets, body); },
            [key](const QString& error) {
                qWarning().noquote() << "[EventManager] onCloudSettingsFetched: download failed for" << key << error;
            });
    }

    const QJsonArray staff = payload.value(QStringLiteral("staff")).toArray();
    if (!staff.isEmpty()) {
        QHash<QString, int> known;
        // m_db is known to be non-null here, because a null m_db returned at the event check
        // above.
        for (const QVariant& row : m_db->getEmployees()) {
            const QVariantMap m = row.toMap();
            // Prefixes are upper-cased on both sides, so a dashboard "ab" updates employee "AB";
            // on a duplicate prefix, the later row wins.
            const QString prefix = m.value(QStringLiteral("prefix")).toString().toUpper();
            if (!prefix.isEmpty())
                known.insert(prefix, m.value(QStringLiteral("id")).toInt());
        }
        for (const QJsonValue& v : staff) {
            const QJsonObject o = v.toObject();
            const QString name = o.value(QStringLiteral("full_name")).toString().trimmed();
            const QString prefix = o.value(QStringLiteral("prefix")).toString().trimmed().toUpper();
            const QString hash = o.value(QStringLiteral("pass_hash")).toString();
            // A row missing any of the three fields leaves an existing employee untouched.
            if (name.isEmpty() || prefix.isEmpty() || hash.isEmpty())
                continue;
            if (known.contains(prefix)) {
                m_db->updateEmployeeName(known.value(prefix), name);
                m_db->updateEmployeePassword(known.value(prefix), hash);
            } else {
                m_db->createEmployee(name, prefix, hash);
            }
        }
    }
    *message = QStringLiteral("Đồng bộ xong");
    return true;
}

void CloudSync::applyLayouts(int eventId, const CloudLayoutList& layouts, bool eventKnown)
{
    // An empty list for an unknown event has nothing to download, and removal needs eventKnown.
    if (layouts.isEmpty() && !eventKnown)
        return;
    const EventRecord event = m_db ? m_db->getEvent(eventId) : EventRecord();
    const QString folder = eventFolder(event.rawPath);
    if (event.id <= 0 || folder.isEmpty())
        return;
    const QString frames = folder + QStringLiteral("/Layouts");
    QDir().mkpath(frames);
    QStringList keep;
    for (const QJsonValue& v : layouts) {
        const QJsonObject o = v.toObject();
        const QString name = frameFileName(o.value(QStringLiteral("id")).toString());
        if (name.isEmpty())
            continue;
        // The name is kept before the URL and metadata checks, so a listed frame that is skipped
        // below is still spared from removal.
        keep << name;
        const QString url = o.value(QStringLiteral("png_url")).toString();
        const QJsonObject metadata = o.value(QStringLiteral("layout_json")).toObject();
        const QString png = frames + QLatin1Char('/') + name;
        // A frame whose PNG already exists is never downloaded again, even if its URL or metadata
        // changed.
        if (url.isEmpty() || metadata.isEmpty() || QFileInfo::exists(png))
            continue;
        download(
            url, kMaxFrameBytes,
            [this, eventId, png, metadata](const QByteArray& body) { storeFrame(eventId, png, metadata, body); },
            [name](const QString& error) {
                qWarning().noquote() << "[EventManager] onCloudLayoutsFetched: download failed" << name << error;
            });
    }
    if (!eventKnown)
        return;
    bool removed = false;
    // Only files matching cloud_*.png are candidates; other files in Layouts are left alone.
    const QStringList present = QDir(frames).entryList({QStringLiteral("cloud_*.png")}, QDir::Files);
    for (const QString& file : present) {
        if (keep.contains(file))
            continue;
        const QString png = frames + QLatin1Char('/') + file;
        if (!QFile::remove(png)) {
            qWarning() << "[EventManager] onCloudLayoutsFetched: cannot remove" << png;
            continue;
        }
        // The sidecar is removed only after its PNG is gone, and a failure to remove it is
        // ignored.
        QFile::remove(png.left(png.size() - 4) + QStringLiteral(".json"));
        qInfo() << "[EventManager] Cloud layout removed (đã xoá trên web):" << file;
        removed = true;
    }
    // One signal covers every removal in this pass; each finished download signals on its own from
    // storeFrame.
    if (removed)
        emit layoutsChanged(eventId);
}
