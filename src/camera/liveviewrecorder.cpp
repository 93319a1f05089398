/*
 * Records live-view pictures to disk for LiveViewRecorder. offer() runs on the decode thread and,
 * under m_lock, takes at most one picture per interval into a bounded queue. A writer thread,
 * started by the first start(), pops each item, encodes it as JPEG and replaces both its frame
 * file and the whole manifest. Every start() bumps a generation counter so the writer drops items
 * of a superseded recording, and m_writeLock keeps a folder reset from interleaving with a write.
 * stop() only closes the tap; the destructor stops and joins the writer and discards what is still
 * queued.
 */
#include "camera/liveviewrecorder.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// QSaveFile writes beside the target and renames on commit. A short write cancels, so the previous
// file stays whole. Returns false if opening, writing or committing fails.
bool replaceFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// True when path lies strictly inside root, after resolving links of what exists.
bool isInside(const QString &path, const QString &root)
{
    // With an empty root nothing counts as inside, so resetFolder never removes recursively unless
    // a root is set.
    if (root.isEmpty())
        return false;
    const QFileInfo rootInfo(root);
    const QFileInfo pathInfo(path);
    // Only existing entries are canonicalised; a missing one falls back to its cleaned absolute
    // path. Example: with root /data/rec, the path /data/rec/s1 is inside, while /data/rec itself
    // and /data/recx are not, because of the appended slash.
    const QString r = rootInfo.exists() ? rootInfo.canonicalFilePath() : QDir::cleanPath(rootInfo.absoluteFilePath());
    const QString p = pathInfo.exists() ? pathInfo.canonicalFilePath() : QDir::cleanPath(pathInfo.absoluteFilePath());
    return !r.isEmpty() && p.startsWith(r + QLatin1Char('/'));
}

} // namespace

LiveViewRecorder::LiveViewRecorder(Kind kind, int intervalMs, int maxQueue, QString root)
    : m_kind(kind)
    , m_intervalMs(intervalMs)
    , m_maxQueue(maxQueue)
    , m_root(std::move(root))
{
}

LiveViewRecorder::~LiveViewRecorder()
{
    // Cleared first so offer() queues nothing more while the writer is being stopped. Without a
    // writer there is nothing to join.
    m_active = false;
    if (!m_writerRunning)
        return;
    {
        std::lock_guard lock(m_lock);
        // Set under m_lock before the notify, so the writer's wait predicate is sure to see it.
        // The writer then exits without writing the items cleared here.
        m_writerRunning = false;
        m_queue.clear(); // pictures still queued are freed unwritten
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

int LiveViewRecorder::slotIntervalFromSettings()
{
    // Integer division: the default 15 gives 66 ms, and 60 gives 16 ms.
    const int fps = std::clamp(QSettings().value(QStringLiteral("record_target_fps"), 15).toInt(), 1, 60);
    return 1000 / fps;
}

QString LiveViewRecorder::frameFileName(int index)
{
    // Index 7 gives frame_00007.jpg. Indexes above 99999 simply grow wider.
    return QStringLiteral("frame_%1.jpg").arg(index, 5, 10, QLatin1Char('0'));
}

QString LiveViewRecorder::folder() const
{
    std::lock_guard lock(m_lock);
    return m_folder;
}

QString LiveViewRecorder::root() const
{
    std::lock_guard lock(m_lock);
    return m_root;
}

void LiveViewRecorder::setRoot(const QString &root)
{
    std::lock_guard lock(m_lock);
    m_root = root;
}

void LiveViewRecorder::start(const QString &folder)
{
    // Closing the tap first makes offer() return early while the folder, index and timer are being
    // changed.
    m_active = false;
    if (m_kind == Kind::Timelapse) {
        // Taking m_writeLock waits out a write in progress and blocks the next one, so the folder
        // is emptied while no old frame is being written. The generation bump makes the writer
        // drop an old item it may already have popped.
        std::lock_guard writing(m_writeLock);
        {
            std::lock_guard lock(m_lock);
            ++m_generation;
            m_queue.clear();
        }
        resetFolder(folder);
    }
    {
        std::lock_guard lock(m_lock);
        // A slot folder is emptied on the writer thread by a start marker queued ahead of every
        // new frame, so the reset follows any older write and precedes the first new frame.
        if (m_kind == Kind::Slot) {
            ++m_generation;
            m_queue.clear();
            Item marker;
            marker.folder = folder;
            marker.generation = m_generation;
            marker.startMarker = true;
            m_queue.push_back(std::move(marker));
        }
        m_folder = folder;
        // Indexes restart at 0, and m_lastTaken of -1 makes the next offered picture be taken at
        // once.
        m_nextIndex = 0;
        m_lastTaken = -1;
        m_elapsed.start();
        // The writer is started once, checked and set under m_lock, and is reused by every later
        // recording.
        if (!m_writerRunning) {
            m_writerRunning = true;
            m_writer = std::thread([this] { writerLoop(); });
        }
    }
    // Wakes the writer for a slot start marker; a time-lapse has nothing queued yet.
    m_wake.notify_all();
    m_active = true;
}

int LiveViewRecorder::stop()
{
    m_active = false;
    std::lock_guard lock(m_lock);
    // Indexes advance only for accepted pictures, so this is the number queued since start();
    // dropped pictures are not counted.
    return m_nextIndex;
}

void LiveViewRecorder::offer(const QImage &picture)
{
    if (!m_active || picture.isNull())
        return;
    {
        std::lock_guard lock(m_lock);
        // Milliseconds since start(). With m_intervalMs 66, pictures offered at 0, 30 and 70 ms
        // keep only those at 0 and 70.
        const qint64 now = m_elapsed.isValid() ? m_elapsed.elapsed() : 0;
        if (m_lastTaken != -1 && now - m_lastTaken < m_intervalMs)
            return;
        // The drop happens before an index is used, so file numbers have no gap from a full queue.
        if (static_cast<int>(m_queue.size()) >= m_maxQueue)
            return; // the writer is behind: drop, indexes stay contiguous
        Item item;
        item.picture = picture; // shared, not copied: the decode loop makes a new image per frame
        item.elapsed = now;
        item.index = m_nextIndex++;
        item.folder = m_folder;
        item.generation = m_generation;
        m_queue.push_back(std::move(item));
        m_lastTaken = now;
    }
    m_wake.notify_one();
}

bool LiveViewRecorder::waitUntilWritten(int timeoutMs)
{
    std::unique_lock lock(m_lock);
    // Returns false on timeout. The writer signals m_drained whenever it finds the queue empty,
    // and again when it exits.
    return m_drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_queue.empty() && !m_writing; });
}

