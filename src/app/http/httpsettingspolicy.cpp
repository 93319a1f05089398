#include "app/http/httpsettingspolicy.h"

#include <QHash>

namespace {

enum class Check { Flag, CameraLabel, LiveViewWidth, LiveViewFps };

// What a scripting client that drives the camera has reason to change: the exposure the
// operator's camera card stores and the live-view settings.
const QHash<QString, Check> &writable()
{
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

bool isDecimalIn(const QString &value, int low, int high)
{
    if (value.isEmpty() || value.size() > 5)
        return false;
    for (const QChar c : value) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const int n = value.toInt();
    return n >= low && n <= high;
}

// A value as the camera lists show it: "Auto", "400", "5.6", "1/125", "+1 1/3", "Daylight",
// "0\"5". Letters of any script, digits and a few signs; no control characters.
bool isCameraLabel(const QString &value)
{
    if (value.size() > 32)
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
    return QStringLiteral("Không được đổi cài đặt này qua HTTP");
}

QStringList HttpSettingsPolicy::writableKeys()
{
    QStringList keys = writable().keys();
    keys.sort();
    return keys;
}

QStringList HttpSettingsPolicy::readOnlyKeys()
{
    return readOnly();
}
