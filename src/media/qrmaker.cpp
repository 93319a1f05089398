/*
 * Puts QR codes onto finished prints and makes stand-alone QR files and print sheets.
 * renderQrLocalFromUrl turns any accepted QR source into an image, and renderSymbol encodes text
 * with qrcodegen. The overlay methods load the print (from the recent-image cache when possible),
 * paint the symbol at normalised positions and save a "_qr" JPEG beside it; on any failure they
 * return the input path unchanged. The async methods run these on the global thread pool and
 * report through signals on the GUI thread, and applyQrOverlayAsync also turns a cut-mode result
 * into a cut canvas and records it in the database.
 */
#include "media/qrmaker.h"

#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "db/photorecord.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/recentimages.h"
#include "media/collagemaker.h"
#include "media/cutsheetmaker.h"
#include "media/mediafiles.h"
#include "printing/printermanager.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <QUrlQuery>

#include <qrcodegen.hpp>

#include <cmath>

namespace {

// A code printed onto a photo or a coloured frame needs white around it to be read: a reader
// finds the symbol by its light border, and without one the frame's colour runs into the finder
// patterns. Two modules, inside the box the guest placed, so nothing else moves.
constexpr int kPrintQuietModules = 2;

int nearest(double v)
{
    // Rounds half away from zero: 2.5 gives 3, -2.5 gives -3.
    return int(std::lround(v));
}

// Overlays take "file:///" or "file://" URLs, percent-encoded, or plain paths.
QString overlaySource(const QString &imagePath)
{
    QString p = imagePath;
    if (p.startsWith(QStringLiteral("file:///")))
        p = p.mid(7);
    else if (p.startsWith(QStringLiteral("file://")))
        p = p.mid(7);
    else
        return p;
    return QUrl::fromPercentEncoding(p.toUtf8());
}

// The image to paint on: the one the previous step left in memory (taken, so painting does not
// copy it), else the file decoded.
QImage loadForOverlay(const QString &local)
{
    QImage img = RecentImages::take(local);
    return img.isNull() ? MediaFiles::readUpright(local) : img;
}

QString saveOverlay(const QImage &img, const QString &local)
{
    // An empty noSuffix makes a source without a suffix end in "_qr.". The format is forced to
    // JPEG at 98 whatever the suffix.
    const QString out = MediaFiles::besidePath(local, QStringLiteral("_qr"), QString());
    return MediaFiles::saveImageAtomic(img, out, "JPEG", 98) ? out : QString();
}

} // namespace

