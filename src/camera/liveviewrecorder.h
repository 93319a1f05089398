#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Records live-view pictures of a guest session into one folder: JPEG frames "frame_NNNNN.jpg"
// and a "manifest.txt" of one "<file> <ms since start>" line per frame, read by the video maker.
// The decode thread offers every decoded picture; one is kept per interval into a bounded queue,
// and a writer thread of its own (started at first use, joined on destruction) writes them.
// Frames and manifest are replaced whole (write beside, then rename), so a crash leaves either
// the previous complete manifest or the new one, and never lists a half-written frame.
// Folders are emptied recursively only when they lie under the recorder's root; elsewhere only
// the recorder's own files are removed.
class LiveViewRecorder
{
public:
    enum class Kind { Slot, Timelapse };

    LiveViewRecorder(Kind kind, int intervalMs, int maxQueue, QString root);
    ~LiveViewRecorder();

    LiveViewRecorder(const LiveViewRecorder &) = delete;
    LiveViewRecorder &operator=(const LiveViewRecorder &) = delete;

    // Slot recordings: 1000 / "record_target_fps" (default 15) clamped to 1..60 fps.
    static int slotIntervalFromSettings();
    static QString frameFileName(int index);

    // Starts a recording into folder. A slot recording discards what an earlier one still had
    // queued and has the writer empty the folder before its first frame; a time-lapse empties
    // the folder here, on the caller's thread.
    void start(const QString &folder);
    // Stops taking pictures; those already queued are still written. Returns the pictures taken.
    int stop();
    bool isActive() const { return m_active; }
    QString folder() const;
    QString root() const;
    void setRoot(const QString &root);

    // The tap, on the decode thread: keeps the picture when the interval has passed and the queue
    // has room.
    void offer(const QImage &picture);

    // Blocks until the queue is empty and the writer holds no item (tests, benchmarks).
    bool waitUntilWritten(int timeoutMs);

private:
    struct Item
    {
        QImage picture;
        qint64 elapsed = 0;
        int index = 0;
        QString folder;
        quint64 generation = 0;
        bool startMarker = false;
    };

    void writerLoop();
    void write(const Item &item);
    // Empties the folder (see the class comment) and creates it again.
    void resetFolder(const QString &folder) const;

    const Kind m_kind;
    const int m_intervalMs;
    const int m_maxQueue;

    std::atomic_bool m_active{false};
    std::atomic_bool m_writerRunning{false};
    std::thread m_writer;

    mutable std::mutex m_lock; // everything below up to the write lock
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<Item> m_queue;
    bool m_writing = false;
    QString m_root;
    QString m_folder;
    int m_nextIndex = 0;
    QElapsedTimer m_elapsed;
    qint64 m_lastTaken = -1;
    quint64 m_generation = 0;

    // Held while an item is written and while a time-lapse start empties the folder, so that a
    // frame of the old recording never lands in the new one.
    std::mutex m_writeLock;
    // Writer thread only: the lines of the manifest being written and whose recording they are.
    QStringList m_lines;
    quint64 m_linesGeneration = 0;
};
