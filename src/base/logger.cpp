#include "base/logger.h"

#include "base/apppaths.h"
#include "base/logmask.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Set while this thread is inside the logger, so that a message raised from within (a Qt
// warning of a file operation) goes straight to stderr instead of dead-locking on the mutex.
thread_local bool t_inLogger = false;

// Set once the process-wide logger has been destroyed at exit; the handler stays installed and
// later messages (other static destructors, Qt's own clean-up) then only reach stderr.
std::atomic<bool> s_instanceGone{false};

struct ReentryGuard
{
    ReentryGuard() { t_inLogger = true; }
    ~ReentryGuard() { t_inLogger = false; }
};

void toStderr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void toStdout(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString nowStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

Logger *Logger::instance()
{
    static struct Holder
    {
        Logger logger;
        ~Holder() { s_instanceGone = true; }
    } holder;
    return &holder.logger;
}

Logger::Logger() = default;

Logger::~Logger()
{
    shutdown();
}

void Logger::init()
{
    initAt(AppPaths::instance()->logsDir());
}

void Logger::initAt(const QString &logsDir)
{
    QMutexLocker lock(&m_mutex);
    ReentryGuard guard;
    m_logsDir = logsDir;
    m_failedRotationSize = -1;
    QDir().mkpath(logsDir);
    AppPaths::restrictToOwner(logsDir);
    openLogFiles();
}

QString Logger::logsDir() const
{
    QMutexLocker lock(&m_mutex);
    return m_logsDir;
}

QString Logger::appLogPath() const
{
    return QDir(m_logsDir).filePath(QStringLiteral("app.log"));
}

QString Logger::qmlLogPath() const
{
    return QDir(m_logsDir).filePath(QStringLiteral("qml.log"));
}

void Logger::shutdown()
{
    QMutexLocker lock(&m_mutex);
    closeQmlLog();
    closeAppLog();
}

void Logger::closeQmlLog()
{
    m_qmlStream.reset();
    if (m_qmlFile)
        m_qmlFile->close();
    m_qmlFile.reset();
}

void Logger::closeAppLog()
{
    m_appStream.reset();
    if (m_appFile)
        m_appFile->close();
    m_appFile.reset();
}

void Logger::openLogFiles()
{
    closeQmlLog();
    const QString qmlPath = qmlLogPath();
    auto qmlFile = std::make_unique<QFile>(qmlPath);
    if (qmlFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        m_qmlFile = std::move(qmlFile);
        m_qmlStream = std::make_unique<QTextStream>(m_qmlFile.get());
        m_qmlStream->setEncoding(QStringConverter::Utf8);
        *m_qmlStream << "=== QML Log - " << nowStamp() << " ===\n";
        m_qmlStream->flush();
        toStdout(QStringLiteral("QML log: %1\n").arg(qmlPath));
    } else {
        toStderr(QStringLiteral("Logger: Cannot open %1\n").arg(qmlPath));
    }

    closeAppLog();
    rotateIfNeeded();
    openAppLog(QStringLiteral("App Backend Log"));
}

void Logger::openAppLog(const QString &title)
{
    const QString path = appLogPath();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        toStderr(QStringLiteral("Logger: Cannot open %1\n").arg(path));
        return;
    }
    m_appFile = std::move(file);
    m_appStream = std::make_unique<QTextStream>(m_appFile.get());
    m_appStream->setEncoding(QStringConverter::Utf8);
    *m_appStream << "=== " << title << " - " << nowStamp() << " ===\n";
    m_appStream->flush();
    toStdout(QStringLiteral("App log: %1\n").arg(path));
}

qint64 Logger::appLogSize() const
{
    if (m_appFile && m_appFile->isOpen())
        return m_appFile->size();
    return QFileInfo(appLogPath()).size();
}

void Logger::rotateBackups(const QString &base)
{
    for (int n = kBackupCount; n >= 1; --n) {
        const QString target = base + QLatin1Char('.') + QString::number(n);
        const QString source = n == 1 ? base : base + QLatin1Char('.') + QString::number(n - 1);
        QFile::remove(target);
        if (QFile::exists(source))
            QFile::rename(source, target);
    }
}

