#include "base/logmask.h"

#include "base/secretmask.h"

#include <utility>
#include <vector>

namespace {

bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return isLetter(c) || (u >= '0' && u <= '9') || u == '_' || u == '.' || u == '-' || u == '/';
}

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v';
}

bool endsUnquotedValue(QChar c, bool inContainer)
{
    const char16_t u = c.unicode();
    return isBlank(c) || u == ',' || u == '}' || u == '"' || (inContainer && u == ')');
}

// For every k, where a quoted text whose content starts at k closes (the index of the closing
// quote), or -1; escapes skip the next character. Built right to left, so every quoted value is
// found in constant time.
std::vector<qsizetype> closingQuotes(QStringView s)
{
    const qsizetype n = s.size();
    std::vector<qsizetype> close(size_t(n) + 2, -1);
    for (qsizetype k = n - 1; k >= 0; --k) {
        const char16_t u = s.at(k).unicode();
        if (u == '"')
            close[size_t(k)] = k;
        else if (u == '\\')
            close[size_t(k)] = k + 2 <= n ? close[size_t(k + 2)] : -1;
        else
            close[size_t(k)] = close[size_t(k + 1)];
    }
    return close;
}

// For every k, where an unquoted value starting at k ends (exclusive). A value that is not
// masked is scanned again from its start as a name, so its end must not be searched again.
std::vector<qsizetype> valueStops(QStringView s, bool inContainer)
{
    const qsizetype n = s.size();
    std::vector<qsizetype> stop(size_t(n) + 1, n);
    for (qsizetype k = n - 1; k >= 0; --k)
        stop[size_t(k)] = endsUnquotedValue(s.at(k), inContainer) ? k : stop[size_t(k + 1)];
    return stop;
}

// `out` (the text up to `copied`, with its replacements) and the rest of `in`.
QString joined(QStringView in, QString out, qsizetype copied)
{
    if (copied == 0)
        return in.toString();
    out += in.mid(copied);
    return out;
}

