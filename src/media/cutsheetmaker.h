#pragma once

#include <QObject>
#include <QSize>
#include <QString>

class CollageMaker;
class DatabaseManager;

// The sheet a cutting printer prints from one rendered strip: two copies around the cut for the
// 4x6 printers, three turned copies for the QW410. Written as "collage_cut_<stamp>.jpg" in the
// event's final folder (or beside the strip) and recorded among the event's collages. GUI thread.
class CutSheetMaker : public QObject
{
    Q_OBJECT
public:
    CutSheetMaker(DatabaseManager *db, CollageMaker *collages, QObject *parent = nullptr);

    // Path of the written sheet with forward slashes, empty on failure. Any thread.
    static QString composeCutCanvas(const QString &stripPath, const QString &outputFolder, bool qw410, int cutShift,
                                    int kerf);

    // The size a strip of `strip` pixels is decoded at for its sheet: never larger than stored,
    // never smaller than the sheet needs.
    static QSize stripDecodeSize(const QSize &strip, bool qw410);

    QString composeCutFromStrip(const QString &stripPath, int eventId);
    // Answers with cutComposeReady (empty on failure).
    void composeCutFromStripAsync(const QString &stripPath, int eventId);

signals:
    void cutComposeReady(const QString &finalPath);

private:
    struct Prepared
    {
        bool eventFound = false;
        QString folder;
        bool qw410 = false;
        int shift = 0;
        int kerf = 0;
    };
    Prepared prepare(int eventId) const;
    static QImage readStripForSheet(const QString &localPath, bool qw410);
    void record(int eventId, const QString &path);

    DatabaseManager *m_db = nullptr;
    CollageMaker *m_collages = nullptr;
};
