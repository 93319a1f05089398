// The collage render, collage record and photo mirroring that the photo composition screen uses.
#include "events/eventmanager.h"

#include "base/fileurl.h"
#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "db/photorecord.h"
#include "imaging/imagecompositor.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"
#include "printing/printermanager.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThreadPool>

#include <cmath>

namespace {

constexpr int kCutSheetWidth = 2480;
constexpr int kCutSheetHeight = 3688;

// Everything a collage task needs, taken on the GUI thread so that later setting changes
// cannot reach a render already asked for.
struct CollageJob
{
    int eventId = 0;
    QString sessionId;
    bool saveToDb = true;
    QStringList photos;
    QVariantList transforms;
    QVariantList slotList;
    QString framePath;
    QString outputPath;
    QString printer;
    bool cutMode = false;
    int cutShift = 0;
    int kerf = 0;
    bool wideFrame = false;  // aspect above 2
    bool stripFrame = false; // aspect at most 0.38
    bool beauty = false;
    float beautyIntensity = 0.f;
};

bool composeCollage(const CollageJob& job)
{
    const bool qw410 = LayoutAnalyzer::isQw410Printer(job.printer);
    qDebug() << "[Async] Compositing" << job.photos.size() << "photos"
             << "| cutMode=" << job.cutMode << "| isQW410=" << qw410 << "| beauty=" << job.beauty
             << job.beautyIntensity;
    if (job.cutMode && qw410)
        return ImageCompositor::composeWithCutQW410(job.photos, job.framePath, job.slotList, job.outputPath,
                                                    job.transforms);
    if (job.cutMode && job.wideFrame)
        return ImageCompositor::composeWithCutHorizontal(job.photos, job.framePath, job.slotList,
                                                         job.outputPath, job.transforms);
    if (job.cutMode)
        return ImageCompositor::composeWithCut(job.photos, job.framePath, job.slotList, job.outputPath,
                                               job.transforms, QString(), kCutSheetWidth, kCutSheetHeight,
                                               job.cutShift, job.kerf);
    if (qw410 && job.stripFrame)
        return ImageCompositor::composeWithCut(job.photos, job.framePath, job.slotList, job.outputPath,
                                               job.transforms, job.printer, kCutSheetWidth, kCutSheetHeight, 0,
                                               0);
    return ImageCompositor::compose(job.photos, job.framePath, job.slotList, job.outputPath, job.transforms,
                                    job.printer);
}

// Mirrors one photo in place; at every moment the photo exists under its name or as ".flip.bak".
bool flipOne(const QString& path)
{
    QImage image(path);
    if (image.isNull()) {
        qWarning() << "[EventManager] flipPhotosAsync: không đọc được ảnh" << path;
        return false;
    }
    image = image.mirrored(true, false);
    const QString tmp = path + QStringLiteral(".flip.tmp");
    const QString bak = path + QStringLiteral(".flip.bak");
    if (!image.save(tmp, "JPEG", 95)) {
        qWarning() << "[EventManager] flipPhotosAsync: không ghi được file tạm" << tmp;
        QFile::remove(tmp);
        return false;
    }
    QFile::remove(bak);
    if (!QFile::rename(path, bak)) {
        qWarning() << "[EventManager] flipPhotosAsync: không đổi tên được bản gốc" << path;
        QFile::remove(tmp);
        return false;
    }
    if (!QFile::rename(tmp, path)) {
        qWarning() << "[EventManager] flipPhotosAsync: không thay được file gốc" << path;
        QFile::rename(bak, path);
        QFile::remove(tmp);
        return false;
    }
    QFile::remove(bak);
    return true;
}

} // namespace

int EventManager::cutShiftPx() const
{
    int base = 0;
    if (m_printerConfig) {
        if (PrinterManager::isHiTiPrinter(m_printerConfig->selectedPrinter()))
            return 0;
        base = m_printerConfig->cutShift();
    }
    const double offsetPx = PrinterManager::horizontalPrintOffsetMm() / 25.4 * 600.0;
    return base + int(std::lround(offsetPx));
}

int EventManager::cutKerfPx() const
{
    return m_printerConfig ? PrinterManager::cutKerfForPrinter(m_printerConfig->selectedPrinter()) : 0;
}

