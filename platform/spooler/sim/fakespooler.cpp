/*
 * Implements FakeSpooler's scripting controls, its recordings, its record builders and the
 * PrintSpooler calls a job makes. Every public method takes m_mutex, so tests and print threads
 * can use one spooler at the same time. Each simulated step passes through shouldFail(), which
 * applies the step's delay, blocks while the step is held, counts the call and checks it against
 * the scripted failures. openPrinter() hands a FakePrintDevice its own copy of the printer, and
 * printFitted() records a finished document directly. Tests then read the results through
 * documents(), calls(), log() and the other getters.
 */
#include "platform/spooler/sim/fakespooler.h"

#include "platform/spooler/sim/fakeprintdevice.h"

#include <QMutexLocker>
#include <QThread>
#include <QtEndian>

namespace {
// The signature word that dnpRecord() writes at private word kDnpSignaturePrivateWord;
// dnpCutWordIndex() counts its 29-word gap from that same word.
constexpr quint32 kDnpSignature = 0x4D534654;
constexpr int kDnpSignaturePrivateWord = 1;
}

void FakeSpooler::addPrinter(const Printer &printer)
{
    QMutexLocker lock(&m_mutex);
    m_printers.append(printer);
}

// Resets scripting and recordings but leaves m_openDevices as it is, so devices still open keep
// being counted.
void FakeSpooler::clear()
{
    QMutexLocker lock(&m_mutex);
    m_printers.clear();
    m_failures.clear();
    m_jobListAvailable = true;
    m_calls.clear();
    m_delays.clear();
    // Dropping the hold and waking waiters lets any thread blocked in shouldFail() go on, so
    // clear() cannot leave a job stuck.
    m_holdStep = -1;
    m_held = 0;
    m_released.wakeAll();
    m_documents.clear();
    m_lastContextRecord.clear();
    m_lastMergeInput.clear();
    m_log.clear();
}

// Entries accumulate and are never replaced; if two target the same step and call, shouldFail()
// takes the one added first.
void FakeSpooler::failAt(Step step, int onCall, int value)
{
    QMutexLocker lock(&m_mutex);
    m_failures.append({step, onCall, value});
}

void FakeSpooler::setDelay(Step step, int ms)
{
    QMutexLocker lock(&m_mutex);
    // A delay of 0 or less makes no difference, because shouldFail() only sleeps for positive
    // values.
    m_delays[int(step)] = ms;
}

void FakeSpooler::holdAt(Step step)
{
    QMutexLocker lock(&m_mutex);
    // Only one step can be held at a time; a second holdAt() moves the hold to the new step.
    m_holdStep = int(step);
}

void FakeSpooler::release()
{
    QMutexLocker lock(&m_mutex);
    m_holdStep = -1;
    // wakeAll() lets every held thread test its loop again; each one sees m_holdStep cleared and
    // leaves.
    m_released.wakeAll();
}

// Counts calls that have entered a hold since the last clear(); release() does not lower it.
int FakeSpooler::heldCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_held;
}

QList<FakeSpooler::Document> FakeSpooler::documents() const
{
    QMutexLocker lock(&m_mutex);
    return m_documents;
}

QByteArray FakeSpooler::lastContextRecord() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastContextRecord;
}

QByteArray FakeSpooler::lastMergeInput() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastMergeInput;
}

int FakeSpooler::openDevices() const
{
    QMutexLocker lock(&m_mutex);
    return m_openDevices;
}

// Documents from printFitted() are created already ended, so they never count here.
int FakeSpooler::unfinishedDocuments() const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const Document &d : m_documents)
        n += (!d.ended && !d.aborted) ? 1 : 0;
    return n;
}

int FakeSpooler::calls(Step step) const
{
    QMutexLocker lock(&m_mutex);
    // A step that was never called gives 0 through QHash::value().
    return m_calls.value(int(step));
}

QStringList FakeSpooler::log() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

// Fills the private area with words 0xA5000000 | byte offset, little-endian, so the word at byte
// offset 300 holds 0xA500012C. Any tail shorter than four bytes keeps what create() left there.
QByteArray FakeSpooler::dnpRecord(bool cut, int privateSize)
{
    QByteArray record = DeviceRecord::create(privateSize);
    auto *p = reinterpret_cast<uchar *>(record.data());
    // Some driver noise before and after the signature, so edits that miss show up.
    for (int i = DeviceRecord::PublicSize; i + 4 <= record.size(); i += 4)
        qToLittleEndian<quint32>(0xA5000000u | quint32(i), p + i);
    // Word indices count from the start of the record, so the public area's bytes are turned into
    // words first. With the default 256-byte private area, the cut word is private word 30, at
    // bytes 120 to 123 of that area.
    const int signatureWord = DeviceRecord::PublicSize / 4 + kDnpSignaturePrivateWord;
    qToLittleEndian<quint32>(kDnpSignature, p + 4 * signatureWord);
    qToLittleEndian<quint32>(cut ? 1u : 0u, p + 4 * dnpCutWordIndex());
    return record;
}

int FakeSpooler::dnpCutWordIndex()
{
    return DeviceRecord::PublicSize / 4 + kDnpSignaturePrivateWord + 29;
}

// Marks only the orientation and paper-size fields as set, then gives them portrait and `paperId`;
// the private area stays as create() made it.
QByteArray FakeSpooler::hitiRecord(quint16 paperId, int privateSize)
{
    QByteArray record = DeviceRecord::create(privateSize);
    auto *p = reinterpret_cast<uchar *>(record.data());
    DeviceRecord::setFields(p, DeviceRecord::OrientationField | DeviceRecord::PaperSizeField);
    DeviceRecord::setOrientation(p, DeviceRecord::Portrait);
    DeviceRecord::setPaperSize(p, paperId);
    return record;
}

