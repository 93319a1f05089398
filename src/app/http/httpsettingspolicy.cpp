/*
 * Decides which setting keys HTTP clients may read or write, and turns a write body into the
 * single text to store. Two static tables hold the keys: writable() maps each writable key to the
 * Check its value must pass, and readOnly() lists keys clients may only read; accessFor,
 * writableKeys and readOnlyKeys answer from them. checkWrite parses and converts the body
 * according to the key's Check. It hands flags and camera labels on to checkValue, so both entry
 * points apply the same text rules, while numbers are range-checked and normalised inside
 * checkWrite itself.
 */
#include "app/http/httpsettingspolicy.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>

namespace {

// The kind of value test a writable key gets; checkValue and checkWrite both switch on it.
enum class Check { Flag, CameraLabel, LiveViewWidth, LiveViewFps };

// What a scripting client that drives the camera has reason to change: the exposure the
// operator's camera card stores and the live-view settings.
const QHash<QString, Check> &writable()
{
    // Built once, on the first call; lookups match only texts equal to a key character for
    // character.
    static const QHash<QString, Check> keys = {
        {QStringLiteral("camera_iso"), Check::CameraLabel},
        {QStringLiteral("camera_aperture"), Check::CameraLabel},
        {QStringLiteral("camera_shutter"), Check::CameraLabel},
        {QStringLiteral("camera_wb"), Check::CameraLabel},
        {QStringLiteral("live_view_max_width"), Check::LiveViewWidth},
        {QStringLiteral("live_view_target_fps"), Check::LiveViewFps},
        {QStringLiteral("mirror_mode"), Check::Flag},
        {QStringLiteral("liveview_freeze_adaptive"), Check::Flag},
    };
    return keys;
}

// Switches and timers that tell a client how the guest flow runs; nothing secret, no path, no
// address, no amount.
const QStringList &readOnly()
{
    static const QStringList keys = {
        QStringLiteral("payment_enabled"),          QStringLiteral("selfbooth_enabled"),
        QStringLiteral("filter_enabled"),           QStringLiteral("qr_code_enabled"),
        QStringLiteral("video_enabled"),            QStringLiteral("timelapse_enabled"),
        QStringLiteral("flip_photo_enabled"),       QStringLiteral("manual_capture_enabled"),
        QStringLiteral("print_immediately_enabled"), QStringLiteral("datetime_overlay_enabled"),
        QStringLiteral("text_overlay_enabled"),     QStringLiteral("capture_session_countdown"),
        QStringLiteral("idle_timeout_seconds"),     QStringLiteral("screen_aspect_ratio"),
    };
    return keys;
}

// Plain decimal digits (leading zeros allowed) naming a number in [low, high]; -1 otherwise.
int decimalIn(const QString &value, int low, int high)
{
    QStringView digits(value);
    // Leading zeros are dropped but the last digit is kept, so "0640" becomes "640" and "000"
    // becomes "0". The five-digit cap then counts significant digits only, which keeps toInt
    // within int range.
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits = digits.mid(1);
    if (digits.isEmpty() || digits.size() > 5)
        return -1;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    // digits holds only ASCII digits here, so toInt cannot fail; an out-of-range number, such as
    // 3841 for a width, maps to -1.
    const int n = digits.toInt();
    return n >= low && n <= high ? n : -1;
}

bool isDecimalIn(const QString &value, int low, int high)
{
    return decimalIn(value, low, high) >= 0;
}

// A value as the camera lists show it: "Auto", "400", "5.6", "1/125", "+1 1/3", "Daylight",
// "0\"5". Letters of any script, digits and a few signs; no control characters. Never empty and
// never padded: no list holds such a label, and the camera card would show a blank setting.
bool isCameraLabel(const QString &value)
{
    // At most 32 UTF-16 units. Only the ends are tested for whitespace, because inside the label
    // the only spacing the loop lets through is the plain space listed in signs.
    if (value.isEmpty() || value.size() > 32 || value.front().isSpace() || value.back().isSpace())
        return false;
    static const QString signs = QStringLiteral(" ./+-\"'()");
    for (const QChar c : value) {
        if (!c.isLetterOrNumber() && !signs.contains(c))
            return false;
    }
    return true;
}

} // namespace

HttpSettingsPolicy::Access HttpSettingsPolicy::accessFor(const QString &key)
{
    // The writable table is asked first, so a key present in both tables would count as ReadWrite;
    // none of the listed keys is in both.
    if (writable().contains(key))
        return Access::ReadWrite;
    if (readOnly().contains(key))
        return Access::Read;
    return Access::None;
}

