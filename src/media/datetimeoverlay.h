#pragma once

#include <QImage>
#include <QObject>
#include <QString>

// The date-time stamp of a print: "time - day/month/year", each part in its colour over a soft
// shadow, repeated on every strip copy of a cut canvas. Written beside the source ("_dt.").
class DateTimeOverlay : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    struct Spec
    {
        double xNorm = 0.5;        // centre of the line, fraction of one strip's width
        double yNorm = 0.9;        // baseline, fraction of one strip's height
        double fontSizeNorm = 0.0; // pixel size, fraction of one strip's height
        QString colorTime, colorDay, colorMonth, colorYear;
        QString separator;
        QString timeStr, dayStr, monthStr, yearStr;
        int numStrips = 1;
        bool stripsVertical = false;
    };

    // Paints the stamp in place (image in 32-bit ARGB).
    static void paint(QImage &image, const Spec &spec);
    // Loads, stamps and writes; the URL of the output or empty on failure.
    static QString apply(const QString &imagePath, const Spec &spec);

    // Answers with dateTimeOverlayReady(URL, true), or (imagePath, false) on failure.
    void applyAsync(const QString &imagePath, const Spec &spec);

signals:
    void dateTimeOverlayReady(const QString &resultPath, bool success);
};
