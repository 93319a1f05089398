#pragma once

#include "platform/spooler/devicerecord.h"
#include "platform/spooler/printspooler.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPoint>
#include <QWaitCondition>

// A spooler simulator for tests: printers with a scripted driver record, paper forms and page
// geometry; any step of a print can be made to fail; everything a job does is recorded.
class FakeSpooler : public PrintSpooler
{
public:
    enum class Step {
        Open,
        RecordSize,
        Allocate,
        Lock,
        ReadRecord,
        MergeRecord,
        CreateContext,
        StartDocument,
        StartPage,
        Blit,
        EndPage,
        EndDocument,
    };

    struct Printer
    {
        QString name;
        QString driverName;
        QString portName;
        SpoolerPrinterInfo::Result infoResult = SpoolerPrinterInfo::Ok;
        quint32 status = 0;
        quint32 attributes = 0;
        // The driver's current record as readRecord() hands it out.
        QByteArray record = DeviceRecord::create(0);
        // DNP RX1/620 drivers call the sheet landscape when it comes out portrait.
        bool invertedOrientation = false;
        int dpi = 300;         // resolution when the record asks for none
        int declaredDpi = 0;   // what the driver claims as its resolution, when not dpi
        QSize defaultPaperTenthMm = QSize(1016, 1524);
        QPoint physicalOffset;
        QStringList paperNames;
        QList<quint16> paperIds;
        QList<QSize> paperSizesTenthMm;
    };

    struct Document
    {
        QString printer;
        QString name;
        bool ended = false;
        bool aborted = false;
        int pages = 0;
        QImage image;  // what the page received, as drawn
        QPoint at;     // where it was drawn, relative to the printable origin
        QSize page;    // the page's physical size in device pixels
    };

    // Control API
    void addPrinter(const Printer &printer);
    void clear();
    // The `onCall`-th call of `step` (counted from 1 since the last clear) fails with `value`
    // (for steps that report a number) or as a null/false result.
    void failAt(Step step, int onCall = 1, int value = -1);
    // Every call of `step` takes `ms` longer, as a slow driver would.
    void setDelay(Step step, int ms);
    // Calls of `step` do not return until release(), as a hung driver's would; the count of
    // calls held so far tells the test a job is inside.
    void holdAt(Step step);
    void release();
    int heldCalls() const;

    // Records
    QList<Document> documents() const;
    QByteArray lastContextRecord() const;
    QByteArray lastMergeInput() const;
    int openDevices() const;
    int unfinishedDocuments() const; // started, neither ended nor aborted
    int calls(Step step) const;
    QStringList log() const;

    // Record builders for the simulated drivers.
    // A DNP driver record: private area with the signature word at private word 1 and the
    // cut word after it; `cut` sets the cut word.
    static QByteArray dnpRecord(bool cut = false, int privateSize = 256);
    static int dnpCutWordIndex(); // word index of the cut word in dnpRecord()
    static QByteArray hitiRecord(quint16 paperId, int privateSize = 64);

    // PrintSpooler
    QStringList printerNames() override;
    SpoolerPrinterInfo printerInfo(const QString &printerName) override;
    std::unique_ptr<PrintDevice> openPrinter(const QString &printerName) override;
    QStringList paperNames(const QString &printerName) override;
    QList<quint16> paperIds(const QString &printerName) override;
    QList<QSize> paperSizesTenthMm(const QString &printerName) override;
    // A direct print lands as one ended document named "direct" whose page is `pageSize` at the
    // printer's dpi, with `pages` = copies; it fails where an open would.
    bool printFitted(const QString &printerName, const QImage &image, int copies,
                     const QPageSize &pageSize) override;
    // The printer's ended documents by name, as a spooler's job list tells them; nothing while
    // setJobListAvailable(false).
    std::optional<QStringList> receivedDocuments(const QString &printerName) override;
    void setJobListAvailable(bool available);

private:
    friend class FakePrintDevice;
    // Counts the call and tells whether it must fail (and with what value).
    bool shouldFail(Step step, int *value = nullptr);
    const Printer *findLocked(const QString &name) const;

    mutable QMutex m_mutex;
    QList<Printer> m_printers;
    struct Failure
    {
        Step step;
        int onCall;
        int value;
    };
    QList<Failure> m_failures;
    QHash<int, int> m_calls;
    QHash<int, int> m_delays;
    QList<Document> m_documents;
    QByteArray m_lastContextRecord;
    QByteArray m_lastMergeInput;
    int m_openDevices = 0;
    QStringList m_log;
    bool m_jobListAvailable = true;
    int m_holdStep = -1;
    int m_held = 0;
    QWaitCondition m_released;
};
