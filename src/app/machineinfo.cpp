/*
 * Holds this booth's machine identifier for QML; setHwid signals only on a real change.
 */
#include "app/machineinfo.h"

MachineInfo::MachineInfo(QObject *parent)
    : QObject(parent)
{
}

void MachineInfo::setHwid(const QString &hwid)
{
    if (hwid == m_hwid)
        return;
    m_hwid = hwid;
    emit hwidChanged();
}
