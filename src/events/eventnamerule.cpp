#include "events/eventnamerule.h"

namespace EventNameRule {

namespace {

// Marks that turn the direction of the text after them (embeddings, overrides, isolates), the
// invisible direction marks (left-to-right, right-to-left, Arabic letter mark) and the line and
// paragraph separators: a name shown on the dashboard, in lists and as a folder name would read
// otherwise than it is, look the same as another name, or break the line it stands in. The
// zero-width joiner stays: emoji sequences are made with it.
bool reordersOrBreaks(char16_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
        || c == 0x2028 || c == 0x2029;
}

} // namespace

bool isWellFormed(const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

QString problem(const QString &name)
{
    if (!isWellFormed(name))
        return QStringLiteral("Tên sự kiện có ký tự hỏng (nửa cặp surrogate U+D800–U+DFFF đứng riêng)");
    bool control = false;
    for (const QChar c : name) {
        if (reordersOrBreaks(c.unicode()))
            return QStringLiteral("Tên sự kiện không được có ký tự đảo chiều chữ (U+200E, U+200F, U+061C, "
                                  "U+202A–U+202E, U+2066–U+2069) hay ngắt dòng, ngắt đoạn (U+2028, U+2029)");
        control = control || c.category() == QChar::Other_Control;
    }
    if (control || name.size() > kMaxLength)
        return QStringLiteral("Tên sự kiện tối đa %1 ký tự, không có ký tự điều khiển").arg(kMaxLength);
    return QString();
}

} // namespace EventNameRule