QStringList FakeSpooler::printerNames()
{
    QMutexLocker lock(&m_mutex);
    QStringList names;
    for (const Printer &p : std::as_const(m_printers))
        names << p.name;
    return names;
}

// The caller must hold m_mutex. The returned pointer points into m_printers and is only good while
// the lock is held. With duplicate names, the first printer added wins.
const FakeSpooler::Printer *FakeSpooler::findLocked(const QString &name) const
{
    for (const Printer &p : m_printers) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

// An unknown name returns a default-built info. A known printer whose infoResult is not Ok passes
// on only that result, with status, attributes and names left empty.
SpoolerPrinterInfo FakeSpooler::printerInfo(const QString &printerName)
{
    QMutexLocker lock(&m_mutex);
    SpoolerPrinterInfo info;
    const Printer *p = findLocked(printerName);
    if (!p)
        return info;
    info.result = p->infoResult;
    if (info.result == SpoolerPrinterInfo::Ok) {
        info.status = p->status;
        info.attributes = p->attributes;
        info.driverName = p->driverName;
        info.portName = p->portName;
    }
    return info;
}

std::unique_ptr<PrintDevice> FakeSpooler::openPrinter(const QString &printerName)
{
    Printer copy;
    {
        QMutexLocker lock(&m_mutex);
        // The open is logged before the lookup, so names that are unknown and opens that fail both
        // appear in log().
        m_log << QStringLiteral("open %1").arg(printerName);
        const Printer *p = findLocked(printerName);
        if (!p)
            return nullptr;
        copy = *p;
    }
    // Called after the lock is released, because shouldFail() takes the lock itself and may sleep
    // or block.
    if (shouldFail(Step::Open))
        return nullptr;
    return std::make_unique<FakePrintDevice>(this, copy);
}

QStringList FakeSpooler::paperNames(const QString &printerName)
{
    QMutexLocker lock(&m_mutex);
    const Printer *p = findLocked(printerName);
    return p ? p->paperNames : QStringList();
}

QList<quint16> FakeSpooler::paperIds(const QString &printerName)
{
    QMutexLocker lock(&m_mutex);
    const Printer *p = findLocked(printerName);
    return p ? p->paperIds : QList<quint16>();
}

QList<QSize> FakeSpooler::paperSizesTenthMm(const QString &printerName)
{
    QMutexLocker lock(&m_mutex);
    const Printer *p = findLocked(printerName);
    return p ? p->paperSizesTenthMm : QList<QSize>();
}

// The delay is read under the lock but slept without it, so other threads can use the spooler
// during a slow step. The call is counted only after a hold ends. Example: after failAt(Blit, 2,
// -5), the first Blit makes n = 1 and passes; the second makes n = 2 and returns true with *value
// = -5.
bool FakeSpooler::shouldFail(Step step, int *value)
{
    int delay = 0;
    {
        QMutexLocker lock(&m_mutex);
        delay = m_delays.value(int(step));
    }
    if (delay > 0)
        QThread::msleep(ulong(delay));
    QMutexLocker lock(&m_mutex);
    if (m_holdStep == int(step)) {
        ++m_held;
        while (m_holdStep == int(step))
            m_released.wait(&m_mutex);
    }
    const int n = ++m_calls[int(step)];
    for (const Failure &f : std::as_const(m_failures)) {
        if (f.step == step && f.onCall == n) {
            if (value)
                *value = f.value;
            return true;
        }
    }
    return false;
}

// The page is pageSize in pixels at the printer's dpi, and the image is scaled to fit it and
// centred. Example: a 4 x 6 inch page at 300 dpi is 1200 x 1800; a 1000 x 500 image becomes 1200 x
// 600, drawn at (0, 600).
bool FakeSpooler::printFitted(const QString &printerName, const QImage &image, int copies, const QPageSize &pageSize)
{
    Printer copy;
    {
        QMutexLocker lock(&m_mutex);
        m_log << QStringLiteral("print fitted %1").arg(printerName);
        const Printer *p = findLocked(printerName);
        if (!p)
            return false;
        copy = *p;
    }
    // Uses Step::Open, so one failAt(Step::Open) fails both openPrinter() and direct prints.
    if (shouldFail(Step::Open))
        return false;
    Document doc;
    doc.printer = printerName;
    doc.name = QStringLiteral("direct");
    doc.ended = true;
    doc.pages = copies;
    doc.page = pageSize.sizePixels(copy.dpi);
    doc.image = image.scaled(doc.page, Qt::KeepAspectRatio, Qt::FastTransformation);
    doc.at = QPoint((doc.page.width() - doc.image.width()) / 2, (doc.page.height() - doc.image.height()) / 2);
    // The lock is taken again only for the append, so the scaling above runs without holding it.
    QMutexLocker lock(&m_mutex);
    m_documents.append(doc);
    return true;
}

// std::nullopt means the job list cannot be read, which is not the same as an empty list. Aborted
// and unfinished documents are left out.
std::optional<QStringList> FakeSpooler::receivedDocuments(const QString &printerName)
{
    QMutexLocker lock(&m_mutex);
    if (!m_jobListAvailable)
        return std::nullopt;
    QStringList names;
    for (const Document &d : std::as_const(m_documents))
        if (d.ended && d.printer == printerName)
            names << d.name;
    return names;
}

void FakeSpooler::setJobListAvailable(bool available)
{
    QMutexLocker lock(&m_mutex);
    m_jobListAvailable = available;
}
