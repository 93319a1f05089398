#pragma once

#include <QStringList>

// Serial ports of the machine, as the device sections offer them.
class SerialPortList
{
public:
    // System port names without duplicates, in the system's order.
    static QStringList availablePorts();
};
