#pragma once

#include "printing/driverpaperform.h"
#include "printing/printeridentity.h"
#include "platform/printerstatus/cystat.h"

#include <QAtomicInt>
#include <QImage>
#include <QJsonObject>
#include <QHash>
#include <QLibrary>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

class PrintJournal;
class PrinterConfig;
Q_MOC_INCLUDE("printing/printerconfig.h")

// The one object through which the screens print and watch the printer. Print requests run one
// at a time on the manager's own one-thread pool, so the GUI thread never waits for a printer;
// each request ends with exactly one printFinished, which carries the request's job id so that a
// screen takes only its own job's outcome.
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

    // What a job reads of the print settings: copied on the GUI thread whenever they change, so
    // print threads never touch the settings object.
    struct JobSettings
    {
        double gamma = 1.0;
        double marginLeftMm = 1.7;
        double marginRightMm = 1.5;
        double marginTopMm = 1.8;
        double marginBottomMm = 1.6;
    };

    // Reads the print settings (not owned) from now on. When they are destroyed, running and
    // queued jobs finish first and the manager falls back to its defaults.
    void setConfig(PrinterConfig *config);
    PrinterConfig *config() const;
    JobSettings jobSettings() const;

    // Both return the request's job id, which its printFinished carries.
    Q_INVOKABLE int printImageWithSettings(const QString &imagePath, int copies, const QString &paperSize,
                                           int quality, bool cutMode, bool matteFinish);
    Q_INVOKABLE int printImageWithSettingsAndRotation(const QString &imagePath, int copies,
                                                      const QString &paperSize, int quality, bool cutMode,
                                                      bool matteFinish, int imageRotation);
    // Records every print request here before it goes to the spooler (none by default), so that
    // a print cut off by a crash or a power cut is finished by resumeInterruptedPrints().
    void setPrintJournal(std::shared_ptr<PrintJournal> journal);
    // On the print thread, before any new request: each recorded print the spooler has not
    // received whole gets its missing copies (the spooler's job list tells which it has); a
    // print whose spooler cannot answer stays recorded for the next start.
    void resumeInterruptedPrints();

    // A guest's print recorded the moment it is asked for, before its overlays are drawn: `pending`
    // holds the source image, its overlay inputs, the print settings and an "owner" (what the
    // normal completion records). The id of the record, empty when there is no journal or the
    // write failed. The owner sends it with printRecorded, or drops it with forgetPrint.
    QString recordPrint(const QJsonObject &pending);
    // printImageWithSettings for a recorded print: its record now names the finished image. The
    // record outlives a successful job, so that the owner's completion is never lost: the owner
    // removes it with forgetPrint once that completion is written.
    int printRecorded(const QString &journalId, const QString &imagePath, int copies, const QString &paperSize,
                      int quality, bool cutMode);
    void forgetPrint(const QString &journalId);
    // Draws the overlays of a recorded print that a kill cut off before they were drawn, on the
    // print thread: the finished image's path, or empty to print the source as it is.
    void setOverlayFinisher(std::function<QString(const QJsonObject &pending)> finisher);

    // The id the next print request will get. Requests are made on the GUI thread only, so a
    // caller that must match an outcome emitted inside the call (a missing file) reads it first.
    Q_INVOKABLE int nextJobId() const { return m_lastJobId + 1; }
    // ---- Printer status library (printermanager_status.cpp) ----
    // Where the status library is looked for: the program's own folder unless a test set another.
    // Only absolute paths are tried, never the loader's search path.
    static void setStatusLibraryFolder(const QString &folder);
    static QString statusLibraryFolder();
    static QString statusCodeText(CyStat::DnpStatusCode word);
    static bool isReadyStatus(CyStat::DnpStatusCode word);

    Q_INVOKABLE QString getStatusString();
    Q_INVOKABLE QString getFirmwareVersion() const;
    Q_INVOKABLE QString getSerialNumber() const;
    // What the spooler says of a queue: "driver" (its make and model) and "port" (its device, as
    // named for the status library); both empty when it does not know the queue.
    Q_INVOKABLE QVariantMap queueInfo(const QString &printerName) const;
    Q_INVOKABLE QString getSensorInfo();
    Q_INVOKABLE QString getColorDataVersion();
    Q_INVOKABLE QString getColorDataChecksum();
    Q_INVOKABLE QString getMediaCode();
    Q_INVOKABLE QString getMediaLotNo();
    Q_INVOKABLE int getMediaCounter();
    Q_INVOKABLE int getMediaColorOffset();
    Q_INVOKABLE int getMediaIdSetInfo();
    Q_INVOKABLE int getInitialMediaCount();
    Q_INVOKABLE int getMediaCountOffset();
    Q_INVOKABLE int getCounterL();
    Q_INVOKABLE int getCounterA();
    Q_INVOKABLE int getCounterB();
    Q_INVOKABLE int getCounterP();
    Q_INVOKABLE int getCounterM();
    Q_INVOKABLE int getCounterMatte();
    Q_INVOKABLE int getRemainingPrintQuantity();
    Q_INVOKABLE int getFreeBufferCount();
    Q_INVOKABLE int getResolutionH();
    Q_INVOKABLE int getResolutionV();
    Q_INVOKABLE int getUSBSerialEnable();
    Q_INVOKABLE bool clearCounterA();
    Q_INVOKABLE bool clearCounterB();
    Q_INVOKABLE bool clearCounterM();
    Q_INVOKABLE bool setCounterP(int value);
    Q_INVOKABLE bool setUSBSerialEnable(bool enable);
    Q_INVOKABLE bool setCutterMode(int mode);

    // ---- Discovery, connection and status (printermanager_status.cpp) ----
    static const QStringList &virtualPrinterWords();
    // Local physical printers in the spooler's order; any thread.
    static QStringList enumerateLocalPrinters();
    Q_INVOKABLE QStringList getAvailablePrinters();
    Q_INVOKABLE void refreshPrinterListAsync();
    Q_INVOKABLE bool initializePort(const QString &portName);
    // Worker thread: opens one port and checks that a printer answers on it.
    bool tryInitPort(const QString &portName, int *portNum);
    Q_INVOKABLE void reconnect();
    // Printer status poll: every tick of the status timer, and from QML.
    Q_INVOKABLE void checkStatus();
    void updateConnectionFromSpooler();
    Q_INVOKABLE void switchPrinterAsync(const QString &printerName);
    int currentPortNumber() const;

    // ---- Fallback printing and small tools (printermanager_records.cpp) ----
    // The search's job id; 0 when a search already runs (no printFinished follows for this call).
    Q_INVOKABLE int autoFindAndPrint(const QString &imagePath, int copies, bool cutMode, int quality);
    Q_INVOKABLE int printImage(const QString &imagePath, int copies, const QString &pageSize);
    Q_INVOKABLE QString browseForImage();
    // Shows a file chooser and returns the chosen local path, or empty when none was chosen.
    // `filter` is in "Name (*.a *.b);;Name (*)" form. Start-up installs it: it owns the screens.
    using FileChooser = std::function<QString(const QString &title, const QString &folder, const QString &filter)>;
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    Q_INVOKABLE QString rotateAndSaveImage(const QString &imagePath, int degrees,
                                           const QString &collageImagePath);
    Q_INVOKABLE QString rotateAndSaveImage(const QString &imagePath, int degrees);
    Q_INVOKABLE bool saveToPrintoutFolder(const QString &imagePath, int copies);
    Q_INVOKABLE bool printImageWithDevmode(const QString &imagePath, PrinterConfig *config);
    // The test sheet the settings screen prints, drawn into the program's private temporary
    // folder; empty when it cannot be written there.
    Q_INVOKABLE QString testSheetPath();
    // Prints the test sheet as a session print is printed (uncut). Its print records go to the
    // "printout" folder of the event whose final-images folder is given; without one (empty or
    // not an existing folder) they stay beside the sheet. False when no sheet could be made.
    Q_INVOKABLE bool printTestSheet(const QString &eventFinalFolder, int copies, const QString &paperSize,
                                    int quality);

    // The print job proper, on the calling worker thread; emits exactly one printFinished with
    // `jobId`. Its print record goes to "printout" under `recordBase`, or beside the image when
    // that is empty. A journalled print (`journalId`) names its documents after its record and
    // sends copies `firstCopy` to `copies`. True when every copy was spooled.
    bool printJobWithDevmode(const QString &imagePath, int copies, bool cutMode, bool matteFinish,
                             int rotationDegrees, int quality, const QString &printerName,
                             const QString &paperSize, bool blackWhite, int jobId = 0,
                             const QString &recordBase = QString(), const QString &journalId = QString(),
                             int firstCopy = 1);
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
    // Where the picture goes on a page of `page` pixels: the whole page when the two shapes agree
    // within 1 % (a photo printer's page, bleed and all), else the largest centred rectangle of
    // the picture's shape, so a page of another paper never stretches it.
    static QRect pictureRectOnPage(const QSize &picture, const QSize &page);
    // The page the job blits: renderPrintCanvas over the picture's rectangle of the page, white
    // around it, the whole page shifted by the offset.
    static QImage renderPrintPage(const QImage &image, int pageWidth, int pageHeight, int leftMargin,
                                  int rightMargin, int topMargin, int bottomMargin, int horizontalOffsetPx);

    // Driver settings
    static bool findExDevTop(const uchar *devmode, int sizeBytes, int *exDevTop);
    static bool modifyDevmodeCut(uchar *devmode, int sizeBytes, bool cut);
    static bool modifyDevmodeOrientation(uchar *devmode, int sizeBytes, bool landscape);
    static QList<DriverPaperForm> driverPaperForms(const QString &printerName);
    static double paperLongSideMm(const QString &printerName, quint16 paperId);
    static quint16 chooseHiTiCutForm(const QString &printerName);
    // The paper margins of this manager's jobs; the linked settings overwrite them as they change.
    void setHiTiMarginsMm(double left, double right, double top, double bottom);
    void hiTiMarginsMm(double *left, double *right, double *top, double *bottom) const;
    static double horizontalPrintOffsetMm();
    static int cutKerfForPrinter(const QString &printerName);
    static int mmToPx(double mm, double dpi);
    bool isBlackWhiteMode() const;

    // Printer identity
    static std::pair<QString, QString> driverAndPort(const QString &printerName)
    {
        return PrinterIdentity::driverAndPort(printerName);
    }
    static QString printerIdentity(const QString &printerName) { return PrinterIdentity::of(printerName); }
    static const QStringList &dnpModelWords() { return PrinterIdentity::dnpModelWords(); }
    static bool isDnpIdentity(const QString &identity) { return PrinterIdentity::isDnp(identity); }
    static bool isHiTiName(const QString &text) { return PrinterIdentity::isHiTiName(text); }
    static bool isHiTiPrinter(const QString &printerName) { return PrinterIdentity::isHiTiPrinter(printerName); }

