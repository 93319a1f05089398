#include "camera/cameraeventbridge.h"

#include "camera/cameracontroller.h"
#include "camera/dualsdkcontroller.h"
#include "camera/canon/valuetables.h"
#include "camera/sdk/camerapropertyids.h"

#include <QFileInfo>
#include <QHash>
#include <QtDebug>

void CameraEventBridge::setController(CameraController *controller)
{
    m_controller = controller;
}

void CameraEventBridge::onCameraEvent(const CameraApp::CameraEvent &event)
{
    // Read once: the front may detach while this event is handled.
    CameraController *c = m_controller;
    if (!c)
        return;
    switch (static_cast<std::uint32_t>(event.type)) {
    case CameraApp::Connected: handleConnected(c, event); break;
    case CameraApp::Disconnected: handleDisconnected(c); break;
    case CameraApp::ShutterFired: handleShutterFired(c); break;
    case CameraApp::CaptureCompleted: handleCaptureCompleted(c, event); break;
    case CameraApp::CaptureError: handleCaptureError(c, event); break;
    case CameraApp::LiveViewStarted: handleLiveViewStarted(c); break;
    case CameraApp::LiveViewStopped: handleLiveViewStopped(c); break;
    case CameraApp::LiveViewFrame: break;
    case CameraApp::PropertyChanged: handlePropertyChanged(c, event); break;
    case CameraApp::DownloadProgress: handleDownloadProgress(c, event); break;
    default: qWarning() << "CameraEventBridge: Unknown event type"; break;
    }
}

void CameraEventBridge::handleConnected(CameraController *c, const CameraApp::CameraEvent &event)
{
    const QString message = QString::fromStdString(event.message);
    qDebug() << "CameraEventBridge: Camera connected -" << message;
    c->reportConnected(QString::fromStdString(DualSDKController::instance().cameraModel()),
                       QStringLiteral("✓ Connected: ") + message);
    int value = 0;
    if (DualSDKController::instance().getPropertyValue(CameraPropertyId::ModeDial, &value))
        c->reportModeDial(value);
}

void CameraEventBridge::handleDisconnected(CameraController *c)
{
    if (c->isConnecting() || c->bootWindow()) {
        qDebug() << "CameraEventBridge: Disconnect event ignored — reconnect in progress or in boot window";
        return;
    }
    qDebug() << "CameraEventBridge: Camera disconnected";
    c->reportDisconnected(QStringLiteral("✗ Camera disconnected"));
}

void CameraEventBridge::handleShutterFired(CameraController *c)
{
    qDebug() << "CameraEventBridge: Shutter fired — emitting captureCompleted early";
    c->reportShutterFired(QStringLiteral("📸 Saving image..."));
}

void CameraEventBridge::handleCaptureCompleted(CameraController *c, const CameraApp::CameraEvent &event)
{
    c->finishCapturedPhoto(QString::fromUtf8(event.filePath.c_str()));
}

QString CameraEventBridge::processCapturedPhoto(const QString &ffmpeg, const CapturedPhotoFinisher::Job &job)
{
    return CapturedPhotoFinisher(ffmpeg).process(job).path;
}

void CameraEventBridge::deliverCaptureResult(CameraController *c, const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && info.size() > 0) {
        emit c->imageCaptured(path);
        emit c->statusMessage(QStringLiteral("✓ Photo saved: ") + path);
        return;
    }
    qWarning() << "CameraEventBridge: CAM-M2 file rỗng/lỗi, emit error:" << path;
    emit c->error(QStringLiteral("Ảnh chụp bị lỗi (file rỗng). Vui lòng thử lại."));
}

QString CameraEventBridge::captureErrorText(quint32 code)
{
    switch (code) {
    case 0x8D01: return QStringLiteral("Máy ảnh không lấy nét được. Hãy chỉnh lại khoảng cách hoặc ánh sáng rồi chụp lại.");
    case 0x8D03: case 0x8D04: case 0x8D05:
        return QStringLiteral("Máy ảnh đang bận (lật gương/vệ sinh cảm biến). Vui lòng chờ giây lát rồi chụp lại.");
    case 0x8D06: case 0x8D07: case 0x8D08:
        return QStringLiteral("Lỗi thẻ nhớ máy ảnh. Vui lòng kiểm tra thẻ nhớ (còn dung lượng, không khóa chống ghi).");
    case 0x8D09: case 0x8D0C: case 0x8D0D: case 0x8D0E:
        return QStringLiteral("Máy ảnh đang ở chế độ không cho phép chụp. Vui lòng chuyển máy về chế độ chụp ảnh.");
    case 0x8D0A: return QStringLiteral("Đèn flash đang nạp điện. Vui lòng chờ vài giây rồi chụp lại.");
    case 0x8D0B: return QStringLiteral("Chưa gắn ống kính hoặc ống kính bị lỏng. Vui lòng gắn và khóa lại ống kính.");
    case 0x8D0F: return QStringLiteral("Ống kính đang ở vị trí thu gọn (khóa). Vui lòng xoay ống kính ra khỏi vị trí khóa rồi chụp lại.");
    default:
        // The file-system codes come from saving the transferred photo, not from the shot.
        if (code >= 0x20 && code <= 0x2F)
            return QStringLiteral("Không lưu được ảnh từ máy ảnh (mã lỗi 0x%1). Vui lòng kiểm tra thư mục lưu ảnh rồi chụp lại.")
                .arg(code, 0, 16);
        return QStringLiteral("Không thể chụp ảnh (mã lỗi 0x%1). Vui lòng thử lại.").arg(code, 0, 16);
    }
}

