#include "platform/webcam/modulewebcamsource.h"

#include "platform/webcam/webcambackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <QtDebug>

namespace {

QMutex g_moduleLock;
QString g_modulePath;                            // set by tests; empty: search
QHash<QString, WebcamBackendFactory> g_loaded;   // by absolute path; never unloaded

QStringList candidatePaths()
{
    if (!g_modulePath.isEmpty())
        return {g_modulePath};
    QStringList dirs;
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath();
    dirs << QStringLiteral(MQ_WEBCAM_MODULE_DIR);
    QStringList out;
    for (const QString &dir : dirs) {
        const QString path = QDir::cleanPath(QDir(dir).absoluteFilePath(ModuleWebcamSource::moduleFileName()));
        if (!out.contains(path))
            out << path;
    }
    return out;
}

// The factory of the first candidate that loads; null with *why when none does.
WebcamBackendFactory loadFactory(QString *why)
{
    QMutexLocker lock(&g_moduleLock);
    QStringList problems;
    for (const QString &path : candidatePaths()) {
        if (const auto found = g_loaded.constFind(path); found != g_loaded.constEnd())
            return *found;
        if (!QFileInfo::exists(path)) {
            problems << QStringLiteral("%1: no such file").arg(path);
            continue;
        }
        QLibrary library(path);
        // Frames still held may run code of the module: it stays for the life of the process.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) {
            problems << library.errorString();
            continue;
        }
        const auto factory = reinterpret_cast<WebcamBackendFactory>(library.resolve(kWebcamBackendFactorySymbol));
        if (!factory) {
            // Qt 6.4 leaves errorString() at "Unknown error" here.
            problems << QStringLiteral("%1 does not export %2").arg(path, QLatin1String(kWebcamBackendFactorySymbol));
            continue;
        }
        g_loaded.insert(path, factory);
        return factory;
    }
    *why = problems.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace

QString ModuleWebcamSource::moduleFileName()
{
    return QStringLiteral(MQ_WEBCAM_MODULE_NAME);
}

void ModuleWebcamSource::setModulePath(const QString &path)
{
    QMutexLocker lock(&g_moduleLock);
    g_modulePath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

ModuleWebcamSource::ModuleWebcamSource(QObject *parent)
    : WebcamSource(parent)
{
    QString why;
    WebcamBackendFactory factory = loadFactory(&why);
    if (factory) {
        m_backend.reset(factory(kWebcamBackendVersion));
        if (!m_backend)
            why = QStringLiteral("%1 is of another version than this program").arg(moduleFileName());
    }
    if (!m_backend) {
        m_loadError = QStringLiteral("webcam support could not be loaded (%1)").arg(why);
        qWarning().noquote() << "Webcam:" << m_loadError;
        return;
    }
    // The backend calls back on the thread that opened it, which is this object's.
    m_backend->setCallbacks([this](const WebcamFrame &frame) { emit frameArrived(frame); },
                            [this](int code, const QString &text) { emit errorOccurred(code, text); });
}

ModuleWebcamSource::~ModuleWebcamSource()
{
    close();
}

QStringList ModuleWebcamSource::availableDevices() const
{
    return m_backend ? m_backend->availableDevices() : QStringList();
}

bool ModuleWebcamSource::open(int index, QSize *resolution, QString *errorText)
{
    if (!m_backend) {
        *errorText = m_loadError;
        return false;
    }
    return m_backend->open(index, resolution, errorText);
}

void ModuleWebcamSource::close()
{
    if (m_backend)
        m_backend->close();
}
