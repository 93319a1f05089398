#pragma once

#include "base/apppaths.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "tests/common/testsandbox.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Everything a test touches lives in one sandbox: HOME, XDG folders, ProgramData and a real
// SQLite file. Set up before AppPaths is first used.
class EventTestFixture
{
public:
    // A fresh database and manager (call per test).
    void reset()
    {
        manager.reset();
        db.reset();
        ++generation;
        db = std::make_unique<DatabaseManager>();
        QVERIFY(db->initialize(dir.filePath(QStringLiteral("db%1.sqlite").arg(generation))));
        manager = std::make_unique<EventManager>(db.get());
    }

    int createEvent(const QString& name)
    {
        QSignalSpy created(manager.get(), &EventManager::eventCreated);
        if (!manager->createEvent(name, QStringLiteral("Hall"), QStringLiteral("2026-05-01T10:00:00")))
            return 0;
        return created.isEmpty() ? 0 : created.first().first().toInt();
    }

    // A frame PNG: white with one transparent photo slot in the middle (or none when opaque).
    static bool writeFrame(const QString& path, int w, int h, bool transparentSlot = true)
    {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(Qt::white);
        if (transparentSlot) {
            QPainter p(&img);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(QRect(w / 5, h / 5, w * 3 / 5, h * 3 / 5), Qt::transparent);
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        return img.save(path, "PNG");
    }

    QString tempPath(const QString& name) const { return dir.filePath(name); }

    TestSandbox dir;
    std::unique_ptr<DatabaseManager> db;
    std::unique_ptr<EventManager> manager;
    int generation = 0;
};