void CameraEventBridge::handleCaptureError(CameraController *c, const CameraApp::CameraEvent &event)
{
    qDebug() << "CameraEventBridge: Capture error -" << QString::fromStdString(event.message) << "code="
             << QString::number(event.errorCode, 16);
    const QString text = captureErrorText(event.errorCode);
    c->reportCaptureError(text, QStringLiteral("✗ ") + text);
}

void CameraEventBridge::handleLiveViewStarted(CameraController *c)
{
    qDebug() << "CameraEventBridge: Live view started";
    c->reportLiveViewActive(true, QStringLiteral("🎥 Live view started"));
}

void CameraEventBridge::handleLiveViewStopped(CameraController *c)
{
    qDebug() << "CameraEventBridge: Live view stopped";
    c->reportLiveViewActive(false, QStringLiteral("Live view stopped"));
}

void CameraEventBridge::handleDownloadProgress(CameraController *c, const CameraApp::CameraEvent &event)
{
    qDebug() << "CameraEventBridge: Download progress -" << event.progress << "%";
    if (event.progress < 100)
        c->reportDownloadStarted();
    c->reportStatus(QStringLiteral("Downloading: %1%").arg(event.progress));
}

void CameraEventBridge::handlePropertyChanged(CameraController *c, const CameraApp::CameraEvent &event)
{
    qDebug() << "CameraEventBridge: Property changed -" << event.propertyId << "=" << event.propertyValue;
    if (event.propertyId == CameraPropertyId::ModeDial) {
        c->reportModeDial(static_cast<int>(event.propertyValue));
        return;
    }
    const bool canon = DualSDKController::instance().brandName() == "Canon";
    const quint32 id = event.propertyId;
    if (canon) {
        // Settings that change what the other lists offer: read everything again.
        if (id == 0x100 || id == 0x114 || id == 0x400 || id == 0x401) {
            c->schedulePropertyRefresh(250);
            return;
        }
    } else if (!isLabelledProperty(id)) {
        c->schedulePropertyRefresh(250);
        return;
    }
    if (!isLabelledProperty(id))
        return;
    c->reportPropertyLabel(id, propertyLabel(id, event.propertyValue));
}

bool CameraEventBridge::isLabelledProperty(quint32 id)
{
    switch (id) {
    case CameraPropertyId::WhiteBalance:
    case CameraPropertyId::ColorTemperature:
    case CameraPropertyId::Iso:
    case CameraPropertyId::Aperture:
    case CameraPropertyId::ShutterSpeed:
    case CameraPropertyId::ExposureCompensation: return true;
    default: return false;
    }
}

QString CameraEventBridge::propertyLabel(quint32 id, quint32 value)
{
    using CameraApp::ValueTables;
    std::optional<std::string> label;
    switch (id) {
    case CameraPropertyId::WhiteBalance: label = ValueTables::whiteBalanceName(value); break;
    case CameraPropertyId::ColorTemperature: return value == 0 ? QString() : QString::number(value);
    case CameraPropertyId::Iso:
        if (value != 0) // the table's "Auto" row is not shown here
            label = ValueTables::isoLabel(value);
        break;
    case CameraPropertyId::Aperture: label = ValueTables::apertureLabel(value); break;
    case CameraPropertyId::ShutterSpeed: label = ValueTables::shutterLabel(value); break;
    case CameraPropertyId::ExposureCompensation: {
        const auto code = static_cast<std::int32_t>(value);
        label = ValueTables::exposureCompensationLabel(code);
        if (!label)
            return QString::number(code);
        break;
    }
    default: break;
    }
    return label ? QString::fromStdString(*label) : QString::number(value);
}
