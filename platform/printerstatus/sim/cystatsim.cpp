// A simulated printer-status library: a few named ports, each with a printer behind it whose state
// tests set through the MqSim* exports. Built once per export-name variant (see CMakeLists.txt).
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Every function exported through this macro keeps C linkage and default visibility, so the loader
// can find it by its plain name at run time.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Sentinel for reportedLength meaning "return the bytes actually copied"; any other value, even a
// negative one, is returned unchanged by every text call on that port.
constexpr int kTrueLength = -0x7fffffff;

// A port's number is its index in ports, so the numbers handed out stay valid until MqSimReset
// clears the list.
struct Port
{
    std::string name;
    uint32_t status = 0x10001;
    std::string firmware = "SIM-FW 1.00";
    std::string serial = "SIM0001";
    std::string media = "PC";
    int reportedLength = kTrueLength; // else what text calls claim to have written
    int cutterMode = -1;
    // When false, at() and portInitialize treat the port as gone, but it keeps its index and
    // settings for when it is plugged back in.
    bool present = true;
};

// Guards ports and statusCalls for the exports below.
std::mutex mutex;
std::vector<Port> ports;
int statusCalls = 0;

Port *at(int port)
{
    // Negative, out-of-range and unplugged numbers all give null, which callers turn into -1 or
    // the no-response word.
    if (port < 0 || port >= int(ports.size()) || !ports[size_t(port)].present)
        return nullptr;
    return &ports[size_t(port)];
}

// Returns the first match and ignores present, so tests can still change an unplugged port; a
// duplicate name added later is never reached.
Port *named(const char *name)
{
    for (Port &p : ports) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

// Narrows a UTF-16 name to ASCII, with each other code unit becoming '?'. For example, a name with
// one accented letter gets one '?'; a null pointer gives an empty name.
std::string fromUtf16(const char16_t *text)
{
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// Writes no terminator and relies on the caller's zeroed buffer for it. For example, 300
// characters copy 255 bytes and return 255 unless the port's reportedLength overrides it.
int writeText(const std::string &text, int reported, char *buffer)
{
    // Writes at most what a caller's buffer holds; the claimed length may be wrong on purpose.
    const size_t n = text.size() < 255 ? text.size() : 255;
    std::memcpy(buffer, text.data(), n);
    return reported != kTrueLength ? reported : int(n);
}

int portInitialize(const char16_t *portName)
{
    std::lock_guard lock(mutex);
    const std::string name = fromUtf16(portName);
    for (size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].name == name && ports[i].present)
            return int(i);
    }
    return -1;
}

// The member pointer lets one function serve the firmware, serial and media texts.
int text(int port, char *buffer, std::string Port::*field)
{
    std::lock_guard lock(mutex);
    Port *p = at(port);
    if (!p || !buffer)
        return -1;
    return writeText(p->*field, p->reportedLength, buffer);
}

[[maybe_unused]] uint32_t status(int port)
{
    std::lock_guard lock(mutex);
    ++statusCalls;
    // Counted before the lookup, so polls of unknown or unplugged ports are counted too.
    Port *p = at(port);
    return p ? p->status : 0x80000000u;
}
}

#ifndef CYSTAT_SIM_ALTERNATIVE
// These are the primary export names. CYSTAT_SIM_ALTERNATIVE builds Cv-prefixed names instead, and
// CYSTAT_SIM_NOSTATUS leaves out GetStatus, so that table entry stays null.
EXPORT int PortInitialize(const char16_t *name) { return portInitialize(name); }
EXPORT int GetFirmwVersion(int port, char *b) { return text(port, b, &Port::firmware); }
EXPORT int GetSerialNo(int port, char *b) { return text(port, b, &Port::serial); }
// Sensor info and media both report the media string.
EXPORT int GetSensorInfo(int port, char *b) { return text(port, b, &Port::media); }
#ifndef CYSTAT_SIM_NOSTATUS
EXPORT uint32_t GetStatus(int port) { return status(port); }
#endif
EXPORT int GetMedia(int port, char *b) { return text(port, b, &Port::media); }
EXPORT int GetCounterA(int port) { return at(port) ? 1234 : -1; }
EXPORT int SetClearCounterA(int port) { return at(port) ? 0 : 0; }
EXPORT int SetCutterMode(int port, int mode)
{
    std::lock_guard lock(mutex);
    Port *p = at(port);
    if (!p)
        return -1;
    // Kept only so MqSimCutterMode can read it back; it is -1 until first set.
    p->cutterMode = mode;
    return 0;
}
EXPORT int GetPQTY(int port) { return at(port) ? 400 : -1; }
#else
EXPORT int CvInitialize(const char16_t *name) { return portInitialize(name); }
EXPORT int CvGetVersion(int port, char *b) { return text(port, b, &Port::firmware); }
EXPORT int CvGetSerialNo(int port, char *b) { return text(port, b, &Port::serial); }
EXPORT int CvGetSensorInfo(int port, char *b) { return text(port, b, &Port::media); }
EXPORT uint32_t CvGetStatus(int port) { return status(port); }
EXPORT int CvGetMedia(int port, char *b) { return text(port, b, &Port::media); }
#endif

// ---- Test controls -----------------------------------------------------------------------------

EXPORT void MqSimReset()
{
    std::lock_guard lock(mutex);
    // Every port number handed out earlier stops answering.
    ports.clear();
    statusCalls = 0;
}

EXPORT void MqSimAddPort(const char *name, uint32_t word, const char *firmware, const char *serial)
{
    std::lock_guard lock(mutex);
    Port p;
    p.name = name;
    p.status = word;
    if (firmware)
        p.firmware = firmware;
    if (serial)
        p.serial = serial;
    // The new port's number is the count of ports before the push. A null firmware or serial keeps
    // the default text.
    ports.push_back(p);
}

EXPORT void MqSimSetStatus(const char *name, uint32_t word)
{
    std::lock_guard lock(mutex);
    if (Port *p = named(name))
        p->status = word;
}

// Unplugged: the port can no longer be opened and its open number answers nothing.
EXPORT void MqSimSetPresent(const char *name, int present)
{
    std::lock_guard lock(mutex);
    if (Port *p = named(name))
        p->present = present != 0;
}

// To restore the true length, pass the value of kTrueLength.
EXPORT void MqSimSetReportedLength(const char *name, int length)
{
    std::lock_guard lock(mutex);
    if (Port *p = named(name))
        p->reportedLength = length;
}

EXPORT int MqSimCutterMode(const char *name)
{
    std::lock_guard lock(mutex);
    Port *p = named(name);
    // An unknown name gives -1, the same value as a mode never set.
    return p ? p->cutterMode : -1;
}

EXPORT int MqSimStatusCalls()
{
    std::lock_guard lock(mutex);
    return statusCalls;
}
