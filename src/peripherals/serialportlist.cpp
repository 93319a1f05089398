/*
 * Lists the machine's serial port names from QSerialPortInfo, skipping empty names and repeats, in
 * the system's order.
 */
#include "peripherals/serialportlist.h"

#include <QSerialPortInfo>

QStringList SerialPortList::availablePorts()
{
    QStringList ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        const QString name = info.portName();
        if (!name.isEmpty() && !ports.contains(name))
            ports.append(name);
    }
    return ports;
}
