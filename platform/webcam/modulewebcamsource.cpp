/*
 * Builds webcam support from a module loaded at run time, once for each source that is
 * constructed. The constructor finds candidate files, or the single path set by a test, resolves
 * the factory symbol and asks it for a backend of this program's interface version. Any failure is
 * kept in m_loadError. After that, availableDevices() gives an empty list, open() fails with that
 * text and close() does nothing. With a backend, every call is forwarded to it.
 */
#include "platform/webcam/modulewebcamsource.h"

#include "base/runtimemodule.h"
#include "platform/webcam/webcambackend.h"

#include <QFileInfo>
#include <QMutex>
#include <QtDebug>

namespace {

// Guards g_modulePath between setModulePath() and loadFactory().
QMutex g_moduleLock;
QString g_modulePath; // set by tests; empty: search

// The factory of the first candidate that loads; null with *why when none does.
WebcamBackendFactory loadFactory(QString *why)
{
    QStringList paths;
    {
        QMutexLocker lock(&g_moduleLock);
        // A path set by a test replaces the whole search with exactly that one file.
        paths = g_modulePath.isEmpty() ? RuntimeModule::candidates(ModuleWebcamSource::moduleFileName(),
                                                                   QStringLiteral(MQ_WEBCAM_MODULE_DIR))
                                       : QStringList{g_modulePath};
    }
    return reinterpret_cast<WebcamBackendFactory>(RuntimeModule::resolve(paths, kWebcamBackendFactorySymbol, why));
}

} // namespace

QString ModuleWebcamSource::moduleFileName()
{
    return QStringLiteral(MQ_WEBCAM_MODULE_NAME);
}

void ModuleWebcamSource::setModulePath(const QString &path)
{
    QMutexLocker lock(&g_moduleLock);
    // A relative path is resolved against the working directory at the time of this call, so later
    // directory changes do not change which file is loaded.
    g_modulePath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

ModuleWebcamSource::ModuleWebcamSource(QObject *parent)
    : WebcamSource(parent)
{
    QString why;
    WebcamBackendFactory factory = loadFactory(&why);
    if (factory) {
        // The factory gives null for a version it does not serve, as mq_webcam_backend_create()
        // does; that null is reported as a version mismatch.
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
    // `errorText` must not be null here, since it is written without a check.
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
