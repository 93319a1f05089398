#pragma once

#include <QColor>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>

class LUT3D;
class QImage;

// The colour-filter library (.cube tables under the program folder with a
// JSON index) and applying its filters to a session's photos in the background.
// Requests supersede each other: only the newest one reports filterApplyComplete.
class FilterManager : public QObject
{
    Q_OBJECT
public:
    // One element of the index and of the lists the screens get: "id", "name", "cubePath",
    // "thumbnailPath" and, once toggled, "favorite"; other keys are carried through rewrites.
    using FilterInfo = QVariantMap;

    explicit FilterManager(QObject *parent = nullptr);
    // A library in another folder (tests, tools).
    explicit FilterManager(const QString &libraryDir, QObject *parent = nullptr);

    Q_INVOKABLE QVariantList getFilters() const;
    Q_INVOKABLE QVariantList getFavoriteFilters() const;
    // Checks and copies in the background; the list changes with filtersChanged, each refused
    // file is named by filterImportFailed. True when at least one file went to be imported.
    Q_INVOKABLE bool importFilters(const QStringList &cubePaths);
    Q_INVOKABLE bool renameFilter(const QString &filterId, const QString &newName);
    Q_INVOKABLE bool deleteFilter(const QString &filterId);
    Q_INVOKABLE bool setFilterThumbnail(const QString &filterId, const QString &imagePath);
    // Checks and copies in the background like importFilters; true when the copy was started.
    Q_INVOKABLE bool replaceFilterFile(const QString &filterId, const QString &newCubePath);
    Q_INVOKABLE bool toggleFilterFavorite(const QString &filterId);

    // One finished image at full strength; a frame image keeps its own pixels unfiltered.
    Q_INVOKABLE void applyFilterAsync(const QString &imagePath, const QString &filterId, const QString &layoutPath);
    // Rebuilds the session's composition (beauty and brightness inside the photo slots, cached)
    // and filters the whole strip at the given strength.
    Q_INVOKABLE void applyFilterToCompositionAsync(const QStringList &photoPaths, const QString &filterId,
                                                   const QString &layoutPath, const QVariantList &transforms,
                                                   bool autoCut, const QString &printerHint, float intensity = 1.0f,
                                                   bool beautyEnabled = false, float beautyIntensity = 0.7f,
                                                   float brightness = 0.0f, const QStringList &skinColors = {},
                                                   float brighten = 0.0f, float whiten = 0.0f,
                                                   float beautySharpness = 0.5f);
    Q_INVOKABLE void cancelPendingFilter();

    QString filtersDir() const { return m_dir; }
    QString metadataPath() const;

    // A .cube file larger than this cannot be a usable table.
    static constexpr qint64 MaxCubeBytes = 256LL * 1024 * 1024;
    // Empty when the file is a usable table, else why it is not.
    static QString checkCubeFile(const QString &path);

    // A "file://" URL as its local path; any other text unchanged.
    static QString toLocalPath(const QString &path);
    // Adds 255 x brightness to R, G and B of every pixel (clamped), alpha kept.
    static void applyBrightness(QImage &image, float brightness);
    // Filters imagePath (a frame at layoutPath keeps its pixels); the output path, or empty on
    // failure or when the generation stops being current.
    QString applyFilterSync(const QString &imagePath, const QString &cubePath, const QString &layoutPath,
                            int generation, float strength);
    static QString applyLutToStrip(const QString &stripPath, const LUT3D &lut, float strength,
                                   const QString &outputPath);

signals:
    void filtersChanged();
    // Outcome of the newest request; outputPath is a local file path.
    void filterApplyComplete(bool success, const QString &outputPath);
    // An import or replacement refused; path is empty when the index write failed.
    void filterImportFailed(const QString &path, const QString &reason);

private:
    QVariantList loadMetadata() const;
    bool saveMetadata(const QVariantList &entries);
    QString cubePathFor(const QString &filterId) const;

    // Inputs and output of the last composition.
    struct BaseStripCache
    {
        QStringList photoPaths;
        QString layoutPath;
        QVariantList transforms;
        bool autoCut = false;
        QString printerHint;
        bool beautyOn = false;
        float beautyIntensity = 0.f;
        float beautySharpness = 0.5f;
        float brighten = 0.f;
        float whiten = 0.f;
        QStringList skinColors;
        float brightness = 0.f;
        QString stripPath;

        bool sameInputs(const BaseStripCache &other) const;
    };
    // What background work shares with the manager; held by the work too, so a job still running
    // when the manager goes never touches freed memory.
    struct Shared
    {
        std::atomic<int> generation{0};
        QMutex cacheLock;
        BaseStripCache cache;
        bool isCurrent(int g) const { return generation.load() == g; }
    };
    struct CompositionRequest
    {
        BaseStripCache key;  // stripPath: where the base strip goes
        QVariantList slotList;
        QList<QColor> colors;
        QString cubePath;
        QString filteredPath;
        float intensity = 1.f;
        int generation = 0;
    };
    struct Outcome
    {
        bool report = false;
        bool success = false;
        QString path;
    };
    static Outcome compositionJob(Shared &shared, const CompositionRequest &request);
    static QString filterImage(const Shared &shared, const QString &imagePath, const QString &cubePath,
                               const QString &layoutPath, int generation, float strength);
    void reportIfCurrent(int generation, const Outcome &outcome);

    QString m_dir;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
