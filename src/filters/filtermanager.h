#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

// The colour-filter library (.cube tables under the program folder with a
// JSON index). Applying filters comes with the filter screen.
class FilterManager : public QObject
{
    Q_OBJECT
public:
    explicit FilterManager(QObject *parent = nullptr);
    // A library in another folder (tests, tools).
    explicit FilterManager(const QString &libraryDir, QObject *parent = nullptr);

    Q_INVOKABLE QVariantList getFilters() const;
    Q_INVOKABLE QVariantList getFavoriteFilters() const;
    Q_INVOKABLE bool importFilters(const QStringList &cubePaths);
    Q_INVOKABLE bool renameFilter(const QString &filterId, const QString &newName);
    Q_INVOKABLE bool deleteFilter(const QString &filterId);
    Q_INVOKABLE bool setFilterThumbnail(const QString &filterId, const QString &imagePath);
    Q_INVOKABLE bool replaceFilterFile(const QString &filterId, const QString &newCubePath);
    Q_INVOKABLE bool toggleFilterFavorite(const QString &filterId);

    QString filtersDir() const { return m_dir; }
    QString metadataPath() const;

    // A .cube file larger than this cannot be a usable table.
    static constexpr qint64 MaxCubeBytes = 256LL * 1024 * 1024;
    // Empty when the file is a usable table, else why it is not.
    static QString checkCubeFile(const QString &path);

signals:
    void filtersChanged();
    // An import or replacement refused; path is empty when the index write failed.
    void filterImportFailed(const QString &path, const QString &reason);

private:
    QVariantList loadMetadata() const;
    bool saveMetadata(const QVariantList &entries);

    QString m_dir;
};
