#pragma once

#include "platform/spooler/sim/fakespooler.h"

// A printer of FakeSpooler opened for printing; it reports every step to its spooler.
class FakePrintDevice : public PrintDevice
{
public:
    FakePrintDevice(FakeSpooler *spooler, const FakeSpooler::Printer &printer);
    ~FakePrintDevice() override;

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
    FakeSpooler::Document *currentDocument(); // with the spooler's mutex held

    FakeSpooler *m_spooler;
    FakeSpooler::Printer m_printer;
    QByteArray m_memory;
    bool m_allocated = false;
    bool m_context = false;
    DeviceMetrics m_metrics;
    int m_documentIndex = -1; // into the spooler's documents while one is open
};
