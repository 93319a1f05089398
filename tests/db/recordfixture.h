#pragma once

#include "db/databasemanager.h"
#include "tests/common/testsandbox.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

// A fresh database file in a sandbox, with the environment pointed inside it.
class RecordFixture
{
public:
    // Opens a new manager on a new file; the previous one is closed first.
    DatabaseManager &open()
    {
        db.reset();
        // The schema is built once; every test then starts from a copy of that file.
        const QString templatePath = dir.filePath(QStringLiteral("template.db"));
        if (!QFile::exists(templatePath)) {
            DatabaseManager builder;
            if (!builder.initialize(templatePath))
                qFatal("cannot build the template database");
        }
        path = dir.filePath(QStringLiteral("booth_%1.db").arg(++files));
        QFile::copy(templatePath, path);
        db = std::make_unique<DatabaseManager>();
        if (!db->initialize(path))
            qFatal("cannot open test database %s", qPrintable(path));
        return *db;
    }

    // Runs a statement directly, for rows that the operations under test would not write.
    bool exec(const QString &sql)
    {
        QSqlQuery q(db->database());
        if (!q.exec(sql)) {
            qWarning() << sql << q.lastError().text();
            return false;
        }
        return true;
    }

    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(db->database());
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }

    TestSandbox dir;
    QString path;
    int files = 0;
    std::unique_ptr<DatabaseManager> db;
};
