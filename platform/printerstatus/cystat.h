#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>

// The printer-status library of DNP printers, as the program calls it: plain C functions bound by
// name at run time. Every function except PortInitialize takes the port number that
// PortInitialize gave (negative = failure). Text functions write at most the buffer they are given
// (TextBufferSize bytes, zeroed by the caller) and return the number of bytes written, negative on
// failure.
namespace CyStat {

constexpr int TextBufferSize = 256;
// The 32-bit status word of GetStatus.
using DnpStatusCode = quint32;
constexpr DnpStatusCode NoResponse = 0x80000000u;

using PortInitializeFn = int (*)(const char16_t *portName);
using TextFn = int (*)(int port, char *buffer);
using StatusFn = DnpStatusCode (*)(int port);
using IntFn = int (*)(int port);
using SetIntFn = int (*)(int port, int value);

// The function table, filled by the loader; a null entry is a function the library lacks.
struct Functions
{
    PortInitializeFn portInitialize = nullptr;
    TextFn getFirmwVersion = nullptr;
    TextFn getSerialNo = nullptr;
    TextFn getSensorInfo = nullptr;
    StatusFn getStatus = nullptr;
    TextFn getMedia = nullptr;
    IntFn getCounterL = nullptr;
    IntFn getCounterA = nullptr;
    IntFn getCounterB = nullptr;
    IntFn getCounterP = nullptr;
    IntFn getCounterM = nullptr;
    IntFn getCounterMatte = nullptr;
    IntFn setClearCounterA = nullptr;
    IntFn setClearCounterB = nullptr;
    IntFn setClearCounterM = nullptr;
    SetIntFn setCounterP = nullptr;
    IntFn getMediaCounter = nullptr;
    TextFn getMediaLotNo = nullptr;
    IntFn getMediaColorOffset = nullptr;
    IntFn getMediaIdSetInfo = nullptr;
    IntFn getInitialMediaCount = nullptr;
    IntFn getMediaCountOffset = nullptr;
    TextFn getColorDataVersion = nullptr;
    TextFn getColorDataChecksum = nullptr;
    IntFn getPQTY = nullptr;
    IntFn getFreeBuffer = nullptr;
    IntFn getResolutionH = nullptr;
    IntFn getResolutionV = nullptr;
    SetIntFn setCutterMode = nullptr;
    SetIntFn setUSBSerialEnable = nullptr;
    IntFn getUSBSerialEnable = nullptr;
};

} // namespace CyStat
