#include "camera/canon/canonlog.h"

#include "base/logger.h"

#include <QFileInfo>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace CameraApp {

namespace {

// Never destroyed: a camera call abandoned by its guard may come back and log from its own thread
// while the process ends.
struct SinkSlot {
    std::mutex mutex;
    std::condition_variable released; // a caller let go of its copy of a sink
    std::shared_ptr<const LogSink> sink;
};
SinkSlot &sinkSlot()
{
    static auto *slot = new SinkSlot;
    return *slot;
}
thread_local int t_sinkDepth = 0; // sinks this thread is inside
std::mutex g_fileMutex;

const char *levelTag(int level)
{
    switch (level) {
    case LogDebug: return "[DBG]";
    case LogInfo: return "[INF]";
    case LogWarning: return "[WRN]";
    case LogError: return "[ERR]";
    default: return "[???]";
    }
}

std::string timeOfDay()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()
                       % 1000);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, ms);
    return buffer;
}

} // namespace

void setLogSink(LogSink sink)
{
    auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    SinkSlot &slot = sinkSlot();
    std::unique_lock lock(slot.mutex);
    std::shared_ptr<const LogSink> old = std::exchange(slot.sink, std::move(next));
    // Whoever installed the old sink may free what it writes to once this returns: wait until no
    // other thread is still inside it. Every copy is taken and dropped under the mutex, so the
    // count is exact. A sink replaced from inside a sink cannot wait for itself.
    if (old && t_sinkDepth == 0)
        slot.released.wait(lock, [&] { return old.use_count() == 1; });
    lock.unlock();
}

void logLine(int level, const std::string &message)
{
    // Masked and capped like every other log line: SDK texts and property values come from outside.
    const std::string line = timeOfDay() + " " + levelTag(level) + " "
                             + Logger::redactSecrets(QString::fromStdString(message)).toStdString();
    SinkSlot &slot = sinkSlot();
    std::shared_ptr<const LogSink> sink;
    {
        std::lock_guard lock(slot.mutex);
        sink = slot.sink;
    }
    if (sink) {
        // However the sink ends, a setLogSink() waiting for it hears that this caller let go.
        struct Release {
            SinkSlot &slot;
            std::shared_ptr<const LogSink> &sink;
            ~Release()
            {
                --t_sinkDepth;
                std::lock_guard lock(slot.mutex);
                sink.reset();
                slot.released.notify_all();
            }
        } release{slot, sink};
        ++t_sinkDepth;
        (*sink)(level, line);
    }
    const std::string withEnd = line + "\n";
    std::fwrite(withEnd.data(), 1, withEnd.size(), stdout);
    std::fflush(stdout);
    // One open per line: the file stays whole even if the process dies mid-session. It rotates
    // like the program's own app.log instead of growing for ever.
    std::lock_guard fileLock(g_fileMutex);
    if (QFileInfo(QStringLiteral("app.log")).size() >= Logger::kRotateAtBytes)
        Logger::rotateBackups(QStringLiteral("app.log"));
    if (std::FILE *file = std::fopen("app.log", "a")) {
        std::fwrite(withEnd.data(), 1, withEnd.size(), file);
        std::fclose(file);
    }
}

void logDebug(const std::string &component, const std::string &message)
{
    logLine(LogDebug, "[" + component + "] " + message);
}

void logAt(int level, const std::string &component, const std::string &message)
{
    logLine(level, "[" + component + "] " + message);
}

std::string hex8(std::uint64_t value)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%08llX", static_cast<unsigned long long>(value));
    return buffer;
}

std::string addressText(const void *p)
{
    std::ostringstream s;
    s << p;
    return s.str();
}

std::string refHex(const void *p)
{
    std::ostringstream s;
    s << std::hex << std::uppercase << reinterpret_cast<std::uintptr_t>(p);
    return s.str();
}

std::string threadIdText()
{
    std::ostringstream s;
    s << std::this_thread::get_id();
    return s.str();
}

std::string edsErrorText(std::uint32_t code)
{
    static const std::map<std::uint32_t, const char *> texts = {
        {0x00, "OK"},
        {0x01, "Not implemented"},
        {0x02, "Internal error"},
        {0x03, "Memory allocation failed"},
        {0x05, "Operation cancelled"},
        {0x06, "Incompatible version"},
        {0x07, "Not supported"},
        {0x08, "Unexpected exception"},
        {0x09, "Protection violation"},
        {0x0A, "Missing subcomponent"},
        {0x0B, "Selection unavailable"},
        {0x20, "File I/O error"},
        {0x21, "Too many open files"},
        {0x22, "File not found"},
        {0x23, "File open error"},
        {0x24, "File close error"},
        {0x25, "File seek error"},
        {0x26, "File tell error"},
        {0x27, "File read error"},
        {0x28, "File write error"},
        {0x29, "File permission error"},
        {0x2A, "Disk full"},
        {0x50, "Properties unavailable"},
        {0x51, "Properties mismatch"},
        {0x53, "Properties not loaded"},
        {0x60, "Invalid parameter"},
        {0x61, "Invalid handle"},
        {0x62, "Invalid pointer"},
        {0x63, "Invalid index"},
        {0x80, "Device not found"},
        {0x81, "Device busy"},
        {0x82, "Device invalid"},
        {0x83, "Device emergency"},
        {0x84, "Device memory full"},
        {0x85, "Device internal error"},
        {0x86, "Device invalid parameter"},
        {0x87, "No memory card"},
        {0x88, "Memory card error"},
        {0xC0, "Port in use"},
        {0xC1, "Disconnected"},
        {0xC2, "Device incompatible"},
        {0xC3, "Buffer full"},
        {0xC4, "USB bus error"},
        {0x2003, "Session not open"},
        {0x201E, "Session already open"},
        {0x8D01, "AF failed"},
        {0x8D03, "Mirror up failed"},
        {0x8D04, "Sensor cleaning in progress"},
        {0x8D05, "Silent mode blocked capture"},
        {0x8D06, "No memory card"},
        {0x8D07, "Card error"},
        {0x8D08, "Card protected"},
        {0x8D09, "Movie crop mode blocked capture"},
        {0x8D0A, "Flash charging"},
        {0x8D0B, "No lens attached"},
        {0x8D0C, "Special movie mode blocked capture"},
        {0x8D0D, "Live view release prohibited"},
        {0x8D0E, "Movie mode blocked capture"},
        {0x8D0F, "Lens is retracted"},
        {0xA102, "Object not ready"},
        {0xA104, "Cannot make object"},
    };
    auto it = texts.find(code);
    if (it != texts.end())
        return it->second;
    return "Unknown error (0x" + hex8(code) + ")";
}

Result makeEdsResult(std::uint32_t code, const std::string &operation)
{
    if (code == 0)
        return {};
    std::string text = operation.empty()
                           ? edsErrorText(code)
                           : operation + " failed with ErrorCode 0x" + hex8(code) + ": " + edsErrorText(code);
    logLine(LogError, text);
    return {code, std::move(text)};
}

void logEdsResult(const std::string &component, const std::string &operation, std::uint32_t code)
{
    if (code == 0)
        logLine(LogDebug, "[" + component + "] " + operation + " => OK");
    else
        logLine(LogError, "[" + component + "] " + operation + " => ErrorCode 0x" + hex8(code) + " ("
                              + edsErrorText(code) + ")");
}

} // namespace CameraApp
