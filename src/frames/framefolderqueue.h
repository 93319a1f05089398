#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Keeps the jobs of one frame folder apart: uploads, rebuilds and the hole-punch commit of a
// folder run one after another, never at the same time; jobs of different folders run side by
// side. Lives on the GUI thread. A job that rewrites a frame also holds FrameLocks::forFrame of
// it, which rename and delete take too.
class FrameFolderQueue : public QObject
{
    Q_OBJECT
public:
    // Parameters of a per-event rebuild; requests that wait together merge into one.
    struct Rebuild
    {
        int eventId = 0;
        bool deleteIncompatible = false;
        QList<int> otherEvents; // further events that share the folder and asked while it waited
    };

    explicit FrameFolderQueue(QObject* parent = nullptr);

    // Runs `work` on the global pool once the folder is free, then `done` on the GUI thread
    // (only while the queue lives).
    void run(const QString& folder, std::function<void()> work, std::function<void()> done);

    // Calls `starter` once the folder is free; the job it starts ends with finished(folder).
    void enqueue(const QString& folder, std::function<void()> starter);
    void finished(const QString& folder);

    // Queues a rebuild on the next turn of the event loop, so that requests made one after another
    // (a printer change emits two signals) become one. While one waits, a new request only widens
    // it. `start` gets the folder key and the merged request and ends with finished(key).
    void requestRebuild(const QString& folder, const Rebuild& request,
                        std::function<void(const QString&, const Rebuild&)> start);

    // True while a job runs in the folder or waits for it.
    bool isBusy(const QString& folder) const;

private:
    struct Folder
    {
        bool running = false;
        QList<std::function<void()>> starters; // each starts one job; run in order
        bool rebuildQueued = false;            // a rebuild waits among the starters
        Rebuild rebuild;                       // merged parameters of that waiting rebuild
    };

    QHash<QString, Folder> m_folders;
};
