#pragma once

#include <QString>

// The one place that knows where the booth keeps its files: the data root with the database,
// key.json, logs and pending uploads; the event folders under the user's Pictures folder; and the
// per-user session frame folders. Built once per process on first use.
class AppPaths
{
public:
    static AppPaths *instance();
    // Names the folder instance() takes as the program's (filter and sticker libraries, legacy
    // data) in place of the executable's own: for tools that run the
    // program's managers from a build folder the real program also runs from. False once
    // instance() was built, as its paths are fixed by then.
    static bool useProgramFolder(const QString &folder);

    // Builds a path set for the given program folder (tests pass a temporary one).
    explicit AppPaths(const QString &appDir);

    QString appDir() const { return m_appDir; }
    QString dataRoot() const { return m_dataRoot; }
    QString eventsBaseDir() const { return m_eventsBaseDir; }
    QString logsDir() const { return m_logsDir; }
    QString databasePath() const { return m_databasePath; }
    QString configPath() const { return m_configPath; }
    QString pendingUploadsDir() const { return m_pendingUploadsDir; }
    static QString tempDir();
    // The program's private temporary folder under the system's one (created with mode 0700; a
    // folder of that name that is a link, not ours or open to others is refused). Empty when
    // none can be had.
    static QString privateTempDir();

    static bool ensureDirectory(const QString &path, QString *error = nullptr);
    // Leaves `path` readable and writable by the program's user only.
    static bool restrictToOwner(const QString &path);
    static int copyDirectoryRecursive(const QString &source, const QString &target);
    // A folder name made from an event name (or a session id): blanks to "_", characters Windows
    // forbids removed, no leading or trailing dots, device names prefixed; then cut between
    // characters to at most kMaxFolderNameLength UTF-16 units and kMaxFolderNameBytes UTF-8 bytes.
    static QString sanitizeEventFolderName(const QString &name);
    static constexpr int kMaxFolderNameLength = 100;
    // A name in a Linux file system holds 255 bytes; "_9999" is the longest suffix a new event's
    // folder may get (kMaxFolderNumber).
    static constexpr int kMaxFolderNumber = 9999;
    static constexpr int kMaxFolderNameBytes = 255 - 5;

    QString eventDirectory(const QString &eventName) const;
    // Makes the folder of a new event: the cleaned name, or when a folder of that name is already
    // there (another event's, whose name cleans up the same, or one left by a deleted event) the
    // cleaned name with "_2", "_3", ... Each event gets a folder of its own; existing folders are
    // never renamed, as stored paths name them. Empty when it cannot be made (`error` says why).
    QString createEventDirectory(const QString &eventName, QString *error = nullptr) const;
    // An event's folder from its stored Originals folder; the name's folder when there is none.
    QString eventDirectoryOf(const QString &rawPath, const QString &eventName) const;
    QString originalsDir(const QString &eventName) const;
    QString finalDir(const QString &eventName) const;
    QString layoutsDir(const QString &eventName) const;
    QString backgroundsDir(const QString &eventName) const;
    QString backgroundsDirOf(const QString &rawPath, const QString &eventName) const;
    QString printoutDir(const QString &eventName) const;

    // Per-user application-data location; the session frame folders and their start-up
    // clean-up build on it.
    static QString appLocalDataDir();
    // The self-booth sessions' folder beside the events, created on first use.
    static QString selfBoothBaseDir();
    QString sessionRecordingsDir(const QString &sessionId) const;
    QString sessionTimelapseDir(const QString &sessionId) const;

    // Where the data root is (made if missing, nothing inside it touched): start-up locks it
    // before the first instance() builds the folders in it.
    static QString resolveDataRoot();

private:
    void initializePaths();
    void migrateLegacyData();

    QString m_appDir;
    QString m_dataRoot;
    QString m_eventsBaseDir;
    QString m_logsDir;
    QString m_databasePath;
    QString m_configPath;
    QString m_pendingUploadsDir;
};