QString HttpSettingsPolicy::checkValue(const QString &key, const QString &value)
{
    const auto it = writable().constFind(key);
    if (it == writable().cend())
        return QStringLiteral("Không được đổi cài đặt này qua HTTP");
    // These are text rules only: a width arrives here as a string such as "640", and leading zeros
    // pass because decimalIn strips them.
    switch (it.value()) {
    case Check::Flag:
        if (value == QLatin1String("true") || value == QLatin1String("false"))
            return {};
        return QStringLiteral("Giá trị phải là \"true\" hoặc \"false\"");
    case Check::CameraLabel:
        if (isCameraLabel(value))
            return {};
        return QStringLiteral("Giá trị máy ảnh không hợp lệ");
    case Check::LiveViewWidth:
        if (isDecimalIn(value, 320, 3840))
            return {};
        return QStringLiteral("Chiều rộng live view phải là số nguyên từ 320 đến 3840");
    case Check::LiveViewFps:
        if (isDecimalIn(value, 1, 60))
            return {};
        return QStringLiteral("Số khung hình live view phải là số nguyên từ 1 đến 60");
    }
    // Reached only if the stored Check is none of the four cases above.
    return QStringLiteral("Không được đổi cài đặt này qua HTTP");
}

int HttpSettingsPolicy::checkWrite(const QString &key, const QByteArray &body, QString *stored, QString *problem)
{
    auto refuse = [problem](int status, const QString &why) {
        *problem = why;
        return status;
    };
    const auto it = writable().constFind(key);
    if (it == writable().cend())
        return refuse(403, QStringLiteral("Không được đổi cài đặt này qua HTTP"));
    // The JSON parser replaces bad UTF-8 inside strings instead of failing on it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding serves only as a validity test: the decoded text is not used, and fromJson reads
    // the raw bytes, so invalid UTF-8 is refused here rather than silently replaced.
    const QString text = utf8.decode(body);
    if (utf8.hasError())
        return refuse(400, QStringLiteral("Nội dung yêu cầu không phải UTF-8 hợp lệ"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Arrays, bare scalars and malformed JSON all fail here with the same message.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(400, QStringLiteral("Nội dung yêu cầu phải là JSON dạng {\"value\": ...}"));
    const QJsonObject object = doc.object();
    if (!object.contains(QStringLiteral("value")))
        return refuse(400, QStringLiteral("Thiếu \"value\""));
    const QJsonValue value = object.value(QStringLiteral("value"));
    QString candidate;
    switch (it.value()) {
    case Check::Flag:
        // A JSON boolean becomes its text and a string is passed on as it is. Any other type
        // leaves candidate empty, which checkValue then refuses with the true/false message.
        if (value.isBool())
            candidate = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (value.isString())
            candidate = value.toString();
        break;
    case Check::CameraLabel:
        if (value.isString())
            candidate = value.toString();
        else
            return refuse(400, QStringLiteral("Giá trị máy ảnh phải là một chuỗi"));
        break;
    case Check::LiveViewWidth:
    case Check::LiveViewFps: {
        // Both numeric keys share this path; only the bounds and the refusal text differ.
        const bool width = it.value() == Check::LiveViewWidth;
        const int low = width ? 320 : 1;
        const int high = width ? 3840 : 60;
        int n = -1;
        if (value.isString()) {
            // A string goes through decimalIn, so "0640" yields 640 and is stored as "640", the
            // same as the JSON number 640.
            n = decimalIn(value.toString(), low, high);
        } else if (value.isDouble()) {
            const double d = value.toDouble();
            // The range test comes first, so int(d) cannot overflow. 1280.0 then passes as 1280,
            // while 12.5 fails because int(12.5) is 12.
            if (d >= low && d <= high && d == double(int(d)))
                n = int(d);
        }
        if (n < 0)
            return refuse(400, width ? QStringLiteral("Chiều rộng live view phải là số nguyên từ 320 đến 3840")
                                     : QStringLiteral("Số khung hình live view phải là số nguyên từ 1 đến 60"));
        *stored = QString::number(n);
        return 200;
    }
    }
    // Size is measured in UTF-8 bytes and tested before checkValue, so an oversized text answers
    // 413 rather than the 400 a bad label would get.
    if (candidate.toUtf8().size() > MaxValueBytes)
        return refuse(413, QStringLiteral("Giá trị cài đặt quá lớn"));
    const QString why = checkValue(key, candidate);
    if (!why.isEmpty())
        return refuse(400, why);
    *stored = candidate;
    return 200;
}

QStringList HttpSettingsPolicy::writableKeys()
{
    // QHash keys come in no fixed order; sorting gives clients a stable list.
    QStringList keys = writable().keys();
    keys.sort();
    return keys;
}

QStringList HttpSettingsPolicy::readOnlyKeys()
{
    // Returned in the table's own order, unsorted.
    return readOnly();
}
