#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

class CollageMaker;
class DatabaseManager;
class PrinterManager;

// QR codes of gallery addresses, made locally with qrcodegen: on the result screen, pasted into
// print images (one, two on a cut canvas, or one per strip), cached for the screen, saved for the
// operator and printed on a 6x4 sheet. GUI thread; the background members answer by signal.
class QrMaker : public QObject
{
    Q_OBJECT
public:
    QrMaker(DatabaseManager *db, CollageMaker *collages, QObject *parent = nullptr);

    void setPrinterManager(PrinterManager *manager) { m_printer = manager; }

    // The QR symbol of `text` (UTF-8, level MEDIUM) with `quietModules` white modules around it
    // (none by default), enlarged by a whole factor toward `size`. Null when the text does not fit
    // a symbol.
    static QImage renderSymbol(const QString &text, int size, int quietModules = 0);
    // A QR source: a "file:" image, "image://qrgen/<percent-encoded text>", a URL with a "data"
    // query item, or plain text, with a white margin when `quietModules` > 0. Null on failure.
    static QImage renderQrLocalFromUrl(const QString &qrUrl, int size, int quietModules = 0);

    static QString applyQrOverlay(const QString &imagePath, const QString &qrUrl, double xNorm, double yNorm,
                                  double sizeNorm);
    static QString applyQrOverlayForCut(const QString &imagePath, const QString &qrUrl, double x1Norm,
                                        double y1Norm, double size1Norm, double x2Norm, double y2Norm,
                                        double size2Norm);
    static QString applyQrOverlayForNStrips(const QString &imagePath, const QString &qrUrl, double xNorm,
                                            double yNorm, double sizeNorm, int count, bool vertical);

    void applyQrOverlayAsync(const QString &imagePath, const QString &qrUrl, const QString &mode, double xNorm,
                             double yNorm, double sizeNorm, int eventId);
    void downloadQrAsync(const QString &qrUrl, const QString &sessionId);
    void saveQrCode(const QString &qrUrl, const QString &eventName);
    void printQrCode(const QString &qrUrl, const QString &eventName);

    // The 1800 x 1200 print sheet of an event's QR.
    static QImage qrPrintSheet(const QImage &qr, const QString &eventName);
    // The file-name part of an event name for saved QR codes.
    static QString qrFileNamePart(const QString &eventName);

signals:
    void qrOverlayReady(const QString &resultPath, bool success);
    void qrLocalReady(const QString &localPath);
    void qrCodeSaved(bool success, const QString &path);

private:
    DatabaseManager *m_db = nullptr;
    CollageMaker *m_collages = nullptr;
    PrinterManager *m_printer = nullptr;  // not owned; set by the event manager
};