void LiveViewRecorder::writerLoop()
{
    qDebug() << (m_kind == Kind::Slot ? "CameraController: recordWriterLoop() running on writer thread"
                                      : "CameraController: timelapseWriterLoop() running on writer thread");
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_lock);
            m_writing = false;
            if (m_queue.empty())
                m_drained.notify_all();
            // Sleeps until there is work or a shutdown. Encoding runs outside m_lock, so offer()
            // is never blocked by a write.
            m_wake.wait(lock, [this] { return !m_queue.empty() || !m_writerRunning; });
            // Shutdown is checked before the queue, so items still queued at that point are
            // abandoned.
            if (!m_writerRunning)
                break;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            m_writing = true;
        }
        std::lock_guard writing(m_writeLock);
        write(item);
    }
    {
        std::lock_guard lock(m_lock);
        m_writing = false;
    }
    m_drained.notify_all();
    qDebug() << (m_kind == Kind::Slot ? "CameraController: recordWriterLoop() exiting"
                                      : "CameraController: timelapseWriterLoop() exiting");
}

void LiveViewRecorder::write(const Item &item)
{
    {
        std::lock_guard lock(m_lock);
        // An item queued before a newer start() is dropped here, even if it was popped before that
        // start.
        if (item.generation != m_generation)
            return; // a newer recording started meanwhile
    }
    // m_lines is touched only on the writer thread. A new generation starts a fresh manifest even
    // without a start marker, as with a time-lapse.
    if (item.generation != m_linesGeneration) {
        m_lines.clear();
        m_linesGeneration = item.generation;
    }
    if (item.startMarker) {
        resetFolder(item.folder);
        return;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // If encoding fails, the frame is skipped; its index is left without a file or manifest line.
    if (!item.picture.save(&buffer, "JPG", 85)) {
        qWarning() << (m_kind == Kind::Slot ? "CameraController: recordWriterLoop encode JPEG failed, frame"
                                            : "CameraController: timelapseWriterLoop encode JPEG failed, frame")
                   << item.index;
        return;
    }
    const QString file = frameFileName(item.index);
    const QString path = QDir(item.folder).filePath(file);
    if (!replaceFile(path, jpeg)) {
        qWarning() << (m_kind == Kind::Slot ? "CameraController: cannot write record frame"
                                             : "CameraController: cannot write timelapse frame")
                   << path;
        return;
    }
    // For example "frame_00003.jpg 210". It is added only after the frame file has been committed.
    m_lines << file + QLatin1Char(' ') + QString::number(item.elapsed);
    // The whole manifest each time: a reader or a crash sees the old one or the new one.
    replaceFile(QDir(item.folder).filePath(QStringLiteral("manifest.txt")), (m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

// Runs with m_writeLock held, either on the writer or in a time-lapse start(). It must run without
// m_lock held, because root() locks it.
void LiveViewRecorder::resetFolder(const QString &folder) const
{
    QDir dir(folder);
    if (dir.exists()) {
        if (isInside(folder, root())) {
            dir.removeRecursively();
        } else {
            // Not ours to wipe: remove only what a recording writes.
            qWarning() << "CameraController: recording folder outside" << root() << "- removing only frames and manifest in" << folder;
            const QStringList own = dir.entryList({QStringLiteral("frame_*.jpg"), QStringLiteral("manifest.txt")}, QDir::Files);
            for (const QString &name : own)
                dir.remove(name);
        }
    }
    // The folder is recreated whether or not it existed before.
    QDir().mkpath(folder);
}
