#pragma once

#include "platform/spooler/printdevice.h"

#include <QList>
#include <QPageLayout>
#include <QPrinterInfo>

// A CUPS queue opened for printing. The record carries no private area: CUPS drivers take their
// options from the queue. Each document becomes one PDF of exactly the page the canvas was made
// for, handed to CUPS when the document ends (so an aborted document never reaches the queue);
// the document counts as printed only when CUPS answers with a job id.
class CupsPrintDevice : public PrintDevice
{
public:
    explicit CupsPrintDevice(const QPrinterInfo &info);
    ~CupsPrintDevice() override;

    int recordSize() override;
    bool allocateRecord(int size) override;
    uchar *lockRecord() override;
    void unlockRecord() override;
    void freeRecord() override;
    int readRecord(uchar *out) override;
    int mergeRecord(const QByteArray &in, uchar *out) override;

    void setJobOptions(const PrintJobOptions &options) override;
    bool createContext(const uchar *record) override;
    DeviceMetrics metrics() override;
    void releaseContext() override;

    int startDocument(const QString &name) override;
    int startPage() override;
    int blit(const QImage &image, int x, int y) override;
    int endPage() override;
    int endDocument() override;
    bool abortDocument() override;

    // The page of a request: the queue's paper, in the canvas's orientation. Paper named by the
    // request ("6x4", "6x8", inches either way round) wins when the queue offers it.
    static QPageLayout pageFor(const QPrinterInfo &info, const QPageSize &recordPaper,
                               const PrintJobOptions &options);
    // The id of the last job CUPS accepted from this process, 0 before any.
    static int lastJobId();

private:
    QPrinterInfo m_info;
    QByteArray m_record;
    bool m_allocated = false;
    PrintJobOptions m_options;
    bool m_context = false;
    QPageLayout m_layout;
    int m_dpi = 300;
    QString m_documentName;
    struct Blit
    {
        QImage image;
        QPoint at;
    };
    QList<Blit> m_blits;
    bool m_documentOpen = false;
    bool m_pageOpen = false;
};
