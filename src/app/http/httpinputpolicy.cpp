/*
 * Turns the JSON bodies of event and session requests into checked NewEvent and NewSession values,
 * or into a refusal text written to problem. Each check returns false at the first field that
 * fails. It fills out only once every field has passed, so out is left untouched on refusal.
 * isPlainText is the text test shared by location and hwid.
 */
#include "app/http/httpinputpolicy.h"

#include "events/eventeditor.h"
#include "events/eventnamerule.h"

#include <QDate>
#include <QDateTime>
#include <QJsonValue>

#include <limits>

namespace HttpInputPolicy {

bool isPlainText(const QString &text, int maxLength)
{
    // Length is counted in UTF-16 units and tested before EventNameRule's well-formedness check.
    // The loop then refuses Other_Control characters such as tab or newline.
    if (text.size() > maxLength || !EventNameRule::isWellFormed(text))
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool checkNewEvent(const QJsonObject &body, NewEvent *out, QString *problem)
{
    const QJsonValue name = body.value(QStringLiteral("name"));
    if (!name.isString() || name.toString().trimmed().isEmpty()) {
        *problem = QStringLiteral("Thiếu tên sự kiện");
        return false;
    }
    if (const QString why = EventNameRule::problem(name.toString()); !why.isEmpty()) {
        *problem = why;
        return false;
    }
    const QJsonValue location = body.value(QStringLiteral("location"));
    // An absent location or a JSON null means no location and is stored as an empty text; any
    // present value that is not a string is refused.
    if (!location.isUndefined() && !location.isNull()
        && (!location.isString() || !isPlainText(location.toString(), EventEditor::kMaxLocationLength))) {
        *problem = QStringLiteral("Địa điểm tối đa %1 ký tự, không có ký tự điều khiển hay ký tự hỏng")
                       .arg(EventEditor::kMaxLocationLength);
        return false;
    }
    const QJsonValue date = body.value(QStringLiteral("date"));
    QString dateText;
    if (!date.isUndefined() && !date.isNull()) {
        // An empty date string passes. Both ISO forms are tried, so a date without a time passes
        // through the QDate test.
        dateText = date.isString() ? date.toString() : QString();
        const bool valid = date.isString() && dateText.size() <= kMaxDateLength
                           && (dateText.isEmpty() || QDateTime::fromString(dateText, Qt::ISODate).isValid()
                               || QDate::fromString(dateText, Qt::ISODate).isValid());
        if (!valid) {
            *problem = QStringLiteral("Ngày không hợp lệ (dạng ISO 8601, ví dụ 2026-05-01T10:00:00)");
            return false;
        }
    }
    out->name = name.toString();
    out->location = location.toString();
    out->date = dateText;
    return true;
}

bool checkNewSession(const QJsonObject &body, NewSession *out, QString *problem)
{
    const QJsonValue id = body.value(QStringLiteral("eventId"));
    const double n = id.isDouble() ? id.toDouble() : 0;
    // The last test refuses fractions: 3.5 truncates to 3, and 3.0 differs from 3.5. The range
    // test before it keeps the later cast to int exact.
    if (!id.isDouble() || n < 1 || n > std::numeric_limits<int>::max() || n != double(qint64(n))) {
        *problem = QStringLiteral("Event id không hợp lệ");
        return false;
    }
    const QJsonValue hwid = body.value(QStringLiteral("hwid"));
    QString hwidText = QStringLiteral("python-client");
    // Only an absent hwid gets the default; a null or a non-string becomes empty and is refused as
    // blank.
    if (!hwid.isUndefined()) {
        hwidText = hwid.isString() ? hwid.toString() : QString();
        if (hwidText.trimmed().isEmpty() || !isPlainText(hwidText, kMaxHwidLength)) {
            *problem = QStringLiteral("hwid phải là chuỗi từ 1 đến %1 ký tự").arg(kMaxHwidLength);
            return false;
        }
    }
    out->eventId = int(n);
    out->hwid = hwidText;
    return true;
}

} // namespace HttpInputPolicy