// `password` (any case) followed, before the next colon, by ": value".
QString maskPasswordPhrases(QStringView in)
{
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    const QLatin1StringView word("password");
    for (;;) {
        const qsizetype at = in.indexOf(word, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const qsizetype colon = in.indexOf(QLatin1Char(':'), at + word.size());
        if (colon < 0)
            break; // no later occurrence can find a colon either
        qsizetype v = colon + 1;
        while (v < in.size() && isBlank(in.at(v)))
            ++v;
        qsizetype end = v;
        while (end < in.size() && !isBlank(in.at(end)) && in.at(end) != QLatin1Char(',') && in.at(end) != QLatin1Char('}'))
            ++end;
        if (end == v) {
            from = colon + 1;
            continue;
        }
        out += in.mid(copied, v - copied);
        out += QLatin1String(SecretMask::kRedacted);
        copied = end;
        from = end;
    }
    return joined(in, std::move(out), copied);
}

bool isAuthorizationHeader(QStringView name)
{
    return name.compare(QLatin1String("authorization"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("proxy-authorization"), Qt::CaseInsensitive) == 0;
}

// Name/value pairs, scanned left to right. A value that is not masked is scanned again as a
// possible name (`saved: "admin_pin" = "1"`), so each character is visited a bounded number of times.
QString maskNamedValues(QStringView in)
{
    const qsizetype n = in.size();
    const std::vector<qsizetype> close = closingQuotes(in);
    const std::vector<qsizetype> plainStop = valueStops(in, false);
    const std::vector<qsizetype> containerStop = valueStops(in, true);
    const QString redacted = QLatin1String(SecretMask::kRedacted);
    QString out;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        // A name: letters, digits and _ . - / starting with a letter, optionally in quotes.
        const bool quotedName = in.at(i) == QLatin1Char('"') && i + 1 < n && isLetter(in.at(i + 1));
        if (!quotedName && !isLetter(in.at(i))) {
            ++i;
            continue;
        }
        const qsizetype nameStart = quotedName ? i + 1 : i;
        qsizetype e = nameStart;
        while (e < n && isNameChar(in.at(e)))
            ++e;
        const QStringView name = in.mid(nameStart, e - nameStart);
        qsizetype j = e;
        if (quotedName) {
            if (j >= n || in.at(j) != QLatin1Char('"')) {
                i = nameStart; // try it unquoted
                continue;
            }
            ++j;
        }
        // A Qt container dump pairs a quoted key and its value with a comma: ("key", value).
        const bool inContainer = quotedName && i > 0 && in.at(i - 1) == QLatin1Char('(');
        while (j < n && isBlank(in.at(j)))
            ++j;
        const bool separator = j < n
                               && (in.at(j) == QLatin1Char(':') || in.at(j) == QLatin1Char('=')
                                   || (inContainer && in.at(j) == QLatin1Char(',')));
        if (!separator) {
            i = e;
            continue;
        }
        ++j;
        while (j < n && isBlank(in.at(j)))
            ++j;
        const qsizetype valueStart = j;
        qsizetype valueEnd = -1; // exclusive
        bool quotedValue = false;
        if (isAuthorizationHeader(name) && in.at(j - 1) != QLatin1Char('=')) {
            valueEnd = valueStart;
            while (valueEnd < n && in.at(valueEnd) != QLatin1Char('\n') && in.at(valueEnd) != QLatin1Char('\r')
                   && !(quotedName && in.at(valueEnd) == QLatin1Char('"')))
                ++valueEnd;
        } else if (j < n && in.at(j) == QLatin1Char('"')) {
            quotedValue = true;
            const qsizetype c = close[size_t(j + 1)];
            valueEnd = c < 0 ? n : c + 1; // an unterminated secret is masked to the end
        } else if (inContainer && in.mid(j).startsWith(QLatin1String("QVariant("))) {
            // QVariant(Type, value): the value ends at the matching parenthesis.
            int depth = 0;
            qsizetype k = j + 8;
            for (; k < n; ++k) {
                const QChar c = in.at(k);
                if (c == QLatin1Char('"')) {
                    const qsizetype q = close[size_t(k + 1)];
                    k = q < 0 ? n - 1 : q;
                } else if (c == QLatin1Char('(')) {
                    ++depth;
                } else if (c == QLatin1Char(')') && --depth == 0) {
                    break;
                }
            }
            valueEnd = k < n ? k + 1 : n;
        } else {
            valueEnd = (inContainer ? containerStop : plainStop)[size_t(j)];
        }
        const QStringView value = in.mid(valueStart, valueEnd - valueStart);
        const QStringView bare = quotedValue ? value.mid(1, qMax<qsizetype>(0, value.size() - 2)) : value;
        const bool secret = SecretMask::isSecretName(name.toString()) || isAuthorizationHeader(name);
        if (valueEnd <= valueStart || !secret || bare.isEmpty() || bare == redacted) {
            if (valueEnd <= valueStart)
                i = e;
            else
                i = valueStart; // the value may itself be the next name
            continue;
        }
        out += in.mid(copied, valueStart - copied);
        if (in.mid(valueStart).startsWith(QLatin1String("QVariant(")) && inContainer)
            out += QStringLiteral("QVariant(") + redacted + QLatin1Char(')');
        else
            out += quotedValue ? QLatin1Char('"') + redacted + QLatin1Char('"') : redacted;
        copied = valueEnd;
        i = valueEnd;
    }
    return joined(in, std::move(out), copied);
}

} // namespace

namespace LogMask {

QString maskSecrets(QStringView text)
{
    // Long-term access-key ids of the S3-compatible storage service: "AKIA" and 16 upper-case
    // letters or digits.
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(QLatin1String("AKIA")); at >= 0; at = text.indexOf(QLatin1String("AKIA"), at + 1)) {
        if (at < copied || at + 20 > text.size())
            continue;
        bool id = true;
        for (qsizetype k = at + 4; k < at + 20 && id; ++k) {
            const char16_t u = text.at(k).unicode();
            id = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        }
        if (!id)
            continue;
        out += text.mid(copied, at - copied);
        out += QLatin1String("AKIA[REDACTED]");
        copied = at + 20;
    }
    out += text.mid(copied);
    return maskNamedValues(maskPasswordPhrases(out));
}

QString capLength(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    return text.left(maxChars) + QStringLiteral("… [%1 more characters]").arg(text.size() - maxChars);
}

} // namespace LogMask
