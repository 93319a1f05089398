#pragma once

#include <QDateTime>
#include <QString>

// One row of the users table.
struct UserRecord
{
    int id = 0;
    QString fullName;
    QString phone;
    QString passwordHash;
    QDateTime createdAt;
    QDateTime lastLogin; // invalid until the first sign-in
};
