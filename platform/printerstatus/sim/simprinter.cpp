/*
 * Loads one build of the simulated status library from that build's folder and drives its MqSim*
 * test controls. Each control looks up its export by name on every call, and does nothing when it
 * is missing. The None variant loads nothing, so every setter does nothing and the two readers
 * return -1.
 */
#include "platform/printerstatus/sim/simprinter.h"

QString SimPrinter::folder(Variant variant)
{
    // The variant value indexes this array, so the order must match the Variant values.
    static const char *const names[] = {"primary", "alternative", "nostatus", "none"};
    return QStringLiteral(MQ_CYSTAT_SIM_DIR "/") + QLatin1String(names[variant]);
}

SimPrinter::SimPrinter(Variant variant)
{
    if (variant == None)
        return;
    // Given without a suffix, so QLibrary adds the platform's library suffix. If loading fails,
    // isLoaded reports false and the controls do nothing.
    m_library.setFileName(folder(variant) + QStringLiteral("/CyStat64"));
    m_library.load();
}

bool SimPrinter::isLoaded() const
{
    return m_library.isLoaded();
}

void SimPrinter::reset()
{
    if (auto f = reinterpret_cast<void (*)()>(m_library.resolve("MqSimReset")))
        f();
}

void SimPrinter::addPort(const QString &name, quint32 status, const QString &firmware, const QString &serial)
{
    using Fn = void (*)(const char *, quint32, const char *, const char *);
    // The byte arrays outlive the call, so the pointers stay valid. A null QString passes nullptr
    // so the defaults stay, while an empty one stores empty text.
    const QByteArray fw = firmware.toLatin1(), sn = serial.toLatin1();
    if (auto f = reinterpret_cast<Fn>(m_library.resolve("MqSimAddPort")))
        f(name.toLatin1().constData(), status, firmware.isNull() ? nullptr : fw.constData(),
          serial.isNull() ? nullptr : sn.constData());
}

void SimPrinter::setStatus(const QString &name, quint32 status)
{
    if (auto f = reinterpret_cast<void (*)(const char *, quint32)>(m_library.resolve("MqSimSetStatus")))
        f(name.toLatin1().constData(), status);
}

void SimPrinter::setPresent(const QString &name, bool present)
{
    if (auto f = reinterpret_cast<void (*)(const char *, int)>(m_library.resolve("MqSimSetPresent")))
        f(name.toLatin1().constData(), present ? 1 : 0);
}

void SimPrinter::setReportedLength(const QString &name, int length)
{
    if (auto f = reinterpret_cast<void (*)(const char *, int)>(m_library.resolve("MqSimSetReportedLength")))
        f(name.toLatin1().constData(), length);
}

int SimPrinter::cutterMode(const QString &name)
{
    auto f = reinterpret_cast<int (*)(const char *)>(m_library.resolve("MqSimCutterMode"));
    // -1 here also covers a missing export.
    return f ? f(name.toLatin1().constData()) : -1;
}

int SimPrinter::statusCalls()
{
    auto f = reinterpret_cast<int (*)()>(m_library.resolve("MqSimStatusCalls"));
    // -1 marks a missing export, since a real count is never negative.
    return f ? f() : -1;
}