void Logger::rotateIfNeeded()
{
    const qint64 size = appLogSize();
    if (size < kRotateAtBytes)
        return;
    closeAppLog();
    const QString base = appLogPath();
    rotateBackups(base);
    // A rename that failed leaves the big file in place; remember its size so that the next
    // lines do not retry (and re-head the file) on every write.
    m_failedRotationSize = QFile::exists(base) ? QFileInfo(base).size() : -1;
}

void Logger::write(QtMsgType type, const QString &message, bool toAppLog)
{
    QMutexLocker lock(&m_mutex);
    ReentryGuard guard;
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))
                         + QStringLiteral(" [") + levelWord(type) + QStringLiteral("] ")
                         + redactSecrets(message) + QLatin1Char('\n');
    if (!toAppLog) {
        if (m_qmlStream) {
            *m_qmlStream << line;
            m_qmlStream->flush();
        }
        return;
    }
    if (m_appStream) {
        *m_appStream << line;
        m_appStream->flush();
    }
    if (m_appFile && m_appFile->isOpen()) {
        const qint64 size = m_appFile->size();
        const bool due = size >= kRotateAtBytes
                         && (m_failedRotationSize < 0
                             || size >= m_failedRotationSize + kRotateAtBytes);
        if (due) {
            rotateIfNeeded();
            openAppLog(QStringLiteral("App Backend Log (rotated)"));
        }
    }
    toStderr(line);
}

void Logger::route(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        // Masked here too: a fatal message may carry the same secrets as any other.
        toStderr(QStringLiteral("FATAL: ") + redactSecrets(message) + QLatin1Char('\n'));
        write(type, message, true);
        std::abort();
    }
    write(type, message, !isQmlSource(context.file));
}

void Logger::messageHandler(QtMsgType type, const QMessageLogContext &context,
                            const QString &message)
{
    if (t_inLogger || s_instanceGone) {
        if (type == QtFatalMsg) {
            toStderr(QStringLiteral("FATAL: ") + redactSecrets(message) + QLatin1Char('\n'));
            std::abort();
        }
        toStderr(redactSecrets(message) + QLatin1Char('\n'));
        return;
    }
    instance()->route(type, context, message);
}

bool Logger::isQmlSource(const char *file)
{
    if (!file || !*file)
        return false;
    const QString name = QString::fromUtf8(file);
    return name.endsWith(QLatin1String(".qml"), Qt::CaseInsensitive)
           || name.contains(QLatin1String("/qml/"), Qt::CaseInsensitive)
           || name.contains(QLatin1String("\\qml\\"), Qt::CaseInsensitive);
}

QString Logger::levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("DEBUG");
    case QtInfoMsg:
        return QStringLiteral("INFO ");
    case QtWarningMsg:
        return QStringLiteral("WARN ");
    case QtCriticalMsg:
        return QStringLiteral("ERROR");
    case QtFatalMsg:
        return QStringLiteral("FATAL");
    }
    return QString();
}

QString Logger::redactSecrets(const QString &text)
{
    // Kept for its exact form: the service's key file prints this member on its own.
    static const QRegularExpression secretKey(
        QStringLiteral("\"secret_access_key\"\\s*:\\s*\"[A-Za-z0-9+/]{40}\""));
    // Request signatures: an Authorization member or header to the end of its line, and
    // signatures in query strings or signed headers. Both start at a literal word, so they stay
    // linear on long input.
    static const QRegularExpression authorization(QStringLiteral("(\"?Authorization\"?\\s*[:=]\\s*)[^\\r\\n]+"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression signature(QStringLiteral("((?:X-Amz-)?Signature=)[0-9A-Fa-f]+"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    if (out.contains(QLatin1String("uthorization"), Qt::CaseInsensitive))
        out.replace(authorization, QStringLiteral("\\1[REDACTED]"));
    if (out.contains(QLatin1String("ignature="), Qt::CaseInsensitive))
        out.replace(signature, QStringLiteral("\\1[REDACTED]"));
    if (out.contains(QLatin1String("secret_access_key")))
        out.replace(secretKey, QStringLiteral("\"secret_access_key\": \"[REDACTED]\""));
    // Masked before it is cut, so a cut never leaves half a secret behind.
    return LogMask::capLength(LogMask::maskSecrets(out));
}