// Either pointer may be null; each use below checks it first.
QrMaker::QrMaker(DatabaseManager *db, CollageMaker *collages, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_collages(collages)
{
}

QImage QrMaker::renderSymbol(const QString &text, int size, int quietModules)
{
    try {
        const QByteArray utf8 = text.toUtf8();
        // Text containing a NUL byte is encoded as binary, since encodeText takes a C string and
        // would stop at the first NUL.
        const qrcodegen::QrCode qr = utf8.contains('\0')
            ? qrcodegen::QrCode::encodeBinary(std::vector<std::uint8_t>(utf8.begin(), utf8.end()),
                                              qrcodegen::QrCode::Ecc::MEDIUM)
            : qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int q = std::max(0, quietModules);
        // One pixel per module, with q white modules on each side; for example, a 29-module symbol
        // with q = 2 gives n = 33.
        const int n = qr.getSize() + 2 * q;
        QImage symbol(n, n, QImage::Format_RGB32);
        symbol.fill(Qt::white);
        for (int y = 0; y < qr.getSize(); ++y)
            for (int x = 0; x < qr.getSize(); ++x)
                if (qr.getModule(x, y))
                    symbol.setPixel(x + q, y + q, qRgb(0, 0, 0));
        // The integer factor keeps modules square and sharp under nearest-neighbour scaling, so
        // the result may be smaller than size: with n = 33 and size 512, k = 15 and the image is
        // 495 pixels. A size below n still gives k = 1.
        const int k = std::max(1, std::max(size, n) / n);
        return symbol.scaled(n * k, n * k, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    } catch (const std::exception &e) {
        // qrcodegen throws when the data fits no symbol version; a null image is the answer then.
        qWarning("[QrImageProvider] encode failed: %s", e.what());
        return QImage();
    }
}

QImage QrMaker::renderQrLocalFromUrl(const QString &qrUrl, int size, int quietModules)
{
    if (qrUrl.isEmpty())
        return QImage();
    if (qrUrl.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        QString p = qrUrl;
        if (p.startsWith(QStringLiteral("file:///")))
            p = p.mid(7);
        else if (p.startsWith(QStringLiteral("file://")))
            p = p.mid(7);
        p = QUrl::fromPercentEncoding(p.toUtf8());
        QImage img = MediaFiles::readUpright(p);
        if (img.isNull()) {
            qWarning() << "[EventManager] renderQrLocalFromUrl: cannot load QR file" << p;
            return img;
        }
        if (quietModules <= 0)
            return img;
        // A ready-made picture: its module count is unknown, so a margin of a tenth of its side.
        const int margin = std::max(1, std::max(img.width(), img.height()) / 10);
        // Example: a 300x300 picture gets a 30-pixel margin and becomes 360x360. size is not
        // applied to file pictures.
        QImage framed(img.width() + 2 * margin, img.height() + 2 * margin, QImage::Format_RGB32);
        framed.fill(Qt::white);
        QPainter(&framed).drawImage(margin, margin, img);
        return framed;
    }
    if (qrUrl.startsWith(QStringLiteral("image://qrgen/"), Qt::CaseInsensitive))
        return renderSymbol(QUrl::fromPercentEncoding(qrUrl.mid(14).toUtf8()), size, quietModules);
    const QUrl url(qrUrl, QUrl::StrictMode);
    // StrictMode rejects malformed URLs, which then fall through to being encoded as plain text; a
    // query of "?data=abc" encodes "abc".
    if (url.isValid() && url.hasQuery()) {
        const QUrlQuery query(url);
        if (query.hasQueryItem(QStringLiteral("data")))
            return renderSymbol(query.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded), size,
                                quietModules);
    }
    return renderSymbol(qrUrl, size, quietModules);
}

QString QrMaker::applyQrOverlay(const QString &imagePath, const QString &qrUrl, double xNorm, double yNorm,
                                double sizeNorm)
{
    // Each failure path returns imagePath unchanged, and applyQrOverlayAsync treats a result equal
    // to its input as failure.
    if (imagePath.isEmpty() || qrUrl.isEmpty())
        return imagePath;
    const QString local = overlaySource(imagePath);
    QImage img = loadForOverlay(local);
    if (img.isNull()) {
        qWarning() << "[EventManager] applyQrOverlay: Failed to load original image" << local;
        return imagePath;
    }
    const int W = img.width();
    const int H = img.height();
    // The side is a fraction of the shorter edge (0.14 when sizeNorm is not positive) and never
    // under 60 pixels: a 1800x1200 print gives round(1200 × 0.14) = 168.
    const int side = std::max(60, nearest(std::min(W, H) * (sizeNorm > 0 ? sizeNorm : 0.14)));
    // The symbol is rendered at no less than 256 pixels and then smooth-scaled to side.
    const QImage qr = renderQrLocalFromUrl(qrUrl, std::max(256, side), kPrintQuietModules);
    if (qr.isNull()) {
        qWarning() << "[EventManager] applyQrOverlay: Failed to generate QR locally";
        return imagePath;
    }
    // When neither coordinate is positive, the code goes in the bottom-right corner with a margin
    // of 2% of the width: for 1800x1200 and side 168, m = 36, xNorm = 1596/1800 and yNorm =
    // 996/1200, so the top-left lands near (1596, 996).
    if (xNorm <= 0 && yNorm <= 0) {
        const int m = nearest(0.02 * W);
        xNorm = std::max(0.0, double(W - side - m) / W);
        yNorm = std::max(0.0, double(H - side - m) / H);
    }
    {
        // The painter lives in its own block so painting is finished before the image is saved.
        QPainter p(&img);
        // The top-left position is truncated rather than rounded.
        p.drawImage(QPoint(int(W * xNorm), int(H * yNorm)),
                    qr.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    const QString out = saveOverlay(img, local);
    if (out.isEmpty()) {
        qWarning() << "[EventManager] applyQrOverlay: Failed to save image to" << MediaFiles::besidePath(local, "_qr", {});
        return imagePath;
    }
    qDebug() << "[EventManager] applyQrOverlay: saved" << out;
    return MediaFiles::toUrl(out);
}

QString QrMaker::applyQrOverlayForCut(const QString &imagePath, const QString &qrUrl, double x1Norm, double y1Norm,
                                      double size1Norm, double x2Norm, double y2Norm, double size2Norm)
{
    if (imagePath.isEmpty() || qrUrl.isEmpty())
        return imagePath;
    const QString local = overlaySource(imagePath);
    QImage img = loadForOverlay(local);
    if (img.isNull()) {
        qWarning() << "[EventManager] applyQrOverlayForCut: Failed to load image" << local;
        return imagePath;
    }
    // One 512-pixel render is scaled separately for each of the two copies.
    const QImage qr = renderQrLocalFromUrl(qrUrl, 512, kPrintQuietModules);
    if (qr.isNull()) {
        qWarning() << "[EventManager] applyQrOverlayForCut: Failed to generate QR locally";
        return imagePath;
    }
    const int W = img.width();
    const int H = img.height();
    const QPoint p1(nearest(x1Norm * W), nearest(y1Norm * H));
    const QPoint p2(nearest(x2Norm * W), nearest(y2Norm * H));
    // Both sizes are fractions of the canvas width, not of the shorter edge, with the same
    // 60-pixel floor; the positions are rounded top-left corners.
    const int s1 = std::max(60, nearest(size1Norm * W));
    const int s2 = std::max(60, nearest(size2Norm * W));
    qDebug() << "[applyQrOverlayForCut] canvas=" << W << "x" << H << "| QR1=(" << p1.x() << "," << p1.y()
             << ") size=" << s1 << "| QR2=(" << p2.x() << "," << p2.y() << ") size=" << s2;
    {
        QPainter p(&img);
        p.drawImage(p1, qr.scaled(s1, s1, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        p.drawImage(p2, qr.scaled(s2, s2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    const QString out = saveOverlay(img, local);
    if (out.isEmpty()) {
        qWarning() << "[EventManager] applyQrOverlayForCut: Failed to save to" << local;
        return imagePath;
    }
    qDebug() << "[EventManager] applyQrOverlayForCut: Saved to" << out;
    return MediaFiles::toUrl(out);
}

QString QrMaker::applyQrOverlayForNStrips(const QString &imagePath, const QString &qrUrl, double xNorm, double yNorm,
                                          double sizeNorm, int count, bool vertical)
{
    if (imagePath.isEmpty() || qrUrl.isEmpty())
        return imagePath;
    const QString local = overlaySource(imagePath);
    QImage img = loadForOverlay(local);
    if (img.isNull()) {
        qWarning() << "[EventManager] applyQrOverlayForNStrips: cannot load" << local;
        return imagePath;
    }
    const QImage qr = renderQrLocalFromUrl(qrUrl, 512, kPrintQuietModules);
    if (qr.isNull()) {
        qWarning() << "[EventManager] applyQrOverlayForNStrips: Failed to generate QR locally";
        return imagePath;
    }
    // A count below 1 is treated as 1, so the strip division below never divides by zero.
    count = std::max(1, count);
    const int W = img.width();
    const int H = img.height();
    const int t = H / 2 - 179;
    // When not vertical, strips lie side by side, each W/count wide at full height; when vertical
    // they are stacked, each H/count tall, except that two stacked strips use height t and fixed
    // offsets. Example: W = 1200, count 2, horizontal, xNorm 0.8 gives sw = 600 and ox = 480, with
    // copies at x = 480 and 1080.
    const bool twoStacked = vertical && count == 2;
    const int sw = vertical ? W : W / count;
    const int sh = !vertical ? H : (twoStacked ? t : H / count);
    // The side is a fraction of the shorter strip edge with a 40-pixel floor, scaled once and
    // reused for every copy.
    const int side = std::max(40, nearest(std::min(sw, sh) * sizeNorm));
    const int ox = nearest(sw * xNorm);
    const int oy = nearest(sh * yNorm);
    const QImage scaled = qr.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        QPainter p(&img);
        for (int i = 0; i < count; ++i) {
            QPoint at;
            // For two stacked strips with H = 3600, t = 1621, so the first copy sits at oy + 71
            // and the second at 1908 + oy.
            if (!vertical)
                at = QPoint(ox + i * sw, oy);
            else if (twoStacked)
                at = i == 0 ? QPoint(ox, oy + 71) : QPoint(ox, H - t - 71 + oy);
            else
                at = QPoint(ox, oy + i * sh);
            p.drawImage(at, scaled);
        }
    }
    qDebug() << "[EventManager] applyQrOverlayFor" << count << (vertical ? "vertical" : "horizontal")
             << "strips: offsetX=" << ox << "offsetY=" << oy << "qrSize=" << side;
    const QString out = saveOverlay(img, local);
    if (out.isEmpty()) {
        qWarning() << "[EventManager] applyQrOverlayForNStrips: failed to save" << local;
        return imagePath;
    }
    return MediaFiles::toUrl(out);
}

void QrMaker::applyQrOverlayAsync(const QString &imagePath, const QString &qrUrl, const QString &mode, double xNorm,
                                  double yNorm, double sizeNorm, int eventId)
{
    // Only the exact mode "qw410cut" adds the cut-canvas step. Its event folder and the printer's
    // cut settings are read here on the calling thread, so the pool task works on copied values
    // alone.
    const bool cut = mode == QStringLiteral("qw410cut");
    QString folder;
    bool qw410 = false;
    int shift = 0;
    int kerf = 0;
    if (cut) {
        const EventRecord e = m_db ? m_db->getEvent(eventId) : EventRecord();
        // An event that is not found (id not above 0) leaves the folder empty.
        if (e.id > 0)
            folder = e.finalPath;
        if (m_collages) {
            qw410 = LayoutAnalyzer::isQw410Printer(m_collages->printerName());
            shift = m_collages->cutShiftPx();
            kerf = m_collages->cutKerfPx();
        }
    }
    struct Answer
    {
        QString result;
        QString cutPath;
        bool success = false;
    };
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [=] {
            Answer a;
            // "2h" and "2v" place two copies side by side or stacked; every other mode, "qw410cut"
            // included, places a single code.
            if (mode == QStringLiteral("2h"))
                a.result = applyQrOverlayForNStrips(imagePath, qrUrl, xNorm, yNorm, sizeNorm, 2, false);
            else if (mode == QStringLiteral("2v"))
                a.result = applyQrOverlayForNStrips(imagePath, qrUrl, xNorm, yNorm, sizeNorm, 2, true);
            else
                a.result = applyQrOverlay(imagePath, qrUrl, xNorm, yNorm, sizeNorm);
            // Overlays return their input on failure, so a result equal to imagePath counts as
            // failure.
            a.success = !a.result.isEmpty() && a.result != imagePath;
            if (a.success && cut) {
                // On success the cut canvas replaces the result, as a URL. An empty cut path makes
                // the whole answer a failure, while result keeps the overlay URL.
                a.cutPath = CutSheetMaker::composeCutCanvas(a.result, folder, qw410, shift, kerf);
                if (a.cutPath.isEmpty())
                    a.success = false;
                else
                    a.result = MediaFiles::toUrl(a.cutPath);
            }
            return a;
        },
        [this, eventId](const Answer &a) {
            // Runs on the GUI thread: only a successful cut canvas for a real event is stored, as
            // a "collage" photo row, before the signal is emitted.
            if (a.success && !a.cutPath.isEmpty() && eventId > 0 && m_db) {
                PhotoRecord row;
                row.eventId = eventId;
                row.filePath = a.cutPath;
                row.type = QStringLiteral("collage");
                m_db->addPhoto(row);
            }
            // On failure, result is the input or the overlay URL, and success is false.
            emit qrOverlayReady(a.result, a.success);
        });
}

void QrMaker::downloadQrAsync(const QString &qrUrl, const QString &sessionId)
{
    if (qrUrl.isEmpty()) {
        // An empty URL is answered at once with an empty string, before this call returns.
        emit qrLocalReady(QString());
        return;
    }
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [qrUrl, sessionId] {
            const QImage qr = renderQrLocalFromUrl(qrUrl, 512);
            if (qr.isNull()) {
                qWarning() << "[EventManager] downloadQrAsync: failed to generate QR";
                return QString();
            }
            // The session id names a file: kept to one safe name part inside our private folder.
            const QString dir = MediaFiles::privateTempDir();
            if (dir.isEmpty())
                return QString();
            // One file per session: a later call for the same session overwrites its qr_ PNG.
            const QString path = dir + QStringLiteral("/qr_") + MediaFiles::safeNamePart(sessionId)
                                 + QStringLiteral(".png");
            if (!MediaFiles::saveImageAtomic(qr, path, "PNG", -1)) {
                qWarning() << "[EventManager] downloadQrAsync: cannot write" << path;
                return QString();
            }
            const QString url = MediaFiles::toUrl(path);
            qDebug() << "[EventManager] downloadQrAsync: generated QR to" << url;
            return url;
        },
        [this](const QString &url) { emit qrLocalReady(url); });
}

QString QrMaker::qrFileNamePart(const QString &eventName)
{
    // Characters that Windows forbids in file names become "_", and then blanks at the ends are
    // trimmed: "A/B: party" gives "A_B_ party". An empty or dots-only result becomes "event".
    static const QRegularExpression bad(QStringLiteral("[\\\\/:*?\"<>|]"));
    QString name = eventName;
    name.replace(bad, QStringLiteral("_"));
    name = name.trimmed();
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = QStringLiteral("event");
    return name;
}

void QrMaker::saveQrCode(const QString &qrUrl, const QString &eventName)
{
    if (qrUrl.isEmpty()) {
        qWarning() << "[EventManager] saveQrCode: qrUrl is empty";
        emit qrCodeSaved(false, QString());
        return;
    }
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [qrUrl, eventName] {
            // 1000 is the requested size; the integer module scaling in renderSymbol may return a
            // smaller image.
            const QImage qr = renderQrLocalFromUrl(qrUrl, 1000);
            if (qr.isNull()) {
                qWarning() << "[EventManager] saveQrCode: Failed to generate QR locally";
                return QString();
            }
            // The file goes to the user's Pictures folder, or the home folder when none is known,
            // as QR_<name>_<yyyyMMdd_HHmmss>.png. Two saves for the same name within one second
            // write the same file.
            QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
            if (dir.isEmpty())
                dir = QDir::homePath();
            QDir().mkpath(dir);
            const QString path = dir + QLatin1Char('/') + QStringLiteral("QR_%1_%2.png")
                                                             .arg(qrFileNamePart(eventName))
                                                             .arg(QDateTime::currentDateTime().toString(
                                                                 QStringLiteral("yyyyMMdd_HHmmss")));
            if (!MediaFiles::saveImageAtomic(qr, path, "PNG", -1)) {
                qWarning() << "[EventManager] saveQrCode: Failed to save QR to:" << path;
                return QString();
            }
            qDebug() << "[EventManager] saveQrCode: QR saved to:" << path;
            return path;
        },
        [this](const QString &path) { emit qrCodeSaved(!path.isEmpty(), path); });
}

QImage QrMaker::qrPrintSheet(const QImage &qrImage, const QString &eventName)
{
    // 1800x1200 pixels matches "6x4" at 300 per inch, the settings printQrCode sends with this
    // sheet.
    QImage sheet(1800, 1200, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage qr = qrImage.scaled(700, 700, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The code, fitted into 700 pixels, is centred in the left 1200x1200 square and moved 80
    // pixels right, so a 700-pixel code sits at (330, 250).
    p.drawImage(QPoint((1200 - qr.width()) / 2 + 80, (1200 - qr.height()) / 2), qr);
    // For a 700-pixel code the text column starts at 1110, 80 pixels after the code's right edge,
    // and ends at 1740, leaving 60 pixels on the right.
    const int left = (1200 - qr.width()) / 2 + 860;
    QFont caption(QStringLiteral("Arial"), 38);
    caption.setWeight(QFont::Normal);
    p.setFont(caption);
    p.setPen(QColor(QStringLiteral("#555555")));
    p.drawText(QRect(left, 480, 1740 - left, 60), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Quét mã để xem ảnh"));
    // The event name is drawn only when one is given, word-wrapped within a 120-pixel-tall box
    // below the caption.
    if (!eventName.isEmpty()) {
        QFont title(QStringLiteral("Arial"), 48);
        title.setWeight(QFont::Bold);
        p.setFont(title);
        p.setPen(QColor(QStringLiteral("#1a1a1a")));
        p.drawText(QRect(left, 560, 1740 - left, 120), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, eventName);
    }
    return sheet;
}

void QrMaker::printQrCode(const QString &qrUrl, const QString &eventName)
{
    // Without a printer manager or a URL, nothing is queued and no signal is sent.
    if (!m_printer) {
        qWarning() << "[EventManager] printQrCode: PrinterManager not set";
        return;
    }
    if (qrUrl.isEmpty()) {
        qWarning() << "[EventManager] printQrCode: qrUrl is empty";
        return;
    }
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [qrUrl, eventName] {
            const QImage qr = renderQrLocalFromUrl(qrUrl, 700);
            if (qr.isNull()) {
                qWarning() << "[EventManager] printQrCode: Failed to generate QR locally";
                return QString();
            }
            const QString dir = MediaFiles::privateTempDir();
            if (dir.isEmpty())
                return QString();
            const QString path =
                dir + QStringLiteral("/qr_print_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch());
            if (!MediaFiles::saveImageAtomic(qrPrintSheet(qr, eventName), path, "JPEG", 95)) {
                qWarning() << "[EventManager] printQrCode: Failed to save temp image:" << path;
                return QString();
            }
            qDebug() << "[EventManager] printQrCode: Temp image saved:" << path;
            return path;
        },
        [this, eventName](const QString &path) {
            // On the GUI thread: an empty path means rendering or saving failed, and the printer
            // pointer is checked again before the job is sent.
            if (path.isEmpty() || !m_printer)
                return;
            // The "6x4" and 300 settings match the sheet's 1800x1200 pixels.
            m_printer->printImageWithSettings(path, 1, QStringLiteral("6x4"), 300, false, false);
            qDebug() << "[EventManager] printQrCode: Print job sent for event:" << eventName;
        });
}
