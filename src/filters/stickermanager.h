#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

// The sticker library: PNG images under the program folder with a JSON index.
class StickerManager : public QObject
{
    Q_OBJECT
public:
    explicit StickerManager(QObject *parent = nullptr);
    // A library in another folder (tests, tools).
    explicit StickerManager(const QString &libraryDir, QObject *parent = nullptr);

    Q_INVOKABLE QVariantList getStickers() const;
    Q_INVOKABLE bool importStickers(const QStringList &paths);
    Q_INVOKABLE bool renameSticker(const QString &stickerId, const QString &newName);
    Q_INVOKABLE bool deleteSticker(const QString &stickerId);

    QString stickersDir() const { return m_dir; }
    QString metadataPath() const;

signals:
    void stickersChanged();

private:
    QVariantList loadMetadata() const;
    void saveMetadata(const QVariantList &entries);

    QString m_dir;
};
