/*
 * Reads and writes the record's public fields at fixed byte offsets, always in little-endian
 * order, so a record holds the same bytes on any host. Callers must pass a pointer to at least
 * PublicSize bytes, because no helper checks the length.
 */
#include "platform/spooler/devicerecord.h"

#include <QtEndian>

QByteArray DeviceRecord::create(int privateSize)
{
    // A negative private size counts as 0, so create(0) gives 32 zero bytes whose first word is 32
    // and second word is 0.
    QByteArray bytes(PublicSize + qMax(0, privateSize), '\0');
    auto *p = reinterpret_cast<uchar *>(bytes.data());
    qToLittleEndian<quint16>(PublicSize, p + PublicSizeOffset);
    qToLittleEndian<quint16>(quint16(qMax(0, privateSize)), p + PrivateSizeOffset);
    return bytes;
}

quint32 DeviceRecord::fields(const uchar *record)
{
    // Four bytes at the fields offset, so a record shorter than eight bytes cannot be read here.
    return qFromLittleEndian<quint32>(record + FieldsOffset);
}

void DeviceRecord::setFields(uchar *record, quint32 fields)
{
    qToLittleEndian<quint32>(fields, record + FieldsOffset);
}

qint16 DeviceRecord::orientation(const uchar *record)
{
    return qFromLittleEndian<qint16>(record + OrientationOffset);
}

void DeviceRecord::setOrientation(uchar *record, qint16 orientation)
{
    qToLittleEndian<qint16>(orientation, record + OrientationOffset);
}

quint16 DeviceRecord::paperSize(const uchar *record)
{
    return qFromLittleEndian<quint16>(record + PaperSizeOffset);
}

void DeviceRecord::setPaperSize(uchar *record, quint16 paperId)
{
    qToLittleEndian<quint16>(paperId, record + PaperSizeOffset);
}

qint16 DeviceRecord::printQuality(const uchar *record)
{
    return qFromLittleEndian<qint16>(record + PrintQualityOffset);
}

void DeviceRecord::setPrintQuality(uchar *record, qint16 dpi)
{
    qToLittleEndian<qint16>(dpi, record + PrintQualityOffset);
}

qint16 DeviceRecord::yResolution(const uchar *record)
{
    return qFromLittleEndian<qint16>(record + YResolutionOffset);
}

void DeviceRecord::setYResolution(uchar *record, qint16 dpi)
{
    qToLittleEndian<qint16>(dpi, record + YResolutionOffset);
}
