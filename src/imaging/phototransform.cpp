/*
 * Holds a photo's zoom and offsets and converts them to and from the QVariantMap form used across
 * QML.
 */
#include "imaging/phototransform.h"

#include <cmath>

bool PhotoTransform::isIdentity() const
{
    // Small tolerances absorb float noise; a scale at or below 1.001 counts as no zoom, so 0.9
    // with no offset is identity.
    return !(scale > 1.001 || std::abs(tx) > 0.001 || std::abs(ty) > 0.001);
}

QVariantMap PhotoTransform::toVariantMap() const
{
    return {{QStringLiteral("scale"), scale}, {QStringLiteral("tx"), tx}, {QStringLiteral("ty"), ty}};
}

PhotoTransform PhotoTransform::fromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    PhotoTransform t;
    t.scale = map.value(QStringLiteral("scale"), 1.0).toDouble();
    t.tx = map.value(QStringLiteral("tx"), 0.0).toDouble();
    t.ty = map.value(QStringLiteral("ty"), 0.0).toDouble();
    return t;
}

PhotoTransform PhotoTransform::at(const QVariantList &transforms, int index)
{
    if (index < 0 || index >= transforms.size())
        return {};
    return fromVariant(transforms.at(index));
}