void EventManager::processCollageWithTransformsAsync(int eventId, const QStringList& photoPaths,
                                                     const QVariantList& transforms, const QString& sessionId,
                                                     bool saveToDb)
{
    if (photoPaths.isEmpty()) {
        emit collageReady(QString());
        return;
    }
    CollageJob job;
    job.eventId = eventId;
    job.sessionId = sessionId;
    job.saveToDb = saveToDb;
    job.transforms = transforms;
    for (const QString& p : photoPaths)
        job.photos.append(toLocalPath(p));

    const EventRecord e = m_db ? m_db->getEvent(eventId) : EventRecord();
    if (e.id == 0 || e.selectedLayout.isEmpty()) {
        qWarning() << "[Async] No layout for event" << eventId;
        emit collageReady(QString());
        return;
    }
    job.framePath = toLocalPath(e.selectedLayout);
    const QString jsonPath = QDir::toNativeSeparators(LayoutMetadata::sidecarPathFor(job.framePath));
    QFile json(jsonPath);
    if (!json.open(QIODevice::ReadOnly)) {
        qWarning() << "[Async] Cannot open layout JSON:" << jsonPath;
        emit collageReady(QString());
        return;
    }
    job.slotList = QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("slots")).toArray()
                       .toVariantList();
    if (job.slotList.isEmpty()) {
        emit collageReady(QString());
        return;
    }

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    const QString folder = e.finalPath.isEmpty() ? QFileInfo(job.framePath).absolutePath()
                                                 : toLocalPath(e.finalPath);
    job.outputPath = QDir::toNativeSeparators(
        QDir(folder).absoluteFilePath(QStringLiteral("collage_%1.jpg").arg(stamp)));

    job.cutMode = e.autoCut && m_printerConfig && m_printerConfig->cutMode();
    job.printer = printerName();
    job.cutShift = cutShiftPx();
    job.kerf = cutKerfPx();
    const QSize frameSize = QImageReader(job.framePath).size();
    if (frameSize.height() > 0) {
        const double aspect = double(frameSize.width()) / frameSize.height();
        job.wideFrame = aspect > 2.0;
        job.stripFrame = aspect <= 0.38;
    }
    job.beauty = e.beautyFilter;
    job.beautyIntensity = e.beautyIntensity;

    ThreadUtils::runThenMain(
        ImageCompositor::heavyComposePool(), this, [job] { return composeCollage(job); },
        [this, job](bool ok) {
            const QString url = ok ? FileUrl::fromLocalPath(job.outputPath) : QString();
            if (ok && job.saveToDb) {
                PhotoRecord row;
                row.eventId = job.eventId;
                row.filePath = job.outputPath;
                row.sessionId = job.sessionId;
                row.type = QStringLiteral("collage");
                if (!m_db || !m_db->addPhoto(row))
                    qWarning() << "[Async] Failed to save collage to DB:" << job.outputPath;
            }
            emit collageReady(url);
        });
}

bool EventManager::recordCollage(int eventId, const QString& filePath, const QString& sessionId)
{
    if (!m_db || filePath.isEmpty())
        return false;
    PhotoRecord row;
    row.eventId = eventId;
    row.filePath = toLocalPath(filePath);
    row.sessionId = sessionId;
    row.type = QStringLiteral("collage");
    const bool ok = m_db->addPhoto(row);
    if (!ok)
        qWarning() << "[EventManager] recordCollage: khong ghi duoc" << row.filePath;
    return ok;
}

void EventManager::flipPhotosAsync(const QStringList& filePaths)
{
    QStringList paths;
    QSet<QString> seen;
    for (const QString& entry : filePaths) {
        if (entry.isEmpty() || entry.startsWith(QStringLiteral("http")))
            continue;
        const QString path = QDir::toNativeSeparators(QDir::cleanPath(toLocalPath(entry)));
        if (seen.contains(path.toLower()))
            continue;
        seen.insert(path.toLower());
        paths.append(path);
    }
    if (paths.isEmpty()) {
        emit photosFlipped(true);
        return;
    }
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [paths] {
            bool ok = true;
            for (const QString& p : paths)
                ok = flipOne(p) && ok;
            return ok;
        },
        [this](bool ok) {
            qDebug() << "[EventManager] flipPhotosAsync xong — ok =" << (ok ? "true" : "false");
            emit photosFlipped(ok);
        });
}
