#pragma once

#include "tests/events/eventtestfixture.h"
#include "tests/common/testwaits.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QUrl>

// Small generated photos, frames and events for the session media tests.
struct MediaFixture : EventTestFixture
{
    static QString writeSolid(const QString& path, int w, int h, const QColor& c, const char* fmt = nullptr)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(c);
        QDir().mkpath(QFileInfo(path).absolutePath());
        return img.save(path, fmt, 95) ? path : QString();
    }

    // Stored landscape, left half red, right half blue, tagged "rotate 90 clockwise to show"
    // (EXIF orientation 6): shown upright it is portrait, red on top, blue below.
    static QString writeExif6(const QString& path)
    {
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QPainter(&img).fillRect(0, 0, 150, 200, Qt::red);
        QImageWriter w(path, "jpeg");
        w.setTransformation(QImageIOHandler::TransformationRotate90);
        return w.write(img) ? path : QString();
    }

    // A 600x400 frame with two transparent 240x320 slots and its sidecar; selected for the event.
    bool selectFrame(int eventId, const QString& folder, int w = 600, int h = 400)
    {
        const QString frame = folder + "/frame.png";
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(40, 40, 240, 320), Qt::transparent);
        p.fillRect(QRect(320, 40, 240, 320), Qt::transparent);
        p.end();
        QDir().mkpath(folder);
        if (!img.save(frame, "PNG"))
            return false;
        QJsonArray slotArray;
        slotArray.append(QJsonObject{{"x", 40}, {"y", 40}, {"width", 240}, {"height", 320}});
        slotArray.append(QJsonObject{{"x", 320}, {"y", 40}, {"width", 240}, {"height", 320}});
        QFile json(folder + "/frame.json");
        if (!json.open(QIODevice::WriteOnly))
            return false;
        json.write(QJsonDocument(QJsonObject{{"width", w}, {"height", h}, {"slots", slotArray}}).toJson());
        json.close();
        return manager->updateEventLayout(eventId, QUrl::fromLocalFile(frame).toString());
    }

    static bool setEventColumns(int eventId, bool autoCut, const QString& finalPath)
    {
        QSqlQuery q;
        q.prepare("UPDATE events SET auto_cut = ?, final_path = ? WHERE id = ?");
        q.addBindValue(autoCut ? 1 : 0);
        q.addBindValue(finalPath);
        q.addBindValue(eventId);
        return q.exec();
    }

    static int rows(const QString& where)
    {
        QSqlQuery q("SELECT COUNT(*) FROM photos WHERE " + where);
        return q.next() ? q.value(0).toInt() : -1;
    }

    // The text of every QR symbol zbarimg finds in the file.
    static QString decodeQr(const QString& path)
    {
        QProcess p;
        p.start("zbarimg", {"--raw", "-q", path});
        if (!p.waitForFinished(TestWaits::kLongMs))
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    static QString local(const QString& url) { return QUrl(url).toLocalFile(); }

    // Bounding box of pixels that differ from `background` by more than `tol` in any channel.
    static QRect changed(const QImage& img, const QColor& background, int tol = 60)
    {
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (qAbs(c.red() - background.red()) > tol || qAbs(c.green() - background.green()) > tol
                    || qAbs(c.blue() - background.blue()) > tol)
                    box |= QRect(x, y, 1, 1);
            }
        return box;
    }

    static bool near(const QColor& a, const QColor& b, int tol = 40)
    {
        return qAbs(a.red() - b.red()) <= tol && qAbs(a.green() - b.green()) <= tol
               && qAbs(a.blue() - b.blue()) <= tol;
    }
};
