#include "filters/stickermanager.h"

#include "base/apppaths.h"
#include "filters/libraryindex.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

StickerManager::StickerManager(QObject *parent)
    : StickerManager(QDir(AppPaths::instance()->appDir()).filePath(QStringLiteral("stickers")), parent)
{
}

StickerManager::StickerManager(const QString &libraryDir, QObject *parent)
    : QObject(parent)
    , m_dir(libraryDir)
{
    QDir().mkpath(m_dir);
}

QString StickerManager::metadataPath() const
{
    return QDir(stickersDir()).filePath(QStringLiteral("metadata.json"));
}

QVariantList StickerManager::loadMetadata() const
{
    return LibraryIndex::load(metadataPath());
}

void StickerManager::saveMetadata(const QVariantList &entries)
{
    // A failed index write is not reported; the operation keeps its result.
    LibraryIndex::save(metadataPath(), entries);
}

QVariantList StickerManager::getStickers() const
{
    return loadMetadata();
}

bool StickerManager::importStickers(const QStringList &paths)
{
    QVariantList entries = loadMetadata();
    bool any = false;
    for (const QString &source : paths) {
        if (!QFileInfo(source).isFile())
            continue;
        const QString id = LibraryIndex::newShortId();
        const QString folder = QDir(stickersDir()).filePath(id);
        QDir().mkpath(folder);
        const int dot = source.lastIndexOf(QLatin1Char('.'));
        const int slash = qMax(source.lastIndexOf(QLatin1Char('/')), source.lastIndexOf(QLatin1Char('\\')));
        const QString suffix = dot > slash ? source.mid(dot + 1) : QStringLiteral("png");
        const QString target = QDir(folder).filePath(QStringLiteral("sticker.") + suffix);
        if (!QFile::copy(source, target)) {
            qWarning() << "[StickerManager] Failed to copy" << source;
            continue;
        }
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), id);
        entry.insert(QStringLiteral("name"), LibraryIndex::baseName(source));
        entry.insert(QStringLiteral("path"), target);
        entries.append(entry);
        any = true;
    }
    if (!any)
        return false;
    saveMetadata(entries);
    emit stickersChanged();
    return true;
}

bool StickerManager::renameSticker(const QString &stickerId, const QString &newName)
{
    QVariantList entries = loadMetadata();
    if (!LibraryIndex::setField(entries, stickerId, QStringLiteral("name"), newName))
        return false;
    saveMetadata(entries);
    emit stickersChanged();
    return true;
}

bool StickerManager::deleteSticker(const QString &stickerId)
{
    QVariantList entries = loadMetadata();
    if (!LibraryIndex::removeEntry(entries, stickersDir(), stickerId))
        return false;
    saveMetadata(entries);
    emit stickersChanged();
    return true;
}
