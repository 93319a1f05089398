// EventManager's staff sign-in members: each forwards to StaffSession.
#include "events/eventmanager.h"

QString EventManager::employeeLogin(const QString& name, const QString& password)
{
    return m_staff->employeeLogin(name, password);
}

void EventManager::employeeLogout()
{
    m_staff->employeeLogout();
}

bool EventManager::restoreEmployeeSession()
{
    return m_staff->restoreEmployeeSession();
}
