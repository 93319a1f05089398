#pragma once

#include "imaging/collagejob.h"
#include "media/collagenote.h"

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
//
// A session's collage is noted (CollageNote) before it is composed and recorded in this order:
// composed, its upload kept in the upload journal, its row written, the note removed. Start-up
// recovery takes up whatever a kill left between those steps, so that each session's collage is
// rowed and uploaded once.
class CollageMaker : public QObject
{
    Q_OBJECT
public:
    explicit CollageMaker(DatabaseManager* db, QObject* parent = nullptr);

    void setPrinterConfig(PrinterConfig* config);
    // Called on the GUI thread at each session collage; the keeper it returns holds the upload
    // journal itself (empty without an uploader).
    void setUploadKeeper(std::function<CollageUploadKeeper()> keeper) { m_uploadKeeper = std::move(keeper); }
    // Tests: called at each step of recording a session's collage ("collage composed", "collage
    // kept", "collage recorded"), on the thread that takes the step.
    void setStepHookForTesting(std::function<void(const char*)> hook) { m_stepHook = std::move(hook); }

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
    // `rawPath`, when given, gets the event's raw folder.
    std::optional<CollageJob> prepare(int eventId, const QStringList& photoPaths, Kind kind,
                                      const PrepareLines& lines, QString* rawPath = nullptr);
    void step(const char* name) const
    {
        if (m_stepHook)
            m_stepHook(name);
    }
    bool saveRow(int eventId, const QString& path, const QString& sessionId, const char* failLog);
    void reportEmpty(const QString& url, const CompositionReport& report);
    // Renders on the heavy-composition pool, then (success only, still there) runs `afterRender`;
    // on the GUI thread calls `onWritten` with the written file (success only), reports blank
    // slots, then emits `answer` with the URL or "".
    void renderInBackground(const CollageJob& job, Kind kind, std::function<void()> afterRender,
                            std::function<void(const QString&)> onWritten,
                            void (CollageMaker::*answer)(const QString&));

    DatabaseManager* m_db = nullptr;
    QPointer<PrinterConfig> m_printerConfig;
    std::function<CollageUploadKeeper()> m_uploadKeeper;
    std::function<void(const char*)> m_stepHook;
};
