// EventManager's hole-punch members: each forwards to HolePunchSession.
#include "events/eventmanager.h"

#include "frames/holepunchsession.h"

QString EventManager::holePunchErrorMessage(const QString& code)
{
    // Static, so an error code can be turned into a message without an open session.
    return HolePunchSession::errorMessage(code);
}

bool EventManager::startHolePunchSession(const QString& pngPath)
{
    // Every other member here acts on the single HolePunchSession held in m_holePunch. Regions are
    // added either as a normalized seed point with a tolerance percentage or as a normalized
    // rectangle, and each is identified by the int id returned.
    return m_holePunch->start(pngPath);
}

int EventManager::addHolePunchSeed(double xNorm, double yNorm, int tolerancePercent)
{
    return m_holePunch->addSeed(xNorm, yNorm, tolerancePercent);
}

int EventManager::addHolePunchRect(double xNorm, double yNorm, double wNorm, double hNorm)
{
    return m_holePunch->addRect(xNorm, yNorm, wNorm, hNorm);
}

bool EventManager::removeHolePunchRegion(int regionId)
{
    return m_holePunch->removeRegion(regionId);
}

bool EventManager::mergeHolePunchRegions(const QVariantList& regionIds)
{
    // Region ids arrive as a QVariantList and are passed on for HolePunchSession to interpret.
    return m_holePunch->mergeRegions(regionIds);
}

void EventManager::resetHolePunchSession()
{
    m_holePunch->reset();
}

void EventManager::cancelHolePunchSession()
{
    m_holePunch->cancel();
}

QVariantList EventManager::getHolePunchRegions()
{
    return m_holePunch->regions();
}

void EventManager::commitHolePunchSession(int eventId)
{
    // The committed regions are attached to the event whose id is given here.
    m_holePunch->commit(eventId);
}
