#pragma once

#include "platform/spooler/printdevice.h"

#include <QList>
#include <QPrinterInfo>

#include <memory>

class QPrinter;

// A CUPS queue opened for printing. The record carries no private area: CUPS drivers take their
// options from the queue. Each document becomes one CUPS job, submitted whole when the document
// ends, so an aborted document never reaches the queue.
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

    bool createContext(const uchar *record) override;
    DeviceMetrics metrics() override;
    void releaseContext() override;

    int startDocument(const QString &name) override;
    int startPage() override;
    int blit(const QImage &image, int x, int y) override;
    int endPage() override;
    int endDocument() override;
    bool abortDocument() override;

private:
    QPoint printableOrigin() const;

    QPrinterInfo m_info;
    QByteArray m_record;
    bool m_allocated = false;
    std::unique_ptr<QPrinter> m_printer;
    struct Blit
    {
        QImage image;
        QPoint at;
    };
    QString m_documentName;
    QList<Blit> m_blits;
    bool m_documentOpen = false;
    bool m_pageOpen = false;
};
