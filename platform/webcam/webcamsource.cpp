/*
 * Keeps one process-wide webcam source factory behind a mutex; createWebcamSource calls it when
 * one is set and otherwise builds a ModuleWebcamSource.
 */
#include "platform/webcam/webcamsource.h"

#include "platform/webcam/modulewebcamsource.h"

#include <QMutex>

namespace {

QMutex g_factoryLock;
WebcamSourceFactory g_factory;

} // namespace

void setWebcamSourceFactory(WebcamSourceFactory factory)
{
    QMutexLocker lock(&g_factoryLock);
    g_factory = std::move(factory);
}

std::unique_ptr<WebcamSource> createWebcamSource()
{
    QMutexLocker lock(&g_factoryLock);
    if (g_factory)
        return g_factory();
    return std::make_unique<ModuleWebcamSource>();
}
