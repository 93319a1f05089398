#pragma once

#include <QByteArray>
#include <QtGlobal>

// The device settings record a printer driver hands out and takes back for one print: a small
// public part (fields mask, orientation, paper, resolution) followed by the driver's private bytes.
// All values are little-endian. The helpers work on the raw bytes because drivers edit the
// private area by word offsets, so the record must stay a plain byte buffer end to end.
class DeviceRecord
{
public:
    // Bits of the fields mask: which public values the driver must honour.
    enum Field : quint32 {
        OrientationField = 0x00000001,
        PaperSizeField = 0x00000002,
        PrintQualityField = 0x00000400,
        YResolutionField = 0x00002000,
    };
    enum Orientation : qint16 { Portrait = 1, Landscape = 2 };

    // Byte offsets of the public part.
    static constexpr int PublicSizeOffset = 0;    // quint16: bytes of the public part
    static constexpr int PrivateSizeOffset = 2;   // quint16: bytes of the driver's private part
    static constexpr int FieldsOffset = 4;        // quint32
    static constexpr int OrientationOffset = 8;   // qint16
    static constexpr int PaperSizeOffset = 10;    // qint16 (driver paper id)
    static constexpr int PrintQualityOffset = 12; // qint16 (dpi)
    static constexpr int YResolutionOffset = 14;  // qint16 (dpi)
    static constexpr int CopiesOffset = 16;       // qint16
    static constexpr int PublicSize = 32;

    // A zeroed record with the given private size and its two size words filled.
    static QByteArray create(int privateSize);

    static quint32 fields(const uchar *record);
    static void setFields(uchar *record, quint32 fields);
    static qint16 orientation(const uchar *record);
    static void setOrientation(uchar *record, qint16 orientation);
    static quint16 paperSize(const uchar *record);
    static void setPaperSize(uchar *record, quint16 paperId);
    static qint16 printQuality(const uchar *record);
    static void setPrintQuality(uchar *record, qint16 dpi);
    static qint16 yResolution(const uchar *record);
    static void setYResolution(uchar *record, qint16 dpi);
};
