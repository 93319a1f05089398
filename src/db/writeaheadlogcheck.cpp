#include "db/writeaheadlogcheck.h"

#include "base/durablefile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace WriteAheadLogCheck {

namespace {

constexpr int kHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
constexpr quint32 kMagic = 0x377f0682; // the low bit says the checksum words are big-endian
constexpr quint32 kVersion = 3007000;

quint32 be32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

// SQLite's log checksum: two running sums over 32-bit words, taken in the byte order the
// log's magic number names.
void addToChecksum(bool bigEndian, const char *data, qsizetype bytes, quint32 &s0, quint32 &s1)
{
    for (qsizetype i = 0; i + 8 <= bytes; i += 8) {
        const quint32 x0 = bigEndian ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i);
        const quint32 x1 = bigEndian ? qFromBigEndian<quint32>(data + i + 4) : qFromLittleEndian<quint32>(data + i + 4);
        s0 += x0 + s1;
        s1 += x1 + s0;
    }
}

} // namespace

QString problem(const QString &walPath)
{
    QFile file(walPath);
    if (!file.exists() || file.size() == 0)
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read: ") + file.errorString();
    const qint64 size = file.size();
    const QByteArray header = file.read(kHeaderBytes);
    if (header.size() < kHeaderBytes)
        return QStringLiteral("shorter than its header (%1 bytes)").arg(size);
    const char *h = header.constData();
    const quint32 magic = be32(h);
    if ((magic & ~1u) != kMagic)
        return QStringLiteral("header: not a write-ahead log (magic %1)").arg(magic, 8, 16, QLatin1Char('0'));
    if (be32(h + 4) != kVersion)
        return QStringLiteral("header: unknown format version %1").arg(be32(h + 4));
    quint32 pageSize = be32(h + 8);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return QStringLiteral("header: page size %1").arg(pageSize);
    const bool bigEndian = magic & 1;
    quint32 s0 = 0, s1 = 0;
    addToChecksum(bigEndian, h, 24, s0, s1);
    if (s0 != be32(h + 24) || s1 != be32(h + 28))
        return QStringLiteral("header: checksum does not match");
    const quint32 salt1 = be32(h + 16);
    const quint32 salt2 = be32(h + 20);

    const qint64 frameBytes = kFrameHeaderBytes + qint64(pageSize);
    qint64 offset = kHeaderBytes;
    qint64 frame = 0;
    while (offset < size) {
        const QByteArray bytes = file.read(frameBytes);
        if (bytes.size() < kFrameHeaderBytes)
            return QString(); // too short to belong to any generation: left over
        const char *f = bytes.constData();
        if (be32(f + 8) != salt1 || be32(f + 12) != salt2)
            return QString(); // an older generation's frames: SQLite stops here, nothing is lost
        ++frame;
        if (bytes.size() < frameBytes)
            return QStringLiteral("frame %1 cut off (%2 of %3 bytes; the log ends at %4 bytes)")
                .arg(frame)
                .arg(bytes.size())
                .arg(frameBytes)
                .arg(size);
        addToChecksum(bigEndian, f, 8, s0, s1);
        addToChecksum(bigEndian, f + kFrameHeaderBytes, pageSize, s0, s1);
        if (be32(f) == 0 || s0 != be32(f + 16) || s1 != be32(f + 20))
            return QStringLiteral("frame %1: checksum does not match").arg(frame);
        offset += frameBytes;
    }
    return QString();
}

bool keepIfDamaged(const QString &walPath, QString *problemText, QString *copyPath)
{
    const QString what = problem(walPath);
    if (problemText)
        *problemText = what;
    if (copyPath)
        copyPath->clear();
    if (what.isEmpty())
        return true;
    const QString base = walPath + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = base;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = base + QLatin1Char('-') + QString::number(n);
    if (!DurableFile::copy(walPath, copy, true))
        return false;
    if (copyPath)
        *copyPath = copy;
    return true;
}

} // namespace WriteAheadLogCheck
