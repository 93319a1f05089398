#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <memory>

class QFile;
class QTextStream;

// The program's message handler: one timestamped, masked line per message into logs/app.log
// (compiled code, echoed to stderr) or logs/qml.log (QML code). app.log rotates at 10 MiB into
// app.log.1 .. app.log.3; qml.log starts empty at every start.
class Logger
{
public:
    static constexpr qint64 kRotateAtBytes = 10 * 1024 * 1024;
    static constexpr int kBackupCount = 3;

    static Logger *instance();

    Logger();
    ~Logger();
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    // Opens both logs in AppPaths' logs folder (creating it).
    void init();
    // Same, in the given folder.
    void initAt(const QString &logsDir);
    void shutdown();

    static void messageHandler(QtMsgType type, const QMessageLogContext &context,
                               const QString &message);

    void write(QtMsgType type, const QString &message, bool toAppLog);
    void route(QtMsgType type, const QMessageLogContext &context, const QString &message);

    static QString redactSecrets(const QString &text);
    // base -> base.1 -> ... -> base.kBackupCount, the oldest dropped.
    static void rotateBackups(const QString &base);
    static QString levelWord(QtMsgType type);
    static bool isQmlSource(const char *file);

    QString logsDir() const;
    QString appLogPath() const;
    QString qmlLogPath() const;

private:
    void openLogFiles();
    void openAppLog(const QString &title);
    void rotateIfNeeded();
    void closeQmlLog();
    void closeAppLog();
    qint64 appLogSize() const;

    std::unique_ptr<QFile> m_qmlFile;
    std::unique_ptr<QTextStream> m_qmlStream;
    std::unique_ptr<QFile> m_appFile;
    std::unique_ptr<QTextStream> m_appStream;
    mutable QMutex m_mutex;
    QString m_logsDir;
    // Size of app.log after a rotation whose rename failed; no new attempt is made until the
    // file has grown by another full limit past it.
    qint64 m_failedRotationSize = -1;
};
