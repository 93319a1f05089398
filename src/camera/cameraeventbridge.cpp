#include "camera/cameraeventbridge.h"

#include "camera/cameracontroller.h"
#include "camera/dualsdkcontroller.h"
#include "camera/sdk/camerapropertyids.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QtDebug>

void CameraEventBridge::setController(CameraController *controller)
{
    m_controller = controller;
}

void CameraEventBridge::onCameraEvent(const CameraApp::CameraEvent &event)
{
    if (!m_controller)
        return;
    switch (static_cast<std::uint32_t>(event.type)) {
    case CameraApp::Connected: handleConnected(event); break;
    case CameraApp::Disconnected: handleDisconnected(); break;
    case CameraApp::ShutterFired: handleShutterFired(); break;
    case CameraApp::CaptureCompleted: handleCaptureCompleted(event); break;
    case CameraApp::CaptureError: handleCaptureError(event); break;
    case CameraApp::LiveViewStarted: handleLiveViewStarted(); break;
    case CameraApp::LiveViewStopped: handleLiveViewStopped(); break;
    case CameraApp::LiveViewFrame: break;
    case CameraApp::PropertyChanged: handlePropertyChanged(event); break;
    case CameraApp::DownloadProgress: handleDownloadProgress(event); break;
    default: qWarning() << "CameraEventBridge: Unknown event type"; break;
    }
}

void CameraEventBridge::handleConnected(const CameraApp::CameraEvent &event)
{
    const QString message = QString::fromStdString(event.message);
    qDebug() << "CameraEventBridge: Camera connected -" << message;
    CameraController *c = m_controller;
    c->m_connected = true;
    {
        QMutexLocker locker(&c->m_modelLock);
        c->m_cameraModel = QString::fromStdString(DualSDKController::instance().cameraModel());
    }
    emit c->isConnectedChanged();
    emit c->cameraModelChanged();
    emit c->statusMessage(QStringLiteral("✓ Connected: ") + message);
    int value = 0;
    if (DualSDKController::instance().getPropertyValue(CameraPropertyId::ModeDial, &value))
        QMetaObject::invokeMethod(c, [c, value] { c->handleAEModeChanged(value); }, Qt::QueuedConnection);
}

void CameraEventBridge::handleDisconnected()
{
    CameraController *c = m_controller;
    if (c->m_connecting || c->bootWindow()) {
        qDebug() << "CameraEventBridge: Disconnect event ignored — reconnect in progress or in boot window";
        return;
    }
    qDebug() << "CameraEventBridge: Camera disconnected";
    c->m_connected = false;
    emit c->isConnectedChanged();
    emit c->statusMessage(QStringLiteral("✗ Camera disconnected"));
}

void CameraEventBridge::handleShutterFired()
{
    qDebug() << "CameraEventBridge: Shutter fired — emitting captureCompleted early";
    emit m_controller->captureCompleted();
    emit m_controller->statusMessage(QStringLiteral("📸 Saving image..."));
}

void CameraEventBridge::handleCaptureCompleted(const CameraApp::CameraEvent &event)
{
    // Photo finishing (renaming, mirroring, thumbnails) is not part of this build: the file is
    // announced as the layer wrote it.
    const QString path = QString::fromStdString(event.filePath);
    CameraController *c = m_controller;
    QMetaObject::invokeMethod(c, [this, c, path] {
        c->onCaptureFileArrived();
        deliverCaptureResult(path);
    }, Qt::QueuedConnection);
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
    default: return QStringLiteral("Không thể chụp ảnh (mã lỗi 0x%1). Vui lòng thử lại.").arg(code, 0, 16);
    }
}

void CameraEventBridge::handleCaptureError(const CameraApp::CameraEvent &event)
{
    qDebug() << "CameraEventBridge: Capture error -" << QString::fromStdString(event.message) << "code="
             << QString::number(event.errorCode, 16);
    const QString text = captureErrorText(event.errorCode);
    emit m_controller->error(text);
    emit m_controller->statusMessage(QStringLiteral("✗ ") + text);
}

void CameraEventBridge::handleLiveViewStarted()
{
    qDebug() << "CameraEventBridge: Live view started";
    m_controller->m_liveViewActive = true;
    emit m_controller->isLiveViewActiveChanged();
    emit m_controller->statusMessage(QStringLiteral("🎥 Live view started"));
}

void CameraEventBridge::handleLiveViewStopped()
{
    qDebug() << "CameraEventBridge: Live view stopped";
    m_controller->m_liveViewActive = false;
    emit m_controller->isLiveViewActiveChanged();
    emit m_controller->statusMessage(QStringLiteral("Live view stopped"));
}

void CameraEventBridge::handleDownloadProgress(const CameraApp::CameraEvent &event)
{
    qDebug() << "CameraEventBridge: Download progress -" << event.progress << "%";
    emit m_controller->statusMessage(QStringLiteral("Downloading: %1%").arg(event.progress));
}

void CameraEventBridge::handlePropertyChanged(const CameraApp::CameraEvent &event)
{
    qDebug() << "CameraEventBridge: Property changed -" << event.propertyId << "=" << event.propertyValue;
    CameraController *c = m_controller;
    if (event.propertyId == CameraPropertyId::ModeDial) {
        const int value = static_cast<int>(event.propertyValue);
        QMetaObject::invokeMethod(c, [c, value] { c->handleAEModeChanged(value); }, Qt::QueuedConnection);
        return;
    }
    QString label;
    switch (event.propertyId) {
    case CameraPropertyId::WhiteBalance: {
        static const QHash<quint32, QString> names = {{0, "Auto"}, {1, "Daylight"}, {2, "Shade"}, {3, "Cloudy"},
                                                      {4, "Tungsten"}, {5, "Fluorescent"}, {6, "Flash"},
                                                      {8, "Custom"}, {9, "Color Temp"}, {15, "AWB White"}};
        label = names.value(event.propertyValue, QString::number(event.propertyValue));
        break;
    }
    case CameraPropertyId::ColorTemperature:
        label = event.propertyValue == 0 ? QString() : QString::number(event.propertyValue);
        break;
    default:
        // The vendor label tables live with the brand layers; a scan reads the labels from there.
        c->schedulePropertyRefresh(250);
        return;
    }
    const quint32 id = event.propertyId;
    QMetaObject::invokeMethod(c, [c, id, label] { c->applyPropertyLabel(id, label); }, Qt::QueuedConnection);
}

void CameraEventBridge::deliverCaptureResult(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && info.size() > 0) {
        emit m_controller->imageCaptured(path);
        emit m_controller->statusMessage(QStringLiteral("✓ Photo saved: ") + path);
        return;
    }
    qWarning() << "CameraEventBridge: CAM-M2 file rỗng/lỗi, emit error:" << path;
    emit m_controller->error(QStringLiteral("Ảnh chụp bị lỗi (file rỗng). Vui lòng thử lại."));
}
