#pragma once

#include "printing/driverpaperform.h"

#include <QAtomicInt>
#include <QImage>
#include <QLibrary>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <utility>

class PrinterConfig;

// The one object through which the screens print and watch the printer. Print requests run one
// at a time on the manager's own one-thread pool, so the GUI thread never waits for a printer;
// each request ends with exactly one printFinished.
class PrinterManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY connectionChanged)

public:
    // What the spooler says of a printer before a print.
    enum class SpoolerState { NotFound, NoDetails, Unreadable, Online, Offline };

    static constexpr double PixelsPerInchOfLongSide = 614.6666666666666;
    static constexpr int MinimumTargetLongSide = 3688;
    static constexpr double DownscaleThreshold = 0.8695652173913044; // 1 / 1.15

    explicit PrinterManager(QObject *parent = nullptr);
    ~PrinterManager() override;

    QString status() const;
    bool isConnected() const;

    // Links the print settings (not owned). PrinterConfig unlinks itself when it goes.
    void setConfig(PrinterConfig *config);
    PrinterConfig *config() const;

    Q_INVOKABLE void printImageWithSettings(const QString &imagePath, int copies, const QString &paperSize,
                                            int quality, bool cutMode, bool matteFinish);
    Q_INVOKABLE void printImageWithSettingsAndRotation(const QString &imagePath, int copies,
                                                       const QString &paperSize, int quality, bool cutMode,
                                                       bool matteFinish, int imageRotation);
    // Printer status poll; the status watch fills it in.
    Q_INVOKABLE void checkStatus();

    // The print job proper, on the calling worker thread; emits exactly one printFinished.
    void printJobWithDevmode(const QString &imagePath, int copies, bool cutMode, bool matteFinish,
                             int rotationDegrees, int quality, const QString &printerName,
                             const QString &paperSize, bool blackWhite);
    // The same pipeline for one printer, quietly: true when every copy was spooled.
    bool tryPrintOnePrinterSilent(const QString &imagePath, int copies, bool cutMode, int quality,
                                  const QString &printerName, bool blackWhite);

    static SpoolerState spoolerOnlineCheck(const QString &printerName);

    // Request rules
    static bool isQW410Name(const QString &printerName);
    static bool isL8050Name(const QString &printerName);
    static int sheetCount(int copies, bool cutMode, bool qw410);
    static QString recordBaseFolder(const QString &imagePath);

    // Print image preparation
    static int targetLongSide(const QString &paperSize);
    static QList<int> gammaTable(double gamma);
    static QImage prepareImageForPrint(const QString &imagePath, bool blackWhite, double gamma,
                                       const QString &paperSize);
    static QImage renderPrintCanvas(const QImage &image, int canvasWidth, int canvasHeight, int leftMargin,
                                    int rightMargin, int topMargin, int bottomMargin, int horizontalOffsetPx);
    static QImage shiftImageHorizontally(const QImage &image, int offsetPx);

    // Driver settings
    static bool findExDevTop(const uchar *devmode, int sizeBytes, int *exDevTop);
    static bool modifyDevmodeCut(uchar *devmode, int sizeBytes, bool cut);
    static bool modifyDevmodeOrientation(uchar *devmode, int sizeBytes, bool landscape);
    static QList<DriverPaperForm> driverPaperForms(const QString &printerName);
    static double paperLongSideMm(const QString &printerName, quint16 paperId);
    static quint16 chooseHiTiCutForm(const QString &printerName);
    static void setHiTiMarginsMm(double left, double right, double top, double bottom);
    static void hiTiMarginsMm(double *left, double *right, double *top, double *bottom);
    static double horizontalPrintOffsetMm();
    static int cutKerfForPrinter(const QString &printerName);
    static int mmToPx(double mm, double dpi);
    bool isBlackWhiteMode() const;

    // Printer identity
    static std::pair<QString, QString> driverAndPort(const QString &printerName);
    static QString printerIdentity(const QString &printerName);
    static const QStringList &dnpModelWords();
    static bool isDnpIdentity(const QString &identity);
    static bool isHiTiName(const QString &text);
    static bool isHiTiPrinter(const QString &printerName);

signals:
    void statusChanged(const QString &newStatus);
    void printFinished(bool success, const QString &message);
    void connectionChanged(bool connected);
    void errorOccurred(const QString &error);
    void printerListReady(const QStringList &printers);
    void printerSwitchStarted();
    void printerSwitchFinished(bool success, const QString &message);
    void reconnectStarted();
    void reconnectFinished(bool success, const QString &port);
    void autoPrintScanStarted();
    void autoPrintScanProgress(const QString &message);
    void autoPrintScanFinished(bool success, const QString &printerName);

private:
    friend class PrinterConfig;
    struct PrintRequest
    {
        QString imagePath;
        QString printerName;
        int copies = 0;
        bool cutMode = false;
        int quality = 0;
        bool qw410 = false;
        QString paperSize;
        bool blackWhite = false;
        int rotation = 0;
    };

    // Called by PrinterConfig as it is destroyed: running and queued jobs finish first.
    void releaseConfig(PrinterConfig *config);
    double configGamma() const;
    QString selectedPrinterOrDefault() const;
    // Runs on jobPool: spooler check, then the job.
    void runRequest(const PrintRequest &request, int sheets);
    bool loadStatusLibrary();

    QThreadPool jobPool; // first member: destroyed last
    QLibrary statusLibrary;
    int portNumber = -1;
    QString portName;
    QString statusText;
    bool connected = false;
    bool libraryLoaded = false;
    int noResponseCount = 0;
    QString firmwareVersionCache;
    QString serialNumberCache;
    PrinterConfig *m_config = nullptr;
    mutable QMutex configMutex; // guards m_config for job threads
    QString watchedPrinter;
    bool useDnpStatus = true;
    QAtomicInt statusCheckBusy = 0;
    QAtomicInt reconnectBusy = 0;
    QAtomicInt autoFindBusy = 0;
    QMutex portMutex;
    QMutex libraryMutex;
};
