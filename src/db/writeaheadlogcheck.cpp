#include "db/writeaheadlogcheck.h"

#include "base/durablefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstdio>

namespace WriteAheadLogCheck {

namespace {

constexpr int kHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
constexpr quint32 kMagic = 0x377f0682; // the low bit says the checksum words are big-endian
constexpr quint32 kVersion = 3007000;
constexpr int kFileHeaderBytes = 100; // the database file's header, at the start of its first page
constexpr int kSchemaCookieOffset = 40;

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

// What SQLite would make of a log: whether it checks out, and what the commits it would replay
// say about the file they belong to.
struct Scan
{
    QString problem; // empty when the log is absent, empty or sound
    quint32 pageSize = 0;
    quint32 lastCommitPages = 0; // the file's size in pages after the last commit replayed; 0: none
    bool pageOne = false; // a committed copy of the file's first page is replayed
    quint32 pageOneCookie = 0; // the schema cookie of the newest such copy
};

Scan scan(const QString &walPath)
{
    Scan out;
    QFile file(walPath);
    if (!file.exists() || file.size() == 0)
        return out;
    if (!file.open(QIODevice::ReadOnly)) {
        out.problem = QStringLiteral("cannot be read: ") + file.errorString();
        return out;
    }
    const qint64 size = file.size();
    const QByteArray header = file.read(kHeaderBytes);
    if (header.size() < kHeaderBytes) {
        out.problem = QStringLiteral("shorter than its header (%1 bytes)").arg(size);
        return out;
    }
    const char *h = header.constData();
    const quint32 magic = be32(h);
    if ((magic & ~1u) != kMagic) {
        out.problem = QStringLiteral("header: not a write-ahead log (magic %1)").arg(magic, 8, 16, QLatin1Char('0'));
        return out;
    }
    if (be32(h + 4) != kVersion) {
        out.problem = QStringLiteral("header: unknown format version %1").arg(be32(h + 4));
        return out;
    }
    quint32 pageSize = be32(h + 8);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
        out.problem = QStringLiteral("header: page size %1").arg(pageSize);
        return out;
    }
    const bool bigEndian = magic & 1;
    quint32 s0 = 0, s1 = 0;
    addToChecksum(bigEndian, h, 24, s0, s1);
    if (s0 != be32(h + 24) || s1 != be32(h + 28)) {
        out.problem = QStringLiteral("header: checksum does not match");
        return out;
    }
    out.pageSize = pageSize;
    const quint32 salt1 = be32(h + 16);
    const quint32 salt2 = be32(h + 20);

    const qint64 frameBytes = kFrameHeaderBytes + qint64(pageSize);
    qint64 offset = kHeaderBytes;
    qint64 frame = 0;
    // The first page's copy in the transaction that has not committed yet.
    bool pendingPageOne = false;
    quint32 pendingCookie = 0;
    while (offset < size) {
        const QByteArray bytes = file.read(frameBytes);
        if (bytes.size() < kFrameHeaderBytes)
            return out; // too short to belong to any generation: left over
        const char *f = bytes.constData();
        if (be32(f + 8) != salt1 || be32(f + 12) != salt2)
            return out; // an older generation's frames: SQLite stops here, nothing is lost
        ++frame;
        if (bytes.size() < frameBytes) {
            out.problem = QStringLiteral("frame %1 cut off (%2 of %3 bytes; the log ends at %4 bytes)")
                              .arg(frame)
                              .arg(bytes.size())
                              .arg(frameBytes)
                              .arg(size);
            return out;
        }
        addToChecksum(bigEndian, f, 8, s0, s1);
        addToChecksum(bigEndian, f + kFrameHeaderBytes, pageSize, s0, s1);
        if (be32(f) == 0 || s0 != be32(f + 16) || s1 != be32(f + 20)) {
            out.problem = QStringLiteral("frame %1: checksum does not match").arg(frame);
            return out;
        }
        if (be32(f) == 1) {
            pendingPageOne = true;
            pendingCookie = be32(f + kFrameHeaderBytes + kSchemaCookieOffset);
        }
        if (const quint32 pagesAfterCommit = be32(f + 4)) {
            out.lastCommitPages = pagesAfterCommit;
            if (pendingPageOne) {
                out.pageOne = true;
                out.pageOneCookie = pendingCookie;
                pendingPageOne = false;
            }
        }
        offset += frameBytes;
    }
    return out;
}

} // namespace

QString problem(const QString &walPath)
{
    return scan(walPath).problem;
}

QString mismatch(const QString &databasePath, const QString &walPath)
{
    const Scan log = scan(walPath);
    if (log.lastCommitPages == 0)
        return QString(); // nothing SQLite would replay
    QFile file(databasePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString(); // a file that cannot be read is refused when it is opened
    const QByteArray header = file.read(kFileHeaderBytes);
    if (header.size() < kFileHeaderBytes || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return QString();
    const char *h = header.constData();
    const quint32 pageSize = qFromBigEndian<quint16>(h + 16) == 1 ? 65536 : qFromBigEndian<quint16>(h + 16);
    if (pageSize != log.pageSize)
        return QStringLiteral("its pages are of %1 bytes, the file's of %2").arg(log.pageSize).arg(pageSize);
    // The cookie grows with every schema change (and a VACUUM): the newest first page the log
    // would replay comes from before a change the file already shows.
    const quint32 cookie = be32(h + 40);
    if (log.pageOne && log.pageOneCookie < cookie)
        return QStringLiteral("its newest first page has schema cookie %1, the file already %2")
            .arg(log.pageOneCookie)
            .arg(cookie);
    // Without a VACUUM (which the log would show by a newer cookie) and without automatic
    // vacuuming a file never shrinks: a log whose last commit leaves it smaller than it already
    // is was written before the file grew.
    const bool autoVacuum = be32(h + 52) != 0;
    const bool vacuumInLog = log.pageOne && log.pageOneCookie > cookie;
    const quint32 headerPages = be32(h + 28);
    const quint32 filePages = be32(h + 92) == be32(h + 24) && headerPages > 0 ? headerPages
                                                                              : quint32(file.size() / pageSize);
    if (!autoVacuum && !vacuumInLog && log.lastCommitPages < filePages)
        return QStringLiteral("its last commit leaves the file %1 pages long, the file already has %2")
            .arg(log.lastCommitPages)
            .arg(filePages);
    return QString();
}

QString keptCopyMatching(const QString &walPath)
{
    const QFileInfo wal(walPath);
    if (!wal.exists() || wal.size() == 0)
        return QString();
    QByteArray log;
    const QFileInfoList copies = wal.dir().entryInfoList(
        {wal.fileName() + QStringLiteral(".damaged-*"), wal.fileName() + QStringLiteral(".set-aside-*")}, QDir::Files);
    for (const QFileInfo &copy : copies) {
        if (copy.size() != wal.size())
            continue;
        if (log.isNull()) {
            QFile f(walPath);
            if (!f.open(QIODevice::ReadOnly))
                return QString();
            log = f.readAll();
        }
        QFile f(copy.filePath());
        if (f.open(QIODevice::ReadOnly) && f.readAll() == log)
            return copy.filePath();
    }
    return QString();
}

bool setAside(const QString &walPath, QString *asidePath)
{
    const QString base = walPath + QStringLiteral(".set-aside-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    // A rename needs no room on a full disk, and the log is never there and gone at once.
    if (::rename(QFile::encodeName(walPath).constData(), QFile::encodeName(aside).constData()) != 0)
        return false;
    DurableFile::syncDirectory(QFileInfo(walPath).absolutePath());
    if (asidePath)
        *asidePath = aside;
    return true;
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
