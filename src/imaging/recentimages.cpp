/*
 * Keeps a process-wide list of recently written images, most recent first, guarded by one mutex.
 * Entries are keyed by the cleaned absolute path and checked against the file's stat identity on
 * each lookup. Expiry is checked lazily whenever the list is searched, and eviction takes the tail
 * until the held bytes fit the budget. Bytes are counted per distinct pixel buffer
 * (QImage::cacheKey), so g_bytes rises with the first holder of a buffer and falls only when its
 * last holder is dropped.
 */
#include "imaging/recentimages.h"

#include "imaging/systemmemory.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <list>

#include <sys/stat.h>

namespace RecentImages {

namespace {

// A session's media steps follow one another within minutes; older images only hold memory.
constexpr qint64 kMaxAgeMs = 10 * 60 * 1000;
constexpr qint64 kMaxBudget = 1LL << 30;

struct Identity
{
    quint64 inode = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    bool operator==(const Identity &o) const { return inode == o.inode && size == o.size && mtimeNs == o.mtimeNs; }
};

bool identify(const QString &path, Identity *id)
{
    struct stat st {};
    // Anything that is not a regular file, such as a directory, counts as missing.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    id->inode = quint64(st.st_ino);
    id->size = qint64(st.st_size);
    // Nanosecond resolution, so two writes within the same second still differ where the file
    // system records it.
    id->mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

struct Entry
{
    QString path;
    QImage image;
    Identity id;
    qint64 bytes = 0;
    QDeadlineTimer expires;
};

QMutex g_lock;
std::list<Entry> g_entries; // most recent first
qint64 g_bytes = 0;
std::atomic<qint64> g_testBudget{-1};

QString keyOf(const QString &path)
{
    // Different spellings of one path, such as "a/../b/x.jpg" and "b/x.jpg", share one entry;
    // symbolic links are not resolved.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Another entry holding the very pixels of `it` (the same image kept under a second name).
bool sharedElsewhere(std::list<Entry>::const_iterator it)
{
    const qint64 key = it->image.cacheKey();
    return std::any_of(g_entries.cbegin(), g_entries.cend(),
                       [&](const Entry &e) { return &e != &*it && !e.image.isNull() && e.image.cacheKey() == key; });
}

// Pixels held under several names count once.
void drop(std::list<Entry>::iterator it)
{
    // E.g. one image kept under A and B adds its bytes once; dropping A leaves g_bytes as is,
    // dropping B then subtracts them.
    if (!sharedElsewhere(it))
        g_bytes -= it->bytes;
    g_entries.erase(it);
}

void dropExpired()
{
    for (auto it = g_entries.begin(); it != g_entries.end();) {
        // Taken before drop, whose erase invalidates it.
        auto next = std::next(it);
        if (it->expires.hasExpired())
            drop(it);
        it = next;
    }
}

// The entry of `key` whose file is unchanged; a stale one is dropped. Caller holds g_lock.
std::list<Entry>::iterator find(const QString &key)
{
    dropExpired();
    auto it = std::find_if(g_entries.begin(), g_entries.end(), [&key](const Entry &e) { return e.path == key; });
    if (it == g_entries.end())
        return it;
    Identity now;
    if (!identify(key, &now) || !(now == it->id)) {
        drop(it);
        return g_entries.end();
    }
    return it;
}

} // namespace

qint64 budgetBytes()
{
    const qint64 fixed = g_testBudget.load();
    if (fixed >= 0)
        return fixed;
    // A failed memory query yields 0, and then remember keeps nothing.
    return std::min<qint64>(kMaxBudget, qint64(SystemMemory::availablePhysicalMemory() / 4));
}

qint64 heldBytes()
{
    QMutexLocker lock(&g_lock);
    dropExpired();
    return g_bytes;
}

void setBudgetForTesting(qint64 bytes)
{
    g_testBudget.store(bytes);
    if (bytes >= 0) {
        QMutexLocker lock(&g_lock);
        while (!g_entries.empty() && g_bytes > bytes)
            drop(std::prev(g_entries.end()));
    }
}

void remember(const QString &path, const QImage &image)
{
    // stat and the budget, which may read /proc/meminfo, are done before taking the lock.
    const QString key = keyOf(path);
    Identity id;
    const bool exists = identify(key, &id);
    const qint64 bytes = image.sizeInBytes();
    const qint64 budget = budgetBytes();
    QMutexLocker lock(&g_lock);
    // Any previous entry of this path goes first, so a rejected new image still forgets the old
    // one.
    auto old = std::find_if(g_entries.begin(), g_entries.end(), [&key](const Entry &e) { return e.path == key; });
    if (old != g_entries.end())
        drop(old);
    if (!exists || image.isNull() || bytes > budget)
        return;
    // Re-evaluated on each pass: evicting the only other holder of these pixels turns a 0 into the
    // full size.
    const auto added = [&image, bytes] {
        const qint64 pixels = image.cacheKey();
        const bool held = std::any_of(g_entries.cbegin(), g_entries.cend(),
                                      [pixels](const Entry &e) { return e.image.cacheKey() == pixels; });
        return held ? 0 : bytes;
    };
    while (!g_entries.empty() && g_bytes + added() > budget)
        drop(std::prev(g_entries.end()));
    g_bytes += added();
    // Expiry starts here and is not renewed by recall, which only moves the entry to the front.
    g_entries.push_front(Entry{key, image, id, bytes, QDeadlineTimer(kMaxAgeMs)});
}

QImage recall(const QString &path)
{
    const QString key = keyOf(path);
    QMutexLocker lock(&g_lock);
    auto it = find(key);
    if (it == g_entries.end())
        return {};
    // splice keeps it valid, still pointing at the moved entry.
    g_entries.splice(g_entries.begin(), g_entries, it);
    return it->image;
}

QImage take(const QString &path)
{
    const QString key = keyOf(path);
    QImage image;
    {
        QMutexLocker lock(&g_lock);
        auto it = find(key);
        if (it == g_entries.end())
            return {};
        image = it->image;
        drop(it);
        // The caller paints on what it takes: no other name may keep these pixels, or the first
        // stroke would copy them all.
        const qint64 pixels = image.cacheKey();
        for (auto other = g_entries.begin(); other != g_entries.end();) {
            const auto next = std::next(other);
            if (other->image.cacheKey() == pixels)
                drop(other);
            other = next;
        }
    }
    return image;
}

QImage read(const QString &path)
{
    QImage kept = recall(path);
    if (!kept.isNull())
        return kept;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // A decoded image is returned without being remembered.
    return reader.read();
}

void forget(const QString &path)
{
    const QString key = keyOf(path);
    QMutexLocker lock(&g_lock);
    auto it = std::find_if(g_entries.begin(), g_entries.end(), [&key](const Entry &e) { return e.path == key; });
    if (it != g_entries.end())
        drop(it);
}

void clear()
{
    QMutexLocker lock(&g_lock);
    g_entries.clear();
    g_bytes = 0;
}

} // namespace RecentImages
