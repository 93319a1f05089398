#pragma once

#include "camera/canon/result.h"

#include <cstdint>
#include <functional>
#include <string>

// The Canon layer's own log: every line goes to the host's sink (info and above), the standard
// output and "app.log" in the current working directory.
namespace CameraApp {

enum LogLevel : int { LogDebug = 0, LogInfo = 1, LogWarning = 2, LogError = 3 };

using LogSink = std::function<void(int level, const std::string &line)>;

void logLine(int level, const std::string &message);
void logDebug(const std::string &component, const std::string &message);
void logAt(int level, const std::string &component, const std::string &message);

// Installs the process-wide sink (an empty one removes it).
void setLogSink(LogSink sink);

// "0x" is not included: eight upper-case hexadecimal digits.
std::string hex8(std::uint64_t value);
// How log lines show an SDK reference: its address as the stream prints it, or in upper-case hex.
std::string addressText(const void *p);
std::string refHex(const void *p);
std::string threadIdText();

std::string edsErrorText(std::uint32_t code);
Result makeEdsResult(std::uint32_t code, const std::string &operation);
void logEdsResult(const std::string &component, const std::string &operation, std::uint32_t code);

} // namespace CameraApp
