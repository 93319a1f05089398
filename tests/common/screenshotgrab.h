#pragma once

#include <QImage>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <QTextStream>

// Saves what a headless window shows to path; the screenshot tools count the failures.
inline bool grabWindowTo(QQuickWindow *window, const QString &path)
{
    QTest::qWait(900); // page transitions and first frames
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(path)) {
        QTextStream(stderr) << "screenshot failed: " << path << "\n";
        return false;
    }
    QTextStream(stdout) << "saved " << path << "\n";
    return true;
}
