#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The sticker library: images under the program folder with a JSON index.
class StickerManager : public QObject
{
    Q_OBJECT
public:
    // One element of the index and of the list the screens get: "id", "name" and "path"; other
    // keys are carried through rewrites.
    using StickerInfo = QVariantMap;

    explicit StickerManager(QObject *parent = nullptr);
    // A library in another folder (tests, tools).
    explicit StickerManager(const QString &libraryDir, QObject *parent = nullptr);

    // Largest sticker file, and largest sticker image, taken into the library.
    static constexpr qint64 MaxStickerBytes = 20LL * 1024 * 1024;
    static constexpr qint64 MaxStickerPixels = 25'000'000;

    Q_INVOKABLE QVariantList getStickers() const;
    // Decodes, checks and copies in the background; the list changes with stickersChanged, each
    // refused file is named by stickerImportFailed. True when at least one file went to be imported.
    Q_INVOKABLE bool importStickers(const QStringList &paths);
    Q_INVOKABLE bool renameSticker(const QString &stickerId, const QString &newName);
    Q_INVOKABLE bool deleteSticker(const QString &stickerId);

    QString stickersDir() const { return m_dir; }
    QString metadataPath() const;

    // The file suffix of the image format the bytes decode as ("png", "jpg", "webp", ...), or
    // empty with *problem set (Vietnamese, for the operator).
    static QString checkStickerImage(const QByteArray &bytes, QString *problem);

signals:
    void stickersChanged();
    // An import refused; path is empty when the index could not be written (nothing was added).
    void stickerImportFailed(const QString &path, const QString &reason);

private:
    QVariantList loadMetadata() const;
    bool saveMetadata(const QVariantList &entries);

    QString m_dir;
};
