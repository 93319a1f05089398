#pragma once

#include "imaging/collagejob.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

class DatabaseManager;
class PrinterConfig;

// Collages of a session: the frame's slots filled with the guest's photos, routed to the cut
// sheet or plain print the event and printer call for, with the collage's record among the
// event's photos; and the uncut preview strip. Slots left blank because a photo could not be read
// are reported (collageSlotsEmpty) so no guest confirms a collage with a hole. GUI thread.
class CollageMaker : public QObject
{
    Q_OBJECT
public:
    explicit CollageMaker(DatabaseManager* db, QObject* parent = nullptr);

    void setPrinterConfig(PrinterConfig* config);

    QString processCollage(int eventId, const QStringList& photoPaths, const QString& sessionId);
    QString processCollageWithTransforms(int eventId, const QStringList& photoPaths,
                                         const QVariantList& transforms, const QString& sessionId);
    QString processCollageNoCut(int eventId, const QStringList& photoPaths, const QVariantList& transforms);
    // Answer with collageReady / previewReady (empty on failure).
    void processCollageWithTransformsAsync(int eventId, const QStringList& photoPaths,
                                           const QVariantList& transforms, const QString& sessionId,
                                           bool saveToDb);
    void processCollageNoCutAsync(int eventId, const QStringList& photoPaths, const QVariantList& transforms);
    bool recordCollage(int eventId, const QString& filePath, const QString& sessionId);
    // Points the session's collage rows at another file (the filtered picture); false when the
    // session has no collage row or an argument is empty.
    bool updateSessionCollagePath(const QString& sessionId, const QString& newPath);

    // Cut shift and kerf in pixels at 600 dpi for the selected printer.
    int cutShiftPx() const;
    int cutKerfPx() const;
    QString printerName() const;

    // Which of the five routes a job takes, as its log label.
    static QString routeLabel(const CollageJob& job);

signals:
    void collageReady(const QString& collagePath);
    void previewReady(const QString& previewPath);
    // A collage or preview was written with these 0-based slots blank (photo missing or unreadable).
    void collageSlotsEmpty(const QString& imagePath, const QVariantList& emptySlots);

private:
    enum class Kind { Collage, Preview };
    // What each caller logs when the event, its frame's metadata or its slots are missing
    // (null: nothing).
    struct PrepareLines {
        const char* noLayout;
        const char* cannotOpen;
        const char* noSlots;
    };
    std::optional<CollageJob> prepare(int eventId, const QStringList& photoPaths, Kind kind,
                                      const PrepareLines& lines);
    void saveRow(int eventId, const QString& path, const QString& sessionId, const char* failLog);
    void reportEmpty(const QString& url, const CompositionReport& report);
    // Renders on the heavy-composition pool; on the GUI thread calls `onWritten` with the written
    // file (success only), reports blank slots, then emits `answer` with the URL or "".
    void renderInBackground(const CollageJob& job, Kind kind, std::function<void(const QString&)> onWritten,
                            void (CollageMaker::*answer)(const QString&));

    DatabaseManager* m_db = nullptr;
    QPointer<PrinterConfig> m_printerConfig;
};
