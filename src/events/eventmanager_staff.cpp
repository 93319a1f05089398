// EventManager's staff sign-in members: each forwards to StaffSession.
#include "events/eventmanager.h"

QString EventManager::employeeLogin(const QString& name, const QString& password)
{
    // Name and password are passed straight to StaffSession, and its result string is returned as
    // is.
    return m_staff->employeeLogin(name, password);
}

void EventManager::employeeLogout()
{
    m_staff->employeeLogout();
}

bool EventManager::restoreEmployeeSession()
{
    // Returns StaffSession's answer unchanged; nothing is cached on EventManager.
    return m_staff->restoreEmployeeSession();
}

QVariantList EventManager::getEmployees()
{
    return m_staff->getEmployees();
}

QString EventManager::createEmployee(const QString& fullName, const QString& password)
{
    return m_staff->createEmployee(fullName, password);
}

bool EventManager::setEmployeePassword(int id, const QString& newPassword)
{
    return m_staff->setEmployeePassword(id, newPassword);
}

bool EventManager::renameEmployee(int id, const QString& fullName)
{
    return m_staff->renameEmployee(id, fullName);
}

bool EventManager::deleteEmployee(int id)
{
    // Like every staff member here, this adds no checks of its own.
    return m_staff->deleteEmployee(id);
}
