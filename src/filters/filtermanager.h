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

signals:
    void filtersChanged();

private:
    QVariantList loadMetadata() const;
    void saveMetadata(const QVariantList &entries);

    QString m_dir;
};
