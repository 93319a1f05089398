#pragma once

#include <QJsonObject>
#include <QString>

// What the HTTP interface accepts before it stores anything: texts bounded as the operator's own
// screens bound them, numbers in range, and a clear reason for each refusal (answered 400).
namespace HttpInputPolicy {

// The longest machine identifier a scripted session may carry.
constexpr int kMaxHwidLength = 64;
// Longer than any ISO 8601 date and time with a zone.
constexpr int kMaxDateLength = 40;

struct NewEvent
{
    QString name;
    QString location;
    QString date;
};
// POST /api/events: "name" (required), "location" and "date" (optional texts). False with the
// reason in `problem` when the body cannot be taken.
bool checkNewEvent(const QJsonObject &body, NewEvent *out, QString *problem);

struct NewSession
{
    int eventId = 0;
    QString hwid;
};
// POST /api/sessions: "eventId" (required, a positive whole number) and "hwid" (optional text,
// "python-client" when absent). Whether the event exists is the caller's to check.
bool checkNewSession(const QJsonObject &body, NewSession *out, QString *problem);

// A text without control characters or lone halves of surrogate pairs, at most `maxLength`
// UTF-16 units long.
bool isPlainText(const QString &text, int maxLength);

} // namespace HttpInputPolicy
