#pragma once

#include <QString>
#include <QVector>

#include <array>

class QImage;

// A cubic 3D colour table read from a .cube file, looked up with trilinear
// interpolation. Red runs fastest in the entry list, as in the file.
class LUT3D
{
public:
    static constexpr int MaxSize = 200;

    // Replaces the table with the file's; true when the result is usable.
    bool loadCubeFile(const QString &path);
    // Why the last load failed (empty after a good load).
    QString errorString() const { return m_error; }

    int size() const { return m_size; }
    bool isValid() const;
    const QVector<float> &entries() const { return m_entries; }  // r,g,b triples

    // Interpolated output colour; the input unchanged when the table is unusable.
    std::array<float, 3> sample(float r, float g, float b) const;
    // One 8-bit pixel (0xAARRGGBB) at strength x; alpha kept.
    quint32 applyToPixel(quint32 argb, float strength) const;
    // Applies the table in place to an ARGB32 / RGB32 image, rows split over threads.
    void applyToImage(QImage &image, float strength) const;

private:
    int m_size = 0;
    QVector<float> m_entries;
    QString m_error;
};
