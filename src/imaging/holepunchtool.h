#pragma once

#include "imaging/holepunchregion.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariantList>

class LayoutAnalyzer;

// The editing session that turns areas of an opaque frame into photo slots: colour-seed and
// rectangle regions, removal (a detected slot becomes an excluded area), merges closed
// morphologically, previews, and the commit that punches the holes into the frame's files.
// Runs on the GUI thread except the commit, which only reads the session.
class HolePunchTool : public QObject
{
    Q_OBJECT
public:
    explicit HolePunchTool(QObject *parent = nullptr);
    ~HolePunchTool() override;

    bool startSession(const QString &pngPath, LayoutAnalyzer *analyzer, bool honourExcludedSlots);
    void resetSession();
    void clearSession();
    bool hasSession() const { return !m_working.isNull(); }

    int addSeedRegion(const QPoint &seed, int tolerance, QString *error = nullptr);
    int addRectRegion(const QRect &rect, QString *error = nullptr);
    bool removeRegion(int id);
    bool mergeRegions(const QList<int> &ids, QString *error = nullptr);

    QVariantList regions() const;
    const QList<HolePunchRegion> &regionList() const { return m_regions; }
    QList<QRect> excludedAreas() const { return m_excluded; }
    QString framePath() const { return m_framePath; }
    QImage workingImage() const { return m_working; }

    // The frame as the commit would save it: every region pixel at alpha 0.
    QImage previewImage() const;
    // The preview with transparent pixels drawn as a 12-pixel grey checkerboard.
    QImage previewForDisplay() const;

    // Punches the regions into the frame and its kept original and runs frame processing again.
    // On failure both image files are put back byte for byte (or the text says they could not be).
    bool commit(LayoutAnalyzer *analyzer, const QString &pngPath, const QString &jsonPath,
                const QString &dpi, const QString &printerName, QString *userText = nullptr) const;
    static QString originalsPath(const QString &framePath);
    static bool syncPunchToOriginals(const QString &framePath, const QImage &punched);

    // Mask morphology on Format_Alpha8 masks; radius r means a (2r + 1)-square.
    static QImage slidingMax(const QImage &mask, int radius, bool horizontal);
    static QImage slidingMin(const QImage &mask, int radius, bool horizontal);
    static QImage dilateMask(const QImage &mask, int radius);
    static QImage erodeMask(const QImage &mask, int radius);
    static QImage closeMask(const QImage &mask, int radius);
    int closeRadius() const;
    static int closeRadiusFor(const QSize &imageSize);

    static int minSlotWidth(int imageWidth);
    static int minSlotHeight(int imageHeight);

private:
    bool floodSelect(const QPoint &seed, int tolerance, QRect *bounds, QImage *mask,
                     QString *error) const;
    void unexcludeRegion(const QRect &rect);
    bool loadSession(const QString &pngPath, LayoutAnalyzer *analyzer, bool honourExcludedSlots);

    QImage m_working;
    QList<HolePunchRegion> m_regions;
    QList<QRect> m_excluded;
    int m_nextId = 1;
    QString m_framePath;
    LayoutAnalyzer *m_analyzer = nullptr;
};
