/*
 * Converts a frame's layout sidecar between LayoutMetadata and JSON, and moves it to and from
 * disk. toJson and fromJson are the two directions of one format. read parses a file and passes
 * the object to fromJson; write serialises through toBytes and replaces the file with QSaveFile.
 * The static path helpers derive, from a frame image's path, where its sidecar and its kept
 * original live.
 */
#include "imaging/layoutmetadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

QJsonObject LayoutMetadata::toJson() const
{
    QJsonArray slotArray;
    // Ids are assigned 1, 2, 3… in list order, so any id a slot already holds is ignored; the
    // list's order is what gets written.
    int id = 1;
    for (const LayoutSlot &slot : slotList) {
        slotArray.append(QJsonObject{{QStringLiteral("id"), id++},
                                     {QStringLiteral("x"), slot.rect.x()},
                                     {QStringLiteral("y"), slot.rect.y()},
                                     {QStringLiteral("width"), slot.rect.width()},
                                     {QStringLiteral("height"), slot.rect.height()}});
    }
    QJsonObject root{{QStringLiteral("width"), width},
                     {QStringLiteral("height"), height},
                     {QStringLiteral("slot_count"), qint64(slotList.size())},
                     {QStringLiteral("slots"), slotArray}};
    // Left out when empty; fromJson reads a missing key as an empty array, so an empty list
    // round-trips.
    if (!excludedSlots.isEmpty()) {
        QJsonArray areas;
        for (const QRectF &area : excludedSlots) {
            areas.append(QJsonObject{{QStringLiteral("x"), area.x()},
                                     {QStringLiteral("y"), area.y()},
                                     {QStringLiteral("width"), area.width()},
                                     {QStringLiteral("height"), area.height()}});
        }
        root.insert(QStringLiteral("excludedSlots"), areas);
    }
    if (!qrDefault.isEmpty())
        root.insert(QStringLiteral("qrDefault"), qrDefault);
    if (!dateTimeDefault.isEmpty())
        root.insert(QStringLiteral("dateTimeDefault"), dateTimeDefault);
    return root;
}

LayoutMetadata LayoutMetadata::fromJson(const QJsonObject &object)
{
    LayoutMetadata meta;
    meta.width = object.value(QStringLiteral("width")).toInt();
    meta.height = object.value(QStringLiteral("height")).toInt();
    const QJsonArray slotArray = object.value(QStringLiteral("slots")).toArray();
    for (const QJsonValue &value : slotArray)
        meta.slotList.append(LayoutSlot::fromVariant(value.toObject().toVariantMap()));
    const QJsonArray areas = object.value(QStringLiteral("excludedSlots")).toArray();
    for (const QJsonValue &value : areas) {
        const QJsonObject o = value.toObject();
        const QRectF area(o.value(QStringLiteral("x")).toDouble(), o.value(QStringLiteral("y")).toDouble(),
                          o.value(QStringLiteral("width")).toDouble(),
                          o.value(QStringLiteral("height")).toDouble());
        // Areas with no positive size are dropped, e.g. an entry lacking "width" reads as 0 wide
        // and is skipped.
        if (area.width() > 0 && area.height() > 0)
            meta.excludedSlots.append(area);
    }
    // A missing or non-object value gives an empty object, which toJson then omits again.
    meta.qrDefault = object.value(QStringLiteral("qrDefault")).toObject();
    meta.dateTimeDefault = object.value(QStringLiteral("dateTimeDefault")).toObject();
    return meta;
}

bool LayoutMetadata::read(const QString &jsonPath, LayoutMetadata *out, QString *errorText)
{
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A parse error makes the document null; valid JSON whose top level is an array is not null
    // but is still rejected. On failure *out is left untouched.
    if (doc.isNull() || !doc.isObject()) {
        if (errorText)
            *errorText = doc.isNull() ? parseError.errorString() : QStringLiteral("not a JSON object");
        return false;
    }
    if (out)
        *out = fromJson(doc.object());
    return true;
}

QByteArray LayoutMetadata::toBytes() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

bool LayoutMetadata::write(const QString &jsonPath, QString *errorText) const
{
    QSaveFile file(jsonPath);
    // Any failure short-circuits before commit, and QSaveFile then discards its temporary file,
    // leaving the previous sidecar as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(toBytes()) < 0 || !file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    return true;
}

QString LayoutMetadata::sidecarPathFor(const QString &framePath)
{
    // Both separators count, so Windows paths work; lastIndexOf gives -1 when a separator is
    // absent.
    const int slash = std::max(framePath.lastIndexOf(QLatin1Char('/')),
                               framePath.lastIndexOf(QLatin1Char('\\')));
    const int dot = framePath.lastIndexOf(QLatin1Char('.'));
    // A dot at or before the last separator is in a folder name, not an extension: "a.b/frame"
    // gives "a.b/frame.json", while "dir/frame.png" gives "dir/frame.json".
    if (dot <= slash)
        return framePath + QStringLiteral(".json");
    return framePath.left(dot) + QStringLiteral(".json");
}

QString LayoutMetadata::originalPathFor(const QString &framePath)
{
    const QFileInfo info(framePath);
    return info.absolutePath() + QLatin1Char('/') + originalsFolderName() + QLatin1Char('/')
           + info.fileName();
}