signals:
    void statusChanged(const QString &newStatus);
    // jobId: the id its request returned (0 for outcomes that belong to no request id).
    void printFinished(bool success, const QString &message, int jobId);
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
    // A recorded print with an owner was finished at start (or found whole at the spooler): its
    // owner writes what the normal completion writes, when `success`, then calls forgetPrint.
    void recordedPrintResumed(const QString &journalId, const QJsonObject &request, bool success);

private:
    // rotateAndSaveImage's work; exceptions reach its caller.
    QString rotateAndSave(const QString &imagePath, int degrees, const QString &collageImagePath);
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
        int jobId = 0;
        QString recordBase; // where "printout" goes; beside the image when empty
        QString journalId;  // its record in the print journal, when there is one
        QJsonObject owner;  // a recorded print's owner, kept in its record
    };
    // GUI thread: the request's record, before it is queued (a recorded print's is rewritten).
    void journal(PrintRequest &request, int sheets);
    int printImage(const QString &imagePath, int copies, const QString &paperSize, int quality, bool cutMode,
                   bool matteFinish, const QString &journalId);

    // GUI thread: copies the gamma and margins of the linked settings for the jobs.
    void takeJobSettings();
    void settingsDestroyed();
    QString selectedPrinterOrDefault() const;
    // Runs on jobPool: spooler check, then the job.
    PrintRequest makeRequest(const QString &localPath, int copies, bool cutMode, int quality,
                             const QString &paperSize) const;
    void runRequest(const PrintRequest &request, int sheets);
    // GUI thread: the id of a new request.
    int takeJobId() { return ++m_lastJobId; }
    // printImageWithSettings once the file is known to exist: queued, then run on jobPool.
    void queuePrint(const PrintRequest &request);
    void printQueued(const PrintRequest &request);
    void loadStatusLibrary();
    void setConnected(bool value);
    void setStatusText(const QString &text, bool always = false);
    QString libraryText(CyStat::TextFn fn);
    int libraryInt(CyStat::IntFn fn);
    bool libraryFlag(CyStat::IntFn fn);
    static QString readText(CyStat::TextFn fn, int port);
    void applyStatusWord(quint32 word);
    void applySpoolerState(bool connectedNow, const QString &text);
    void setPort(int number);

    QThreadPool jobPool; // first member: destroyed last
    std::shared_ptr<PrintJournal> m_journal; // set before the first print
    std::function<QString(const QJsonObject &)> m_overlayFinisher; // set before resumeInterruptedPrints
    QHash<QString, QJsonObject> m_recordedOwners; // GUI thread: recorded prints not yet sent
    // Status reads, probes, listings: waited for before the status library is unloaded.
    QThreadPool statusPool;
    QLibrary statusLibrary;
    CyStat::Functions statusFunctions;
    int portNumber = -1;
    QString portName;
    QString statusText;
    bool connected = false;
    bool libraryLoaded = false;
    int noResponseCount = 0;
    QString firmwareVersionCache;
    QString serialNumberCache;
    QPointer<PrinterConfig> m_config; // GUI thread only
    FileChooser m_fileChooser;        // GUI thread only
    JobSettings m_jobSettings;
    mutable QMutex settingsMutex; // guards m_jobSettings for job threads
    QString watchedPrinter;
    bool useDnpStatus = true;
    int m_lastJobId = 0; // GUI thread only
    QAtomicInt statusCheckBusy = 0;
    QAtomicInt reconnectBusy = 0;
    QAtomicInt autoFindBusy = 0;
    mutable QMutex portMutex;
    QMutex libraryMutex;
};
