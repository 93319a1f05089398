#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

class DatabaseManager;
class PrinterConfig;

// The session media of the photo composition screen: the collage render in the background (with
// the cut and printer settings of the moment), its record among the event's photos, and mirroring
// photos in place. Lives on the GUI thread.
class CollageMaker : public QObject
{
    Q_OBJECT
public:
    explicit CollageMaker(DatabaseManager* db, QObject* parent = nullptr);

    void setPrinterConfig(PrinterConfig* config);

    // Answers with collageReady (empty on failure).
    void processCollageWithTransformsAsync(int eventId, const QStringList& photoPaths,
                                           const QVariantList& transforms, const QString& sessionId,
                                           bool saveToDb);
    bool recordCollage(int eventId, const QString& filePath, const QString& sessionId);
    // Answers with photosFlipped.
    void flipPhotosAsync(const QStringList& filePaths);

signals:
    void collageReady(const QString& collagePath);
    void photosFlipped(bool ok);

private:
    QString printerName() const;
    int cutShiftPx() const;
    int cutKerfPx() const;

    DatabaseManager* m_db = nullptr;
    QPointer<PrinterConfig> m_printerConfig;
};
