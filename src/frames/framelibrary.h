#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class DatabaseManager;
class FrameFolderQueue;
struct EventRecord;

// The frames of every event: upload with background analysis, listing, rename, delete, the
// sidecar queries, and rebuilding frames from their kept originals when the resolution mode or
// the printer changes. All jobs that write a folder go through its FrameFolderQueue.
// Lives on the GUI thread; background work comes back through ThreadUtils::runThenMain.
class FrameLibrary : public QObject
{
    Q_OBJECT
public:
    explicit FrameLibrary(DatabaseManager* db, QObject* parent = nullptr);
    ~FrameLibrary() override;

    // Where the printer name and the upload resolution come from; read when a job starts, so a
    // rebuild that waited sees the newest printer settings.
    void setPrinterSource(std::function<QString()> printerName, std::function<QString()> resolution);
    QString printerName() const;
    QString uploadResolution() const;

    FrameFolderQueue* queue() const { return m_queue; }

    // The "Layouts" folder of an event as listing, upload and rebuilding use it; empty when unknown.
    QString eventFramesFolder(int eventId) const;

    bool uploadLayout(int eventId, const QString& filePath);
    bool deleteLayout(int eventId, const QString& layoutPath);
    bool renameLayout(int eventId, const QString& oldPath, const QString& newName);
    QVariantList getLayouts(int eventId) const;
    // The event's frames kept away from guests because their last rebuild failed (FrameFolder::failed).
    QVariantList getFailedLayouts(int eventId) const;
    // The event's frames still waiting for their photo holes (FrameFolder::awaitingHolePunch).
    QVariantList getLayoutsAwaitingHolePunch(int eventId) const;
    // Lists on a worker; answers with layoutsReady.
    void requestLayouts(int eventId);

    // Queries of one frame (path or file URL), from its image or sidecar.
    static double getLayoutAspect(const QString& layoutPath);
    static int getLayoutSlotCount(const QString& layoutPath);
    static int getLayoutWidth(const QString& layoutPath);
    static int getLayoutHeight(const QString& layoutPath);
    static bool getLayoutIsLandscape(const QString& layoutPath);
    static QString getPaperSizeFromLayout(const QString& layoutPath);
    static QVariantMap loadLayoutMetadata(const QString& layoutPath);
    static bool saveLayoutDefaultPositions(const QString& layoutPath, bool hasQrDefault, double qrX, double qrY,
                                           double qrSize, bool hasDtDefault, double dtX, double dtY,
                                           double dtFontSize, const QString& dtColor);

    // Makes `layoutPath` the event's frame, with the automatic cut its size calls for.
    void selectLayout(EventRecord& event, const QString& layoutPath) const;

    // --- rebuilds (framelibrary_rebuild.cpp)
    void reprocessAllLayouts();
    void reprocessLayoutForEvent(int eventId, bool deleteIncompatible);
    // The printer or its resolution changed: every event, frames that no longer fit are deleted.
    void reprocessForPrinterChange();
    void setDigitalResolution(const QString& mode, int eventId);
    int digitalResolutionMode() const;
    void ensureEventLayoutsMatchResolution(int eventId);
    void applyStoredResolutionMode();
    void normalizeLayoutsOnce();
    void updateAutoCutForAllEvents();
    static QString resolutionAppliedKey(int eventId);

signals:
    void error(const QString& message);
    void layoutUploaded(int eventId);
    void layoutLowResolutionWarning(int eventId, const QString& message);
    // An upload was refused; the frame is not added (a frame it would replace stays). `reason` is
    // for the operator, in Vietnamese.
    void layoutUploadFailed(int eventId, const QString& fileName, const QString& reason);
    // A frame could not be rebuilt (resolution mode or printer changed); it is kept away from
    // guests until it is fixed. `reason` is for the operator, in Vietnamese.
    void layoutRebuildFailed(int eventId, const QString& fileName, const QString& reason);
    void layoutNeedsHolePunch(int eventId, const QString& pngPath, const QString& jsonPath);
    void layoutsReady(int eventId, const QVariantList& layouts);
    void layoutReprocessStarted(int totalLayouts);
    void layoutReprocessProgress(int current, int total, const QString& fileName);
    void layoutReprocessFinished(int layoutsProcessed);
    void eventLayoutNormalised(int eventId, int layoutsProcessed);
    // Event rows were rewritten (selected frame, automatic cut).
    void eventsChanged();
    // A setting was written straight to the database.
    void settingStored(const QString& key, const QString& value);

private:
    // eventFramesFolder, with "Event not found" emitted when it is unknown.
    QString knownFramesFolder(int eventId);
    void storeSetting(const QString& key, const QString& value);
    void startReprocessAll();
    void finishReprocessForEvent(int eventId, int processed, const QStringList& deleted, bool qw410);

    DatabaseManager* m_db = nullptr;
    FrameFolderQueue* m_queue = nullptr;
    std::function<QString()> m_printerName;
    std::function<QString()> m_resolution;
    QSet<QString> m_stagedUploads; // copies waiting for their folder; removed if never used
    bool m_reprocessAllRunning = false;
    bool m_reprocessAllPending = false;
};
