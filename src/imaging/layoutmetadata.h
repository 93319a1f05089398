#pragma once

#include "imaging/layoutslot.h"

#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>

// An area the operator excluded from the slots, {"x", "y", "width", "height"} as fractions of the
// frame, so it stays valid when the frame is resampled.
using ExcludedSlot = QRectF;

// The JSON sidecar beside every frame image: its size after normalisation, its slots in reading
// order, the areas the operator excluded, and the default QR and date-time positions.
class LayoutMetadata
{
public:
    int width = 0;
    int height = 0;
    QList<LayoutSlot> slotList;      // reading order; ids are renumbered on write
    QList<ExcludedSlot> excludedSlots; // written only when not empty
    QJsonObject qrDefault;           // written only when not empty
    QJsonObject dateTimeDefault;     // written only when not empty

    // Keys in ascending order; "excludedSlots", "qrDefault", "dateTimeDefault" only when present.
    QJsonObject toJson() const;
    static LayoutMetadata fromJson(const QJsonObject &object);

    // Reads the sidecar; false (with a reason) when it is missing, unreadable or not a JSON object.
    static bool read(const QString &jsonPath, LayoutMetadata *out, QString *errorText = nullptr);
    // Whole-file replace through a temporary file, so readers never see a half-written sidecar.
    bool write(const QString &jsonPath, QString *errorText = nullptr) const;
    QByteArray toBytes() const;

    // The sidecar path of a frame: its last extension replaced by ".json" (".json" appended
    // when there is none). Every reader and writer of the program uses this one rule.
    static QString sidecarPathFor(const QString &framePath);
    // The kept first original of a frame: <frame folder>/.originals/<frame file name>.
    static QString originalPathFor(const QString &framePath);
    static QString originalsFolderName() { return QStringLiteral(".originals"); }
};
